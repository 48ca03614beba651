// The scan job's side of the results store: inputs, rows written on the store's own thread, the
// list's column table written as they arrive, a store that refuses commits, and exact
// de-duplication with numbers beyond the memory bound.
#include "store/store_writer.h"
#include "base/errors.h"
#include "store/list_columns.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <numeric>
#include <optional>

namespace {

QString phone_of(int i) {
    return QStringLiteral("1380013%1").arg(i % 10000, 4, 10, QLatin1Char('0'));
}

void fill(ResultRow& row, int i) {
    row.phone = phone_of(i);
    row.location = row.province = row.city = QStringLiteral("北京");
    row.carrier = QStringLiteral("中国联通");
    row.virtual_ = QString();
    row.status = RowStatus::Matched;
    row.source = QStringLiteral("/data/名单.txt");
    row.sheet = QString();
    row.row_no = i;
    row.col_no = 1;
    row.raw = row.phone;
}

// The row numbers a reader sees, in id order.
std::vector<qint64> stored_rows(const QString& path) {
    Connection reader = read_connection(path);
    Statement stmt = reader.prepare("SELECT row_no FROM results ORDER BY id");
    std::vector<qint64> rows;
    while (stmt.step())
        rows.push_back(stmt.column_int64(0));
    return rows;
}

StoreOptions chunks_of(std::size_t rows, bool list_columns = true) {
    StoreOptions options;
    options.chunk_rows = rows;
    options.list_columns = list_columns;
    return options;
}

std::vector<qint64> range(qint64 first, qint64 last) {
    std::vector<qint64> out;
    for (qint64 i = first; i <= last; ++i)
        out.push_back(i);
    return out;
}

// Rows whose numbers repeat out of order, with two carriers and locations, for the column table.
void fill_mixed(ResultRow& row, int i) {
    fill(row, i);
    row.phone = phone_of((i * 37) % 11);
    row.carrier = i % 3 == 0 ? QStringLiteral("中国移动") : QStringLiteral("中国联通");
    row.location = row.province = i % 2 == 0 ? QStringLiteral("北京") : QStringLiteral("广东");
}

// Ids 1… of `rows` ordered by `key` in the list's order: ties by id ascending.
template <typename Key>
std::vector<qint64> expected_order(const std::vector<ResultRow>& rows, Key key, bool descending) {
    std::vector<qint64> ids(rows.size());
    std::iota(ids.begin(), ids.end(), 1);
    std::stable_sort(ids.begin(), ids.end(), [&](qint64 a, qint64 b) {
        const auto x = key(rows[std::size_t(a - 1)]);
        const auto y = key(rows[std::size_t(b - 1)]);
        return descending ? y < x : x < y;
    });
    return ids;
}

// What the list gets from the column table of the store at `path`, checked against `rows`.
void expect_column_table(const QString& path, const std::vector<ResultRow>& rows) {
    Connection reader = read_connection(path);
    const auto columns = ListColumns::open(reader, qint64(rows.size()));
    ASSERT_NE(columns, nullptr);
    const CancelFlag stop{false};
    const auto phone = [](const ResultRow& r) { return r.phone.toStdString(); };
    const auto location = [](const ResultRow& r) { return r.location.toStdString(); };
    for (const bool descending : {false, true}) {
        SCOPED_TRACE(descending ? "descending" : "ascending");
        EXPECT_EQ(columns->ordered_ids({}, Field::Phone, descending, stop),
                  expected_order(rows, phone, descending));
        EXPECT_EQ(columns->ordered_ids({}, Field::Location, descending, stop),
                  expected_order(rows, location, descending));
        // A filter: the rows of one carrier, by number.
        Filters mobile;
        mobile.carrier = QStringLiteral("中国移动");
        std::vector<qint64> wanted;
        for (const qint64 id : expected_order(rows, phone, descending)) {
            if (rows[std::size_t(id - 1)].carrier == mobile.carrier) wanted.push_back(id);
        }
        EXPECT_EQ(columns->ordered_ids(mobile, Field::Phone, descending, stop), wanted);
    }
    qint64 counted = 0;
    for (const RegionCount& region : columns->region_counts({}, stop))
        counted += region.count;
    EXPECT_EQ(counted, qint64(rows.size()));
}

// Makes the store refuse its next `count` commits (the library then rolls the transaction back).
struct CommitRefusal {
    explicit CommitRefusal(sqlite3* db) { sqlite3_commit_hook(db, &CommitRefusal::hook, this); }
    static int hook(void* self) {
        auto& refusals = static_cast<CommitRefusal*>(self)->count;
        if (refusals.load() == 0) return 0;
        --refusals;
        return 1;
    }
    std::atomic<int> count{0};
};

// Makes every database file opened while it lives refuse its writes once `refuse` is set, by a VFS
// over the system's. With write-ahead logging only checkpoints write there: commits go to the log.
class CheckpointRefusal {
public:
    CheckpointRefusal() : real_(sqlite3_vfs_find(nullptr)), vfs_(*real_) {
        self_ = this;
        vfs_.zName = "refusing-checkpoints";
        vfs_.xOpen = &CheckpointRefusal::open;
        sqlite3_vfs_register(&vfs_, 1);
    }
    ~CheckpointRefusal() {
        sqlite3_vfs_register(real_, 1);
        sqlite3_vfs_unregister(&vfs_);
        self_ = nullptr;
    }
    CheckpointRefusal(const CheckpointRefusal&) = delete;
    CheckpointRefusal& operator=(const CheckpointRefusal&) = delete;

