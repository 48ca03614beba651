// The summary of the filtered rows: counts by status, carrier (brands apart), province and city,
// checked against counts worked out from the rows themselves, on finished stores and on stores a job
// still writes; the tables the files carry; summary requests in the query worker.
#include "results/query_worker.h"
#include "store/list_columns.h"
#include "store/store_query.h"
#include "store/store_summary.h"
#include "support/store_fixture.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <optional>
#include <tuple>

namespace {

using Key = std::pair<QString, QString>;
using Counts = std::map<Key, qint64>;

Counts counts_of(const QVector<SummaryEntry>& entries) {
    Counts counts;
    for (const SummaryEntry& entry : entries) {
        EXPECT_EQ(counts.count({entry.key, entry.detail}), 0u) << "listed twice: " << entry.key.toStdString();
        counts[{entry.key, entry.detail}] = entry.count;
    }
    return counts;
}

void expect_most_first(const QVector<SummaryEntry>& entries) {
    for (int i = 1; i < entries.size(); ++i)
        EXPECT_GE(entries[i - 1].count, entries[i].count) << "entry " << i;
}

std::string trace_of(const Filters& f) {
    return (f.province + '|' + f.city + '|' + f.carrier + '|' +
            (f.status ? status_text(*f.status) : QString()) + '|' + f.search)
        .toStdString();
}

// Checks `summary` against the counts worked out from the rows [first, end) that pass `f`.
template <typename Rows>
void expect_summary_of_rows(const StoreSummary& summary, Rows first, Rows end, const Filters& f) {
    qint64 total = 0;
    Counts statuses, carriers, provinces, cities;
    for (const NamedValue<RowStatus>& status : ROW_STATUSES)
        statuses[{status_text(status.value), QString()}] = 0;
    for (Rows it = first; it != end; ++it) {
        const ResultRow& row = *it;
        if (!passes_filters(row, f)) continue;
        ++total;
        ++statuses[{status_text(row.status), QString()}];
        ++carriers[{row.carrier, row.virtual_}];
        ++provinces[{row.province, QString()}];
        if (!row.province.isEmpty()) ++cities[{row.city, row.province}];
    }
    EXPECT_EQ(summary.total, total);
    EXPECT_EQ(counts_of(summary.statuses), statuses);
    EXPECT_EQ(counts_of(summary.carriers), carriers);
    EXPECT_EQ(counts_of(summary.provinces), provinces);
    EXPECT_EQ(counts_of(summary.cities), cities);
    ASSERT_GE(summary.statuses.size(), 3);
    EXPECT_EQ(summary.statuses[0].key, status_text(RowStatus::Matched));
    EXPECT_EQ(summary.statuses[1].key, status_text(RowStatus::Unlisted));
    EXPECT_EQ(summary.statuses[2].key, status_text(RowStatus::Invalid));
    expect_most_first(summary.carriers);
    expect_most_first(summary.provinces);
}

// A store of `rows`; `finished`: as a job leaves it, with the list's column table written beside the
// rows, otherwise as a job still writes it.
QString store_with(QTemporaryDir& dir, const QString& name, const std::vector<ResultRow>& rows,
                   bool finished) {
    const QString path = dir.filePath(name);
    Connection db = init_results(path);
    std::optional<ListColumnsWriter> columns;
    if (finished) columns.emplace(db);
    ResultInserter inserter(db, columns ? &*columns : nullptr);
    db.exec("BEGIN");
    inserter.insert(rows);
    if (columns) columns->finish();
    db.exec("COMMIT");
    return path;
}

StoreSummary summary_of(const QString& path, const Filters& filters) {
    Connection db = read_connection(path);
    return summarize(db, filters);
}

Filters filters(const char* province, const char* city, const char* carrier,
                std::optional<RowStatus> status = std::nullopt, const char* search = "") {
    return {QString::fromUtf8(province), QString::fromUtf8(city), QString::fromUtf8(carrier), status,
            QString::fromUtf8(search)};
}

// Every filter combination the list can ask for, on a store as a job leaves it (with the list's
// column table) and on one that a job still writes (without it): the same counts as the rows give.
TEST(Summary, CountsMatchTheRowsForEveryKindOfFilter) {
    QTemporaryDir dir;
    const std::vector<ResultRow> rows = generated_rows(5000);
    const QString finished = store_with(dir, QStringLiteral("finished.sqlite"), rows, true);
    const QString writing = store_with(dir, QStringLiteral("writing.sqlite"), rows, false);
    // The column table read back from the rows, here in chunks of a few rows.
    const QString columns = store_with(dir, QStringLiteral("columns.sqlite"), rows, false);
    {
        sqlite3* raw = nullptr;
        ASSERT_EQ(
            sqlite3_open_v2(QFile::encodeName(columns).constData(), &raw, SQLITE_OPEN_READWRITE, nullptr),
            SQLITE_OK);
        Connection db(raw);
        db.exec("BEGIN");
        build_list_columns(db, 300);
        db.exec("COMMIT");
        ASSERT_NE(ListColumns::open(db, qint64(rows.size())), nullptr);
    }
    const Filters cases[] = {
        filters("", "", ""),
        filters("广东", "", ""),
        filters("广东", "深圳", ""),
        filters("广东", "深圳", "中国移动"),
        filters("", "", "中国移动"),
        filters("", "杭州", ""),
        filters("", "", "", RowStatus::Invalid),
        filters("", "", "中国移动", RowStatus::Matched),
        filters("广东", "", "", std::nullopt, "名单_2"),
        filters("", "", "", std::nullopt, "小米"),
        filters("西藏", "", ""),
        filters("", "", "", std::nullopt, "1300"),
        filters("", "深圳", "中国移动", RowStatus::Matched, "名单"),
    };
    for (const Filters& f : cases) {
        SCOPED_TRACE(trace_of(f));
        for (const QString& path : {finished, writing, columns}) {
            SCOPED_TRACE(path.toStdString());
            expect_summary_of_rows(summary_of(path, f), rows.begin(), rows.end(), f);
        }
    }
}

// While a job writes, the full chunks of the column table written so far (here of 7 rows) count
// their rows and the rows after them are read: the same counts as the rows give, whether the rows
// end on a chunk's edge or inside one, with filters and keywords whose texts appear only in the
// chunks, only after them, or in both.
TEST(Summary, WhileAJobWritesChunksAndTheRowsAfterThemCountAsTheRows) {
    constexpr std::size_t CHUNK = 7;
    std::vector<ResultRow> rows = generated_rows(40);
    for (std::size_t i = 30; i < rows.size(); i += 2) {
        rows[i].province = rows[i].location = QStringLiteral("西藏");
        rows[i].city = QStringLiteral("拉萨");
    }
    rows[16].virtual_ = QStringLiteral("小米移动");
    const Filters cases[] = {
        filters("", "", ""),
        filters("广东", "", ""),
        filters("西藏", "", ""),
        filters("", "", "中国移动", RowStatus::Matched),
        filters("", "", "", std::nullopt, "小米"),
        filters("", "", "", std::nullopt, "名单_2"),
        filters("", "", "", std::nullopt, "西藏"),
        filters("", "", "", std::nullopt, "1300"),
        filters("广东", "深圳", "", std::nullopt, "名单"),
    };
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("writing.sqlite"));
    WritingStore store(path, CHUNK);
    for (const std::size_t count : {3, 7, 8, 13, 14, 15, 29, 31, 35, 40}) {
        SCOPED_TRACE(count);
        store.grow_to(rows, count);
        // The chunks are there to be used: the summaries below take them.
        ASSERT_EQ(store.rows_in_chunks(), qint64(count / CHUNK * CHUNK));
        for (const Filters& f : cases) {
            SCOPED_TRACE(trace_of(f));
            expect_summary_of_rows(summary_of(path, f), rows.begin(), rows.begin() + std::ptrdiff_t(count),
                                   f);
        }
    }
}

