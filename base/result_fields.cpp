#include "base/result_fields.h"

#include <string>

namespace {

constexpr bool fields_in_order() {
    for (int column = 0; column < FIELD_COUNT; ++column) {
        const ResultField& info = result_field(column);
        if (column_of(info.field) != column) return false;
        if ((info.text == nullptr) == (info.number == nullptr)) return false;
    }
    return true;
}
static_assert(fields_in_order(), "every field sits at its own column and is either a text or a number");

std::string joined_columns(bool with_types) {
    std::string sql;
    for (const ResultField& info : RESULT_FIELDS) {
        if (!sql.empty()) sql += ", ";
        sql += info.column;
        if (with_types) sql += info.text != nullptr ? " TEXT" : " INTEGER";
    }
    return sql;
}

}  // namespace

bool ResultRow::operator==(const ResultRow& o) const {
    for (const ResultField& info : RESULT_FIELDS) {
        if (info.text != nullptr ? this->*info.text != o.*info.text : this->*info.number != o.*info.number)
            return false;
    }
    return true;
}

QString field_text(const ResultRow& row, int column) {
    const ResultField& info = result_field(column);
    return info.text != nullptr ? row.*info.text : QString::number(row.*info.number);
}

const ResultField* field_by_column(const QString& column) {
    for (const ResultField& info : RESULT_FIELDS) {
        if (column == QLatin1String(info.column)) return &info;
    }
    return nullptr;
}

const char* field_columns_sql() {
    static const std::string sql = joined_columns(false);
    return sql.c_str();
}

const char* field_definitions_sql() {
    static const std::string sql = joined_columns(true);
    return sql.c_str();
}