    std::atomic<bool> refuse{false};

private:
    static int open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
        CheckpointRefusal& self = *self_;
        const int rc = self.real_->xOpen(self.real_, name, file, flags, out_flags);
        if (rc != SQLITE_OK || (flags & SQLITE_OPEN_MAIN_DB) == 0 || file->pMethods == nullptr) return rc;
        // The system's file with its own methods, but for writes.
        if (self.methods_.xWrite == nullptr) {
            self.real_methods_ = file->pMethods;
            self.methods_ = *file->pMethods;
            self.methods_.xWrite = &CheckpointRefusal::write;
        }
        if (file->pMethods == self.real_methods_) file->pMethods = &self.methods_;
        return rc;
    }
    static int write(sqlite3_file* file, const void* data, int size, sqlite3_int64 offset) {
        if (self_->refuse) return SQLITE_IOERR_WRITE;
        return self_->real_methods_->xWrite(file, data, size, offset);
    }

    static inline CheckpointRefusal* self_ = nullptr;
    sqlite3_vfs* real_;
    sqlite3_vfs vfs_;
    const sqlite3_io_methods* real_methods_ = nullptr;
    sqlite3_io_methods methods_{};
};

qint64 file_size(const QString& path) {
    return QFileInfo(path).size();
}

class StoreWriterTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    QString path() const { return dir_.filePath(QStringLiteral("results_1.sqlite")); }

    void add(StoreWriter& store, int first, int last, void (*make)(ResultRow&, int) = fill) {
        for (int i = first; i <= last; ++i) {
            make(store.next_row(), i);
            store.add_row();
        }
    }
    static std::vector<ResultRow> rows_of(int first, int last, void (*make)(ResultRow&, int) = fill_mixed) {
        std::vector<ResultRow> rows(std::size_t(last - first + 1));
        for (int i = first; i <= last; ++i)
            make(rows[std::size_t(i - first)], i);
        return rows;
    }

    QTemporaryDir dir_;
};

TEST_F(StoreWriterTest, InputsKeepCollectionOrderAndCountAFileOnce) {
    StoreWriter store(path());
    EXPECT_TRUE(
        store.insert_input({QStringLiteral("/a/一.txt"), QStringLiteral("/a/一.txt"), QString(), 10}));
    EXPECT_FALSE(
        store.insert_input({QStringLiteral("/a/./一.txt"), QStringLiteral("/a/一.txt"), QString(), 10}));
    EXPECT_TRUE(
        store.insert_input({QStringLiteral("/b.csv"), QStringLiteral("/b.csv"), QStringLiteral("子"), 0}));
    EXPECT_TRUE(store.insert_input({PASTED_PATH, PASTED_KEY, QString(), 3}));
    store.commit_inputs();

    const std::vector<StoredInput> inputs = store.inputs();
    ASSERT_EQ(inputs.size(), 3u);
    EXPECT_EQ(inputs[0].path, QStringLiteral("/a/一.txt"));
    EXPECT_EQ(inputs[1].relative, QStringLiteral("子"));
    EXPECT_EQ(inputs[1].size, 1);  // every input counts at least one byte
    EXPECT_EQ(inputs[2].key, PASTED_KEY);
    EXPECT_LT(inputs[0].id, inputs[1].id);
    EXPECT_LT(inputs[1].id, inputs[2].id);
}

