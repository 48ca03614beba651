// The query service: counting, clamping, ordering and paging against real stores, and the life of
// requests that are replaced, interrupted or shut down.
#include "results/query_worker.h"
#include "store/list_columns.h"
#include "support/store_fixture.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <numeric>

namespace {

// Records what a worker reports, on this thread.
struct Replies {
    explicit Replies(QueryWorker& worker) {
        QObject::connect(&worker, &QueryWorker::result, &context,
                         [this](const QueryAnswer& answer) { answers.push_back(answer); });
        QObject::connect(
            &worker, &QueryWorker::failed, &context,
            [this](qint64 request, const QString& text) { failures.emplace_back(request, text); });
    }
    bool wait_for(std::size_t replies, int timeout_ms = 60000) {
        return QTest::qWaitFor([&] { return answers.size() + failures.size() >= replies; }, timeout_ms);
    }
    QObject context;
    std::vector<QueryAnswer> answers;
    std::vector<std::pair<qint64, QString>> failures;
};

QueryRequest request_for(const QString& path, qint64 number = 1) {
    QueryRequest request;
    request.request = number;
    request.path = path;
    return request;
}

// The expected page, worked out from the rows themselves (index + 1 is the id).
std::vector<ResultRow> expected_page(const std::vector<ResultRow>& rows, const QueryRequest& request,
                                     qint64 page) {
    std::vector<int> ids;
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        if (passes_filters(rows[static_cast<std::size_t>(i)], request.filters)) ids.push_back(i);
    }
    const int column = request.sort ? column_of(*request.sort) : -1;
    if (column < 0) {
        if (request.descending) std::reverse(ids.begin(), ids.end());
    } else {
        // A stable sort of ids in ascending order keeps ties in storage order, in both directions.
        std::stable_sort(ids.begin(), ids.end(), [&](int a, int b) {
            const ResultRow& x = rows[static_cast<std::size_t>(a)];
            const ResultRow& y = rows[static_cast<std::size_t>(b)];
            const bool number = result_field(column).number != nullptr;
            const auto less = [&](const ResultRow& l, const ResultRow& r) {
                return number ? field_text(l, column).toLongLong() < field_text(r, column).toLongLong()
                              : field_text(l, column) < field_text(r, column);
            };
            return request.descending ? less(y, x) : less(x, y);
        });
    }
    std::vector<ResultRow> page_rows;
    for (qint64 i = page * request.size; i < static_cast<qint64>(ids.size()) && i < (page + 1) * request.size;
         ++i)
        page_rows.push_back(rows[static_cast<std::size_t>(ids[static_cast<std::size_t>(i)])]);
    return page_rows;
}

// A worker started for one test, with what it reports.
struct RunningWorker {
    RunningWorker() { worker.start(); }
    QueryWorker worker;
    Replies replies{worker};
};

class QueryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        large_ = large_store();
    }
    // A request that reads the whole large store several times over and matches nothing.
    QueryRequest slow_request(qint64 number) const {
        QueryRequest request = request_for(large_, number);
        request.filters.search = QStringLiteral("没有这个");
        request.sort = Field::Raw;
        return request;
    }
    QTemporaryDir dir_;
    QString large_;
};

TEST_F(QueryTest, StoreWithoutMatchingRowsGivesOneEmptyPage) {
    const QString empty = dir_.filePath(QStringLiteral("empty.sqlite"));
    write_store(empty, {});
    for (const QString& path : {empty, large_}) {
        QueryRequest request = request_for(path);
        request.filters.province = QStringLiteral("西藏");
        request.page = 3;
        const CancelFlag stop{false};
        const QueryAnswer answer = answer_query(request, stop);
        EXPECT_EQ(answer.count, 0);
        EXPECT_EQ(answer.pages, 1);
        EXPECT_EQ(answer.page, 0);
        EXPECT_TRUE(answer.rows.isEmpty());
    }
}

