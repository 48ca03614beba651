#pragma once

#include "base/platform.h"
#include "base/worker_thread.h"
#include "database/import_preview.h"
#include "lookup/phone_database.h"

#include <QJsonObject>
#include <QMetaType>
#include <QString>

#include <functional>

Q_DECLARE_METATYPE(PhoneDatabasePtr)

// The operations on the prefix database.
enum class DatabaseMode {
    Load,    // the local database cache when it is sound, else the built-in database
    Update,  // download the published file
    Import,  // read the file at `source`
    Reset,   // the built-in database, and the cache files removed
    // Read the file at `source` (or download it) and make it ready: combined in both modes and
    // validated, reported by `prepared`; nothing changes.
    PreviewImport,
    PreviewUpdate,
    Apply,  // put a prepared database in the cache (set_prepared) and in use
};

// Carries out one operation on the prefix database (DatabaseMode) on its own thread and hands the
// resulting database over by `loaded`.
// New bytes are fully validated (by building the database from them) before they replace the
// cache, and each cache file is replaced by one atomic rename.
//
// The outcome is exactly one `loaded`, one `failed`, or neither when cancelled; `log` may come before
// it, and QThread::finished always comes last.
class DatabaseWorker : public WorkerThread {
    Q_OBJECT
public:
    static constexpr qint64 MAX_SIZE = PhoneDatabase::MAX_SIZE;
    static constexpr int NETWORK_TIMEOUT_MS = 8000;
    static constexpr char USER_AGENT[] = "ZemraPhoneLookup/1.0";
    static constexpr char CACHE_FILE[] = "phone-v3.dat";
    static constexpr char META_FILE[] = "phone-v3.json";
    // Its lock guards the two cache files while one operation writes or reads them: the windows of
    // several running programs share one cache.
    static constexpr char LOCK_FILE[] = "phone-v3.lock";
    // A download gives up when it has not ended within this time, or when, after the first
    // RATE_GRACE_MS, fewer than MIN_RATE bytes a second arrived on average.
    static constexpr int DOWNLOAD_DEADLINE_MS = 5 * 60 * 1000;
    static constexpr int RATE_GRACE_MS = 30 * 1000;
    static constexpr qint64 MIN_RATE = 4096;

    // An empty `cache_dir` means the application data folder (created right away); with an empty `url`
    // an update fails with a message that no address was set.
    explicit DatabaseWorker(DatabaseMode mode = DatabaseMode::Load, QString source = QString(),
                            QString cache_dir = QString(), QString url = QString(),
                            QObject* parent = nullptr);

    DatabaseMode mode() const { return mode_; }
    const QString& source() const { return source_; }
    const QString& cache_dir() const { return cache_dir_; }
    const QString& url() const { return url_; }

    // The database project's page, kept in the cache's metadata as "source" (empty by default).
    void set_source_page(const QString& page);

    // Time-outs of the download: for connecting, and for each wait for more of the body.
    void set_network_timeouts(int connect_ms, int read_ms);
    // The download's overall deadline and its minimum rate after `grace_ms` (tests shorten them).
    void set_download_limits(int deadline_ms, int grace_ms, qint64 min_rate);

    // Test seam: when set, called on the worker's thread at the named points of an operation:
    // "read" (before the cache or the chosen file is opened), "cache-data-stored" (between the
    // replacement of the data file and that of its metadata, the lock held), "cache-lock-waits"
    // (another operation holds the cache's lock: this one waits for it). It may block or throw.
    using TestHook = std::function<void(const char* point)>;
    void set_test_hook(TestHook hook) { test_hook_ = std::move(hook); }

    // For Apply: the prepared file and the mode chosen for it.
    void set_prepared(ImportPreviewPtr preview, ImportMode mode);

    // Registers the types that the signals carry across threads.
    static void register_types();

signals:
    void loaded(PhoneDatabasePtr database);
    void failed(const QString& message);
    void log(const QString& message);
    // The start-up load could not use the local cache (`error`) and goes on with the built-in data; a
    // damaged cache was moved aside to `moved_to` (empty when it stays: a file that could not be
    // read is not damaged).
    void cache_unusable(const QString& error, const QString& moved_to);
    // A file is ready for import (PreviewImport, PreviewUpdate).
    void prepared(ImportPreviewPtr preview);
    // How far reading a prefix table has got, 0 to 1.
    void progress(double fraction);
    // Where the database in use comes from, when the cache says more than its label: "2027-01-04
    // 导入，补充内置数据" (after Load and Apply; empty for the built-in data).
    void origin(const QString& text);

protected:
    void run() override;

private:
    void load();
    void reset();
    void replace(QByteArray bytes, QString label);
    QByteArray download();
    QByteArray read_import();
    void prepare(const QString& path, const QString& name, bool downloaded);
    void prepare_download();
    void apply();
    void store_cache(const QByteArray& bytes, const QByteArray& metadata);
    void deliver(PhoneDatabasePtr database);
    QString cache_path(const char* name) const;
    platform::File lock_cache();
    QString set_aside_damaged();
    void reach(const char* point);

    DatabaseMode mode_;
    QString source_;
    QString cache_dir_;
    QString url_;
    QString source_page_;
    ImportPreviewPtr preview_;
    ImportMode chosen_ = ImportMode::Supplement;
    int connect_timeout_ms_ = NETWORK_TIMEOUT_MS;
    int read_timeout_ms_ = NETWORK_TIMEOUT_MS;
    int deadline_ms_ = DOWNLOAD_DEADLINE_MS;
    int grace_ms_ = RATE_GRACE_MS;
    qint64 min_rate_ = MIN_RATE;
    TestHook test_hook_;
};

// The bytes of a prefix database file that the user chose, as an import reads them: a file larger
// than DatabaseWorker::MAX_SIZE fails with "数据库文件过大。", an unreadable one with the system's reason,
// and a name that is no regular file (a pipe, a device: it might never answer) before it is opened.
// The bytes are not validated here; building a PhoneDatabase from them does that.
QByteArray read_database_file(const QString& path);

// The metadata line of the cache: {"sha256": …, "label": …, "source": …} on one line, with ", "
// between members and ": " after keys, characters outside ASCII kept as they are, no final line break.
QByteArray cache_metadata(const QString& digest, const QString& label, const QString& source);
// The same with further members, each already written as `"key": value`, after the three.
QByteArray cache_metadata(const QString& digest, const QString& label, const QString& source,
                          const QList<QByteArray>& more);

// The cache metadata's parts beyond the database itself: the area codes of an imported table.
void take_metadata(PhoneDatabase& database, const QJsonObject& meta);

// `text` as a JSON string literal in UTF-8: quotes, backslashes and control characters escaped,
// everything else written as itself.
QByteArray json_string(const QString& text);