// A reader counts one state of the store: the chunks written and the rows committed after its read
// began stay out of its summary.
TEST(Summary, WhileAJobWritesAReaderCountsOneCommit) {
    const std::vector<ResultRow> rows = generated_rows(30);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("writing.sqlite"));
    WritingStore store(path, 7);
    store.grow_to(rows, 10);

    Connection reader = read_connection(path);
    reader.exec("BEGIN");
    Statement first = reader.prepare("SELECT count(*) FROM results");
    ASSERT_TRUE(first.step());
    EXPECT_EQ(first.column_int64(0), 10);
    first = Statement();
    // Two more chunks and rows after them.
    store.grow_to(rows, 30);
    const Filters every;
    expect_summary_of_rows(summarize(reader, every), rows.begin(), rows.begin() + 10, every);
    reader.exec("COMMIT");
    expect_summary_of_rows(summarize(reader, every), rows.begin(), rows.end(), every);
}

ResultRow row_of(const char* province, const char* city, const char* carrier, const char* brand,
                 RowStatus status) {
    ResultRow row;
    row.province = QString::fromUtf8(province);
    row.city = QString::fromUtf8(city);
    row.carrier = QString::fromUtf8(carrier);
    row.virtual_ = QString::fromUtf8(brand);
    row.status = status;
    row.phone = QStringLiteral("13800138000");
    return row;
}

