/*
 * Runs the database worker through load, reset, update and import on a throwaway cache folder, and
 * checks the events it reports and the files it leaves. make() builds a worker, hooks, limits or
 * cancel are set on it, and constructing a DatabaseWorkerRun starts it; after wait() the run's
 * events are plain strings in the order they came. Downloads come from a local HTTP server whose
 * reply is set per test or case. The cache is a pair, the data file and the metadata with its
 * digest and label, which must stay consistent. The last two tests cover the metadata's JSON text
 * and the default cache folder.
 */
#include "database/database_worker.h"
#include "base/app_data_dir.h"
#include "support/http_server.h"
#include "support/jphn.h"
#include "support/test_support.h"
#include "support/worker_run.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDate>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <functional>
#include <memory>
#include <new>
#include <stdexcept>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

const QByteArray& builtin_bytes() {
    static const QByteArray bytes = PhoneDatabase::builtin_payload();
    return bytes;
}

// Gives the digest in lower-case hex, as toHex() writes it. The case matters: the worker compares
// the text as it stands, and a cache whose metadata holds the same digest in upper case counts as
// damaged.
QString sha(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QString today() {
    return QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
}

// The texts from here on are whole event strings or parts of them: a kind such as loaded, log,
// failed or unusable, a colon, then what the worker reported. This one stands for the built-in
// data, which is labelled with its date.
const QString BUILTIN_LOADED = QStringLiteral("loaded:") + QString::fromUtf8(DB_DATE);
const QString DOWNLOADING = QStringLiteral("log:正在从数据库项目下载更新；不会上传待查询号码。");
const QString FALLBACK = QStringLiteral("log:本地数据库不可用，已切换内置库：");
const QString FORMAT_MESSAGE =
    QByteArray(DB_PROJECT).isEmpty()
        ? QStringLiteral("请选择 JPHN v3 格式的 phone.dat 文件。")
        : QStringLiteral("请选择 %1 的 JPHN v3 格式 phone.dat 文件。").arg(QString::fromUtf8(DB_PROJECT));
const QString TOO_LARGE = QStringLiteral(
    "更新文件超过允许大小。已停止下载；请确认更新地址指向号段数据库文件，或使用“导入数据库”。");
// The project page the window hands every worker; kept in the cache's metadata.
const QString SOURCE_PAGE = QStringLiteral("https://data.example.org/");

// `expected` exactly, or only its beginning when it ends in "：", "（" or a space (the rest is the
// system's or the network library's own text, which then ends in "）").
void expect_text(const QString& actual, const QString& expected) {
    if (expected.endsWith(QStringLiteral("（"))) {
        // At least one character must stand between the two brackets: with an expected text of 10
        // characters the actual one needs 12 or more, so an empty detail "（）" fails.
        EXPECT_TRUE(actual.startsWith(expected) && actual.endsWith(QStringLiteral("）")) &&
                    actual.size() > expected.size() + 1)
            << actual.toStdString();
    } else if (expected.endsWith(QStringLiteral("：")) || expected.endsWith(QLatin1Char(' '))) {
        EXPECT_TRUE(actual.startsWith(expected)) << actual.toStdString();
    } else {
        EXPECT_EQ(actual, expected);
    }
}

// Gives each test its own temporary folder, with the cache in a subfolder that is not made here. A
// test that writes cache files itself has to make that folder first; one that does not also shows
// that the worker copes with a missing folder.
class DatabaseWorkerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(temp_.isValid()); }

    QString cache_dir() const { return temp_.filePath(QStringLiteral("cache")); }
    QString data_file() const { return QDir(cache_dir()).filePath(QStringLiteral("phone-v3.dat")); }
    QString meta_file() const { return QDir(cache_dir()).filePath(QStringLiteral("phone-v3.json")); }
    // The cache folder's entries but the lock file, which stays once an operation has made it.
    QStringList cache_entries() const {
        // Hidden and system entries are listed too, so a temporary file left behind shows up as an
        // extra entry. The list is sorted by name, which is why expected lists put phone-v3.dat
        // before phone-v3.json. A folder that does not exist gives an empty list.
        QStringList entries =
            QDir(cache_dir())
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        entries.removeOne(QString::fromLatin1(DatabaseWorker::LOCK_FILE));
        return entries;
    }

    // A sound cache holding the small database under `label`.
    void write_sound_cache(const QString& label) {
        QDir().mkpath(cache_dir());
        write_file(data_file(), small_jphn());
        write_file(meta_file(),
                   cache_metadata(sha(small_jphn()), label, QStringLiteral("https://example.org/")));
    }

    // Builds the worker without starting it, so that a test can still set hooks, timeouts or
    // cancel; the run object made from it starts it. Left out, url stays null and the worker has
    // no update address.
    std::unique_ptr<DatabaseWorker> make(DatabaseMode mode, const QString& source = QString(),
                                         const QString& url = QString()) {
        auto worker = std::make_unique<DatabaseWorker>(mode, source, cache_dir(), url);
        worker->set_source_page(SOURCE_PAGE);
        return worker;
    }

    QTemporaryDir temp_;
};

