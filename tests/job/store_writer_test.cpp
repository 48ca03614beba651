// The scan job's side of the results store: inputs, rows written on the store's own thread, the
// list's indexes after the last row, a store that refuses commits, and exact de-duplication with
// numbers beyond the memory bound.
#include "store/store_writer.h"
#include "base/errors.h"

#include <gtest/gtest.h>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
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
    row.status = QString::fromUtf8(STATUS_MATCHED);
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

std::vector<qint64> range(qint64 first, qint64 last) {
    std::vector<qint64> out;
    for (qint64 i = first; i <= last; ++i)
        out.push_back(i);
    return out;
}

QStringList index_names(const QString& path) {
    Connection reader = read_connection(path);
    Statement stmt = reader.prepare(
        "SELECT name FROM sqlite_master WHERE type='index' AND name LIKE 'result%' ORDER BY name");
    QStringList names;
    while (stmt.step())
        names << stmt.column_text(0);
    return names;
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

class StoreWriterTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    QString path() const { return dir_.filePath(QStringLiteral("results_1.sqlite")); }

    void add(StoreWriter& store, int first, int last) {
        for (int i = first; i <= last; ++i) {
            fill(store.next_row(), i);
            store.add_row();
        }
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

TEST_F(StoreWriterTest, FlushCommitsEveryRowInOrderAndIndexesComeAfterTheLastRow) {
    StoreWriter store(path());
    // More than two batches, so rows pass through both buffers while the writing thread works.
    const int count = int(StoreWriter::BATCH_ROWS) * 2 + 123;
    add(store, 1, count);
    store.flush();
    EXPECT_EQ(stored_rows(path()), range(1, count));
    EXPECT_TRUE(index_names(path()).isEmpty());

    store.build_list_indexes();
    EXPECT_TRUE(store.has_list_indexes());
    EXPECT_EQ(index_names(path()),
              (QStringList{"result_carrier", "result_phone", "result_region", "result_status"}));
}

TEST_F(StoreWriterTest, RowsReachReadersWithinHalfASecondWithoutAFlush) {
    StoreWriter store(path());
    add(store, 1, 5);
    // The first row after half a second hands everything over.
    QThread::msleep(static_cast<unsigned long>(StoreWriter::COMMIT_SECONDS * 1000) + 50);
    add(store, 6, 6);
    std::vector<qint64> seen;
    for (int attempt = 0; attempt < 100 && seen.size() < 6; ++attempt) {
        seen = stored_rows(path());
        QThread::msleep(10);
    }
    EXPECT_EQ(seen, range(1, 6));
}

// A commit the store refuses loses no row and doubles none: the refused rows go again, first, at
// the next attempt, and the numbers they kept stay kept.
TEST_F(StoreWriterTest, RefusedCommitIsRetriedWithoutLossOrDoubles) {
    struct Case {
        const char* name;
        int refusals;   // commits refused in a row
        bool recovers;  // the flush after the refusals succeeds
    };
    for (const Case& c : {Case{"one refusal", 1, true}, Case{"store refuses for good", 1000, false}}) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString store_path = dir.filePath(QStringLiteral("results.sqlite"));
        std::optional<CommitRefusal> refusal;
        {
            StoreWriter store(store_path);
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
