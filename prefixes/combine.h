#pragma once

// An imported prefix table combined with the built-in data into an ordinary JPHN v3 database, and
// the report that tells the user what the import does before anything changes: rows read and
// skipped, the prefixes with a region before and after (in all and per block 13x … 19x), the regions
// added and changed, and how often the table agrees with the built-in data where both have one.

#include "base/named_values.h"
#include "lookup/area_codes.h"
#include "lookup/phone_database.h"
#include "prefixes/prefix_table.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVector>

#include <array>

// How a table meets the built-in data.
enum class ImportMode {
    Supplement,  // the built-in data plus the table; the table's place wins where both have one
    Replace,     // the table alone
};

inline constexpr NamedValue<ImportMode> IMPORT_MODES[] = {
    {ImportMode::Supplement, "supplement", "补充"},
    {ImportMode::Replace, "replace", "替换"},
};

// Which valid prefixes (by the mobile-number rule) have a region in a database: in all, per block
// 13x … 19x and per three-digit block.
struct Coverage {
    static constexpr int FIRST_BLOCK = 13;
    static constexpr int BLOCKS = 7;  // 13x … 19x

    int valid = 0;        // valid seven-digit prefixes (521,600)
    int with_region = 0;  // of them, those with a province
    std::array<int, BLOCKS> block_valid{};
    std::array<int, BLOCKS> block_with_region{};
    // Per three-digit block 130 … 199 (index: block − 130): valid prefixes and those with a region.
    std::array<int, 70> three_valid{};
    std::array<int, 70> three_with_region{};

    double share() const { return valid > 0 ? double(with_region) / valid : 0.0; }
};

// The coverage of a built database (read from its index; the database is not changed).
Coverage coverage_of(const PhoneDatabase& database);

// One prefix whose region the table changes.
struct RegionChange {
    quint32 prefix = 0;
    QString before;  // "广东 广州"
    QString after;
};

struct ImportReport {
    static constexpr int CHANGES_KEPT = 10;

    ImportMode mode = ImportMode::Supplement;
    QString source;  // the table's file name
    QString format;
    QString line_word;
    qint64 rows = 0;
    qint64 accepted = 0;  // distinct prefixes taken from the table
    qint64 duplicates = 0;
    qint64 skipped_count = 0;
    QVector<SkippedRow> skipped;
    int prefixes = 0;               // entries of the combined database
    Coverage before;                // the built-in data
    Coverage after;                 // the combined database
    int added = 0;                  // the built-in data had no region, the table has one
    int changed = 0;                // both have one and they differ
    int same = 0;                   // both have one and it is the same
    QVector<RegionChange> changes;  // the first CHANGES_KEPT

    // Where both have a region, the share on which they agree; 1 when they share none.
    double agreement() const { return same + changed > 0 ? double(same) / (same + changed) : 1.0; }
};

// The combined database: its JPHN v3 bytes, the report, and the area codes the table gives for
// its cities.
struct CombinedDatabase {
    QByteArray payload;
    ImportReport report;
    QVector<AreaCode> area_codes;
};

// Combines `table` with `builtin` by `mode`. Throws AppError when the result cannot be a JPHN v3
// file (more than 10,000 distinct places), Cancelled when `cancel` is seen set.
CombinedDatabase combine_prefix_table(const PrefixTable& table, const PhoneDatabase& builtin, ImportMode mode,
                                      const CancelFlag* cancel = nullptr);

// A place as the report writes it: "广东 广州", a municipality once ("北京").
QString place_text(const QString& province, const QString& city);
