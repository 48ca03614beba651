#pragma once

#include "store/store_summary.h"

#include <QString>
#include <QVector>

// The summary of a filtered export as rows of cells, written as the workbook's second sheet "统计"
// or as the companion CSV file "…_统计.csv" beside an exported CSV file.

struct SummaryCell {
    enum class Kind { Text, Title, Caption, Count, Share };
    Kind kind = Kind::Text;
    QString text;       // Text, Title, Caption
    double number = 0;  // Count (a whole number), Share (a fraction of 1)
};
using SummaryRow = QVector<SummaryCell>;

// The worksheet's name and the companion file's suffix.
inline constexpr char SUMMARY_SHEET_NAME[] = "统计";

// "省份：广东；关键词：深圳" for the filters that are set, "无（全部记录）" when none is.
QString filters_text(const Filters& filters);

// The filters and the total, then each table under its title (captions, then one row per line),
// with an empty row between tables.
QVector<SummaryRow> summary_sheet_rows(const StoreSummary& summary, const Filters& filters);

// The text a cell shows in a CSV file: counts in decimal, shares as "12.3%".
QString summary_cell_text(const SummaryCell& cell);

// Writes the rows as a CSV file (UTF-8 with byte-order mark, like every result file) named after the
// file saved at `saved_path`: its stem followed by "_统计", in the same folder, under the first free
// name (never replacing a file). Returns the new file's path; throws AppError, leaving no file.
QString write_summary_csv(const QString& saved_path, const QVector<SummaryRow>& rows);
