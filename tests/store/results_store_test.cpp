// The results store: creation, read-only opening, the filter clause, batched inserts, and readers
// running beside the writer.
#include "store/results_store.h"
#include "base/errors.h"
#include "base/file_error.h"
#include "store/list_columns.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <future>
#include <thread>

namespace {

// Row `i` is fully determined by its number, so tests can rebuild what they stored. The last four
// phone digits are i % 10000 padded with zeros: make_row(7) has phone 13800130007 and row_no 8.
// `raw` is copied from the phone here, so a test that changes the phone afterwards leaves `raw` as
// it was.
ResultRow make_row(int i) {
    ResultRow row;
    row.phone = QStringLiteral("1380013%1").arg(i % 10000, 4, 10, QLatin1Char('0'));
    row.province = QStringLiteral("广东");
    row.city = QStringLiteral("深圳");
    row.location = location_text(row.province, row.city);
    row.carrier = QStringLiteral("中国移动");
    row.status = RowStatus::Matched;
    row.source = QStringLiteral("/data/名单.csv");
    row.row_no = i + 1;
    row.col_no = 2;
    row.raw = row.phone;
    return row;
}

// `where` is appended straight after the table name, so it must begin with a space, as in " WHERE
// ..."; `params` fill its placeholders. The statement ends with the call, and the read it held
// ends with it, so the next count on the same connection can see newer commits.
qint64 count_rows(Connection& db, const QString& where = QString(), const QStringList& params = {}) {
    Statement stmt = db.prepare(QStringLiteral("SELECT count(*) FROM results") + where);
    bind_texts(stmt, params);
    EXPECT_TRUE(stmt.step());
    return stmt.column_int64(0);
}

// Each test gets a fixture of its own and so an empty folder of its own. Connections opened in a
// test body are closed before `dir_` removes the folder, because the body ends before the fixture
// is destroyed.
class StoreTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test works on a folder that
    // was not created.
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    QString path(const QString& name = QStringLiteral("results_1.sqlite")) const {
        return dir_.filePath(name);
    }
    QTemporaryDir dir_;
};

TEST(LocationText, ProvinceAloneWhenCityEqualsIt) {
    EXPECT_EQ(location_text(QStringLiteral("北京"), QStringLiteral("北京")), QStringLiteral("北京"));
    EXPECT_EQ(location_text(QStringLiteral("广东"), QStringLiteral("深圳")), QStringLiteral("广东 深圳"));
}

// The writer stays open and the reader is a second connection, which sees only what is committed:
// finding the tables here proves that init_results leaves no transaction pending.
TEST_F(StoreTest, NewStoreHasItsCommittedSchemaVisibleToReaders) {
    Connection writer = init_results(path());
    Connection reader = read_connection(path());

    Statement mode = reader.prepare("PRAGMA journal_mode");
    ASSERT_TRUE(mode.step());
    EXPECT_EQ(mode.column_text(0), QStringLiteral("wal"));

    // Rowid order in sqlite_master is the order of creation. The autoindex is the one SQLite makes
    // by itself for a uniqueness rule on `inputs`; `results` has no index. A table or index added
    // to a new store has to be added to this list too.
    QStringList objects;
    Statement master = reader.prepare("SELECT name FROM sqlite_master ORDER BY rowid");
    while (master.step())
        objects << master.column_text(0);
    EXPECT_EQ(objects, (QStringList{"results", "inputs", "sqlite_autoindex_inputs_1", "seen"}));

    // Column 1 of table_info is the column's name, and the rows come in table order, so this pins
    // the order of the columns as well as their names.
    QStringList columns;
    Statement info = reader.prepare("PRAGMA table_info(results)");
    while (info.step())
        columns << info.column_text(1);
    const QStringList expected{"id",   "phone",  "location", "carrier", "virtual", "status", "province",
                               "city", "source", "sheet",    "row_no",  "col_no",  "raw"};
    EXPECT_EQ(columns, expected);
}