TEST_F(DatabaseWorkerTest, LoadWithoutCacheDeliversTheBuiltInDatabaseSilently) {
    auto worker = make(DatabaseMode::Load);
    DatabaseWorkerRun run(*worker);
    ASSERT_TRUE(run.wait());
    EXPECT_EQ(run.events, (QStringList{BUILTIN_LOADED, QStringLiteral("finished")}));
    ASSERT_TRUE(run.database);
    EXPECT_EQ(run.database->count(), DB_ENTRY_COUNT);
    EXPECT_TRUE(cache_entries().isEmpty());
}

// The label in the metadata is optional. Where it is absent, or is a number such as 7, the worker
// reports its stock name for a local database and still loads the file, as long as the digest
// matches.
TEST_F(DatabaseWorkerTest, LoadUsesASoundCacheUnderItsLabel) {
    const QByteArray data = small_jphn();
    const struct {
        QByteArray meta;
        QString label;
    } cases[] = {
        {cache_metadata(sha(data), QStringLiteral("下载于 2024-01-02"), QStringLiteral("x")),
         QStringLiteral("下载于 2024-01-02")},
        {"{\"sha256\": \"" + sha(data).toLatin1() + "\"}", QStringLiteral("本地数据库")},
        {"{\"sha256\": \"" + sha(data).toLatin1() + "\", \"label\": 7}", QStringLiteral("本地数据库")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meta.toStdString());
        QDir().mkpath(cache_dir());
        write_file(data_file(), data);
        write_file(meta_file(), c.meta);
        auto worker = make(DatabaseMode::Load);
        DatabaseWorkerRun run(*worker);
        ASSERT_TRUE(run.wait());
        EXPECT_EQ(run.events, (QStringList{QStringLiteral("loaded:") + c.label, QStringLiteral("finished")}));
        ASSERT_TRUE(run.database);
        const LookupResult* hit = run.database->lookup(u"13800138000");
        ASSERT_NE(hit, nullptr);
        EXPECT_EQ(hit->city, QStringLiteral("北京"));
    }
}

TEST_F(DatabaseWorkerTest, DamagedCacheFallsBackToTheBuiltInDatabaseAndIsMovedAside) {
    struct Case {
        const char* name;
        std::function<void(QByteArray& data, QByteArray& meta)> spoil;  // meta null: no file
        QString error;  // the log line's {error}, or its beginning when it ends in "："
    };
    const Case cases[] = {
        {"one changed byte", [](QByteArray& d, QByteArray&) { d[40] = char(d[40] ^ 1); },
         QStringLiteral("缓存校验失败")},
        {"metadata missing", [](QByteArray&, QByteArray& m) { m = QByteArray(); },
         QStringLiteral("无法读取 phone-v3.json：")},
        {"metadata not JSON", [](QByteArray&, QByteArray& m) { m = "sha256=abc"; },
         QStringLiteral("phone-v3.json 不是有效的 JSON：")},
        {"metadata not an object", [](QByteArray&, QByteArray& m) { m = "[1, 2]"; },
         QStringLiteral("phone-v3.json 的内容不是 JSON 对象。")},
        {"no sha256", [](QByteArray&, QByteArray& m) { m = "{\"label\": \"x\"}"; },
         QStringLiteral("phone-v3.json 缺少 sha256。")},
        {"digest upper case",
         [](QByteArray& d, QByteArray& m) { m = cache_metadata(sha(d).toUpper(), "x", "y"); },
         QStringLiteral("缓存校验失败")},
        {"matching digest of a damaged file",
         [](QByteArray& d, QByteArray& m) {
             // The digest is taken again after the cut, so the checksum agrees and the damage is
             // found only by the check of the database's size. Without the next line this case
             // would repeat the checksum one.
             d.truncate(30);
             m = cache_metadata(sha(d), QStringLiteral("x"), QStringLiteral("y"));
         },
         QStringLiteral("数据库大小不正确。")},
    };
    const QString aside = QStringLiteral(".损坏-") + today();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing the folder also removes the copies set aside in the round before. Otherwise the
        // second round would find the name taken, and the worker would add a number to it.
        QDir(cache_dir()).removeRecursively();
        QDir().mkpath(cache_dir());
        QByteArray data = small_jphn();
        QByteArray meta = cache_metadata(sha(data), QStringLiteral("下载于 2024-01-02"), QStringLiteral("x"));
        c.spoil(data, meta);
        write_file(data_file(), data);
        if (!meta.isNull()) write_file(meta_file(), meta);

        auto worker = make(DatabaseMode::Load);
        DatabaseWorkerRun run(*worker);
        ASSERT_TRUE(run.wait());
        ASSERT_EQ(run.events.size(), 5) << run.events.join(" | ").toStdString();
        expect_text(run.events[0], FALLBACK + c.error);
        EXPECT_EQ(run.events[1], QStringLiteral("log:已将损坏的本地数据库移至 %1。")
                                     .arg(QDir::toNativeSeparators(data_file() + aside)));
        EXPECT_EQ(run.events[2], QStringLiteral("unusable:phone-v3.dat") + aside);
        EXPECT_EQ(run.events[3], BUILTIN_LOADED);
        EXPECT_EQ(run.events[4], QStringLiteral("finished"));
        // Nothing is lost: the damaged pair stays beside the cache under its new names.
        EXPECT_EQ(read_file(data_file() + aside), data);
        QStringList expected{QStringLiteral("phone-v3.dat") + aside};
        if (!meta.isNull()) {
            EXPECT_EQ(read_file(meta_file() + aside), meta);
            expected << QStringLiteral("phone-v3.json") + aside;
        }
        EXPECT_EQ(cache_entries(), expected);
    }

    // Damaged again on the same day: the earlier copy is kept, the new one gets a number.
    QByteArray data = small_jphn();
    // The last round above left its copies in the folder, so today's name is already taken when
    // this pair, with a digest of other bytes, is found damaged. The new name then ends in -2, as
    // in phone-v3.dat.损坏-2024-01-02-2.
    write_file(data_file(), data);
    write_file(meta_file(), cache_metadata(sha("other"), QStringLiteral("x"), QStringLiteral("y")));
    auto worker = make(DatabaseMode::Load);
    DatabaseWorkerRun run(*worker);
    ASSERT_TRUE(run.wait());
    EXPECT_EQ(run.events.value(2), QStringLiteral("unusable:phone-v3.dat") + aside + QStringLiteral("-2"));
    EXPECT_EQ(read_file(data_file() + aside + QStringLiteral("-2")), data);
    EXPECT_TRUE(QFile::exists(data_file() + aside));
}