// A small store whose every table is known: order, brands apart, cities grouped by province, and the
// shares that the files write (a city's share is of its province).
TEST(Summary, TablesListBrandsApartAndCitiesByProvince) {
    std::vector<ResultRow> rows;
    const auto add = [&rows](int n, const ResultRow& row) { rows.insert(rows.end(), n, row); };
    add(3, row_of("广东", "深圳", "中国移动", "", RowStatus::Matched));
    add(2, row_of("广东", "广州", "中国电信", "虚拟运营商", RowStatus::Matched));
    add(1, row_of("广东", "广州", "中国电信", "", RowStatus::Matched));
    add(4, row_of("北京", "北京", "中国联通", "", RowStatus::Matched));
    add(1, row_of("", "", "中国移动", "", RowStatus::Unlisted));
    add(1, row_of("", "", "", "", RowStatus::Invalid));
    QTemporaryDir dir;
    const QString path = store_with(dir, QStringLiteral("small.sqlite"), rows, true);
    const StoreSummary summary = summary_of(path, Filters());

    EXPECT_EQ(summary.total, 12);
    EXPECT_EQ(summary.statuses, (QVector<SummaryEntry>{{QStringLiteral("匹配成功"), {}, 10},
                                                       {QStringLiteral("未收录"), {}, 1},
                                                       {QStringLiteral("无效号码"), {}, 1}}));
    EXPECT_EQ(summary.carriers,
              (QVector<SummaryEntry>{{QStringLiteral("中国移动"), {}, 4},
                                     {QStringLiteral("中国联通"), {}, 4},
                                     {QStringLiteral("中国电信"), QStringLiteral("虚拟运营商"), 2},
                                     {QString(), {}, 1},
                                     {QStringLiteral("中国电信"), {}, 1}}));
    EXPECT_EQ(summary.provinces,
              (QVector<SummaryEntry>{
                  {QStringLiteral("广东"), {}, 6}, {QStringLiteral("北京"), {}, 4}, {QString(), {}, 2}}));
    EXPECT_EQ(summary.cities, (QVector<SummaryEntry>{{QStringLiteral("广州"), QStringLiteral("广东"), 3},
                                                     {QStringLiteral("深圳"), QStringLiteral("广东"), 3},
                                                     {QStringLiteral("北京"), QStringLiteral("北京"), 4}}));
    EXPECT_EQ(summary.cities_of(QStringLiteral("广东")).size(), 2);
    EXPECT_EQ(carrier_label(summary.carriers[2]), QStringLiteral("中国电信 · 虚拟运营商"));
    EXPECT_EQ(carrier_label(summary.carriers[3]), QStringLiteral("无运营商"));
    EXPECT_EQ(province_label(summary.provinces[2]), QStringLiteral("无归属地"));

    const QVector<SummaryTable> tables = summary_tables(summary);
    ASSERT_EQ(tables.size(), 4);
    EXPECT_EQ(tables[0].columns, QStringList{QStringLiteral("状态")});
    EXPECT_EQ(tables[1].columns,
              (QStringList{QStringLiteral("运营商"), QStringLiteral("虚拟运营商 / 业务")}));
    EXPECT_EQ(tables[3].columns, (QStringList{QStringLiteral("省份"), QStringLiteral("城市")}));
    const SummaryTable::Line& brand = tables[1].lines[2];
    EXPECT_EQ(brand.names, (QStringList{QStringLiteral("中国电信"), QStringLiteral("虚拟运营商")}));
    EXPECT_EQ(brand.count, 2);
    EXPECT_EQ(share_text(brand.share), QStringLiteral("16.7%"));
    const SummaryTable::Line& shenzhen = tables[3].lines[1];
    EXPECT_EQ(shenzhen.names, (QStringList{QStringLiteral("广东"), QStringLiteral("深圳")}));
    EXPECT_EQ(share_text(shenzhen.share), QStringLiteral("50.0%"));
    EXPECT_EQ(share_text(tables[3].lines[2].share), QStringLiteral("100.0%"));
}

TEST(Summary, EmptySelectionHasZeroStatusesAndNoOtherLines) {
    QTemporaryDir dir;
    const QString path = store_with(dir, QStringLiteral("empty.sqlite"), {}, true);
    const StoreSummary summary = summary_of(path, Filters());
    EXPECT_EQ(summary.total, 0);
    ASSERT_EQ(summary.statuses.size(), 3);
    for (const SummaryEntry& entry : summary.statuses)
        EXPECT_EQ(entry.count, 0);
    EXPECT_TRUE(summary.carriers.isEmpty());
    EXPECT_TRUE(summary.cities.isEmpty());
    EXPECT_EQ(share_text(summary_tables(summary)[0].lines[0].share), QStringLiteral("0.0%"));
}

