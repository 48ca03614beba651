#pragma once

#include "base/named_values.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// What a result file of this program is, in one place: how it is named, what its first sheet is
// called, what its header holds, and how a file is recognised as one of ours. The scan job names
// its files by it, the writers write it, and the collection passes over what it recognises.
//
// A result file's name: the stem, "_部分" when the input was cut short, "_N" when the name was taken,
// then the extension. The stem of an input's result is the input's own stem and "_归属地".

// The form of a result file.
enum class OutputFormat { Csv, Xlsx };

// Its names: stored in settings and typed on the command line, shown in the window.
inline constexpr NamedValue<OutputFormat> OUTPUT_FORMATS[] = {
    {OutputFormat::Csv, "csv", "CSV（推荐）"},
    {OutputFormat::Xlsx, "xlsx", "Excel .xlsx"},
};

// ".csv" or ".xlsx".
QString extension_of(OutputFormat format);

// Appended to an input's stem to make its result's stem: 名单.txt gives 名单_归属地.
inline const QString RESULT_SUFFIX = QStringLiteral("_归属地");
// Follows the stem of a file that holds the rows of an input (or export) cut short.
inline const QString PARTIAL_SUFFIX = QStringLiteral("_部分");
// The first worksheet of a result workbook; later ones are "查询结果2", "查询结果3", …
inline const QString RESULT_SHEET = QStringLiteral("查询结果");
// The stem when nothing is left of the requested one.
inline const QString FALLBACK_STEM = QStringLiteral("查询结果");

// Characters (UTF-16 units) kept of a stem.
inline constexpr int STEM_MAX_CHARS = 150;
// A file name on Linux holds at most 255 bytes: a stem keeps room for "_部分", an index and the
// extension. Windows counts names in UTF-16 units, so there the character limit is the only one.
inline constexpr int STEM_MAX_BYTES = 230;

// The stem a file gets for a requested `base` and `suffix`: the base cut (at a whole character) so
// that base and suffix together keep within the limits above, then the suffix, then stripped of
// trailing space and "." characters; FALLBACK_STEM when nothing is left. The suffix is never cut.
QString fit_stem(const QString& base, const QString& suffix = QString());

// The stem of the result file of an input named `input_stem` (its file name without the last
// extension; "粘贴号码" for pasted text): fit_stem(input_stem, RESULT_SUFFIX).
QString result_stem(const QString& input_stem);

// The `index`-th candidate final name of a file: stem, "_部分" when `partial`, "_index" when index > 0,
// extension (with its dot).
QString final_name(const QString& stem, bool partial, qint64 index, const QString& extension);

// Whether `file_name` is a name the scan job gives a result file ("…_归属地.csv",
// "…_归属地_部分_2.xlsx", and with 原表加列 "…_归属地.xlsm"). The content decides whether it is one (see
// below).
bool has_result_name(const QString& file_name);

// The captions of a result file's header row, in field order.
QStringList result_headers();

// The captions of the seven columns that "原表加列" adds to the user's own table: "号码", "省份",
// "城市", "区号", "运营商", "虚拟运营商 / 业务", "状态". A caption the table's header already has gets
// TAKEN_CAPTION_MARK after it.
QStringList annotation_headers();
inline const QString TAKEN_CAPTION_MARK = QStringLiteral("（查询）");

// Whether the texts of a first row (one per column, empty where a cell is missing) end with the
// added columns of an annotated result: their captions (a header row), or the added cells of a row of
// data (a sheet or CSV whose first row is data has no header): the seventh cell from the end one
// number or several joined with "；", the last as many row statuses ("匹配成功；未收录").
bool ends_with_annotation(const QStringList& first_row);

// The first bytes of every result CSV file: the byte-order mark and the header record.
QByteArray result_csv_head();