// Tells a cache that cannot be read now from one that is damaged. The worker falls back in both
// cases, but here it moves nothing: there is no line about a moved file, and the unusable event
// carries no name.
TEST_F(DatabaseWorkerTest, ACacheThatCannotBeReadFallsBackAndStays) {
    struct Case {
        const char* name;
        std::function<void()> hook;  // throws what the read meets
        bool pipe_metadata;          // the metadata is a named pipe that no one writes
        QString error;
    };
    const Case cases[] = {
        {"a library's exception", [] { throw std::runtime_error("zlib: stream error"); }, false,
         QStringLiteral("zlib: stream error")},
        {"memory exhausted", [] { throw std::bad_alloc(); }, false, QStringLiteral("内存不足。")},
#ifdef Q_OS_UNIX
        {"a pipe for metadata", [] {}, true,
         QStringLiteral(
             "无法读取 phone-v3.json：这不是普通文件（可能是管道、设备或套接字，读取它可能永远等不到数据），"
             "未打开。")},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(cache_dir()).removeRecursively();
        write_sound_cache(QStringLiteral("导入于 2020-01-01"));
        const QByteArray meta_before = read_file(meta_file());
#ifdef Q_OS_UNIX
        if (c.pipe_metadata) {
            QFile::remove(meta_file());
            // Opening a pipe for reading waits until someone opens it for writing, and no one does
            // here. The worker has to see what kind of file it is before opening it, or it would
            // hang and run.wait() would not succeed.
            ASSERT_EQ(mkfifo(QFile::encodeName(meta_file()).constData(), 0600), 0);
        }
#endif
        auto worker = make(DatabaseMode::Load);
        // The worker calls the hook at named points of its work. Only at "read" does the case
        // throw, which stands for a failure inside the loading code; the pipe case throws nothing,
        // as its failure comes from the file.
        worker->set_test_hook([&c](const char* point) {
            if (qstrcmp(point, "read") == 0) c.hook();
        });
        DatabaseWorkerRun run(*worker);
        ASSERT_TRUE(run.wait());
        EXPECT_EQ(run.events, (QStringList{FALLBACK + c.error, QStringLiteral("unusable:"), BUILTIN_LOADED,
                                           QStringLiteral("finished")}));
        // Not damaged: the cache stays for the next start.
        EXPECT_EQ(read_file(data_file()), small_jphn());
        // Reading the pipe in the test could wait in the same way, so its content is left out. The
        // list of entries below still shows that it is there, since QDir::System includes pipes.
        if (!c.pipe_metadata) {
            EXPECT_EQ(read_file(meta_file()), meta_before);
        }
        EXPECT_EQ(cache_entries(),
                  (QStringList{QStringLiteral("phone-v3.dat"), QStringLiteral("phone-v3.json")}));
    }
}

