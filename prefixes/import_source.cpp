/*
 * Turns a file the user picks into a phone database in three steps. read_import_source tells the
 * kind of file from its first bytes, size and name, and fills either the raw bytes or the table of
 * an ImportSource. import_result goes by the table alone: a source without one passes its bytes on
 * as the payload, and a table is combined with the built-in data. imported_database then builds
 * the PhoneDatabase from the payload.
 */
#include "prefixes/import_source.h"

#include "base/file_error.h"
#include "base/temp_files.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>

namespace {

QByteArray read_limited(const QString& path) {
    QFile file(path);
    // Cleared first, so that a stale errno from an earlier call is not reported as this file's
    // error.
    errno = 0;
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(QStringLiteral("无法读取数据库文件：%1").arg(file_error_text(file, errno)));
    if (file.size() > PhoneDatabase::MAX_SIZE) throw AppError(QStringLiteral("数据库文件过大。"));
    // One byte over the limit is asked for: a file that grew after the size check above then shows
    // by its length, instead of being cut off at MAX_SIZE unnoticed.
    QByteArray bytes = file.read(PhoneDatabase::MAX_SIZE + 1);
    if (file.error() != QFile::NoError)
        throw AppError(QStringLiteral("无法读取数据库文件：%1").arg(file_error_text(file, errno)));
    if (bytes.size() > PhoneDatabase::MAX_SIZE) throw AppError(QStringLiteral("数据库文件过大。"));
    return bytes;
}

}  // namespace

ImportSource read_import_source(const QString& path, const CancelFlag* cancel, const ProgressFn& progress) {
    hold_point("database-read");
    ImportSource source;
    const QFileInfo info(path);
    source.name = info.fileName();
    // Opening a pipe for reading waits for a writer, beyond the reach of the cancel flag.
    if (info.exists() && !info.isFile() && !info.isDir())
        throw AppError(
            QStringLiteral("无法读取文件 %1：不是普通文件（管道、设备等无法读取）。").arg(source.name));
    QByteArray head;
    {
        QFile file(path);
        errno = 0;
        if (!file.open(QIODevice::ReadOnly))
            throw AppError(QStringLiteral("无法读取数据库文件：%1").arg(file_error_text(file, errno)));
        // Eight bytes are what looks_indexed_prefix_file needs; a shorter file gives a shorter
        // head and fails that test. The block closes this handle before a reader opens the path
        // again.
        head = file.read(8);
    }
    const QString suffix = info.suffix().toLower();
    // A file named as a table is one, whatever its first bytes look like.
    static const QStringList tables = {"csv", "tsv", "txt", "xlsx", "xlsm", "xls"};
    if (head.startsWith("JPHN")) {
        source.jphn = read_limited(path);
    } else if (!tables.contains(suffix) &&
               (suffix == QLatin1String("dat") || looks_indexed_prefix_file(head, info.size()))) {
        source.table = read_indexed_prefix_file(read_limited(path), source.name, cancel, progress);
    } else {
        source.table = read_prefix_table(path, cancel, progress);
    }
    return source;
}

ImportResult import_result(const ImportSource& source, const PhoneDatabase& builtin, ImportMode mode,
                           const CancelFlag* cancel) {
    ImportResult result;
    if (!source.table) {
        result.payload = source.jphn;
        return result;
    }
    CombinedDatabase combined = combine_prefix_table(*source.table, builtin, mode, cancel);
    result.payload = std::move(combined.payload);
    result.report = std::move(combined.report);
    result.area_codes = std::move(combined.area_codes);
    return result;
}

PhoneDatabasePtr imported_database(const ImportResult& result, const QString& label,
                                   const CancelFlag* cancel) {
    auto database = std::make_shared<PhoneDatabase>(result.payload, label, cancel);
    if (!result.area_codes.isEmpty())
        database->set_area_codes(
            std::make_shared<const AreaCodeTable>(AreaCodeTable::builtin().with_codes(result.area_codes)));
    return database;
}