// Each case: filters, sort, direction, page size, wanted page, and the page that must be served.
struct PageCase {
    const char* name;
    Filters filters;
    const char* sort;
    bool descending;
    int size;
    qint64 page;
    qint64 served;
};

// Takes back the count of the list's column table: the store as readers find it while a job still
// adds rows.
void unfinish_list_columns(const QString& path) {
    sqlite3* raw = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    Connection db(raw);
    db.exec("DELETE FROM list_rows");
}

// Every case on a finished store (read through its column table) and on one a job still writes (read
// row by row).
TEST_F(QueryTest, PagesAreFilteredOrderedAndClampedLikeTheRowsThemselves) {
    const std::vector<ResultRow> rows = generated_rows(6006);  // 1001 rows per region
    const QString finished = dir_.filePath(QStringLiteral("pages.sqlite"));
    write_store(finished, rows);
    const QString writing = dir_.filePath(QStringLiteral("pages_writing.sqlite"));
    write_store(writing, rows);
    unfinish_list_columns(writing);
    const Filters shenzhen{QStringLiteral("广东"), QStringLiteral("深圳"), QString(), std::nullopt,
                           QString()};
    Filters search;
    search.search = QStringLiteral("  名单_1 ");
    Filters upper;
    upper.search = QStringLiteral("RAW");  // matches nothing: raw is not searched
    Filters mixed;
    mixed.carrier = QStringLiteral("中国移动");
    mixed.search = QStringLiteral("小米");
    Filters mobile;
    mobile.carrier = QStringLiteral("中国移动");
    const PageCase cases[] = {
        {"1001 rows at 500: last page holds one", shenzhen, "id", false, 500, 2, 2},
        {"beyond the last page", shenzhen, "id", false, 500, 99, 2},
        {"negative page", shenzhen, "id", false, 500, -4, 0},
        {"raw descending, ties by id", {}, "raw", true, 200, 3, 3},
        {"raw ascending", {}, "raw", false, 1000, 1, 1},
        {"id descending alone", {}, "id", true, 200, 0, 0},
        {"row_no as a number", {}, "row_no", true, 200, 0, 0},
        {"col_no with ties", shenzhen, "col_no", false, 200, 1, 1},
        {"status text", {}, "status", false, 1000, 5, 5},
        {"unknown sort is storage order", {}, "raw; DROP TABLE results", false, 200, 1, 1},
        {"sort names are exact", {}, "PHONE", true, 200, 0, 0},
        {"search in source, trimmed", search, "phone", false, 500, 1, 1},
        {"search with no hit", upper, "id", false, 200, 0, 0},
        {"carrier and search", mixed, "location", false, 10, 0, 0},
        // Near the top of a filtered list.
        {"number within a province, first page", shenzhen, "phone", false, 10, 0, 0},
        {"number within a province, descending", shenzhen, "phone", true, 10, 3, 3},
        {"carrier ties within a search, first page", search, "carrier", true, 20, 0, 0},
        {"status ties within a carrier", mobile, "status", false, 10, 3, 3},
        // Near the end of the list.
        {"number within a province, last page", shenzhen, "phone", false, 10, 100, 100},
        {"number within a province, descending, next to last", shenzhen, "phone", true, 10, 99, 99},
        {"carrier ties within a search, last pages", search, "carrier", false, 15, 132, 132},
        {"status ties within a carrier, descending, last page", mobile, "status", true, 7, 1000, 285},
    };
    // Each case asked cold, then again with the order the first answer kept, as the list pages on.
    ListOrder order;
    for (const PageCase& c : cases)
        for (const QString& path : {finished, writing})
            for (const bool kept : {false, true}) {
                SCOPED_TRACE(c.name);
                SCOPED_TRACE(path.toStdString());
                SCOPED_TRACE(kept ? "kept order" : "first request");
                QueryRequest request = request_for(path, 7);
                request.filters = c.filters;
                // The name as the list's edges read it: an unknown one is the store's order.
                request.sort = sort_key_named(QString::fromLatin1(c.sort)).value_or(SortKey());
                request.descending = c.descending;
                request.size = c.size;
                request.page = c.page;
                const CancelFlag stop{false};
                const QueryAnswer answer = answer_query(request, stop, &order);

                const qint64 count = std::count_if(rows.begin(), rows.end(), [&](const ResultRow& row) {
                    return passes_filters(row, c.filters);
                });
                EXPECT_EQ(answer.request, 7);
                EXPECT_EQ(answer.count, count);
                EXPECT_EQ(answer.pages, std::max<qint64>(1, (count + c.size - 1) / c.size));
                EXPECT_EQ(answer.page, c.served);
                const std::vector<ResultRow> expected = expected_page(rows, request, c.served);
                ASSERT_EQ(answer.rows.size(), static_cast<int>(expected.size()));
                for (int i = 0; i < answer.rows.size(); ++i)
                    ASSERT_EQ(answer.rows[i], expected[static_cast<std::size_t>(i)]) << "row " << i;
            }
}

