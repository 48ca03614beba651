#include "results/list_order.h"

#include "store/store_query.h"

#include <QFile>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <numeric>
#include <string>
#include <string_view>
#include <unordered_map>

namespace {

// Rows read between two looks at the stop flag outside the database's own statements.
constexpr std::size_t CHECK_ROWS = 65536;

bool same_filters(const Filters& a, const Filters& b) {
    return a.province == b.province && a.city == b.city && a.carrier == b.carrier && a.status == b.status &&
           a.search.trimmed() == b.search.trimmed();
}

// The distinct texts of one column, each with a code given in order of first appearance.
class TextCodes {
public:
    std::uint32_t code(std::string_view text) {
        const auto found = codes_.find(text);
        if (found != codes_.end()) return found->second;
        const auto code = static_cast<std::uint32_t>(texts_.size());
        texts_.emplace_back(text);
        codes_.emplace(texts_.back(), code);
        return code;
    }
    std::size_t size() const { return texts_.size(); }
    // The place of every code when the texts are ordered by their bytes (the database's binary
    // collation), reversed for a descending order.
    std::vector<std::uint32_t> ranks(bool descending) const {
        std::vector<std::uint32_t> order(texts_.size());
        std::iota(order.begin(), order.end(), 0U);
        // char_traits<char> compares as unsigned char, like the database's byte comparison.
        std::sort(order.begin(), order.end(), [this](std::uint32_t a, std::uint32_t b) {
            return std::string_view(texts_[a]) < std::string_view(texts_[b]);
        });
        if (descending) std::reverse(order.begin(), order.end());
        std::vector<std::uint32_t> rank(order.size());
        for (std::uint32_t place = 0; place < order.size(); ++place)
            rank[order[place]] = place;
        return rank;
    }

private:
    std::deque<std::string> texts_;  // never moved, so the map's views stay valid
    std::unordered_map<std::string_view, std::uint32_t> codes_;
};

std::string_view column_view(sqlite3_stmt* stmt, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    if (text == nullptr) return {};
    return std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)));
}

// The store's single-column indexes keep their rows in (column, id) order: the list's order. They
// exist once a job's rows are all in.
bool has_column_index(Connection& db, const char* column) {
    static const std::pair<const char*, const char*> indexes[] = {
        {"phone", "result_phone"}, {"carrier", "result_carrier"}, {"status", "result_status"}};
    for (const auto& [field, index] : indexes) {
        if (std::strcmp(column, field) == 0) return has_index(db, index);
    }
    return false;
}

void check_every(std::size_t row, const CancelFlag& stop) {
    if (row % CHECK_ROWS == 0) check_cancel(&stop);
}

}  // namespace

bool ListOrder::Key::operator==(const Key& other) const {
    return path == other.path && device == other.device && inode == other.inode &&
           changed_ns == other.changed_ns && max_id == other.max_id && same_filters(filters, other.filters) &&
           column == other.column && descending == other.descending;
}

