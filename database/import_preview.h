#pragma once

// A file the user chose (or downloaded) made ready for import: read on the database worker, combined
// with the built-in data in both modes and validated, so that the window can show the report and
// apply the chosen database without reading anything again.

#include "lookup/area_codes.h"
#include "lookup/phone_database.h"
#include "prefixes/combine.h"

#include <QMetaType>
#include <QString>
#include <QVector>

#include <memory>
#include <optional>

// One way of taking the file: the database it gives, and for a table its report and area codes.
struct ImportChoice {
    PhoneDatabasePtr database;
    std::optional<ImportReport> report;
    QVector<AreaCode> area_codes;
};

struct ImportPreview {
    QString source_name;  // the file's name ("号段2026.xlsx"), or the download's
    bool table = false;   // a prefix table (or the binary layout): both modes are offered
    bool downloaded = false;
    ImportChoice supplement;  // a JPHN v3 file: the file itself
    ImportChoice replace;     // a table only

    const ImportChoice& choice(ImportMode mode) const {
        return table && mode == ImportMode::Replace ? replace : supplement;
    }
};

using ImportPreviewPtr = std::shared_ptr<const ImportPreview>;
Q_DECLARE_METATYPE(ImportPreviewPtr)
