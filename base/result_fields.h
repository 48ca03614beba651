#pragma once

#include "base/named_values.h"

#include <QString>
#include <QtGlobal>

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

// The result row that every result file, the results store and the result list share, and the one
// table that describes its twelve fields: their order, stored column names, captions and widths;
// beside it the values a row's status and the list's sort take, each with its names.

// What the job made of a candidate.
enum class RowStatus {
    Matched,   // valid and its prefix is in the database
    Unlisted,  // valid, prefix not in the database
    Invalid,   // fails the mobile-number rule
};

// Its names: the words written into result files and stores, and shown in the list, are one.
inline constexpr NamedValue<RowStatus> ROW_STATUSES[] = {
    {RowStatus::Matched, "匹配成功", "匹配成功"},
    {RowStatus::Unlisted, "未收录", "未收录"},
    {RowStatus::Invalid, "无效号码", "无效号码"},
};

// The status's word: one shared copy per status, for as long as the program runs.
const QString& status_text(RowStatus status);
// The status whose word is `utf8`, or nothing.
std::optional<RowStatus> status_of(std::string_view utf8);

// One result row. No field is ever null; a missing value is empty.
struct ResultRow {
    QString phone;
    QString location;
    QString carrier;
    QString virtual_;  // the field `virtual` (a C++ keyword): the virtual-operator brand
    RowStatus status = RowStatus::Matched;
    QString province;
    QString city;
    QString source;
    QString sheet;
    qint64 row_no = 0;
    qint64 col_no = 0;
    QString raw;

    bool operator==(const ResultRow& o) const;
    bool operator!=(const ResultRow& o) const { return !(*this == o); }
};

// The fields in column order: of the store, the result files, the result list and query rows.
enum class Field : int {
    Phone,
    Location,
    Carrier,
    Virtual,
    Status,
    Province,
    City,
    Source,
    Sheet,
    RowNo,
    ColNo,
    Raw
};

inline constexpr int FIELD_COUNT = 12;

// A field is a text, a whole number or the status (written and read as its word).
struct ResultField {
    Field field;
    const char* column;         // the stored column's name, also the list's sort name
    const char* header;         // the caption (UTF-8) of result files and the list
    QString ResultRow::*text;   // the member of a text field; nullptr for the others
    qint64 ResultRow::*number;  // the member of a whole number; nullptr for the others
    int list_width;             // the list column's initial width, in pixels
    double sheet_width;         // the XLSX result column's width, in characters
};

inline constexpr std::array<ResultField, FIELD_COUNT> RESULT_FIELDS = {{
    {Field::Phone, "phone", "号码", &ResultRow::phone, nullptr, 132, 18},
    {Field::Location, "location", "归属地", &ResultRow::location, nullptr, 152, 22},
    {Field::Carrier, "carrier", "运营商", &ResultRow::carrier, nullptr, 112, 17},
    {Field::Virtual, "virtual", "虚拟运营商 / 业务", &ResultRow::virtual_, nullptr, 160, 23},
    {Field::Status, "status", "状态", nullptr, nullptr, 96, 13},
    {Field::Province, "province", "省份", &ResultRow::province, nullptr, 85, 12},
    {Field::City, "city", "城市", &ResultRow::city, nullptr, 95, 14},
    {Field::Source, "source", "来源文件", &ResultRow::source, nullptr, 250, 42},
    {Field::Sheet, "sheet", "工作表", &ResultRow::sheet, nullptr, 120, 18},
    {Field::RowNo, "row_no", "行号", nullptr, &ResultRow::row_no, 65, 10},
    {Field::ColNo, "col_no", "列号", nullptr, &ResultRow::col_no, 65, 10},
    {Field::Raw, "raw", "原始号码", &ResultRow::raw, nullptr, 180, 25},
}};

constexpr int column_of(Field field) {
    return static_cast<int>(field);
}

constexpr const ResultField& result_field(int column) {
    return RESULT_FIELDS[static_cast<std::size_t>(column)];
}

constexpr const ResultField& result_field(Field field) {
    return result_field(column_of(field));
}

// The text of a field that is not a whole number: its member's, or the status's word.
inline const QString& field_string(const ResultRow& row, const ResultField& info) {
    return info.text != nullptr ? row.*info.text : status_text(row.status);
}

// The caption of a field.
inline QString field_header(Field field) {
    return QString::fromUtf8(result_field(field).header);
}

// The shown form of one field: the text, or the decimal digits of a whole number.
QString field_text(const ResultRow& row, int column);

// The field whose stored column is `column`, or nullptr.
const ResultField* field_by_column(const QString& column);

// What the result list is sorted by: a field, or nothing for the store's order (by id). Its names are
// those of RESULT_FIELDS (the column stored, the caption shown) and, for the store's order, "id".
using SortKey = std::optional<Field>;
// "id" or the field's stored column: the only texts of a sort that reach a statement.
const char* sort_column(SortKey key);
// The sort whose name is `name` ("id" or a stored column), or nothing for any other name.
std::optional<SortKey> sort_key_named(const QString& name);

// "phone, location, …, raw": the twelve columns for SELECT and INSERT statements.
const char* field_columns_sql();

// "phone TEXT, …, row_no INTEGER, …": the twelve columns' definitions for CREATE TABLE.
const char* field_definitions_sql();