TEST_F(StoreTest, CreatingOverAnExistingStoreFailsAndKeepsIt) {
    {
        // The inner scope closes the writer before the second creation, so the refusal comes from
        // the file being there and not from a lock. Without a BEGIN the insert commits on its own;
        // the one row counted at the end shows that the store was not emptied.
        Connection writer = init_results(path());
        ResultInserter(writer).insert({make_row(1)});
    }
    EXPECT_THROW(init_results(path()), AppError);
    Connection reader = read_connection(path());
    EXPECT_EQ(count_rows(reader), 1);
}

TEST_F(StoreTest, StoreThatCannotBeCreatedFailsClearlyAndLeavesNothing) {
    // A plain file where a folder is needed gives the second way to fail: its path cannot have
    // children, while the first target's parents do not exist at all.
    write_file(path(QStringLiteral("plain")), "not a folder");
    const QString missing_folder = path(QStringLiteral("no/such/folder/results.sqlite"));
    const QString under_a_file = path(QStringLiteral("plain/results.sqlite"));
    for (const QString& target : {missing_folder, under_a_file}) {
        SCOPED_TRACE(target.toStdString());
        try {
            init_results(target);
            ADD_FAILURE() << "created a store at " << target.toStdString();
        } catch (const AppError& e) {
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("无法创建结果库 ") + target)) << e.what();
        }
    }
    // The plain file is the only entry left: neither a partial store nor the missing parent
    // folders were made on the way to the failure.
    EXPECT_EQ(folder_entries(dir_.path()), QStringList{"plain"});
}

TEST_F(StoreTest, StoreInReadOnlyFolderFailsAndLeavesNothing) {
    SKIP_ON_WINDOWS("Windows 的文件夹没有这样的只读权限");
    const PermissionsBindRoot bound;
    const QString folder = path(QStringLiteral("locked"));
    ASSERT_TRUE(QDir().mkdir(folder));
    // Read and execute stay so that the folder can still be listed below; without write permission
    // no file can be created in it.
    ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    // A non-fatal check, so that the test goes on to the last line and gives the write permission
    // back even when this fails; a file left inside could not be removed without it.
    EXPECT_THROW(init_results(folder + QStringLiteral("/results.sqlite")), AppError);
    EXPECT_TRUE(folder_entries(folder).isEmpty());
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST_F(StoreTest, MissingStoreCannotBeOpenedForReadingAndIsNotCreated) {
    try {
        read_connection(path());
        ADD_FAILURE() << "opened a missing store";
    } catch (const AppError& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("无法打开结果库 "))) << e.what();
    }
    // Opening for reading must not create the file: SQLite can make an empty database when asked
    // to open a missing one, and that would then pass for a store without tables.
    EXPECT_TRUE(folder_entries(dir_.path()).isEmpty());
}

// Folder names that a file URI must percent-encode, or that look like URI syntax.
class StorePathTest : public StoreTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(StorePathTest, ReaderOpensStoreInFolderWithAwkwardName) {
    if (std::strchr(GetParam(), '?')) SKIP_ON_WINDOWS("Windows 的文件名不能含有 ?");
    const QString folder = path(QString::fromUtf8(GetParam()));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString store = folder + QStringLiteral("/results_42.sqlite");
    // The writer stays open during the reads, so the rows may still be in the WAL file; the reader
    // has to find that companion under the same awkward name.
    Connection writer = init_results(store);
    ResultInserter(writer).insert({make_row(1), make_row(2)});

    Connection reader = read_connection(store);
    EXPECT_EQ(count_rows(reader), 2);
    // Read-only: a write through the reader fails and changes nothing.
    EXPECT_THROW(reader.exec("DELETE FROM results"), AppError);
    EXPECT_EQ(count_rows(reader), 2);
    // Only the store and its WAL companions exist: no stray file named after a mangled URI.
    for (const QString& name : folder_entries(folder))
        EXPECT_TRUE(name.startsWith("results_42.sqlite")) << name.toStdString();
}

// Pasted unescaped into a URI, "what?mode=rw" would end the path at "what" and pass a parameter,
// "hash#mark" would be cut at the #, and "100%25 done" would be decoded to "100% done". Each would
// lead to another file than the one the writer made.
INSTANTIATE_TEST_SUITE_P(Names, StorePathTest,
                         ::testing::Values("with space", "hash#mark", "what?mode=rw", "100%25 done",
                                           "归属地 查询", "a&b=c;d", "percent%"));

