#include "database/database_worker.h"

#include "base/app_data_dir.h"
#include "base/error_text.h"
#include "base/file_error.h"
#include "base/output_file.h"
#include "database/http_download.h"
#include "prefixes/import_source.h"

#include <QCryptographicHash>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUrl>

#include <cerrno>

namespace {

QString today() {
    return QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
}

// Lower-case hex. load() and replace() compare it as plain text, so a digest stored in upper case
// would not match.
QString sha256_hex(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Why a name that is no regular file is not read, for "无法读取{what}：…".
QString not_regular_text(platform::EntryType type) {
    if (type == platform::EntryType::Folder) return QStringLiteral("这是一个文件夹。");
    return QStringLiteral("这不是普通文件（可能是管道、设备或套接字，读取它可能永远等不到数据），未打开。");
}

// At most `limit` bytes of the file, read to its end (its reported size is only a hint: a growing
// file says otherwise); `what` names it in the error ("无法读取{what}：…"). A name that is no regular
// file is refused before it is opened. `too_large`, when given, refuses a file whose size passes
// `limit` before anything is read.
QByteArray read_bytes(const QString& path, qint64 limit, const QString& what,
                      const QString& too_large = QString()) {
    platform::OpenedFile opened;
    if (!platform::open_regular(path, true, opened)) {
        if (errno != 0) throw AppError(QStringLiteral("无法读取%1：%2").arg(what, errno_text(errno)));
        throw AppError(QStringLiteral("无法读取%1：%2").arg(what, not_regular_text(opened.type)));
    }
    QFile file;
    if (!file.open(opened.fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        platform::close_descriptor(opened.fd);
        throw AppError(QStringLiteral("无法读取%1：%2").arg(what, file_error_text(file, errno)));
    }
    if (!too_large.isEmpty() && opened.size > limit) throw AppError(too_large);
    const auto fail = [&] {
        throw AppError(QStringLiteral("无法读取%1：%2").arg(what, file_error_text(file, errno)));
    };
    QByteArray data(static_cast<int>(qMin(opened.size, limit)), Qt::Uninitialized);
    qint64 got = 0;
    for (;;) {
        errno = 0;
        if (got == data.size()) {
            // The expected size is reached: look for more in a small piece before growing.
            char more[65536];
            const qint64 n = file.read(more, qMin<qint64>(sizeof more, limit - got));
            if (n < 0) fail();
            if (n == 0) break;
            data.append(more, static_cast<int>(n));
            got += n;
            continue;
        }
        const qint64 n = file.read(data.data() + got, data.size() - got);
        if (n < 0) fail();
        if (n == 0) break;
        got += n;
    }
    data.resize(static_cast<int>(got));
    return data;
}

QJsonObject parse_metadata(const QByteArray& text) {
    const QString name = QString::fromLatin1(DatabaseWorker::META_FILE);
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError)
        throw AppError(QStringLiteral("%1 不是有效的 JSON：%2").arg(name, error.errorString()));
    if (!doc.isObject()) throw AppError(QStringLiteral("%1 的内容不是 JSON 对象。").arg(name));
    return doc.object();
}

// What bytes that are no prefix database are, when they are plainly something else: a web page (a
// login portal or an error page answered with status 200), or a compressed file; empty otherwise,
// and then the validation says what is wrong. It stands right after Chinese text: a kind named in
// Latin letters begins with its space.
QString foreign_kind(const QByteArray& bytes) {
    if (bytes.startsWith("JPHN")) return QString();
    if (bytes.startsWith("\x1f\x8b")) return QStringLiteral(" gzip 压缩数据");
    if (bytes.startsWith("PK\x03\x04")) return QStringLiteral(" zip 压缩包");
    if (bytes.startsWith("\xfd"
                         "7zXZ"))
        return QStringLiteral(" xz 压缩数据");
    const QByteArray head = bytes.left(1024).trimmed().toLower();
    const QByteArray start = head.startsWith("\xef\xbb\xbf") ? head.mid(3).trimmed() : head;
    if (start.startsWith("<!doctype html") || start.startsWith("<html") ||
        (start.startsWith('<') &&
         (head.contains("<html") || head.contains("<body") || head.contains("<head"))))
        return QStringLiteral("网页");
    return QString();
}

void remove_if_present(const QString& path) {
    const QFileInfo info(path);
    // exists() follows links, so a dangling link looks absent; isSymLink() catches it. Nothing
    // there counts as success, which lets a reset run without a cache.
    if (!info.exists() && !info.isSymLink()) return;
    QFile file(path);
    if (!file.remove())
        throw AppError(QStringLiteral("无法删除 %1：%2")
                           .arg(QDir::toNativeSeparators(path), file_error_text(file, errno)));
}

// Writes `data` to a hidden temporary file in `dir` (an OutputFile: locked while it is written, so a
// later import removes what a killed one left) and moves it onto `name` in one atomic rename.
// `cancel` is looked at between the write and the rename. The temporary file never outlives this
// call.
void store_file(const QString& dir, const char* name, const QByteArray& data, const CancelFlag* cancel) {
    const QFileInfo target(QDir(dir).filePath(QString::fromLatin1(name)));
    OutputFile file(dir, target.completeBaseName(), QLatin1Char('.') + target.suffix(),
                    QStringLiteral("数据库缓存"));
    file.write(data.constData(), static_cast<std::size_t>(data.size()));
    file.sync();
    check_cancel(cancel);
    file.commit_replacing(target.filePath());
}

}  // namespace

DatabaseWorker::DatabaseWorker(DatabaseMode mode, QString source, QString cache_dir, QString url,
                               QObject* parent)
    : WorkerThread(parent),
      mode_(mode),
      source_(std::move(source)),
      cache_dir_(cache_dir.isEmpty() ? app_data_dir() : std::move(cache_dir)),
      url_(std::move(url)) {
    register_types();
}

void DatabaseWorker::register_types() {
    qRegisterMetaType<PhoneDatabasePtr>("PhoneDatabasePtr");
    qRegisterMetaType<ImportPreviewPtr>("ImportPreviewPtr");
}

// Call before start(): the worker thread reads this field, and the time-outs below, without a
// lock.
void DatabaseWorker::set_source_page(const QString& page) {
    source_page_ = page;
}

void DatabaseWorker::set_network_timeouts(int connect_ms, int read_ms) {
    connect_timeout_ms_ = connect_ms;
    read_timeout_ms_ = read_ms;
}

void DatabaseWorker::set_download_limits(int deadline_ms, int grace_ms, qint64 min_rate) {
    deadline_ms_ = deadline_ms;
    grace_ms_ = grace_ms;
    min_rate_ = min_rate;
}

void DatabaseWorker::reach(const char* point) {
    if (test_hook_) test_hook_(point);
}

platform::File DatabaseWorker::lock_cache() {
    return platform::lock_guard_file(cache_path(LOCK_FILE), [this] { reach("cache-lock-waits"); });
}

// Moves the damaged cache files aside as "<name>.损坏-<date>" (with "-2", "-3"… when that is taken),
// so that they no longer stand in for the user's data and can still be looked at. Returns where the
// data file went (empty when it could not be moved: then it says so in the log).
QString DatabaseWorker::set_aside_damaged() {
    const QString suffix = QStringLiteral(".损坏-") + today();
    QString data_moved;
    for (const char* name : {CACHE_FILE, META_FILE}) {
        const QString from = cache_path(name);
        if (!QFileInfo::exists(from)) continue;
        QString to = from + suffix;
        int error = platform::move_no_replace(from, to);
        for (int n = 2; error == EEXIST && n <= 99; ++n) {
            to = from + suffix + QLatin1Char('-') + QString::number(n);
            error = platform::move_no_replace(from, to);
        }
        if (error != 0) {
            emit log(QStringLiteral("无法移走损坏的本地数据库文件 %1：%2")
                         .arg(QDir::toNativeSeparators(from), errno_text(error)));
            continue;
        }
        if (qstrcmp(name, CACHE_FILE) == 0) data_moved = to;
    }
    return data_moved;
}

QString DatabaseWorker::cache_path(const char* name) const {
    return QDir(cache_dir_).filePath(QString::fromLatin1(name));
}

void DatabaseWorker::run() {
    try {
        switch (mode_) {
            case DatabaseMode::Load:
                load();
                break;
            case DatabaseMode::Reset:
                reset();
                break;
            case DatabaseMode::Update: {
                emit log(QStringLiteral("正在从数据库项目下载更新；不会上传待查询号码。"));
                QByteArray bytes = download();
                const QString kind = foreign_kind(bytes);
                if (!kind.isEmpty())
                    throw AppError(QStringLiteral("服务器返回的不是号段数据（收到的是%1）。"
                                                  "请确认更新地址指向号段数据库文件，或使用“导入数据库”。")
                                       .arg(kind));
                replace(std::move(bytes), QStringLiteral("下载于 ") + today());
                break;
            }
            case DatabaseMode::Import: {
                QByteArray bytes = read_import();
                const QString kind = foreign_kind(bytes);
                if (!kind.isEmpty())
                    throw AppError(
                        QStringLiteral(
                            "所选文件不是号段数据（而是%1）。请选择 JPHN v3 格式的 phone.dat 文件。")
                            .arg(kind));
                replace(std::move(bytes), QStringLiteral("导入于 ") + today());
                break;
            }
            case DatabaseMode::PreviewImport:
                prepare(source_, QFileInfo(source_).fileName(), false);
                break;
            case DatabaseMode::PreviewUpdate:
                prepare_download();
                break;
            case DatabaseMode::Apply:
                apply();
                break;
        }
    } catch (const Cancelled&) {
        // A stopped operation changes nothing and reports nothing.
    } catch (const std::exception& e) {
        emit failed(error_text(e));
    }
}

void DatabaseWorker::deliver(PhoneDatabasePtr database) {
    if (!is_cancelled(&cancel)) emit loaded(std::move(database));
}

void DatabaseWorker::load() {
    const QString data_path = cache_path(CACHE_FILE);
    if (QFileInfo(data_path).isFile()) {
        QString error;
        bool damaged = false;
        // Another program's window may be replacing the cache: its two files are read as one pair.
        // Without a lock (a folder that cannot take one) the digest still tells a mixed pair.
        const platform::File lock = lock_cache();
        try {
            reach("read");
            // One byte past the limit is enough for the validation to refuse an oversized file.
            QByteArray bytes = read_bytes(data_path, MAX_SIZE + 1, QStringLiteral(" ") + CACHE_FILE);
            const QString meta_path = cache_path(META_FILE);
            // A data file without its metadata is damaged (one unreadable for other reasons is not).
            damaged = !QFileInfo::exists(meta_path) && !QFileInfo(meta_path).isSymLink();
            const QByteArray text = read_bytes(meta_path, MAX_SIZE, QLatin1Char(' ') + META_FILE);
            // From here on, what fails is the content: the cache is damaged.
            damaged = true;
            const QJsonObject meta = parse_metadata(text);
            const QJsonValue digest = meta.value(QLatin1String("sha256"));
            if (digest.isUndefined())
                throw AppError(QStringLiteral("%1 缺少 sha256。").arg(QLatin1String(META_FILE)));
            if (digest.toString() != sha256_hex(bytes)) throw AppError(QStringLiteral("缓存校验失败"));
            const QJsonValue label = meta.value(QLatin1String("label"));
            auto database = std::make_shared<PhoneDatabase>(
                std::move(bytes), label.isString() ? label.toString() : QStringLiteral("本地数据库"),
                &cancel);
            take_metadata(*database, meta);
            emit origin(meta.value(QLatin1String("origin")).toString());
            emit loaded(std::move(database));
            return;
        } catch (const Cancelled&) {
            throw;
        } catch (const std::exception& e) {
            // Any failure, the program's own or a library's (memory, …): the built-in data serves.
            error = error_text(e);
            if (dynamic_cast<const AppError*>(&e) == nullptr) damaged = false;
        }
        emit log(QStringLiteral("本地数据库不可用，已切换内置库：") + error);
        const QString moved = damaged ? set_aside_damaged() : QString();
        if (!moved.isEmpty())
            emit log(QStringLiteral("已将损坏的本地数据库移至 %1。").arg(QDir::toNativeSeparators(moved)));
        emit cache_unusable(error, moved);
    }
    emit origin(QString());
    deliver(PhoneDatabase::builtin(&cancel));
}

void DatabaseWorker::reset() {
    // Built first: when the built-in database fails its check, the cache stays.
    PhoneDatabasePtr database = PhoneDatabase::builtin(&cancel);
    if (QFileInfo::exists(cache_dir_)) {
        const platform::File lock = lock_cache();
        remove_if_present(cache_path(CACHE_FILE));
        remove_if_present(cache_path(META_FILE));
    }
    emit origin(QString());
    deliver(std::move(database));
}

QByteArray DatabaseWorker::download() {
    if (url_.isEmpty())
        throw AppError(QStringLiteral("本程序编译时未设置在线更新地址，无法在线更新。请使用“导入数据库”。"));
    DownloadOptions options;
    options.url = url_;
    options.user_agent = USER_AGENT;
    options.max_size = MAX_SIZE;
    options.too_large_message = QStringLiteral(
        "更新文件超过允许大小。已停止下载；请确认更新地址指向号段数据库文件，或使用“导入数据库”。");
    options.connect_timeout_ms = connect_timeout_ms_;
    options.read_timeout_ms = read_timeout_ms_;
    options.deadline_ms = deadline_ms_;
    options.rate_grace_ms = grace_ms_;
    options.min_rate = min_rate_;
    return http_download(options, &cancel);
}

QByteArray DatabaseWorker::read_import() {
    reach("read");
    return read_database_file(source_);
}

QByteArray read_database_file(const QString& path) {
    return read_bytes(path, DatabaseWorker::MAX_SIZE, QStringLiteral("数据库文件"),
                      QStringLiteral("数据库文件过大。"));
}

void DatabaseWorker::replace(QByteArray bytes, QString label) {
    const QString digest = sha256_hex(bytes);
    if (digest == QLatin1String(DB_SHA256)) label = QString::fromUtf8(DB_DATE);
    // The validation: nothing is written unless the bytes make a sound database.
    auto database = std::make_shared<PhoneDatabase>(bytes, label, &cancel);
    store_cache(bytes, cache_metadata(digest, label, source_page_));
    emit origin(QString());
    deliver(std::move(database));
}

void DatabaseWorker::store_cache(const QByteArray& bytes, const QByteArray& metadata) {
    if (!QDir().mkpath(cache_dir_))
        throw AppError(
            QStringLiteral("无法创建数据库缓存文件夹 %1。").arg(QDir::toNativeSeparators(cache_dir_)));
    {
        // The two files are one pair: no other operation (of this or another program) writes or
        // reads them in between, so the metadata always belongs to the data beside it.
        const platform::File lock = lock_cache();
        if (!lock.is_open())
            throw AppError(QStringLiteral("无法锁定数据库缓存 %1：%2")
                               .arg(QDir::toNativeSeparators(cache_path(LOCK_FILE)), errno_explained(errno)));
        store_file(cache_dir_, CACHE_FILE, bytes, &cancel);
        reach("cache-data-stored");
        // Once the data file is replaced its metadata is always written: no look at the cancel flag.
        store_file(cache_dir_, META_FILE, metadata, nullptr);
    }
}

void DatabaseWorker::set_prepared(ImportPreviewPtr preview, ImportMode mode) {
    preview_ = std::move(preview);
    chosen_ = mode;
}

void DatabaseWorker::prepare(const QString& path, const QString& name, bool downloaded) {
    const ProgressFn report_progress = [this](double fraction) { emit progress(fraction); };
    ImportSource source = read_import_source(path, &cancel, report_progress);
    auto preview = std::make_shared<ImportPreview>();
    preview->source_name = name;
    preview->downloaded = downloaded;
    if (!source.table) {
        QString label = (downloaded ? QStringLiteral("下载于 ") : QStringLiteral("导入于 ")) + today();
        if (sha256_hex(source.jphn) == QLatin1String(DB_SHA256)) label = QString::fromUtf8(DB_DATE);
        preview->supplement.database =
            std::make_shared<PhoneDatabase>(std::move(source.jphn), label, &cancel);
    } else {
        source.table->source = name;
        preview->table = true;
        const PhoneDatabasePtr builtin = PhoneDatabase::builtin(&cancel);
        const QString label = (downloaded ? QStringLiteral("下载：") : QStringLiteral("导入：")) + name;
        for (const ImportMode mode : {ImportMode::Supplement, ImportMode::Replace}) {
            ImportResult result = import_result(source, *builtin, mode, &cancel);
            ImportChoice& choice = mode == ImportMode::Supplement ? preview->supplement : preview->replace;
            choice.database = imported_database(result, label, &cancel);
            choice.report = std::move(result.report);
            choice.area_codes = std::move(result.area_codes);
        }
    }
    if (!is_cancelled(&cancel)) emit prepared(std::move(preview));
}

void DatabaseWorker::prepare_download() {
    emit log(QStringLiteral("正在从更新地址下载号段数据；不会上传待查询号码。"));
    const QByteArray bytes = download();
    // A workbook is a zip package; a web page or a compressed file is no prefix data.
    const QString kind = bytes.startsWith("PK\x03\x04") ? QString() : foreign_kind(bytes);
    if (!kind.isEmpty())
        throw AppError(
            QStringLiteral("服务器返回的不是号段数据（收到的是%1）。请确认更新地址指向号段表或数据库文件。")
                .arg(kind));
    // The readers read files: the download is one, named after the address, in a folder of its own.
    QString name = QUrl(url_).fileName();
    if (name.isEmpty()) name = QStringLiteral("download");
    const QString suffix = QFileInfo(name).suffix().toLower();
    static const QStringList known = {"dat", "csv", "tsv", "txt", "xlsx", "xlsm", "xls"};
    if (!known.contains(suffix)) {
        if (bytes.startsWith("PK\x03\x04"))
            name += QStringLiteral(".xlsx");
        else if (bytes.startsWith("\xD0\xCF\x11\xE0"))
            name += QStringLiteral(".xls");
        else if (bytes.startsWith("JPHN") || looks_indexed_prefix_file(bytes.left(8), bytes.size()))
            name += QStringLiteral(".dat");
        else
            name += QStringLiteral(".csv");
    }
    QTemporaryDir folder;
    if (!folder.isValid()) throw AppError(QStringLiteral("无法创建临时文件夹：%1").arg(folder.errorString()));
    const QString path = folder.filePath(name);
    QFile file(path);
    errno = 0;
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush())
        throw AppError(QStringLiteral("无法保存下载的文件：%1").arg(file_error_text(file, errno)));
    file.close();
    prepare(path, name, true);
}