const std::vector<qint64>& ListOrder::ids(Connection& db, const QString& path, qint64 max_id,
                                          const Filters& filters, const char* column, bool descending,
                                          const CancelFlag& stop) {
    Key key;
    key.path = path;
    key.max_id = max_id;
    key.filters = filters;
    key.column = QLatin1String(column);
    key.descending = descending;
    struct stat info {};
    const bool known = ::stat(QFile::encodeName(path).constData(), &info) == 0;
    if (known) {
        key.device = info.st_dev;
        key.inode = info.st_ino;
        key.changed_ns = std::int64_t(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
    }
    if (valid_ && known && key == key_) return ids_;
    valid_ = false;
    compute(db, filters, column, descending, stop);
    key_ = std::move(key);
    valid_ = known;
    return ids_;
}

void ListOrder::compute(Connection& db, const Filters& filters, const char* column, bool descending,
                        const CancelFlag& stop) {
    ids_.clear();
    const auto [where, params] = filter_sql(filters);
    const bool by_id = std::strcmp(column, "id") == 0;
    const bool numeric = std::strcmp(column, "row_no") == 0 || std::strcmp(column, "col_no") == 0;
    Statement stmt =
        db.prepare((by_id ? QStringLiteral("SELECT id FROM results")
                          : QStringLiteral("SELECT id, %1 FROM results").arg(QLatin1String(column))) +
                   where);
    bind_texts(stmt, params);
    sqlite3_stmt* raw = stmt.get();

    if (by_id) {
        while (stmt.step())
            ids_.push_back(sqlite3_column_int64(raw, 0));
        // A filter served by an index hands the ids over in that index's order.
        if (!std::is_sorted(ids_.begin(), ids_.end())) std::sort(ids_.begin(), ids_.end());
        if (descending) std::reverse(ids_.begin(), ids_.end());
        return;
    }

    if (numeric) {
        std::vector<std::pair<std::int64_t, qint64>> rows;  // (value, id)
        while (stmt.step()) {
            check_every(rows.size(), stop);
            rows.emplace_back(sqlite3_column_int64(raw, 1), sqlite3_column_int64(raw, 0));
        }
        std::sort(rows.begin(), rows.end(), [descending](const auto& a, const auto& b) {
            if (a.first != b.first) return descending ? a.first > b.first : a.first < b.first;
            return a.second < b.second;
        });
        ids_.reserve(rows.size());
        for (const auto& row : rows)
            ids_.push_back(row.second);
        return;
    }

    if (where.isEmpty() && has_column_index(db, column)) {
        // Every row, along the column's own index: already in (text, id) order.
        stmt = db.prepare(
            QStringLiteral("SELECT id, %1 FROM results ORDER BY %1, id").arg(QLatin1String(column)));
        std::vector<qint64> ascending;
        std::vector<std::size_t> group_starts;  // where each run of equal texts begins
        std::string previous;
        raw = stmt.get();
        while (stmt.step()) {
            check_every(ascending.size(), stop);
            const std::string_view text = column_view(raw, 1);
            if (ascending.empty() || text != previous) {
                group_starts.push_back(ascending.size());
                previous.assign(text.data(), text.size());
            }
            ascending.push_back(sqlite3_column_int64(raw, 0));
        }
        if (!descending) {
            ids_ = std::move(ascending);
            return;
        }
        // Descending: the runs in reverse, each run still in id order.
        group_starts.push_back(ascending.size());
        ids_.reserve(ascending.size());
        for (std::size_t g = group_starts.size() - 1; g-- > 0;)
            ids_.insert(ids_.end(), ascending.begin() + std::ptrdiff_t(group_starts[g]),
                        ascending.begin() + std::ptrdiff_t(group_starts[g + 1]));
        return;
    }

    if (std::strcmp(column, "phone") == 0 || std::strcmp(column, "raw") == 0) {
        // Nearly every row has a text of its own: a comparison sort, mostly on the first eight
        // bytes held as one number.
        std::string bytes;
        struct Entry {
            std::uint64_t head;  // the first eight bytes, big-endian, zero-padded
            std::uint32_t offset;
            std::uint32_t size;
            qint64 id;
        };
        std::vector<Entry> rows;
        while (stmt.step()) {
            check_every(rows.size(), stop);
            const std::string_view text = column_view(raw, 1);
            std::uint64_t head = 0;
            for (std::size_t i = 0; i < 8; ++i)
                head = (head << 8) | (i < text.size() ? static_cast<unsigned char>(text[i]) : 0U);
            rows.push_back({head, static_cast<std::uint32_t>(bytes.size()),
                            static_cast<std::uint32_t>(text.size()), sqlite3_column_int64(raw, 0)});
            bytes.append(text.data(), text.size());
        }
        stmt = Statement();
        check_cancel(&stop);
        const auto text_of = [&bytes](const Entry& e) {
            return std::string_view(bytes).substr(e.offset, e.size);
        };
        std::sort(rows.begin(), rows.end(), [&](const Entry& a, const Entry& b) {
            if (a.head != b.head) return descending ? a.head > b.head : a.head < b.head;
            const int order = text_of(a).compare(text_of(b));
            if (order != 0) return descending ? order > 0 : order < 0;
            return a.id < b.id;
        });
        ids_.reserve(rows.size());
        for (const Entry& row : rows)
            ids_.push_back(row.id);
        return;
    }

    // Few distinct texts: each row gets the code of its text; rows are then placed by counting,
    // bucket after bucket in text order, each bucket in id order.
    TextCodes texts;
    std::vector<std::pair<qint64, std::uint32_t>> rows;  // (id, code)
    while (stmt.step()) {
        check_every(rows.size(), stop);
        rows.emplace_back(sqlite3_column_int64(raw, 0), texts.code(column_view(raw, 1)));
    }
    stmt = Statement();
    if (!std::is_sorted(rows.begin(), rows.end(),
                        [](const auto& a, const auto& b) { return a.first < b.first; }))
        std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    check_cancel(&stop);

    const std::vector<std::uint32_t> rank = texts.ranks(descending);
    std::vector<std::size_t> start(texts.size() + 1, 0);
    for (const auto& row : rows)
        ++start[rank[row.second] + 1];
    std::partial_sum(start.begin(), start.end(), start.begin());
    ids_.resize(rows.size());
    for (const auto& row : rows)
        ids_[start[rank[row.second]]++] = row.first;
}