// When the last connection closes, SQLite normally copies the WAL into the store and deletes the
// -wal and -shm files. The inner scope brings that about, so the reader must open a WAL store
// whose companions are gone.
TEST_F(StoreTest, StoreStaysReadableAfterTheWriterCloses) {
    {
        Connection writer = init_results(path());
        ResultInserter(writer).insert({make_row(1), make_row(2), make_row(3)});
    }
    Connection reader = read_connection(path());
    EXPECT_EQ(count_rows(reader), 3);
}

TEST_F(StoreTest, RowsReadBackAsInserted) {
    Connection writer = init_results(path());
    ResultRow empty;  // every text empty: stored as empty text, never NULL
    ResultRow full = make_row(7);
    full.virtual_ = QStringLiteral("小米移动");
    full.sheet = QStringLiteral("Sheet 1");
    full.raw = QStringLiteral("＋86 138-0013-8000\t\"=x\"");
    // Larger than 32 bits can hold (the signed limit is 2,147,483,647), so a narrowing anywhere on
    // the way in or out would show.
    full.row_no = 9000000000LL;
    ResultRow lone = make_row(8);
    lone.raw = QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b");  // a lone surrogate
    ResultInserter(writer).insert({empty, full, lone});

    Connection reader = read_connection(path());
    Statement stmt =
        reader.prepare(QStringLiteral("SELECT %1 FROM results ORDER BY id").arg(field_columns_sql()));
    std::vector<ResultRow> rows;
    while (stmt.step()) {
        rows.emplace_back();
        read_result_row(stmt, 0, rows.back());
    }
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], empty);
    EXPECT_EQ(rows[1], full);
    // UTF-8 cannot carry half of a surrogate pair, so the conversion puts U+FFFD in its place.
    // This row therefore does not read back equal to `lone`, and only its `raw` is compared.
    EXPECT_EQ(rows[2].raw, QStringLiteral("a\uFFFDb"));
    // Asked in SQL because the comparison above cannot tell: a null QString equals an empty one,
    // so a NULL column would read back as equal to `empty`.
    EXPECT_EQ(count_rows(reader, QStringLiteral(" WHERE sheet IS NULL OR virtual IS NULL")), 0);
}

TEST_F(StoreTest, FailedBatchIsRolledBackAndTheConnectionStaysUsable) {
    Connection writer = init_results(path());
    // RAISE(ABORT) undoes only the statement that hit it and leaves the transaction open with the
    // earlier rows in it. The count of 0 below therefore depends on `insert` rolling back the
    // whole batch itself.
    writer.exec(
        "CREATE TRIGGER refuse BEFORE INSERT ON results WHEN NEW.phone = 'bad' "
        "BEGIN SELECT RAISE(ABORT, 'refused row'); END");
    ResultInserter inserter(writer);
    // A refused row among rows inserted one by one, and one inside the second of several full groups.
    for (const int size : {3, 3 * int(ResultInserter::GROUP_ROWS) + 2}) {
        SCOPED_TRACE(size);
        std::vector<ResultRow> rows;
        for (int i = 0; i < size; ++i)
            rows.push_back(make_row(i));
        // With 3 rows the second is refused. In the larger batch index GROUP_ROWS + 4 is the fifth
        // row of the second group, so a full group has already gone in when the refusal comes and
        // must be taken out again.
        rows[std::size_t(size == 3 ? 1 : ResultInserter::GROUP_ROWS + 4)].phone = QStringLiteral("bad");
        try {
            inserter.insert(rows);
            ADD_FAILURE() << "batch with a refused row went through";
        } catch (const AppError& e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("refused row"))) << e.what();
        }
        EXPECT_FALSE(writer.in_transaction());
        EXPECT_EQ(count_rows(writer), 0);
    }
    // The same inserter is used again after two failures, so its prepared statements must be fit
    // for another run and not stay stuck on the refused row.
    inserter.insert({make_row(4)});
    EXPECT_EQ(count_rows(writer), 1);
}