TEST_F(StoreWriterTest, FlushCommitsEveryRowInOrder) {
    StoreWriter store(path());
    // More than two batches, so rows pass through both buffers while the writing thread works.
    const int count = int(StoreWriter::BATCH_ROWS) * 2 + 123;
    add(store, 1, count);
    store.flush();
    EXPECT_EQ(stored_rows(path()), range(1, count));
}

// The column table, written chunk by chunk (here of 7 rows) while rows arrive, serves the list only
// once the last row is in; then it answers as the rows do, whether the rows end on a chunk's edge or
// inside one (as a stopped job's do), also to a reader that opens the store after the writer closed.
TEST_F(StoreWriterTest, ColumnTableWrittenAsRowsArriveAnswersLikeTheRows) {
    for (const int count : {1, 6, 7, 8, 15, 20}) {
        SCOPED_TRACE(count);
        QTemporaryDir dir;
        const QString store_path = dir.filePath(QStringLiteral("results.sqlite"));
        {
            StoreWriter store(store_path, chunks_of(7));
            add(store, 1, count, fill_mixed);
            store.flush();
            {
                Connection reader = read_connection(store_path);
                EXPECT_EQ(ListColumns::open(reader, count), nullptr) << "used before the last row";
            }
            store.finish_list();
            EXPECT_TRUE(store.has_list());
        }
        expect_column_table(store_path, rows_of(1, count));
    }
}

// The sorted runs of the chunks go to a file that has no name from the moment it is made: while rows
// come, once the list is done, or when the job ends before that, the store's folder holds nothing but
// the store.
TEST_F(StoreWriterTest, SortedRunsLeaveNoFileBehind) {
    const auto entries = [](const QString& folder) {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                      QDir::Name);
    };
    const QStringList open_store = {"results.sqlite", "results.sqlite-shm", "results.sqlite-wal"};
    for (const bool finished : {true, false}) {
        SCOPED_TRACE(finished ? "list finished" : "job ended before");
        QTemporaryDir dir;
        const QString store_path = dir.filePath(QStringLiteral("results.sqlite"));
        {
            StoreWriter store(store_path, chunks_of(4));
            add(store, 1, 30, fill_mixed);
            store.flush();
            QStringList shown = entries(dir.path());
#ifdef _WIN32
            // Windows removes the name of a file made to vanish only when its handle closes.
            shown = shown.filter(QRegularExpression(QStringLiteral("^(?!\\.trellion-runs-)")));
#endif
            EXPECT_EQ(shown, open_store);
            if (finished) store.finish_list();
        }
        EXPECT_EQ(entries(dir.path()), QStringList{"results.sqlite"});
        if (finished) expect_column_table(store_path, rows_of(1, 30));
    }
}

// A number that is not a short run of digits keeps no order by number: a sort by number then reads
// the numbers themselves, in the same order.
TEST_F(StoreWriterTest, ColumnTableSortsNumbersThatAreNotDigits) {
    const auto odd = [](ResultRow& row, int i) {
        fill_mixed(row, i);
        if (i == 9) row.phone = QStringLiteral("+86 138");
        if (i == 3) row.phone = QStringLiteral("13800138000123456789");
    };
    StoreWriter store(path(), chunks_of(4));
    add(store, 1, 12, odd);
    store.finish_list();
    expect_column_table(path(), rows_of(1, 12, odd));
}