void DatabaseWorker::apply() {
    if (!preview_) throw AppError(QStringLiteral("没有待导入的数据。"));
    const ImportChoice& choice = preview_->choice(chosen_);
    const QByteArray& bytes = choice.database->payload();
    const QString digest = sha256_hex(bytes);
    QList<QByteArray> more;
    QString origin_text;
    if (choice.report) {
        const ImportReport& r = *choice.report;
        origin_text =
            QStringLiteral("%1 %2，%3")
                .arg(today(), preview_->downloaded ? QStringLiteral("下载") : QStringLiteral("导入"),
                     r.mode == ImportMode::Supplement ? QStringLiteral("补充内置数据")
                                                      : QStringLiteral("替换内置数据"));
        more << "\"origin\": " + json_string(origin_text) << "\"file\": " + json_string(preview_->source_name)
             << "\"mode\": " + json_string(stored_name(IMPORT_MODES, r.mode))
             << "\"date\": " + json_string(today()) << "\"prefixes\": " + QByteArray::number(r.prefixes)
             << "\"with_region\": " + QByteArray::number(r.after.with_region);
        QByteArray codes = "\"area_codes\": [";
        for (int i = 0; i < choice.area_codes.size(); ++i) {
            const AreaCode& c = choice.area_codes[i];
            if (i > 0) codes += ", ";
            codes +=
                "[" + json_string(c.province) + ", " + json_string(c.city) + ", " + json_string(c.code) + "]";
        }
        more << codes + "]";
    }
    store_cache(bytes, cache_metadata(digest, choice.database->label(), source_page_, more));
    emit origin(origin_text);
    deliver(choice.database);
}