// A store that cannot grow (a full disk; here the library's page limit, which it reports the same
// way) says so in the user's words, and the connection stays usable.
TEST_F(StoreTest, AFullDiskIsSaidInTheUsersWords) {
    Connection writer = init_results(path());
    // The schema's five pages and three more (of 64 KiB): room for a fraction of the rows.
    writer.exec("PRAGMA max_page_count = 8");
    ResultInserter inserter(writer);
    std::vector<ResultRow> rows;
    for (int i = 0; i < 5000; ++i)
        rows.push_back(make_row(i));
    try {
        inserter.insert(rows);
        ADD_FAILURE() << "5,000 rows went into 8 pages";
    } catch (const AppError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("结果库操作失败：") + errno_explained(ENOSPC));
    }
    EXPECT_FALSE(writer.in_transaction());
    // One row fits again only because the pages taken by the failed batch were given back; the
    // count of 1 shows that none of its 5,000 rows stayed.
    inserter.insert({make_row(1)});
    EXPECT_EQ(count_rows(writer), 1);
}

// Row `i` of a stream filled through one reused slot, as the job fills its rows: texts of equal length
// that change from row to row (two sources, a city freed and allocated anew each row), and a sheet
// name new on every row, more than the store keeps converted.
ResultRow slot_row(int i) {
    ResultRow row = make_row(i);
    // The cycles differ in length, so the texts change at different rows: the source every 3 or 4
    // rows, the city on every row, the status by threes. Row 13 has source 乙.csv (13 % 7 = 6),
    // city 市3, sheet 表13 and status Matched (13 % 3 = 1).
    row.source = i % 7 < 3 ? QStringLiteral("/data/甲.csv") : QStringLiteral("/data/乙.csv");
    row.city = QStringLiteral("市%1").arg(i % 10);
    // make_row built the location from its own city, so it has to be built again from the new one.
    row.location = location_text(row.province, row.city);
    row.sheet = QStringLiteral("表%1").arg(i);
    row.status = i % 3 == 0 ? RowStatus::Unlisted : RowStatus::Matched;
    return row;
}

// Each row of the store, in id order from 1, equals slot_row of its place, and the column table orders
// and counts by the same texts as the rows.
void expect_stored_and_listed(Connection& writer, int rows) {
    Statement stmt =
        writer.prepare(QStringLiteral("SELECT id, %1 FROM results ORDER BY id").arg(field_columns_sql()));
    // Declared outside the loop so that the number of rows read can be checked afterwards; a store
    // with too few rows would otherwise pass.
    int i = 0;
    for (; stmt.step(); ++i) {
        ASSERT_EQ(stmt.column_int64(0), i + 1);
        ResultRow stored;
        // The id takes column 0, so the row's fields start at column 1.
        read_result_row(stmt, 1, stored);
        ASSERT_EQ(stored, slot_row(i)) << "row " << i + 1;
    }
    EXPECT_EQ(i, rows);

    std::unique_ptr<ListColumns> list = ListColumns::open(writer, rows);
    ASSERT_NE(list, nullptr);
    const CancelFlag stop{false};
    for (const Field field : {Field::City, Field::Location, Field::Source, Field::Sheet, Field::Status}) {
        const char* column = result_field(field).column;
        // SQLite's own sort is the reference. The id as second key settles equal texts, without
        // which rows sharing a source or status could come in any order. A column name cannot be
        // bound as a parameter, so it is written into the text.
        Statement order =
            writer.prepare(QStringLiteral("SELECT id FROM results ORDER BY %1, id").arg(column));
        std::vector<qint64> expected;
        while (order.step())
            expected.push_back(order.column_int64(0));
        EXPECT_EQ(list->ordered_ids(Filters{}, field, false, stop), expected) << column;
    }
    Filters city;
    // Rows with i % 10 == 3 have this city: one in each full ten, and one more when the rest
    // reaches past index 3. 3000 rows give 300; 14 rows would give 1 + 1 (rows 3 and 13), 13 rows
    // only 1.
    city.city = QStringLiteral("市3");
    EXPECT_EQ(list->ordered_ids(city, SortKey(), false, stop).size(),
              std::size_t(rows / 10 + (rows % 10 > 3)));
}