// A kept order belongs to one state of one store: rows committed since, or a new store under the
// same name with as many rows, are read afresh.
TEST_F(QueryTest, KeptOrderFollowsNewRowsAndANewStoreAtTheSamePath) {
    const QString path = dir_.filePath(QStringLiteral("growing.sqlite"));
    std::vector<ResultRow> rows = generated_rows(600);
    write_store(path, rows);
    ListOrder order;
    const CancelFlag stop{false};
    QueryRequest request = request_for(path);
    request.filters.carrier = QStringLiteral("中国移动");
    request.sort = Field::Location;
    request.descending = true;
    request.size = 50;
    request.page = 1;
    const auto check = [&](const std::vector<ResultRow>& expected_rows) {
        const QueryAnswer answer = answer_query(request, stop, &order);
        const qint64 count =
            std::count_if(expected_rows.begin(), expected_rows.end(),
                          [&](const ResultRow& row) { return passes_filters(row, request.filters); });
        EXPECT_EQ(answer.count, count);
        const std::vector<ResultRow> expected = expected_page(expected_rows, request, 1);
        ASSERT_EQ(answer.rows.size(), static_cast<int>(expected.size()));
        for (int i = 0; i < answer.rows.size(); ++i)
            ASSERT_EQ(answer.rows[i], expected[static_cast<std::size_t>(i)]) << "row " << i;
    };
    check(rows);

    {
        // More rows, as a running job commits them.
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(path).constData(), &raw, SQLITE_OPEN_READWRITE, nullptr),
                  SQLITE_OK);
        Connection db(raw);
        std::vector<ResultRow> more;
        for (int i = 0; i < 300; ++i) {
            ResultRow row = generated_row(i);
            row.location = QStringLiteral("龙江 新城");
            more.push_back(row);
        }
        ResultInserter(db).insert(more);
        rows.insert(rows.end(), more.begin(), more.end());
    }
    check(rows);

    // Another store in its place, with as many rows but other texts.
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));
    for (ResultRow& row : rows)
        row.location = row.location.isEmpty() ? QStringLiteral("乙") : QStringLiteral("甲") + row.location;
    write_store(path, rows);
    check(rows);
}

// The rows of the column table's test: generated rows, and numbers and row numbers of every width
// and kind its chunks hold (long, empty, non-digit and repeated numbers; negative and huge row
// numbers).
std::vector<ResultRow> column_table_rows() {
    std::vector<ResultRow> rows = generated_rows(3000);
    rows[5].phone = QStringLiteral("+86 138-0013");
    rows[6].phone = QStringLiteral("1380013800012345678");
    rows[7].phone = QString();
    rows[8].phone = QStringLiteral("13");
    // Equal numbers apart and together: ties keep id order in both directions.
    for (const int i : {20, 21, 22, 1500, 2998})
        rows[static_cast<std::size_t>(i)].phone = QStringLiteral("13800138000");
    rows[9].source = QStringLiteral("/DATA/Mixed_ABC.csv");
    rows[10].row_no = -5;
    rows[11].row_no = 1LL << 40;
    rows[12].col_no = 70000;
    rows[2999].city = QStringLiteral("最后一行");
    return rows;
}

