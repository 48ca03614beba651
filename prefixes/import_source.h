#pragma once

// What a file the user imports is: a JPHN v3 database (taken as it is), the 9-byte-index binary
// layout, or a prefix table; and the reading of it.

#include "prefixes/combine.h"
#include "prefixes/prefix_table.h"

#include <QByteArray>
#include <QString>

#include <optional>

struct ImportSource {
    QString name;                      // the file's name, without its folder
    QByteArray jphn;                   // a JPHN v3 file's bytes (not yet validated); empty otherwise
    std::optional<PrefixTable> table;  // the table read from any other file
};

// Reads the file at `path`: its first four bytes "JPHN" make it a database taken as it is (at most
// PhoneDatabase::MAX_SIZE bytes, else "数据库文件过大。"); a file named as a table (".csv", ".tsv",
// ".txt", ".xlsx", ".xlsm", ".xls") is a prefix table; a ".dat" file, or one of another name that
// starts like the binary layout, is read as that layout (same limit); anything else as a table. Throws
// AppError, Cancelled.
ImportSource read_import_source(const QString& path, const CancelFlag* cancel = nullptr,
                                const ProgressFn& progress = {});

// The database an import source gives by `mode`: a JPHN file as it is (no report), or the table
// combined with `builtin`.
struct ImportResult {
    QByteArray payload;
    std::optional<ImportReport> report;  // for a table
    QVector<AreaCode> area_codes;
};
ImportResult import_result(const ImportSource& source, const PhoneDatabase& builtin, ImportMode mode,
                           const CancelFlag* cancel = nullptr);

// The database of an import result, validated as every database is, answering area codes with the
// table's codes over the built-in ones. Throws AppError, Cancelled.
PhoneDatabasePtr imported_database(const ImportResult& result, const QString& label,
                                   const CancelFlag* cancel = nullptr);