TEST_F(StoreTest, TextsChangingInOneReusedSlotAreStoredAndListedWithTheirOwnContent) {
    constexpr int ROWS = 3000;
    Connection writer = init_results(path());
    ListColumnsWriter columns(writer, 256);
    {
        ResultInserter inserter(writer, &columns);
        // One transaction around all the single-row inserts: `insert` joins a transaction that is
        // already open and leaves the commit to the caller.
        writer.exec("BEGIN");
        ResultRow slot;
        for (int i = 0; i < ROWS; ++i) {
            // The slot's old texts are released here: a new text may take the address of a freed one.
            const ResultRow next = slot_row(i);
            // Taken out before the assignment below, which would otherwise release the old city's
            // storage instead of keeping it for reuse.
            QString city = std::move(slot.city);
            slot = next;
            // The city is rewritten in place, as the job rewrites a row's own texts: the same storage
            // with new content, whenever nothing else holds it.
            city.resize(0);
            city.append(next.city);
            slot.city = std::move(city);
            inserter.insert(&slot, 1);
        }
        // After the last insert, when no more rows will come, and before the COMMIT, so that the
        // rows and their column table become visible together.
        columns.finish();
        writer.exec("COMMIT");
    }

    expect_stored_and_listed(writer, ROWS);
}

TEST_F(StoreTest, BatchesOfAnySizeAreStoredInOrderWithTheirOwnContent) {
    // Fewer rows than a group, a group and one row either side of it, many groups and a remainder;
    // a sheet name new on every row, more than the store keeps converted, so that a whole group's
    // sheets are converted afresh.
    constexpr int GROUP = int(ResultInserter::GROUP_ROWS);
    // Each batch continues the numbering of the one before through `total`, so the store must read
    // as one unbroken run of slot_row, 5 * GROUP + 1207 rows in all. The 3 rows at the end check
    // that a small batch still works after large ones.
    const int sizes[] = {1, GROUP - 1, GROUP, GROUP + 1, 2 * GROUP + 3, 1200, 3};
    Connection writer = init_results(path());
    ListColumnsWriter columns(writer, 256);
    int total = 0;
    {
        ResultInserter inserter(writer, &columns);
        writer.exec("BEGIN");
        for (const int size : sizes) {
            std::vector<ResultRow> rows;
            for (int i = 0; i < size; ++i)
                rows.push_back(slot_row(total + i));
            inserter.insert(rows);
            total += size;
        }
        columns.finish();
        writer.exec("COMMIT");
    }
    expect_stored_and_listed(writer, total);
}

// A reader on its own thread sees exactly the committed rows while the writer holds more.
TEST_F(StoreTest, ReaderSeesOnlyCommittedRowsWhileWriterInserts) {
    Connection writer = init_results(path());
    // The promises fix the order: the writer commits 1,000 rows and holds 500 more, the reader
    // counts, the writer commits, the reader counts again. Each side waits for the other's signal,
    // so the result does not depend on timing.
    std::promise<void> first_batch_pending, first_look_done, second_batch_committed;
    std::promise<std::pair<qint64, qint64>> seen;

    std::thread reader_thread([&] {
        try {
            first_batch_pending.get_future().wait();
            Connection reader = read_connection(path());
            const qint64 during = count_rows(reader);
            first_look_done.set_value();
            second_batch_committed.get_future().wait();
            // A new statement starts a new read, so this count sees the commit made since the
            // first; a read transaction held open across both counts would still give 1000.
            seen.set_value({during, count_rows(reader)});
        } catch (...) {
            seen.set_exception(std::current_exception());
        }
    });

    std::thread writer_thread([&] {
        ResultInserter inserter(writer);
        std::vector<ResultRow> batch;
        for (int i = 0; i < 1000; ++i)
            batch.push_back(make_row(i));
        inserter.insert(batch);  // committed on its own
        writer.exec("BEGIN");
        // Inside the BEGIN the same call that committed by itself above commits nothing: its rows
        // wait for the COMMIT below.
        inserter.insert(batch.data(), 500);  // pending in the writer's transaction
        first_batch_pending.set_value();
        first_look_done.get_future().wait();
        writer.exec("COMMIT");
        second_batch_committed.set_value();
    });

    writer_thread.join();
    reader_thread.join();
    const auto [during, after] = seen.get_future().get();
    EXPECT_EQ(during, 1000);
    EXPECT_EQ(after, 1500);
}

