#include "results/list_order.h"

#include "base/result_fields.h"
#include "store/list_columns.h"
#include "store/row_order.h"
#include "store/store_query.h"
#include "store/text_codes.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace {

// Rows read between two looks at the stop flag outside the database's own statements.
constexpr std::size_t CHECK_ROWS = 65536;

bool same_filters(const Filters& a, const Filters& b) {
    return a.province == b.province && a.city == b.city && a.carrier == b.carrier && a.status == b.status &&
           a.search.trimmed() == b.search.trimmed();
}

std::string_view column_view(sqlite3_stmt* stmt, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    if (text == nullptr) return {};
    return std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)));
}

void check_every(std::size_t row, const CancelFlag& stop) {
    if (row % CHECK_ROWS == 0) check_cancel(&stop);
}

}  // namespace

bool ListOrder::Key::operator==(const Key& other) const {
    return path == other.path && stamp == other.stamp && max_id == other.max_id &&
           same_filters(filters, other.filters) && sort == other.sort && descending == other.descending;
}

const std::vector<qint64>& ListOrder::ids(Connection& db, const QString& path, qint64 max_id,
                                          const Filters& filters, SortKey sort, bool descending,
                                          const CancelFlag& stop) {
    Key key;
    key.path = path;
    key.max_id = max_id;
    key.filters = filters;
    key.sort = sort;
    key.descending = descending;
    const bool known = platform::file_stamp(path, key.stamp);
    if (valid_ && known && key == key_) return ids_;
    valid_ = false;
    compute(db, max_id, filters, sort, descending, stop);
    key_ = std::move(key);
    valid_ = known;
    return ids_;
}

void ListOrder::compute(Connection& db, qint64 max_id, const Filters& filters, SortKey sort, bool descending,
                        const CancelFlag& stop) {
    ids_.clear();
    const bool by_id = !sort;
    // The column table answers for the rows it covers: every row of a finished job; while a job still
    // writes, the full chunks written so far, and only the rows after them are read.
    const auto columns = ListColumns::open_written(db, max_id);
    if (columns && columns->complete()) {
        ids_ = columns->ordered_ids(filters, sort, descending, stop);
        return;
    }
    const qint64 covered = columns ? columns->rows() : 0;
    const auto [where, params] = filters_after(filters, covered);
    const ResultField* field = sort ? &result_field(*sort) : nullptr;
    const bool numeric = field != nullptr && field->number != nullptr;
    Statement stmt = db.prepare(
        (by_id ? QStringLiteral("SELECT id FROM results")
               : QStringLiteral("SELECT id, %1 FROM results").arg(QLatin1String(sort_column(sort)))) +
        where);
    bind_texts(stmt, params);
    sqlite3_stmt* raw = stmt.get();

    if (by_id) {
        if (columns) ids_ = columns->ordered_ids(filters, sort, false, stop);
        while (stmt.step())
            ids_.push_back(sqlite3_column_int64(raw, 0));
        // A store of an earlier version may serve a filter by an index of its own, in that order.
        if (!std::is_sorted(ids_.begin(), ids_.end())) std::sort(ids_.begin(), ids_.end());
        if (descending) std::reverse(ids_.begin(), ids_.end());
        return;
    }

    // Calls add(id, text, number) for every row that passes the filters: those of the chunks first,
    // then those read.
    const auto each_row = [&](const ListColumns::RowVisit& add) {
        if (columns) columns->each_row(filters, *sort, stop, add);
        std::size_t read = 0;
        while (stmt.step()) {
            check_every(read++, stop);
            add(sqlite3_column_int64(raw, 0), column_view(raw, 1), sqlite3_column_int64(raw, 1));
        }
        stmt = Statement();
        check_cancel(&stop);
    };

    if (numeric) {
        KeyedRows rows;  // (key of the value, id)
        each_row([&rows](qint64 id, std::string_view, std::int64_t number) {
            rows.emplace_back(number_key(number), id);
        });
        // ids_by_key orders ties by id whatever order the rows came in.
        ids_ = ids_by_key(rows, descending);
        return;
    }

    if (field != nullptr && (field->field == Field::Phone || field->field == Field::Raw)) {
        // Nearly every row has a text of its own: a comparison sort.
        TextOrder texts;
        each_row([&texts](qint64 id, std::string_view text, std::int64_t) { texts.add(text, id); });
        ids_ = texts.ids(descending);
        return;
    }

    // Few distinct texts: each row gets the code of its text; rows are then placed by counting,
    // bucket after bucket in text order, each bucket in id order.
    TextCodes texts;
    std::vector<std::pair<qint64, std::uint32_t>> rows;  // (id, code)
    each_row(
        [&](qint64 id, std::string_view text, std::int64_t) { rows.emplace_back(id, texts.code(text)); });
    const auto id_order = [](const auto& a, const auto& b) { return a.first < b.first; };
    if (!std::is_sorted(rows.begin(), rows.end(), id_order)) std::sort(rows.begin(), rows.end(), id_order);
    check_cancel(&stop);

    ids_ = ids_by_rank(rows, texts.ranks(descending));
}
