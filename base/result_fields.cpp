/*
 * Drives the comparing, display, sorting and SQL column lists of result rows from the one table
 * RESULT_FIELDS. A compile-time check ties each entry's position to its Field value, which lets
 * lookups index the table directly. Status has no member pointer there, so it takes its own path
 * through the status words.
 */
#include "base/result_fields.h"

#include <string>

namespace {

constexpr bool fields_in_order() {
    for (int column = 0; column < FIELD_COUNT; ++column) {
        const ResultField& info = result_field(column);
        if (column_of(info.field) != column) return false;
        const bool status = info.field == Field::Status;
        // Status must have neither pointer, any other field exactly one: the two null tests are
        // equal when both pointers are set or both missing. Phone gives false == true, so it
        // passes.
        if (status ? info.text != nullptr || info.number != nullptr
                   : (info.text == nullptr) == (info.number == nullptr))
            return false;
    }
    return true;
}
static_assert(fields_in_order(), "every field sits at its own column and is a text, a number or the status");

std::string joined_columns(bool with_types) {
    std::string sql;
    for (const ResultField& info : RESULT_FIELDS) {
        if (!sql.empty()) sql += ", ";
        sql += info.column;
        // Status has no number member either, so it becomes TEXT, like the word stored for it.
        if (with_types) sql += info.number == nullptr ? " TEXT" : " INTEGER";
    }
    return sql;
}

}  // namespace

const QString& status_text(RowStatus status) {
    // Indexed by the enum's value, so the order must follow RowStatus: Unlisted is 1 and takes the
    // second entry.
    static const QString texts[] = {
        stored_name(ROW_STATUSES, RowStatus::Matched),
        stored_name(ROW_STATUSES, RowStatus::Unlisted),
        stored_name(ROW_STATUSES, RowStatus::Invalid),
    };
    return texts[static_cast<int>(status)];
}

std::optional<RowStatus> status_of(std::string_view utf8) {
    for (const NamedValue<RowStatus>& entry : ROW_STATUSES) {
        if (utf8 == entry.stored) return entry.value;
    }
    return std::nullopt;
}

bool ResultRow::operator==(const ResultRow& o) const {
    // The loop below cannot see the status, as both its pointers are null.
    if (status != o.status) return false;
    for (const ResultField& info : RESULT_FIELDS) {
        if (info.text != nullptr && this->*info.text != o.*info.text) return false;
        if (info.number != nullptr && this->*info.number != o.*info.number) return false;
    }
    return true;
}

QString field_text(const ResultRow& row, int column) {
    // The column must lie in 0 to 11; result_field does not check it.
    const ResultField& info = result_field(column);
    return info.number != nullptr ? QString::number(row.*info.number) : field_string(row, info);
}

const ResultField* field_by_column(const QString& column) {
    for (const ResultField& info : RESULT_FIELDS) {
        if (column == QLatin1String(info.column)) return &info;
    }
    return nullptr;
}

const char* sort_column(SortKey key) {
    return key ? result_field(*key).column : "id";
}

std::optional<SortKey> sort_key_named(const QString& name) {
    // Two levels of optional: an engaged result holding an empty SortKey means order by id, while
    // nullopt means the name is unknown.
    if (name == QLatin1String("id")) return SortKey();
    if (const ResultField* info = field_by_column(name)) return SortKey(info->field);
    return std::nullopt;
}

const char* field_columns_sql() {
    // Built on the first call and kept static, so the returned pointer stays valid after the
    // return.
    static const std::string sql = joined_columns(false);
    return sql.c_str();
}

const char* field_definitions_sql() {
    static const std::string sql = joined_columns(true);
    return sql.c_str();
}