// A kept store ends with its whole log copied into its file, checkpoints having run while rows came
// (here every few pages): a copy of the file alone holds every row and the column table, also when a
// reader still had the store open at the close (then the close itself copies nothing).
TEST_F(StoreWriterTest, KeptStoreFileAloneHoldsEveryRowAfterClose) {
    const int batches = 8;
    const int count = int(StoreWriter::BATCH_ROWS) * batches;
    for (const bool reader_open : {false, true}) {
        SCOPED_TRACE(reader_open ? "a reader open" : "no reader");
        QTemporaryDir dir;
        const QString store_path = dir.filePath(QStringLiteral("results.sqlite"));
        const QString log_path = store_path + QStringLiteral("-wal");
        StoreOptions options;
        options.checkpoint_pages = 16;
        qint64 log_size = 0;
        {
            std::optional<Connection> reader;
            StoreWriter store(store_path, options);
            for (int batch = 0; batch < batches; ++batch) {
                add(store, batch * int(StoreWriter::BATCH_ROWS) + 1,
                    (batch + 1) * int(StoreWriter::BATCH_ROWS));
                store.flush();
                // The checkpoint that this commit started has copied what it can.
                store.wait_for_checkpoints();
            }
            store.finish_list();
            log_size = file_size(log_path);
            if (reader_open) reader.emplace(read_connection(store_path));
            store.close();
            EXPECT_EQ(QFileInfo::exists(log_path), reader_open);
        }
        // Started again from its beginning each time the checkpoints had caught up, the log stayed
        // far smaller than the rows it carried.
        EXPECT_LT(log_size * 2, file_size(store_path));
        const QString copy = dir.filePath(QStringLiteral("copy.sqlite"));
        ASSERT_TRUE(QFile::copy(store_path, copy));
        EXPECT_EQ(stored_rows(copy), range(1, count));
        Connection reader = read_connection(copy);
        EXPECT_NE(ListColumns::open(reader, count), nullptr);
    }
}

// A store thrown away after the job writes its rows straight into its file, with no write-ahead
// log to copy; until it goes, readers find every row.
TEST_F(StoreWriterTest, DiscardedStoreKeepsNoLog) {
    StoreOptions options;
    options.discarded = true;
    options.list_columns = false;
    const int count = int(StoreWriter::BATCH_ROWS) * 3;
    {
        StoreWriter store(path(), options);
        add(store, 1, count);
        store.flush();
        EXPECT_FALSE(QFileInfo::exists(path() + QStringLiteral("-wal")));
        EXPECT_EQ(stored_rows(path()), range(1, count));
        store.close();
    }
    EXPECT_FALSE(QFileInfo::exists(path() + QStringLiteral("-wal")));
    EXPECT_EQ(stored_rows(path()), range(1, count));
}

// A checkpoint that fails (the disk full, say) is reported like any store failure, by the next
// hand-over and by the close; the rows committed stay in the log and readers still see them.
TEST_F(StoreWriterTest, FailedCheckpointIsReported) {
    int added = 0;
    {
        CheckpointRefusal refusal;
        StoreOptions options;
        options.checkpoint_pages = 16;
        StoreWriter store(path(), options);
        refusal.refuse = true;
        std::optional<AppError> error;
        // The checkpoint runs on a thread of its own: its failure shows at the hand-over after it.
        for (int attempt = 0; attempt < 200 && !error; ++attempt) {
            try {
                add(store, added + 1, added + 1000);
                store.flush();
                added += 1000;
            } catch (const AppError& e) {
                error = e;
            }
            store.wait_for_checkpoints();
        }
        ASSERT_TRUE(error) << "a failed checkpoint went unreported";
        EXPECT_TRUE(error->message().contains(QStringLiteral("结果库"))) << error->message().toStdString();
        EXPECT_THROW(store.close(), AppError);
    }
    EXPECT_EQ(stored_rows(path()), range(1, added));
}

// A refused commit takes back rows the column table had already written (a whole chunk among them):
// the table is then built from the rows the store holds, and matches them.
TEST_F(StoreWriterTest, ColumnTableAfterARefusedCommitMatchesTheStore) {
    StoreWriter store(path(), chunks_of(4));
    CommitRefusal refusal(store.handle());
    refusal.count = 1;
    add(store, 1, 6, fill_mixed);
    EXPECT_THROW(store.flush(), AppError);
    add(store, 7, 10, fill_mixed);
    store.finish_list();
    EXPECT_EQ(stored_rows(path()), range(1, 10));
    expect_column_table(path(), rows_of(1, 10));
}