void take_metadata(PhoneDatabase& database, const QJsonObject& meta) {
    const QJsonArray codes = meta.value(QLatin1String("area_codes")).toArray();
    QVector<AreaCode> table;
    for (const QJsonValue& entry : codes) {
        const QJsonArray e = entry.toArray();
        if (e.size() == 3) table.push_back({e[0].toString(), e[1].toString(), e[2].toString()});
    }
    if (!table.isEmpty())
        database.set_area_codes(
            std::make_shared<const AreaCodeTable>(AreaCodeTable::builtin().with_codes(table)));
}

QByteArray json_string(const QString& text) {
    static const char hex[] = "0123456789abcdef";
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    out.reserve(utf8.size() + 2);
    out += '"';
    // Bytes of a multi-byte UTF-8 character are all 0x80 or above, so they match no case below and
    // pass through whole.
    for (const char c : utf8) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (static_cast<uchar>(c) < 0x20) {
                    out += "\\u00";
                    out += hex[static_cast<uchar>(c) >> 4];
                    out += hex[c & 0xF];
                } else {
                    out += c;
                }
        }
    }
    out += '"';
    return out;
}

QByteArray cache_metadata(const QString& digest, const QString& label, const QString& source) {
    return cache_metadata(digest, label, source, {});
}

QByteArray cache_metadata(const QString& digest, const QString& label, const QString& source,
                          const QList<QByteArray>& more) {
    QByteArray line = "{\"sha256\": " + json_string(digest) + ", \"label\": " + json_string(label) +
                      ", \"source\": " + json_string(source);
    for (const QByteArray& member : more)
        line += ", " + member;
    return line + "}";
}
