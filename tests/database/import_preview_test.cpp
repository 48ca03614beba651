// The import of a prefix table through the database worker: made ready (both modes), applied to the
// cache with its origin and area codes, loaded again, downloaded from an update address.
#include "database/database_worker.h"
#include "support/http_server.h"
#include "support/test_support.h"
#include "support/worker_run.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

namespace {

// Runs DatabaseWorker in its preview, apply, load and update modes and checks the events, preview
// and database that each run reports. A preview only hands back prepared databases, and the cache
// directory stays empty after it. Apply takes such a preview and fills the cache, from which a
// later Load worker gets its database, so those modes must run in that order on one cache
// directory.
#define S QStringLiteral

// Against the built-in data, 1990000 counts as added and 1300000 as changed. Supplementing
// therefore raises the count by one, while replacing leaves exactly these two prefixes.
const QByteArray TABLE =
    S("号段,省份,城市,区号\n1990000,广东省,广州市,020\n1300000,上海,上海,021\n").toUtf8();

class ImportPreviewTest : public ::testing::Test {
protected:
    // The fixture never creates this directory, so a cache that was not touched is a missing
    // directory, which cache_entries() lists as empty.
    QString cache_dir() const { return temp_.filePath(S("cache")); }
    QString table() {
        const QString path = temp_.filePath(S("号段2026.csv"));
        write_file(path, TABLE);
        return path;
    }
    // Hidden entries are listed too, so a leftover hidden file would also fail the emptiness
    // checks.
    QStringList cache_entries() const {
        return QDir(cache_dir())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
    // Runs one operation to its end and returns what it reported.
    std::unique_ptr<DatabaseWorkerRun> run(DatabaseWorker& worker) {
        // Signals a test needs must be connected before this call, because the operation is over
        // when it returns.
        auto r = std::make_unique<DatabaseWorkerRun>(worker);
        EXPECT_TRUE(r->wait());
        return r;
    }
    QTemporaryDir temp_;
};

TEST_F(ImportPreviewTest, ATableIsMadeReadyInBothModesAndNothingChanges) {
    DatabaseWorker worker(DatabaseMode::PreviewImport, table(), cache_dir());
    const auto r = run(worker);
    EXPECT_EQ(r->events, (QStringList{S("prepared:号段2026.csv"), S("finished")}));
    ASSERT_TRUE(r->preview);
    const ImportPreview& p = *r->preview;
    EXPECT_TRUE(p.table);
    EXPECT_EQ(p.supplement.database->label(), S("导入：号段2026.csv"));
    EXPECT_EQ(p.supplement.database->count(), PhoneDatabase::builtin()->count() + 1);
    EXPECT_EQ(p.replace.database->count(), 2);
    ASSERT_TRUE(p.supplement.report);
    EXPECT_EQ(p.supplement.report->added, 1);
    EXPECT_EQ(p.supplement.report->changed, 1);
    EXPECT_EQ(p.replace.report->mode, ImportMode::Replace);
    EXPECT_TRUE(cache_entries().isEmpty());
}

TEST_F(ImportPreviewTest, ApplyingKeepsTheChosenDatabaseWithItsOriginAndAreaCodesInTheCache) {
    DatabaseWorker reader(DatabaseMode::PreviewImport, table(), cache_dir());
    // The run is destroyed at the end of this statement, so the preview pointer is copied out to
    // outlive it.
    const ImportPreviewPtr preview = run(reader)->preview;
    ASSERT_TRUE(preview);

    DatabaseWorker apply(DatabaseMode::Apply, QString(), cache_dir());
    // Apply has no table path of its own; its data and the choice between the two databases come
    // from here, before the run.
    apply.set_prepared(preview, ImportMode::Replace);
    QString origin;
    QObject::connect(&apply, &DatabaseWorker::origin, [&origin](const QString& text) { origin = text; });
    const auto applied = run(apply);
    EXPECT_EQ(applied->events, (QStringList{S("loaded:导入：号段2026.csv"), S("finished")}));
    // Compares pointers: the worker must report the prepared object itself, not an equal copy.
    EXPECT_EQ(applied->database, preview->replace.database);
    const QString today = QDate::currentDate().toString(S("yyyy-MM-dd"));
    EXPECT_EQ(origin, today + S(" 导入，替换内置数据"));

    const QJsonObject meta =
        QJsonDocument::fromJson(read_file(QDir(cache_dir()).filePath(S("phone-v3.json")))).object();
    EXPECT_EQ(meta.value(S("label")).toString(), S("导入：号段2026.csv"));
    EXPECT_EQ(meta.value(S("file")).toString(), S("号段2026.csv"));
    EXPECT_EQ(meta.value(S("mode")).toString(), S("replace"));
    EXPECT_EQ(meta.value(S("date")).toString(), today);
    EXPECT_EQ(meta.value(S("prefixes")).toInt(), 2);
    EXPECT_EQ(meta.value(S("with_region")).toInt(), 2);

    // The next start loads it, with the table's area codes over the built-in ones.
    DatabaseWorker load(DatabaseMode::Load, QString(), cache_dir());
    QString loaded_origin;
    QObject::connect(&load, &DatabaseWorker::origin, [&](const QString& text) { loaded_origin = text; });
    const auto loaded = run(load);
    ASSERT_TRUE(loaded->database);
    EXPECT_EQ(loaded->database->count(), 2);
    EXPECT_EQ(loaded_origin, origin);
    // The table says 上海 and 广东省/广州市, yet the lookup uses the names without 省 and 市.
    EXPECT_EQ(loaded->database->area_codes().code(u"上海", u"上海"), S("021"));
    EXPECT_EQ(loaded->database->area_codes().code(u"广东", u"广州"), S("020"));
    EXPECT_EQ(loaded->database->area_codes().code(u"北京", u"北京"), S("010"));  // the built-in table's
}

TEST_F(ImportPreviewTest, AFailedOrCancelledPreviewReportsNothingReady) {
    const QString contradiction = temp_.filePath(S("both.csv"));
    write_file(contradiction, "号段,省份\n1990000,广东\n1990000,湖北\n");
    DatabaseWorker bad(DatabaseMode::PreviewImport, contradiction, cache_dir());
    const auto failed = run(bad);
    // Stops here on a wrong count, since events[0] is read next.
    ASSERT_EQ(failed->events.size(), 2);
    EXPECT_TRUE(failed->events[0].startsWith(S("failed:号段表前后矛盾：号段 1990000 在第 2 行")));
    EXPECT_FALSE(failed->preview);

    // A large table stopped while it is read.
    QByteArray big = "号段,省份,城市\n";
    // 100,000 rows, enough for progress to be reported before the reading is over.
    for (int p = 1300000; p < 1400000; ++p)
        big += QByteArray::number(p) + ",广东,广州\n";
    const QString large = temp_.filePath(S("large.csv"));
    write_file(large, big);
    DatabaseWorker stopped(DatabaseMode::PreviewImport, large, cache_dir());
    // The direct connection sets the flag in the emitting thread, in the middle of the read; a
    // queued call could arrive after the table was finished.
    QObject::connect(
        &stopped, &DatabaseWorker::progress, &stopped, [&stopped](double) { stopped.cancel = true; },
        Qt::DirectConnection);
    const auto cancelled = run(stopped);
    EXPECT_EQ(cancelled->events, QStringList{S("finished")});
    EXPECT_TRUE(cache_entries().isEmpty());
}

// An update address that serves a prefix table gives the same preview as an import of the file.
TEST_F(ImportPreviewTest, AnUpdateAddressServingATableIsMadeReadyLikeAnImport) {
    TestHttpServer::Reply reply;
    reply.body = TABLE;
    TestHttpServer server(reply);
    DatabaseWorker worker(DatabaseMode::PreviewUpdate, QString(), cache_dir(), server.url(S("/data/号段表")));
    const auto r = run(worker);
    ASSERT_TRUE(r->preview) << r->events.join(S(" | ")).toStdString();
    EXPECT_TRUE(r->preview->table);
    EXPECT_TRUE(r->preview->downloaded);
    // The address ends in 号段表 without an extension, and the label still carries .csv.
    EXPECT_EQ(r->preview->supplement.database->label(), S("下载：号段表.csv"));
    EXPECT_EQ(r->preview->replace.database->count(), 2);
    EXPECT_TRUE(cache_entries().isEmpty());
}

}  // namespace