// The sorted runs of the list's order by number cannot be written (the store's folder takes no new
// file): the batch that needed them is refused with that reason, then stored without the column
// table, which cannot be completed either; no row is lost or doubled, and readers read the rows.
TEST_F(StoreWriterTest, ASortedRunsFileThatCannotBeWrittenLosesNoRow) {
    SKIP_ON_WINDOWS("Windows 的文件夹权限与 POSIX 不同");
    const PermissionsBindRoot bound;
    StoreWriter store(path(), chunks_of(4));
    struct Reopen {
        QString folder;
        QFile::Permissions permissions;
        ~Reopen() { QFile::setPermissions(folder, permissions); }
    } reopen{dir_.path(), QFileInfo(dir_.path()).permissions()};
    ASSERT_TRUE(QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::ExeOwner));
    add(store, 1, 10, fill_mixed);
    try {
        store.flush();
        ADD_FAILURE() << "the runs file was written";
    } catch (const AppError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("无法写入列表的排序临时文件：")))
            << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(QStringLiteral("EACCES"))) << e.message().toStdString();
    }
    // The refused rows go in again, without the column table; its end needs the runs file too.
    store.flush();
    try {
        store.finish_list();
        ADD_FAILURE() << "the column table was completed without its runs file";
    } catch (const AppError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("无法写入列表的排序临时文件：")))
            << e.message().toStdString();
    }
    EXPECT_FALSE(store.has_list());
    store.close();
    EXPECT_EQ(stored_rows(path()), range(1, 10));
    // Readers find no column table and read the rows themselves.
    Connection reader = read_connection(path());
    EXPECT_EQ(ListColumns::open(reader, 10), nullptr);
}

// Without the list (the batch command keeping no store) no column table is written.
TEST_F(StoreWriterTest, NoColumnTableWithoutTheList) {
    {
        StoreWriter store(path(), chunks_of(4, false));
        add(store, 1, 10);
        store.finish_list();
        EXPECT_FALSE(store.has_list());
    }
    Connection reader = read_connection(path());
    EXPECT_EQ(ListColumns::open(reader, 10), nullptr);
    EXPECT_EQ(stored_rows(path()), range(1, 10));
}

TEST_F(StoreWriterTest, RowsReachReadersWithinHalfASecondWithoutAFlush) {
    StoreWriter store(path());
    add(store, 1, 5);
    // The first row after half a second hands everything over.
    QThread::msleep(static_cast<unsigned long>(StoreWriter::COMMIT_SECONDS * 1000) + 50);
    add(store, 6, 6);
    // The writing thread commits them by itself, however long it takes to get its turn.
    std::vector<qint64> seen;
    for (int attempt = 0; attempt < 6000 && seen.size() < 6; ++attempt) {
        seen = stored_rows(path());
        if (seen.size() < 6) QThread::msleep(10);
    }
    EXPECT_EQ(seen, range(1, 6));
}

// A commit the store refuses loses no row and doubles none: the refused rows go again, first, at
// the next attempt, and the numbers they kept stay kept. A kept store rolls back through its
// write-ahead log, a discarded one through its journal in memory.
TEST_F(StoreWriterTest, RefusedCommitIsRetriedWithoutLossOrDoubles) {
    struct Case {
        const char* name;
        int refusals;    // commits refused in a row
        bool recovers;   // the flush after the refusals succeeds
        bool discarded;  // the store's kind
    };
    for (const Case& c :
         {Case{"one refusal", 1, true, false}, Case{"store refuses for good", 1000, false, false},
          Case{"discarded store, one refusal", 1, true, true},
          Case{"discarded store refuses for good", 1000, false, true}}) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString store_path = dir.filePath(QStringLiteral("results.sqlite"));
        std::optional<CommitRefusal> refusal;
        {
            StoreOptions options;
            options.discarded = c.discarded;
            StoreWriter store(store_path, options);
            refusal.emplace(store.handle());
            for (int i = 1; i <= 10; ++i)
                ASSERT_TRUE(store.mark_seen(phone_of(i)));
            add(store, 1, 10);
            refusal->count = c.refusals;
            try {
                store.flush();
                ADD_FAILURE() << "a refused commit was reported as done";
            } catch (const AppError& e) {
                EXPECT_FALSE(e.message().isEmpty());
            }
            EXPECT_TRUE(stored_rows(store_path).empty());
            // Kept numbers stay kept: a repeat is still a duplicate.
            EXPECT_FALSE(store.mark_seen(phone_of(3)));

            add(store, 11, 12);
            if (c.recovers) {
                store.flush();
                EXPECT_EQ(stored_rows(store_path), range(1, 12));
            } else {
                EXPECT_THROW(store.flush(), AppError);
                EXPECT_THROW(store.flush(), AppError);
                EXPECT_TRUE(stored_rows(store_path).empty());
            }
        }
    }
}