// Reset has to cope with a pair that is incomplete or missing, and leaves other files in the
// folder alone: error.log stands for those. No log line or failure is expected even when there was
// nothing to remove.
TEST_F(DatabaseWorkerTest, ResetRemovesTheCacheFilesThatExist) {
    const struct {
        const char* name;
        bool data;
        bool meta;
    } cases[] = {{"both", true, true}, {"data only", true, false}, {"none", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(cache_dir()).removeRecursively();
        QDir().mkpath(cache_dir());
        write_file(QDir(cache_dir()).filePath(QStringLiteral("error.log")), "kept");
        if (c.data) write_file(data_file(), small_jphn());
        if (c.meta) write_file(meta_file(), "{}");
        auto worker = make(DatabaseMode::Reset);
        DatabaseWorkerRun run(*worker);
        ASSERT_TRUE(run.wait());
        EXPECT_EQ(run.events, (QStringList{BUILTIN_LOADED, QStringLiteral("finished")}));
        EXPECT_EQ(cache_entries(), QStringList{QStringLiteral("error.log")});
    }
}

TEST_F(DatabaseWorkerTest, UpdateStoresAValidDownloadAndLaterLoadsUseIt) {
    // The numbers tie in with the lookup below: 1390000 is the beginning of 13900001111, and the
    // last argument, 2, is the carrier that comes back as 中国联通.
    const QByteArray data = small_jphn(1390000, QStringLiteral("广东"), QStringLiteral("深圳"), 2);
    TestHttpServer server({200, {}, data});
    auto worker = make(DatabaseMode::Update, QString(), server.url());
    DatabaseWorkerRun run(*worker);
    ASSERT_TRUE(run.wait());
    const QString label = QStringLiteral("下载于 ") + today();
    EXPECT_EQ(run.events,
              (QStringList{DOWNLOADING, QStringLiteral("loaded:") + label, QStringLiteral("finished")}));
    EXPECT_TRUE(server.request().startsWith("GET /phone-v3.dat HTTP/1.1\r\n"))
        << server.request().toStdString();
    EXPECT_TRUE(server.request().contains("\r\nUser-Agent: ZemraPhoneLookup/1.0\r\n"));
    EXPECT_EQ(read_file(data_file()), data);
    EXPECT_EQ(read_file(meta_file()), cache_metadata(sha(data), label, SOURCE_PAGE));
    EXPECT_EQ(cache_entries(),
              (QStringList{QStringLiteral("phone-v3.dat"), QStringLiteral("phone-v3.json")}));

    // This worker has no address and is not told of the update, so its label can come only from
    // the metadata file.
    auto again = make(DatabaseMode::Load);
    DatabaseWorkerRun load(*again);
    ASSERT_TRUE(load.wait());
    EXPECT_EQ(load.events, (QStringList{QStringLiteral("loaded:") + label, QStringLiteral("finished")}));
    ASSERT_TRUE(load.database && load.database->lookup(u"13900001111"));
    EXPECT_EQ(load.database->lookup(u"13900001111")->carrier, QStringLiteral("中国联通"));
}

// A download equal to the built-in bytes is recognised by its content: the label is the built-in
// date instead of the day of the download. The files are stored all the same, so a later load
// finds a cache.
TEST_F(DatabaseWorkerTest, UpdateIdenticalToTheBuiltInDataIsLabelledWithItsDateAndStillCached) {
    TestHttpServer server({200, {}, builtin_bytes()});
    auto worker = make(DatabaseMode::Update, QString(), server.url());
    DatabaseWorkerRun run(*worker);
    ASSERT_TRUE(run.wait());
    EXPECT_EQ(run.events, (QStringList{DOWNLOADING, BUILTIN_LOADED, QStringLiteral("finished")}));
    EXPECT_EQ(read_file(data_file()), builtin_bytes());
    EXPECT_EQ(read_file(meta_file()),
              cache_metadata(QString::fromLatin1(DB_SHA256), QString::fromUtf8(DB_DATE), SOURCE_PAGE));
}

TEST_F(DatabaseWorkerTest, FailedUpdatesReportTheirErrorAndKeepTheCache) {
    // Exactly the largest size allowed. It has to pass the size check and fail only on its format,
    // while one byte more, limit_zeros + 'x', is refused for its size.
    const QByteArray limit_zeros(static_cast<int>(DatabaseWorker::MAX_SIZE), '\0');
    struct Case {
        const char* name;
        TestHttpServer::Reply reply;
        QString url;      // "" = the server's address; "%1" is replaced by its port; "-" = no address
        QString message;  // exact, or the beginning when it ends in "："
        int read_timeout_ms = DatabaseWorker::NETWORK_TIMEOUT_MS;
        // The overall deadline and the minimum rate after the grace time.
        int deadline_ms = DatabaseWorker::DOWNLOAD_DEADLINE_MS;
        int grace_ms = DatabaseWorker::RATE_GRACE_MS;
        qint64 min_rate = DatabaseWorker::MIN_RATE;
    };
    // Names the cached file itself, which is a sound database when the case runs. If the worker
    // followed the redirect or took the address, the update would succeed and the expected failure
    // would not come.
    const QString file_url = QUrl::fromLocalFile(data_file()).toString();
    TestHttpServer::Reply redirect{302, {{"Location", file_url.toUtf8()}}, "moved"};
    TestHttpServer::Reply stall{200, {}, QByteArray(1000, 'x')};
    stall.stall_after = 100;
    TestHttpServer::Reply speaks_first{400, {}, "no"};
    speaks_first.speak_first = true;
    TestHttpServer::Reply endless{200, {}, {}};
    endless.stream_bytes = 200LL * 1024 * 1024;
    // A byte every few milliseconds without end: every read is answered, the download never ends.
    TestHttpServer::Reply drip{200, {}, {}};
    // One byte every 5 ms is at most about 200 bytes a second. That does not trip the read timeout
    // but lies far below the 1048576 bytes a second that one case demands after 200 ms; in the
    // other case the 300 ms deadline ends the download.
    drip.drip_ms = 5;
    TestHttpServer::Reply cut{200, {}, small_jphn()};
    cut.close_after = 20;
    // Values after the message are, in order, the read timeout, the deadline, the grace time and
    // the minimum rate. A case that sets a later one has to repeat the defaults before it, as the
    // one for the minimum rate does with the network timeout and the deadline.
    const Case cases[] = {
        {"not found",
         {404, {}, "missing"},
         "",
         QStringLiteral("下载失败：服务器返回 HTTP 404（文件不存在）。更新地址可能已失效或服务器暂时不可用，"
                        "请稍后重试，或使用“导入数据库”。")},
        {"server error",
         {500, {}, "oops"},
         "",
         QStringLiteral(
             "下载失败：服务器返回 HTTP 500（服务器内部错误）。更新地址可能已失效或服务器暂时不可用，"
             "请稍后重试，或使用“导入数据库”。")},
        {"connection refused",
         {},
         QStringLiteral("http://127.0.0.1:%1/phone-v3.dat").arg(TestHttpServer::closed_port()),
         QStringLiteral("下载失败：无法连接更新服务器 127.0.0.1，连接被拒绝或服务器无法到达。请稍后重试，"
                        "或检查防火墙和代理设置。（")},
        // The reserved top-level name "invalid" never resolves.
        {"name not resolved",
         {},
         QStringLiteral("http://phone-data.invalid/phone-v3.dat"),
         QStringLiteral(
             "下载失败：找不到更新服务器 phone-data.invalid。请检查网络连接和 DNS 设置后重试。（")},
        // TLS spoken to a plain HTTP server that answers at once: the handshake fails.
        {"secure connection fails", speaks_first, QStringLiteral("https://127.0.0.1:%1/phone-v3.dat"),
         QStringLiteral("下载失败：无法与更新服务器 127.0.0.1 建立安全连接（证书无法验证或加密协商失败）。"
                        "请检查电脑的日期和时间，以及网络是否要求先登录或经过代理，然后重试。（")},
        {"not a database", {200, {}, "abcdefgh"}, "", QStringLiteral("数据库大小不正确。")},
        // A portal's login page or an error page sent with status 200, and a compressed body.
        {"a web page",
         {200, {}, "\xef\xbb\xbf\r\n<!DOCTYPE html>\n<html><body>请登录</body></html>"},
         "",
         QStringLiteral("服务器返回的不是号段数据（收到的是网页）。请确认更新地址指向号段数据库文件，或使用“"
                        "导入数据库”。")},
        {"a page without its doctype",
         {200, {}, "  <head><title>404</title></head>"},
         "",
         QStringLiteral("服务器返回的不是号段数据（收到的是网页）。请确认更新地址指向号段数据库文件，或使用“"
                        "导入数据库”。")},
        {"gzip",
         {200, {}, QByteArray("\x1f\x8b\x08\x00", 4) + QByteArray(60, 'z')},
         "",
         QStringLiteral(
             "服务器返回的不是号段数据（收到的是 gzip 压缩数据）。请确认更新地址指向号段数据库文件，"
             "或使用“导入数据库”。")},
        {"wrong format", {200, {}, QByteArray(100, 'A')}, "", FORMAT_MESSAGE},
        {"exactly the limit is validated", {200, {}, limit_zeros}, "", FORMAT_MESSAGE},
        {"announced over the limit", {200, {}, limit_zeros + 'x'}, "", TOO_LARGE},
        {"unannounced over the limit", endless, "", TOO_LARGE},
        {"stalled", stall, "", QStringLiteral("下载超时：服务器 0.3 秒内没有发送数据。请稍后重试。"), 300},
        {"endless drip past the deadline", drip, "",
         QStringLiteral("下载超时：0.3 秒内未能下载完成（已收到 "), DatabaseWorker::NETWORK_TIMEOUT_MS, 300,
         DatabaseWorker::RATE_GRACE_MS},
        // The deadline is far: the rate gives up first.
        {"drip below the minimum rate", drip, "",
         QStringLiteral("下载过慢：0.2 秒后平均速度仍低于每秒 1048576 字节（已收到 "),
         DatabaseWorker::NETWORK_TIMEOUT_MS, DatabaseWorker::DOWNLOAD_DEADLINE_MS, 200, 1048576},
        {"closed in the middle", cut, "",
         QStringLiteral("下载失败：与更新服务器的连接在传输中断开。请稍后重试。（")},
        {"redirect to a local file", redirect, "",
         QStringLiteral("下载失败：更新地址或其跳转不是 http 或 https 地址，已拒绝。请确认更新地址。（")},
        {"redirect to an address that is none",
         {302, {{"Location", "http://[::1/phone-v3.dat"}}, "moved"},
         "",
         QStringLiteral("下载失败：更新地址或其跳转不是 http 或 https 地址，已拒绝。请确认更新地址。（")},
        {"not http",
         {},
         file_url,
         QStringLiteral("下载失败：更新地址或其跳转不是 http 或 https 地址，已拒绝。请确认更新地址。（")},
        {"no address set",
         {},
         QStringLiteral("-"),
         QStringLiteral("本程序编译时未设置在线更新地址，无法在线更新。请使用“导入数据库”。")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_sound_cache(QStringLiteral("导入于 2020-01-01"));
        const QByteArray data_before = read_file(data_file());
        const QByteArray meta_before = read_file(meta_file());

        TestHttpServer server(c.reply);
        // "-" gives a null address, an empty text the server's own, and %1 takes the port, which
        // is known only now because each case has its own server. Anything else, such as the
        // closed port or the file address, is used as it stands.
        const QString url = c.url == QLatin1String("-")           ? QString()
                            : c.url.isEmpty()                     ? server.url()
                            : c.url.contains(QLatin1String("%1")) ? c.url.arg(server.port())
                                                                  : c.url;
        auto worker = make(DatabaseMode::Update, QString(), url);
        worker->set_network_timeouts(DatabaseWorker::NETWORK_TIMEOUT_MS, c.read_timeout_ms);
        worker->set_download_limits(c.deadline_ms, c.grace_ms, c.min_rate);
        DatabaseWorkerRun run(*worker);
        ASSERT_TRUE(run.wait());
        ASSERT_EQ(run.events.size(), 3) << run.events.join(" | ").toStdString();
        EXPECT_EQ(run.events[0], DOWNLOADING);
        expect_text(run.events[1], QStringLiteral("failed:") + c.message);
        EXPECT_EQ(run.events[2], QStringLiteral("finished"));
        if (c.reply.stream_bytes > 0) {
            // The download stopped once the total passed the limit, far before the end of the body.
            EXPECT_LT(server.sent(), 64LL * 1024 * 1024);
        }
        EXPECT_EQ(read_file(data_file()), data_before);
        EXPECT_EQ(read_file(meta_file()), meta_before);
        EXPECT_EQ(cache_entries(),
                  (QStringList{QStringLiteral("phone-v3.dat"), QStringLiteral("phone-v3.json")}));
    }
}

TEST_F(DatabaseWorkerTest, CancelDuringADownloadEndsSilentlyAndLeavesNoFile) {
    TestHttpServer::Reply slow{200, {}, builtin_bytes()};
    // Slows the server down so that the cancel arrives during the transfer. The test needs a
    // payload above 64 KiB: it waits until that much is sent and later requires that the whole was
    // not.
    slow.trickle_ms = 5;
    TestHttpServer server(slow);
    auto worker = make(DatabaseMode::Update, QString(), server.url());
    DatabaseWorkerRun run(*worker);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.sent() >= 64 * 1024; }, 60000));
    worker->cancel = true;
    ASSERT_TRUE(run.wait());
    EXPECT_EQ(run.events, (QStringList{DOWNLOADING, QStringLiteral("finished")}));
    EXPECT_LT(server.sent(), builtin_bytes().size());
    EXPECT_TRUE(cache_entries().isEmpty()) << cache_entries().join(' ').toStdString();
}

