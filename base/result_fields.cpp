#include "base/result_fields.h"

#include <string>

namespace {

constexpr bool fields_in_order() {
    for (int column = 0; column < FIELD_COUNT; ++column) {
        const FieldSpec& spec = field_spec(column);
        if (column_of(spec.field) != column) return false;
        if ((spec.text == nullptr) == (spec.number == nullptr)) return false;
    }
    return true;
}
static_assert(fields_in_order(), "every field sits at its own column and is either a text or a number");

std::string joined_columns(bool with_types) {
    std::string sql;
    for (const FieldSpec& spec : RESULT_FIELDS) {
        if (!sql.empty()) sql += ", ";
        sql += spec.column;
        if (with_types) sql += spec.text != nullptr ? " TEXT" : " INTEGER";
    }
    return sql;
}

}  // namespace

bool ResultRow::operator==(const ResultRow& o) const {
    for (const FieldSpec& spec : RESULT_FIELDS) {
        if (spec.text != nullptr ? this->*spec.text != o.*spec.text : this->*spec.number != o.*spec.number)
            return false;
    }
    return true;
}

QString field_text(const ResultRow& row, int column) {
    const FieldSpec& spec = field_spec(column);
    return spec.text != nullptr ? row.*spec.text : QString::number(row.*spec.number);
}

const FieldSpec* field_by_column(const QString& column) {
    for (const FieldSpec& spec : RESULT_FIELDS) {
        if (column == QLatin1String(spec.column)) return &spec;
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