// Free-running: a reader polling while batches commit only ever sees whole batches, never fewer
// than before.
TEST_F(StoreTest, ConcurrentReaderSeesWholeBatchesOnly) {
    Connection writer = init_results(path());
    std::atomic<bool> done{false};
    // Filled by the reader thread alone and read here only after the join, so it needs no lock.
    std::vector<qint64> counts;
    std::thread reader_thread([&] {
        Connection reader = read_connection(path());
        while (!done.load())
            counts.push_back(count_rows(reader));
        // `done` is set after the last insert has returned, so this count, begun after seeing it,
        // must find all 10,000 rows. It also means that there is a count even if the loop never
        // ran.
        counts.push_back(count_rows(reader));
    });
    {
        ResultInserter inserter(writer);
        std::vector<ResultRow> batch;
        for (int i = 0; i < 250; ++i)
            batch.push_back(make_row(i));
        // No BEGIN, so each call is a transaction of its own and the count may rise only in steps
        // of 250. The same 250 rows go in 40 times: `results` accepts equal rows.
        for (int n = 0; n < 40; ++n)
            inserter.insert(batch);
    }
    done = true;
    reader_thread.join();
    ASSERT_FALSE(counts.empty());
    EXPECT_EQ(counts.back(), 40 * 250);
    for (std::size_t i = 0; i < counts.size(); ++i) {
        EXPECT_EQ(counts[i] % 250, 0) << "a reader saw part of a batch";
        if (i > 0) {
            EXPECT_GE(counts[i], counts[i - 1]);
        }
    }
}

// The filter clause against real rows: which rows each filters record selects.
struct FilterCase {
    const char* name;
    Filters filters;
    QStringList expected;  // `raw` of the matching rows, in id order
};

class FilterSqlTest : public StoreTest {
protected:
    void SetUp() override {
        // The base makes the folder, which must exist before the store is created in it.
        StoreTest::SetUp();
        writer_ = init_results(path());
        struct Seed {
            const char* raw;
            const char* province;
            const char* city;
            const char* carrier;
            RowStatus status;
            const char* source;
            const char* virtual_;
        };
        // The sources come in near pairs that differ only where a pattern character would matter:
        // as patterns, "50%" would also find 500.csv and "a_b" would also find axb.txt, and a
        // backslash taken as an escape would make "c\d" find cd.txt. `raw` serves as the row's
        // label in the expected lists.
        const Seed seeds[] = {
            {"shenzhen", "广东", "深圳", "中国移动", RowStatus::Matched, "/in/名单ABC.csv", ""},
            {"guangzhou", "广东", "广州", "中国联通", RowStatus::Matched, "/in/50%折扣.csv", "小米移动"},
            {"beijing", "北京", "北京", "中国电信", RowStatus::Matched, "/in/500.csv", ""},
            {"under", "", "", "", RowStatus::Unlisted, "/in/a_b.txt", ""},
            {"nounder", "", "", "", RowStatus::Unlisted, "/in/axb.txt", ""},
            {"backslash", "", "", "", RowStatus::Invalid, "C:\\in\\c\\d.txt", ""},
            {"nobackslash", "", "", "", RowStatus::Invalid, "/in/cd.txt", ""},
        };
        std::vector<ResultRow> rows;
        for (const Seed& s : seeds) {
            ResultRow row;
            row.raw = QString::fromUtf8(s.raw);
            // The number of rows so far is the last digit, so the third seed, beijing, gets
            // 13900000002, which the phone case looks for. Up to ten seeds keep the phone at 11
            // digits.
            row.phone = QStringLiteral("1390000000%1").arg(rows.size());
            row.province = QString::fromUtf8(s.province);
            row.city = QString::fromUtf8(s.city);
            // A place becomes one text with a space, as in "广东 深圳", which is what the term "东 深"
            // matches across.
            if (!row.province.isEmpty()) row.location = location_text(row.province, row.city);
            row.carrier = QString::fromUtf8(s.carrier);
            row.status = s.status;
            row.source = QString::fromUtf8(s.source);
            row.virtual_ = QString::fromUtf8(s.virtual_);
            rows.push_back(row);
        }
        ResultInserter(writer_).insert(rows);
    }