// A finished store read through its column table, in chunks of a few rows, answers every filter and
// sort in both directions as the rows themselves do; rows added after it was written, or ids with a
// gap, send the list back to the rows.
TEST_F(QueryTest, ColumnTableAnswersEveryFilterAndSortLikeTheRows) {
    std::vector<ResultRow> rows = column_table_rows();
    const QString path = dir_.filePath(QStringLiteral("columns.sqlite"));
    {
        Connection db = init_results(path);
        ResultInserter(db).insert(rows);
        db.exec("BEGIN");
        build_list_columns(db, 256);
        db.exec("COMMIT");
        EXPECT_NE(ListColumns::open(db, qint64(rows.size())), nullptr);
    }
    Filters source_upper;
    source_upper.search = QStringLiteral("mixed_abc");
    Filters number;
    number.search = QStringLiteral("0013");
    Filters brand_in_region;
    brand_in_region.province = QStringLiteral("广东");
    brand_in_region.search = QStringLiteral("小米");
    Filters status;
    status.status = RowStatus::Invalid;
    Filters city_and_carrier;
    city_and_carrier.city = QStringLiteral("深圳");
    city_and_carrier.carrier = QStringLiteral("中国移动");
    Filters unknown;
    unknown.province = QStringLiteral("西藏");
    const Filters cases[] = {Filters(), source_upper,     number, brand_in_region,
                             status,    city_and_carrier, unknown};
    std::vector<SortKey> sorts{SortKey()};
    for (const ResultField& field : RESULT_FIELDS)
        sorts.push_back(field.field);

    const auto check = [&](const std::vector<ResultRow>& expected_rows) {
        for (const Filters& filters : cases)
            for (const SortKey sort : sorts)
                for (const bool descending : {false, true}) {
                    SCOPED_TRACE((filters.province + '|' + filters.city + '|' + filters.carrier + '|' +
                                  (filters.status ? status_text(*filters.status) : QString()) + '|' +
                                  filters.search + " by " + QLatin1String(sort_column(sort)))
                                     .toStdString());
                    QueryRequest request = request_for(path);
                    request.filters = filters;
                    request.sort = sort;
                    request.descending = descending;
                    request.size = 40;
                    const qint64 count =
                        std::count_if(expected_rows.begin(), expected_rows.end(),
                                      [&](const ResultRow& row) { return passes_filters(row, filters); });
                    for (const qint64 page : {qint64(0), (count / 40) / 2, count / 40}) {
                        request.page = page;
                        const CancelFlag stop{false};
                        const QueryAnswer answer = answer_query(request, stop);
                        EXPECT_EQ(answer.count, count);
                        const std::vector<ResultRow> expected =
                            expected_page(expected_rows, request, answer.page);
                        ASSERT_EQ(answer.rows.size(), static_cast<int>(expected.size()));
                        for (int i = 0; i < answer.rows.size(); ++i)
                            ASSERT_EQ(answer.rows[i], expected[static_cast<std::size_t>(i)])
                                << "page " << page << " row " << i;
                    }
                }
    };
    check(rows);

    // Rows committed after the table was written: it no longer stands for the store.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(path).constData(), &raw, SQLITE_OPEN_READWRITE, nullptr),
              SQLITE_OK);
    Connection db(raw);
    std::vector<ResultRow> more(rows.begin(), rows.begin() + 100);
    for (ResultRow& row : more)
        row.city = QStringLiteral("新增");
    ResultInserter(db).insert(more);
    rows.insert(rows.end(), more.begin(), more.end());
    EXPECT_EQ(ListColumns::open(db, qint64(rows.size())), nullptr);
    check(rows);

    // Ids with a gap: no table is written, and the rows answer.
    const QString gap = dir_.filePath(QStringLiteral("gap.sqlite"));
    Connection gapped = init_results(gap);
    ResultInserter(gapped).insert(rows);
    gapped.exec("DELETE FROM results WHERE id=2");
    gapped.exec("BEGIN");
    build_list_columns(gapped, 256);
    gapped.exec("COMMIT");
    EXPECT_EQ(ListColumns::open(gapped, qint64(rows.size())), nullptr);
}