// The cache's files are written as every saved file is (a hidden temporary, locked while written):
// what an import killed while writing left behind goes with the next one.
TEST_F(DatabaseWorkerTest, ImportWritesTheDataAndItsMetadataLine) {
    const QString source = temp_.filePath(QStringLiteral("chosen.dat"));
    const QByteArray data = small_jphn();
    write_file(source, data);
    QDir().mkpath(cache_dir());
    // Has the form of a temporary name that saving uses, and no one holds a lock on it. The import
    // has to remove it as a leftover, which the list of entries at the end shows.
    write_file(QDir(cache_dir()).filePath(QStringLiteral(".zemra_0123456789abcdef.dat.part")), "killed");
    auto worker = make(DatabaseMode::Import, source);
    DatabaseWorkerRun run(*worker);
    ASSERT_TRUE(run.wait());
    const QString label = QStringLiteral("导入于 ") + today();
    EXPECT_EQ(run.events, (QStringList{QStringLiteral("loaded:") + label, QStringLiteral("finished")}));
    EXPECT_EQ(read_file(source), data);
    EXPECT_EQ(read_file(data_file()), data);
    // Spelled out here instead of calling cache_metadata(), so the test fixes the exact text on
    // disk: key order, the spaces after colons and commas, and no line break at the end.
    const QByteArray expected = "{\"sha256\": \"" + sha(data).toLatin1() + "\", \"label\": \"" +
                                label.toUtf8() + "\", \"source\": \"" + SOURCE_PAGE.toUtf8() + "\"}";
    EXPECT_EQ(read_file(meta_file()), expected);
    EXPECT_EQ(cache_entries(),
              (QStringList{QStringLiteral("phone-v3.dat"), QStringLiteral("phone-v3.json")}));
}