// A batch refused on the writing thread while rows keep coming: the caller learns of it only when
// the retry fails too; every row still arrives once, in order.
TEST_F(StoreWriterTest, BatchRefusedInTheBackgroundArrivesOnceInOrder) {
    StoreWriter store(path());
    CommitRefusal refusal(store.handle());
    refusal.count = 1;
    const int count = int(StoreWriter::BATCH_ROWS) * 3;
    add(store, 1, count);
    store.flush();
    EXPECT_EQ(refusal.count.load(), 0);
    EXPECT_EQ(stored_rows(path()), range(1, count));
}

// De-duplication stays exact past the memory bound, where numbers go to a file of their own, and
// a new scope forgets everything (the file included).
TEST(SeenNumbers, ExactOnBothSidesOfTheMemoryBound) {
    QTemporaryDir dir;
    const QString overflow = dir.filePath(QStringLiteral("results.sqlite-seen"));
    for (const std::size_t bound : {std::size_t(0), std::size_t(3), std::size_t(100000)}) {
        SCOPED_TRACE(bound);
        SeenNumbers seen(overflow, bound);
        for (int round = 0; round < 2; ++round) {
            // Numbers that differ in their first or last digits only, each offered three times.
            const QString numbers[] = {"13800138000", "13800138001", "19800138000", "13900000000",
                                       "18912345678", "17012345678", "13800138009"};
            for (const QString& n : numbers)
                EXPECT_TRUE(seen.insert(n)) << n.toStdString();
            for (const QString& n : numbers) {
                EXPECT_FALSE(seen.insert(n)) << n.toStdString();
                EXPECT_FALSE(seen.insert(n)) << n.toStdString();
            }
            EXPECT_EQ(seen.size(), std::size(numbers));
            EXPECT_EQ(QFileInfo::exists(overflow), bound < std::size(numbers));
            seen.clear();
            EXPECT_EQ(seen.size(), 0u);
            EXPECT_FALSE(QFileInfo::exists(overflow));
        }
    }
}

// The file for the numbers beyond the memory bound cannot be made (a folder has its name): the
// number is refused with the store's message, again on the next try, while every number kept before
// stays known and nothing is left beside the folder.
TEST(SeenNumbers, AnOverflowFileThatCannotBeMadeIsRefusedEachTime) {
    QTemporaryDir dir;
    const QString overflow = dir.filePath(QStringLiteral("results.sqlite-seen"));
    ASSERT_TRUE(QDir().mkpath(overflow));
    SeenNumbers seen(overflow, 2);
    EXPECT_TRUE(seen.insert(QStringLiteral("13800138000")));
    EXPECT_TRUE(seen.insert(QStringLiteral("13800138001")));
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        try {
            seen.insert(QStringLiteral("13900000000"));
            ADD_FAILURE() << "a number was kept without its file";
        } catch (const AppError& e) {
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("结果库操作失败：")))
                << e.message().toStdString();
        }
    }
    EXPECT_FALSE(seen.insert(QStringLiteral("13800138000")));
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_TRUE(QFileInfo(overflow).isDir());
    EXPECT_EQ(folder_entries(dir.path()), QStringList{QStringLiteral("results.sqlite-seen")});
}

TEST(SeenNumbers, ManyNumbersThroughSeveralGrowths) {
    QTemporaryDir dir;
    SeenNumbers seen(dir.filePath(QStringLiteral("s")));
    const int count = 300000;
    for (int i = 0; i < count; ++i)
        ASSERT_TRUE(seen.insert(QString::number(13000000000LL + qint64(i) * 7919)));
    for (int i = 0; i < count; i += 7)
        ASSERT_FALSE(seen.insert(QString::number(13000000000LL + qint64(i) * 7919)));
    EXPECT_EQ(seen.size(), std::size_t(count));
}

}  // namespace