// While a job writes, pages take the rows of the column table's full chunks written so far (here of
// 7 rows) from the table and read only the rows after them: in every kind of order they answer as
// the rows do, whether the rows end on a chunk's edge or inside one.
TEST_F(QueryTest, PagesWhileAJobWritesAnswerLikeTheRows) {
    constexpr std::size_t CHUNK = 7;
    const std::vector<ResultRow> rows = generated_rows(60);
    const QString path = dir_.filePath(QStringLiteral("writing.sqlite"));
    WritingStore store(path, CHUNK);
    Filters keyword;
    keyword.search = QStringLiteral("名单_1");
    Filters region;
    region.province = QStringLiteral("广东");
    region.search = QStringLiteral("130");
    for (const std::size_t count : {5, 14, 15, 33, 60}) {
        SCOPED_TRACE(count);
        store.grow_to(rows, count);
        ASSERT_EQ(store.rows_in_chunks(), qint64(count / CHUNK * CHUNK));
        const std::vector<ResultRow> written(rows.begin(), rows.begin() + std::ptrdiff_t(count));
        for (const Filters& filters : {Filters(), keyword, region}) {
            for (const char* sort : {"id", "phone", "city", "row_no"}) {
                for (const bool descending : {false, true}) {
                    SCOPED_TRACE(
                        (filters.search + ' ' + sort + (descending ? " descending" : "")).toStdString());
                    QueryRequest request = request_for(path);
                    request.filters = filters;
                    request.sort = *sort_key_named(QLatin1String(sort));
                    request.descending = descending;
                    request.size = 4;
                    for (const qint64 page : {0, 1, 3}) {
                        request.page = page;
                        const CancelFlag stop{false};
                        const QueryAnswer answer = answer_query(request, stop);
                        const std::vector<ResultRow> expected = expected_page(written, request, answer.page);
                        EXPECT_EQ(answer.count,
                                  std::count_if(written.begin(), written.end(), [&](const ResultRow& row) {
                                      return passes_filters(row, filters);
                                  }));
                        ASSERT_EQ(answer.rows.size(), static_cast<int>(expected.size()));
                        for (int i = 0; i < answer.rows.size(); ++i)
                            EXPECT_EQ(answer.rows[i], expected[static_cast<std::size_t>(i)])
                                << "page " << page;
                    }
                }
            }
        }
    }
}

TEST_F(QueryTest, WorkerAnswersThroughItsSignalOnTheCallersThread) {
    RunningWorker running;
    QueryWorker& worker = running.worker;
    Replies& replies = running.replies;
    QueryRequest request = request_for(large_, 3);
    request.filters.province = QStringLiteral("北京");
    request.size = 1000;
    request.page = 1;
    worker.submit(request);
    ASSERT_TRUE(replies.wait_for(1));
    ASSERT_EQ(replies.answers.size(), 1u);
    EXPECT_EQ(replies.answers[0].request, 3);
    EXPECT_EQ(replies.answers[0].count, LARGE_ROWS / 6);
    EXPECT_EQ(replies.answers[0].page, 1);
    ASSERT_EQ(replies.answers[0].rows.size(), 1000);
    EXPECT_EQ(replies.answers[0].rows[0], generated_row(6 * 1000 + 2));
}

TEST_F(QueryTest, InterruptedStatementFailsWithTheLibrarysMessage) {
    const CancelFlag stop{true};
    try {
        answer_query(slow_request(1), stop);
        FAIL() << "a stopped request must not finish";
    } catch (const AppError& error) {
        EXPECT_TRUE(error.message().contains(QStringLiteral("interrupt"))) << error.what();
    }
}