// Shows that one import's two writes are not mixed with another's. Otherwise the second could
// store its data and metadata between the two steps of the first, whose metadata would then lie
// beside the other's data, and the next load would find a digest that does not match.
TEST_F(DatabaseWorkerTest, TwoImportsAtOnceLeaveOnePairThatTheNextLoadUses) {
    // Two windows import at once: the second comes while the first has replaced the data file and
    // not yet its metadata.
    const QByteArray first_data = small_jphn(1390000, QStringLiteral("广东"), QStringLiteral("深圳"), 2);
    const QByteArray second_data = small_jphn();
    const QString first_source = temp_.filePath(QStringLiteral("first.dat"));
    const QString second_source = temp_.filePath(QStringLiteral("second.dat"));
    write_file(first_source, first_data);
    write_file(second_source, second_data);

    auto second = make(DatabaseMode::Import, second_source);
    // Released when the second worker reports that it waits for the lock, and again when it ends.
    // The second way is needed so that the first worker is not blocked for ever if the other does
    // not wait. When both happen the spare permit does no harm, as only one is acquired.
    QSemaphore second_waits_or_ended;
    second->set_test_hook([&](const char* point) {
        if (qstrcmp(point, "cache-lock-waits") == 0) second_waits_or_ended.release();
    });
    QObject::connect(second.get(), &QThread::finished, [&] { second_waits_or_ended.release(); });
    std::unique_ptr<DatabaseWorkerRun> second_run;

    auto first = make(DatabaseMode::Import, first_source);
    first->set_test_hook([&](const char* point) {
        // Only this point lies between the two writes. The first worker blocks here in its own
        // thread, while first_run.wait() keeps the test's event loop going, which the queued call
        // needs to start the second.
        if (qstrcmp(point, "cache-data-stored") != 0) return;
        // The second import starts from the test's thread; the first goes on once the second
        // either waits for the cache or is done with it.
        QMetaObject::invokeMethod(
            qApp, [&] { second_run = std::make_unique<DatabaseWorkerRun>(*second); }, Qt::QueuedConnection);
        second_waits_or_ended.acquire();
    });
    DatabaseWorkerRun first_run(*first);
    ASSERT_TRUE(first_run.wait());
    ASSERT_TRUE(QTest::qWaitFor([&] { return second_run != nullptr; }, 60000));
    ASSERT_TRUE(second_run->wait());
    const QString label = QStringLiteral("loaded:导入于 ") + today();
    EXPECT_EQ(first_run.events, (QStringList{label, QStringLiteral("finished")}));
    EXPECT_EQ(second_run->events, (QStringList{label, QStringLiteral("finished")}));

    // The later import's pair, whole: the next start uses it.
    EXPECT_EQ(read_file(data_file()), second_data);
    EXPECT_TRUE(read_file(meta_file()).startsWith("{\"sha256\": \"" + sha(second_data).toLatin1() + '"'));
    auto load = make(DatabaseMode::Load);
    DatabaseWorkerRun load_run(*load);
    ASSERT_TRUE(load_run.wait());
    EXPECT_EQ(load_run.events, (QStringList{label, QStringLiteral("finished")}));
    ASSERT_TRUE(load_run.database && load_run.database->lookup(u"13800138000"));
    EXPECT_EQ(load_run.database->lookup(u"13800138000")->city, QStringLiteral("北京"));
}