// Records summary replies on this thread.
struct SummaryReplies {
    explicit SummaryReplies(QueryWorker& worker) {
        QObject::connect(&worker, &QueryWorker::summary_result, &context,
                         [this](const SummaryAnswer& answer) { answers.push_back(answer); });
        QObject::connect(
            &worker, &QueryWorker::summary_failed, &context,
            [this](qint64 request, const QString& text) { failures.emplace_back(request, text); });
        QObject::connect(&worker, &QueryWorker::result, &context,
                         [this](const QueryAnswer& answer) { pages.push_back(answer.request); });
    }
    QObject context;
    std::vector<SummaryAnswer> answers;
    std::vector<std::pair<qint64, QString>> failures;
    std::vector<qint64> pages;
};

SummaryRequest summary_request(const QString& path, qint64 number, const Filters& f = Filters()) {
    SummaryRequest request;
    request.request = number;
    request.path = path;
    request.filters = f;
    return request;
}

// Only the newest summary answers; a summary never cancels a page, nor a page a summary; a missing
// store fails with its message.
TEST(SummaryWorker, NewestSummaryAnswersBesideThePages) {
    QTemporaryDir dir;
    const QString large = large_store();
    QueryWorker worker;
    SummaryReplies replies(worker);
    // The first summary, answered, waits before its reply until the page and the second summary
    // have come: it is then no longer wanted, however fast it ran.
    QSemaphore others_sent;
    int replies_due = 0;
    worker.before_reply = [&others_sent, &replies_due] {
        if (replies_due++ == 0) others_sent.acquire();
    };
    worker.start();

    worker.submit_summary(summary_request(large, 1, filters("", "", "", std::nullopt, "没有这个")));
    QueryRequest page;
    page.request = 5;
    page.path = large;
    page.size = 10;
    worker.submit(page);
    worker.submit_summary(summary_request(large, 2, filters("北京", "", "")));
    others_sent.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !replies.answers.empty() && !replies.pages.empty(); }, 60000));
    QTest::qWait(200);
    ASSERT_EQ(replies.answers.size(), 1u);
    EXPECT_EQ(replies.answers[0].request, 2);
    EXPECT_EQ(replies.answers[0].summary.total, LARGE_ROWS / 6);
    EXPECT_EQ(replies.pages, std::vector<qint64>{5});
    EXPECT_TRUE(replies.failures.empty());

    const QString missing = dir.filePath(QStringLiteral("gone.sqlite"));
    worker.submit_summary(summary_request(missing, 3));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !replies.failures.empty(); }, 60000));
    EXPECT_EQ(replies.failures[0].first, 3);
    EXPECT_TRUE(replies.failures[0].second.contains(QStringLiteral("无法打开结果库")));
    EXPECT_FALSE(QFile::exists(missing));
}

TEST(SummaryWorker, StoppedSummaryFailsWithTheInterrupt) {
    const CancelFlag stop{true};
    EXPECT_THROW(answer_summary(
                     summary_request(large_store(), 1, filters("", "", "", std::nullopt, "没有这个")), stop),
                 AppError);
}

}  // namespace

namespace {

// Bars of equal count stand in the order people know: provinces as on every form, cities by pinyin.
TEST(Summary, EqualCountsInTheOrderPeopleKnow) {
    QTemporaryDir dir;
    const auto row = [](const char* province, const char* city) {
        ResultRow r = generated_row(0);
        r.province = QString::fromUtf8(province);
        r.city = QString::fromUtf8(city);
        return r;
    };
    const std::vector<ResultRow> rows{row("新疆", "乌鲁木齐"), row("上海", "上海"), row("广东", "东莞"),
                                      row("北京", "北京"),     row("广东", "潮州"), row("广东", "东莞")};
    const StoreSummary summary =
        summary_of(store_with(dir, QStringLiteral("s.sqlite"), rows, true), Filters());
    QStringList provinces, cities;
    for (const SummaryEntry& entry : summary.provinces)
        provinces << entry.key;
    for (const SummaryEntry& entry : summary.cities)
        cities << entry.key;
    EXPECT_EQ(provinces, (QStringList{"广东", "北京", "上海", "新疆"}));
    EXPECT_EQ(cities, (QStringList{"东莞", "潮州", "北京", "上海", "乌鲁木齐"}));
}

}  // namespace