TEST_F(QueryTest, OnlyTheNewestOfQuickRequestsAnswers) {
    QueryWorker worker;
    Replies replies(worker);
    // The first reply waits until the second and third requests have come, however fast its request
    // ran: the first is running, waiting or answered but not yet replied when they come, and neither
    // it nor the second may answer.
    QSemaphore others_sent;
    int replies_due = 0;
    worker.before_reply = [&others_sent, &replies_due] {
        if (replies_due++ == 0) others_sent.acquire();
    };
    worker.start();
    worker.submit(slow_request(1));
    worker.submit(slow_request(2));
    QueryRequest last = request_for(large_, 3);
    last.size = 5;
    worker.submit(last);
    others_sent.release();
    ASSERT_TRUE(replies.wait_for(1));
    QTest::qWait(200);
    EXPECT_TRUE(replies.failures.empty());
    ASSERT_EQ(replies.answers.size(), 1u);
    EXPECT_EQ(replies.answers[0].request, 3);
    EXPECT_EQ(replies.answers[0].count, LARGE_ROWS);

    // A failed request leaves the worker serving the next one.
    worker.submit(request_for(dir_.filePath(QStringLiteral("missing.sqlite")), 4));
    ASSERT_TRUE(replies.wait_for(2));
    worker.submit(last);
    ASSERT_TRUE(replies.wait_for(3));
    EXPECT_EQ(replies.answers.size(), 2u);
}

TEST_F(QueryTest, ShutdownInterruptsTheRunningRequestAndEndsTheThread) {
    QueryWorker worker;
    Replies replies(worker);
    // A reply waits for the shutdown, however fast its request ran: the shutdown always comes first.
    QSemaphore shut_down;
    worker.before_reply = [&shut_down] { shut_down.acquire(); };
    worker.start();
    worker.submit(slow_request(1));
    worker.shutdown();
    shut_down.release();
    ASSERT_TRUE(worker.wait(5000));
    QTest::qWait(50);
    QCoreApplication::processEvents();
    EXPECT_TRUE(replies.answers.empty());
    EXPECT_TRUE(replies.failures.empty());
}

TEST_F(QueryTest, MissingStoreFailsWithItsMessageAndIsNotCreated) {
    RunningWorker running;
    QueryWorker& worker = running.worker;
    Replies& replies = running.replies;
    const QString missing = dir_.filePath(QStringLiteral("gone/results_1.sqlite"));
    worker.submit(request_for(missing, 9));
    ASSERT_TRUE(replies.wait_for(1));
    ASSERT_EQ(replies.failures.size(), 1u);
    EXPECT_EQ(replies.failures[0].first, 9);
    EXPECT_TRUE(replies.failures[0].second.contains(QStringLiteral("无法打开结果库")))
        << replies.failures[0].second.toStdString();
    EXPECT_FALSE(QFile::exists(missing));
}

}  // namespace

namespace {

// A request that has its answer (or its error) when a newer one arrives stays silent: the newer one
// is submitted exactly between the end of the first and its reply.
TEST_F(QueryTest, ARequestReplacedAfterItsLastStepNeverReplies) {
    QueryRequest small = request_for(large_, 2);
    small.size = 5;
    struct Case {
        const char* name;
        QueryRequest first;
    } cases[] = {
        {"answered", request_for(large_, 1)},
        {"failed", request_for(dir_.filePath(QStringLiteral("missing.sqlite")), 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QueryWorker worker;
        Replies replies(worker);
        int replies_due = 0;
        worker.before_reply = [&worker, &replies_due, small] {
            if (replies_due++ == 0) worker.submit(small);
        };
        worker.start();
        worker.submit(c.first);
        ASSERT_TRUE(replies.wait_for(1));
        QTest::qWait(100);
        EXPECT_TRUE(replies.failures.empty());
        ASSERT_EQ(replies.answers.size(), 1u);
        EXPECT_EQ(replies.answers[0].request, 2);
        EXPECT_EQ(replies_due, 2);
    }
}

}  // namespace