TEST_F(DatabaseWorkerTest, FailedImportsReportTheirErrorAndKeepTheCache) {
    struct Case {
        const char* name;
        QByteArray content;  // null: no file at all
        QString message;     // exact, or the beginning when it ends in "："
        bool blocked_cache_dir = false;
        // The chosen name is a named pipe that no one writes (an open would wait for ever), or a
        // folder.
        bool pipe = false;
        bool folder = false;
    };
    const Case cases[] = {
        {"over the limit", QByteArray(static_cast<int>(DatabaseWorker::MAX_SIZE) + 1, '\0'),
         QStringLiteral("数据库文件过大。")},
        {"exactly the limit is validated", QByteArray(static_cast<int>(DatabaseWorker::MAX_SIZE), '\0'),
         FORMAT_MESSAGE},
        {"invalid", QByteArray("JPHN\x02\x00", 6) + QByteArray(40, '\0'), FORMAT_MESSAGE},
        {"a saved web page", "<!doctype html><html><title>phone.dat</title></html>",
         QStringLiteral("所选文件不是号段数据（而是网页）。请选择 JPHN v3 格式的 phone.dat 文件。")},
        {"a zip archive", QByteArray("PK\x03\x04", 4) + QByteArray(60, 'z'),
         QStringLiteral("所选文件不是号段数据（而是 zip 压缩包）。请选择 JPHN v3 格式的 phone.dat 文件。")},
        {"broken index", small_jphn(2000000), QStringLiteral("数据库索引或运营商字典不正确。")},
        {"missing", QByteArray(), QStringLiteral("无法读取数据库文件：")},
        {"cache folder cannot be made", small_jphn(), QStringLiteral("无法创建数据库缓存文件夹 "), true},
#ifdef Q_OS_UNIX
        {"a named pipe", QByteArray(),
         QStringLiteral(
             "无法读取数据库文件：这不是普通文件（可能是管道、设备或套接字，读取它可能永远等不到数据），"
             "未打开。"),
         false, true},
#endif
        {"a folder", QByteArray(), QStringLiteral("无法读取数据库文件：这是一个文件夹。"), false, false,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString cache = cache_dir();
        if (c.blocked_cache_dir) {
            // No cache is written in this round: the checks below look at the pair that the
            // earlier rounds left in cache_dir(), so this case cannot be the first in the table.
            cache = temp_.filePath(QStringLiteral("plain-file"));
            write_file(cache, "not a folder");
        } else {
            write_sound_cache(QStringLiteral("下载于 2020-01-01"));
        }
        const QByteArray data_before = read_file(data_file());
        const QByteArray meta_before = read_file(meta_file());
        const QString source = temp_.filePath(QStringLiteral("chosen.dat"));
        // The name may still be a file, a pipe or a folder from the round before. The first call
        // takes away the first two, the second a folder with its contents.
        QFile::remove(source);
        QDir(source).removeRecursively();
        if (!c.content.isNull()) write_file(source, c.content);
#ifdef Q_OS_UNIX
        if (c.pipe) {
            ASSERT_EQ(mkfifo(QFile::encodeName(source).constData(), 0600), 0);
        }
#endif
        if (c.folder) {
            ASSERT_TRUE(QDir().mkpath(source));
        }

        // Built directly because make() always uses cache_dir(), and one case needs another
        // folder. The address and the source page stay unset, as an import that fails here stores
        // no metadata.
        DatabaseWorker worker(DatabaseMode::Import, source, cache);
        DatabaseWorkerRun run(worker);
        ASSERT_TRUE(run.wait());
        ASSERT_EQ(run.events.size(), 2) << run.events.join(" | ").toStdString();
        expect_text(run.events[0], QStringLiteral("failed:") + c.message);
        EXPECT_EQ(read_file(data_file()), data_before);
        EXPECT_EQ(read_file(meta_file()), meta_before);
        EXPECT_EQ(cache_entries(),
                  (QStringList{QStringLiteral("phone-v3.dat"), QStringLiteral("phone-v3.json")}));
    }
}

// Cancel is set before the thread starts, so the worker must notice it before doing its work. The
// update still logs its first line, while the others report nothing but finished.
TEST_F(DatabaseWorkerTest, OperationsCancelledBeforeTheyStartDeliverNothingAndChangeNothing) {
    TestHttpServer server({200, {}, small_jphn()});
    const QString source = temp_.filePath(QStringLiteral("chosen.dat"));
    write_file(source, small_jphn(1860000));
    const struct {
        const char* name;
        DatabaseMode mode;
        bool cache;
        QStringList events;
    } cases[] = {
        {"load", DatabaseMode::Load, false, {QStringLiteral("finished")}},
        {"load", DatabaseMode::Load, true, {QStringLiteral("finished")}},
        {"reset", DatabaseMode::Reset, true, {QStringLiteral("finished")}},
        {"update", DatabaseMode::Update, true, {DOWNLOADING, QStringLiteral("finished")}},
        {"import", DatabaseMode::Import, true, {QStringLiteral("finished")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.cache ? " with cache" : ""));
        QDir(cache_dir()).removeRecursively();
        if (c.cache) write_sound_cache(QStringLiteral("下载于 2020-01-01"));
        const QStringList entries_before = cache_entries();
        const QByteArray meta_before = c.cache ? read_file(meta_file()) : QByteArray();

        auto worker = make(c.mode, source, server.url());
        worker->cancel = true;
        DatabaseWorkerRun run(*worker);
        ASSERT_TRUE(run.wait());
        EXPECT_EQ(run.events, c.events);
        // The folder must be as before in each case: a reset that went on would have removed the
        // pair, and a completed import or update would have rewritten the metadata.
        EXPECT_EQ(cache_entries(), entries_before);
        if (c.cache) {
            EXPECT_EQ(read_file(meta_file()), meta_before);
        }
    }
    EXPECT_TRUE(server.request().isEmpty()) << "a cancelled update must not connect";
}

TEST(CacheMetadata, JsonStringsEscapeOnlyWhatJsonRequires) {
    const QString texts[] = {
        QString(),
        QStringLiteral("下载于 2024-05-06"),
        QStringLiteral("quote \" and back\\slash"),
        QStringLiteral("lines\nand\ttabs\r\b\f"),
        QString::fromUtf8("low \x01\x1f and \x7f"),
        QStringLiteral("emoji 😀 and /slash/"),
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        const QByteArray literal = json_string(text);
        // The brackets make a whole document of the string, as QJsonDocument takes an array or an
        // object at the top and not a bare string. Reading it back shows that the literal is valid
        // JSON and keeps the text.
        const QJsonDocument doc = QJsonDocument::fromJson("[" + literal + "]");
        ASSERT_TRUE(doc.isArray());
        EXPECT_EQ(doc.array().at(0).toString(), text);
    }
    EXPECT_EQ(json_string(QString::fromUtf8("a\"b\\c\n\x01 下载")),
              QByteArray("\"a\\\"b\\\\c\\n\\u0001 ") + QByteArray("下载") + "\"");
    EXPECT_EQ(cache_metadata(QStringLiteral("ab"), QStringLiteral("导入于 2024-01-02"), QStringLiteral("s")),
              QByteArray("{\"sha256\": \"ab\", \"label\": \"导入于 2024-01-02\", \"source\": \"s\"}"));
}

// The cache lives in the user's own data folder, named after the organisation and the application:
// under $XDG_DATA_HOME on Linux, under %LOCALAPPDATA% on Windows (which no variable moves).
TEST(AppDataDir, FollowsTheOrganisationAndApplicationNamesAndIsCreated) {
    QTemporaryDir home;
    // The environment and the two names belong to the whole process, so all three are kept here
    // and put back at the end.
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    const QString org = QCoreApplication::organizationName(), app = QCoreApplication::applicationName();
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path()));
    QCoreApplication::setOrganizationName(QStringLiteral("TrellionTests"));
    QCoreApplication::setApplicationName(QStringLiteral("AppDataDir"));

#ifdef _WIN32
    const QString base = QDir::fromNativeSeparators(qEnvironmentVariable("LOCALAPPDATA"));
    ASSERT_FALSE(base.isEmpty());
#else
    const QString base = home.path();
#endif
    const QString expected = base + QStringLiteral("/TrellionTests/AppDataDir");
    EXPECT_EQ(app_data_dir(), expected);
    EXPECT_TRUE(QFileInfo(expected).isDir());
    EXPECT_EQ(DatabaseWorker(DatabaseMode::Load).cache_dir(), expected);
    // On Windows this folder lies in the user's real data folder, which the cleanup of the
    // temporary folder does not reach, so it is removed by hand.
    QDir(base + QStringLiteral("/TrellionTests")).removeRecursively();

    QCoreApplication::setOrganizationName(org);
    QCoreApplication::setApplicationName(app);
    // A null value means that the variable was not set. It is then removed again, since it would
    // otherwise go on pointing at the temporary folder, which is deleted with home.
    if (saved.isNull()) {
        qunsetenv("XDG_DATA_HOME");
    } else {
        qputenv("XDG_DATA_HOME", saved);
    }
}

}  // namespace