    // The clause goes between the table name and ORDER BY, so it must bring its own leading space
    // and WHERE, or be empty. Ordering by id makes the result comparable with the expected lists,
    // which follow the seeds.
    QStringList select(const Filters& filters) {
        const auto [where, params] = filter_sql(filters);
        Statement stmt = writer_.prepare(QStringLiteral("SELECT raw FROM results") + where + " ORDER BY id");
        bind_texts(stmt, params);
        QStringList raws;
        while (stmt.step())
            raws << stmt.column_text(0);
        return raws;
    }

    // Destroyed before `dir_`, which belongs to the base class, so the store is closed before its
    // folder is removed.
    Connection writer_;
};

Filters search(const char* term) {
    Filters f;
    f.search = QString::fromUtf8(term);
    return f;
}

TEST_F(FilterSqlTest, EmptyFiltersGiveNoClause) {
    // A term of nothing but white space counts as no search, the ideographic space U+3000
    // included.
    for (const Filters& f : {Filters{}, search(" \t\u3000 ")}) {
        const auto [where, params] = filter_sql(f);
        EXPECT_TRUE(where.isEmpty());
        EXPECT_TRUE(params.isEmpty());
    }
}

TEST_F(FilterSqlTest, ValuesAreBoundNeverWrittenIntoTheClause) {
    Filters f = search("x' OR '1'='1");
    f.province = QStringLiteral("广东' OR 1=1 --");
    const auto [where, params] = filter_sql(f);
    EXPECT_FALSE(where.contains(QStringLiteral("广东")));
    EXPECT_FALSE(where.contains(QStringLiteral("OR '1'")));
    EXPECT_EQ(params.size(), 2);  // the province, and the term once
    // Written into the SQL, the quotes would end the text and the OR would let every row through.
    // Bound, both values are only compared with the columns, and no row has them.
    EXPECT_TRUE(select(f).isEmpty());
}

TEST_F(FilterSqlTest, SelectsTheRightRows) {
    Filters region;
    region.province = QStringLiteral("广东");
    region.city = QStringLiteral("深圳");
    Filters partial_province;
    // A prefix of 广东: a substring match would find two rows, an exact one finds none.
    partial_province.province = QStringLiteral("广");
    Filters carrier_and_status;
    carrier_and_status.carrier = QStringLiteral("中国电信");
    carrier_and_status.status = RowStatus::Matched;
    // All four .txt sources contain the term, and the status then leaves the two Unlisted ones, so
    // this fails if the conditions are not joined by AND.
    Filters status_and_search = search("txt");
    status_and_search.status = RowStatus::Unlisted;

    const FilterCase cases[] = {
        {"nothing set",
         Filters{},
         {"shenzhen", "guangzhou", "beijing", "under", "nounder", "backslash", "nobackslash"}},
        {"province and city", region, {"shenzhen"}},
        {"province is exact", partial_province, {}},
        {"carrier and status", carrier_and_status, {"beijing"}},
        {"status and search", status_and_search, {"under", "nounder"}},
        {"percent stands for itself", search("50%"), {"guangzhou"}},
        {"underscore stands for itself", search("a_b"), {"under"}},
        {"backslash stands for itself", search("c\\d"), {"backslash"}},
        {"ASCII ignores case", search("abc"), {"shenzhen"}},
        {"ASCII ignores case in the term too", search("A_B.TXT"), {"under"}},
        {"Chinese and ASCII in one term", search("名单abc"), {"shenzhen"}},
        {"search is trimmed", search("  ABC.csv\t"), {"shenzhen"}},
        {"Chinese in location", search("广东"), {"shenzhen", "guangzhou"}},
        {"Chinese exact", search("东 深"), {"shenzhen"}},
        {"virtual brand", search("小米"), {"guangzhou"}},
        {"phone", search("13900000002"), {"beijing"}},
        {"raw is not searched", search("nounder"), {}},
        {"full-width letters are not ASCII", search("ＡＢＣ"), {}},
    };
    for (const FilterCase& c : cases) {
        EXPECT_EQ(select(c.filters), c.expected) << c.name;
    }
}

}  // namespace
