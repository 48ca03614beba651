#include "store/list_columns.h"

#include "store/keyword.h"
#include "store/row_order.h"
#include "store/text_codes.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>
#include <unordered_map>

namespace {

// A chunk of one field is the row of list_columns with id chunk * FIELD_SLOTS + field.
constexpr qint64 FIELD_SLOTS = 16;
static_assert(FIELD_COUNT <= FIELD_SLOTS);

// The rows in the order of their numbers (phone), ties by id, is slot PHONE_ORDER: each entry the
// row's place (id - 1), with SAME_NUMBER set when its number equals the one before.
constexpr qint64 PHONE_ORDER = FIELD_COUNT;
static_assert(PHONE_ORDER < FIELD_SLOTS);
constexpr std::uint64_t SAME_NUMBER = 0x80000000U;

constexpr const char* TABLES[] = {
    "CREATE TABLE list_columns (id INTEGER PRIMARY KEY, data BLOB)",
    "CREATE TABLE list_texts (field INTEGER, code INTEGER, text TEXT, PRIMARY KEY (field, code)) WITHOUT "
    "ROWID",
    "CREATE TABLE list_rows (count INTEGER, chunk_rows INTEGER)",
};

// The field whose stored column is `name`; -1 for any other name ("id").
int field_index(const char* name) {
    for (int i = 0; i < FIELD_COUNT; ++i) {
        if (std::strcmp(result_field(i).column, name) == 0) return i;
    }
    return -1;
}

constexpr int PHONE = column_of(Field::Phone);
constexpr int LOCATION = column_of(Field::Location);
constexpr int CARRIER = column_of(Field::Carrier);
constexpr int BRAND = column_of(Field::Virtual);
constexpr int STATUS = column_of(Field::Status);
constexpr int PROVINCE = column_of(Field::Province);
constexpr int CITY = column_of(Field::City);
constexpr int SOURCE = column_of(Field::Source);
constexpr int RAW = column_of(Field::Raw);

// How a field is held: by the codes of its texts, as whole numbers, or as the bytes of each row.
enum class Kind { Code, Number, Bytes };

Kind kind_of(int field) {
    if (result_field(field).number != nullptr) return Kind::Number;
    if (field == PHONE || field == RAW) return Kind::Bytes;
    return Kind::Code;
}

// Codes and numbers are stored little-endian, each in the fewest of 1, 2, 4 or 8 bytes that holds
// the chunk's largest; 8 bytes hold a number that may be negative as two's complement.
int width_for(std::uint64_t largest) {
    if (largest <= 0xFF) return 1;
    if (largest <= 0xFFFF) return 2;
    if (largest <= 0xFFFFFFFFULL) return 4;
    return 8;
}

void append_fixed(std::string& out, const std::vector<std::uint64_t>& values, bool may_be_negative) {
    std::uint64_t largest = 0;
    bool negative = false;
    for (const std::uint64_t v : values) {
        largest = std::max(largest, v);
        negative = negative || (may_be_negative && static_cast<std::int64_t>(v) < 0);
    }
    const int width = negative ? 8 : width_for(largest);
    out.reserve(values.size() * static_cast<std::size_t>(width));
    for (const std::uint64_t v : values) {
        for (int byte = 0; byte < width; ++byte)
            out.push_back(static_cast<char>((v >> (8 * byte)) & 0xFF));
    }
}

std::uint64_t read_fixed(const unsigned char* at, int width) {
    switch (width) {
        case 1:
            return at[0];
        case 2:
            return std::uint64_t(at[0]) | std::uint64_t(at[1]) << 8;
        case 4:
            return std::uint64_t(at[0]) | std::uint64_t(at[1]) << 8 | std::uint64_t(at[2]) << 16 |
                   std::uint64_t(at[3]) << 24;
        default: {
            std::uint64_t v = 0;
            for (int byte = 7; byte >= 0; --byte)
                v = (v << 8) | at[byte];
            return v;
        }
    }
}

// Byte texts: each row's length (7 bits a byte, low bits first, the high bit marking more), then its
// bytes.
void append_bytes(std::string& out, std::string_view text) {
    std::size_t size = text.size();
    while (size >= 0x80) {
        out.push_back(static_cast<char>((size & 0x7F) | 0x80));
        size >>= 7;
    }
    out.push_back(static_cast<char>(size));
    out.append(text.data(), text.size());
}

std::string_view column_view(sqlite3_stmt* stmt, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    if (text == nullptr) return {};
    return std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)));
}

[[noreturn]] void damaged() {
    throw AppError(store_failure(QStringLiteral("列表数据已损坏。")));
}

// The codes of one field while the table is written; a run of equal texts skips the lookup.
struct CodeColumn {
    TextCodes texts;
    std::optional<std::uint32_t> last;
    std::uint32_t code(std::string_view text) {
        if (!last || texts.text(*last) != text) last = texts.code(text);
        return *last;
    }
};

}  // namespace

void build_list_columns(Connection& db, std::size_t chunk_rows) {
    chunk_rows = std::max<std::size_t>(1, chunk_rows);
    {
        Statement range =
            db.prepare("SELECT count(*), coalesce(min(id), 1), coalesce(max(id), 0) FROM results");
        range.step();
        const qint64 count = range.column_int64(0);
        if (range.column_int64(1) != 1 || range.column_int64(2) != count ||
            std::uint64_t(count) >= SAME_NUMBER)
            return;  // not numbered from 1 without gaps: the list reads the rows themselves
    }
    for (const char* sql : TABLES)
        db.exec(sql);

    Statement rows = db.prepare(
        QStringLiteral("SELECT %1 FROM results ORDER BY id").arg(QLatin1String(field_columns_sql())));
    Statement put = db.prepare("INSERT INTO list_columns (id, data) VALUES (?, ?)");
    std::array<CodeColumn, FIELD_COUNT> codes;
    std::array<std::vector<std::uint64_t>, FIELD_COUNT> values;  // Code and Number fields
    std::array<std::string, FIELD_COUNT> bytes;                  // Bytes fields
    std::array<Kind, FIELD_COUNT> kinds{};
    for (int field = 0; field < FIELD_COUNT; ++field)
        kinds[std::size_t(field)] = kind_of(field);

    qint64 chunk = 0;
    std::size_t filled = 0;
    std::string data;
    const auto write_chunk = [&] {
        for (std::size_t field = 0; field < std::size_t(FIELD_COUNT); ++field) {
            data.clear();
            if (kinds[field] == Kind::Bytes) {
                data.swap(bytes[field]);
            } else {
                append_fixed(data, values[field], kinds[field] == Kind::Number);
                values[field].clear();
            }
            put.bind_int64(1, chunk * FIELD_SLOTS + qint64(field));
            if (sqlite3_bind_blob64(put.get(), 2, data.data(), data.size(), SQLITE_STATIC) != SQLITE_OK)
                throw_store_error(db.get());
            put.step();
            put.reset();
            bytes[field].clear();
        }
        ++chunk;
        filled = 0;
    };

    sqlite3_stmt* raw = rows.get();
    while (rows.step()) {
        for (std::size_t field = 0; field < std::size_t(FIELD_COUNT); ++field) {
            const int column = static_cast<int>(field);
            switch (kinds[field]) {
                case Kind::Code:
                    values[field].push_back(codes[field].code(column_view(raw, column)));
                    break;
                case Kind::Number:
                    values[field].push_back(static_cast<std::uint64_t>(sqlite3_column_int64(raw, column)));
                    break;
                case Kind::Bytes:
                    append_bytes(bytes[field], column_view(raw, column));
                    break;
            }
        }
        if (++filled == chunk_rows) write_chunk();
    }
    if (filled > 0) write_chunk();

    // The order by number, along the number's index.
    Statement by_number = db.prepare("SELECT id, phone FROM results ORDER BY phone, id");
    std::vector<std::uint64_t> places;
    std::string previous;
    bool first = true;
    chunk = 0;
    const auto write_order = [&] {
        data.clear();
        append_fixed(data, places, false);
        put.bind_int64(1, chunk * FIELD_SLOTS + PHONE_ORDER);
        if (sqlite3_bind_blob64(put.get(), 2, data.data(), data.size(), SQLITE_STATIC) != SQLITE_OK)
            throw_store_error(db.get());
        put.step();
        put.reset();
        places.clear();
        ++chunk;
    };
    raw = by_number.get();
    while (by_number.step()) {
        const std::string_view number = column_view(raw, 1);
        const bool same = !first && number == previous;
        first = false;
        previous.assign(number.data(), number.size());
        places.push_back(std::uint64_t(sqlite3_column_int64(raw, 0) - 1) | (same ? SAME_NUMBER : 0));
        if (places.size() == chunk_rows) write_order();
    }
    if (!places.empty()) write_order();

    Statement text = db.prepare("INSERT INTO list_texts (field, code, text) VALUES (?, ?, ?)");
    for (int field = 0; field < FIELD_COUNT; ++field) {
        const TextCodes& texts = codes[std::size_t(field)].texts;
        for (std::uint32_t code = 0; code < texts.size(); ++code) {
            const std::string& value = texts.text(code);
            text.bind_int64(1, field);
            text.bind_int64(2, code);
            text.bind_utf8(3, value.data(), static_cast<int>(value.size()));
            text.step();
            text.reset();
        }
    }
    Statement count = db.prepare("INSERT INTO list_rows (count, chunk_rows) SELECT count(*), ? FROM results");
    count.bind_int64(1, static_cast<qint64>(chunk_rows));
    count.step();
}

// One chunk of one field, as stored: valid until the next load.
class ListColumns::Chunk {
public:
    Chunk(Connection& db, int field)
        : stmt_(db.prepare("SELECT data FROM list_columns WHERE id=?")),
          field_(field),
          kind_(kind_of(field)) {}

    void load(std::size_t chunk, std::size_t rows) {
        stmt_.reset();
        stmt_.bind_int64(1, qint64(chunk) * FIELD_SLOTS + field_);
        if (!stmt_.step()) damaged();
        data_ = static_cast<const unsigned char*>(sqlite3_column_blob(stmt_.get(), 0));
        const auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt_.get(), 0));
        end_ = data_ + size;
        next_ = data_;
        if (kind_ == Kind::Bytes) return;
        width_ = rows == 0 ? 1 : static_cast<int>(size / rows);
        const bool known =
            width_ == 1 || width_ == 2 || width_ == 4 || (width_ == 8 && kind_ == Kind::Number);
        if (!known || size != rows * std::size_t(width_)) damaged();
    }

    std::uint32_t code(std::size_t row) const {
        return static_cast<std::uint32_t>(read_fixed(data_ + row * std::size_t(width_), width_));
    }
    std::int64_t number(std::size_t row) const {
        const std::uint64_t v = read_fixed(data_ + row * std::size_t(width_), width_);
        return static_cast<std::int64_t>(v);
    }
    // The next row's bytes.
    std::string_view next_bytes() {
        std::size_t size = 0;
        int shift = 0;
        for (;;) {
            if (next_ == end_ || shift > 56) damaged();
            const unsigned char c = *next_++;
            size |= std::size_t(c & 0x7F) << shift;
            if ((c & 0x80) == 0) break;
            shift += 7;
        }
        if (size > std::size_t(end_ - next_)) damaged();
        const std::string_view text(reinterpret_cast<const char*>(next_), size);
        next_ += size;
        return text;
    }

private:
    Statement stmt_;
    int field_;
    Kind kind_;
    const unsigned char* data_ = nullptr;
    const unsigned char* end_ = nullptr;
    const unsigned char* next_ = nullptr;
    int width_ = 1;
};

std::unique_ptr<ListColumns> ListColumns::open(Connection& db, qint64 max_id) {
    Statement table = db.prepare("SELECT 1 FROM sqlite_master WHERE type='table' AND name='list_rows'");
    if (!table.step()) return nullptr;
    Statement rows = db.prepare("SELECT count, chunk_rows FROM list_rows");
    if (!rows.step()) return nullptr;
    const qint64 count = rows.column_int64(0);
    const qint64 chunk_rows = rows.column_int64(1);
    if (count != max_id || chunk_rows < 1) return nullptr;
    return std::unique_ptr<ListColumns>(new ListColumns(db, count, static_cast<std::size_t>(chunk_rows)));
}

ListColumns::ListColumns(Connection& db, qint64 rows, std::size_t chunk_rows)
    : db_(db), rows_(rows), chunk_rows_(chunk_rows), texts_(FIELD_COUNT) {}

std::size_t ListColumns::rows_in(std::size_t chunk) const {
    return std::min(chunk_rows_, static_cast<std::size_t>(rows_) - chunk * chunk_rows_);
}

const std::vector<std::string>& ListColumns::texts(int field) {
    auto& texts = texts_[std::size_t(field)];
    if (!texts) {
        texts = std::make_unique<std::vector<std::string>>();
        Statement stmt = db_.prepare("SELECT code, text FROM list_texts WHERE field=? ORDER BY code");
        stmt.bind_int64(1, field);
        while (stmt.step()) {
            if (stmt.column_int64(0) != qint64(texts->size())) damaged();
            texts->emplace_back(column_view(stmt.get(), 1));
        }
    }
    return *texts;
}

std::vector<std::uint32_t> ListColumns::select(const Filters& filters, const CancelFlag& stop) {
    // Each exact filter as the code its text has; a text no row holds passes no row.
    struct Exact {
        std::unique_ptr<Chunk> chunk;
        std::uint32_t code;
    };
    std::vector<Exact> exact;
    const std::pair<int, const QString*> wanted[] = {{PROVINCE, &filters.province},
                                                     {CITY, &filters.city},
                                                     {CARRIER, &filters.carrier},
                                                     {STATUS, &filters.status}};
    for (const auto& [field, value] : wanted) {
        if (value->isEmpty()) continue;
        const std::vector<std::string>& known = texts(field);
        const auto found = std::find(known.begin(), known.end(), value->toStdString());
        if (found == known.end()) return {};
        exact.push_back(
            {std::make_unique<Chunk>(db_, field), static_cast<std::uint32_t>(found - known.begin())});
    }

    // The keyword: tested once per distinct text of the fields held by codes, per row on the number.
    const QString term = filters.search.trimmed();
    std::optional<Keyword> keyword;
    struct Searched {
        std::unique_ptr<Chunk> chunk;
        std::vector<char> hit;  // by code
    };
    std::vector<Searched> searched;
    std::unique_ptr<Chunk> phones;
    if (!term.isEmpty()) {
        keyword.emplace(term.toStdString());
        for (const int field : {LOCATION, SOURCE, BRAND}) {
            std::vector<char> hit;
            for (const std::string& text : texts(field))
                hit.push_back(keyword->found_in(text) ? 1 : 0);
            if (std::find(hit.begin(), hit.end(), 1) != hit.end())
                searched.push_back({std::make_unique<Chunk>(db_, field), std::move(hit)});
        }
        phones = std::make_unique<Chunk>(db_, PHONE);
    }

    std::vector<std::uint32_t> places;
    if (exact.empty() && !keyword) {
        places.resize(static_cast<std::size_t>(rows_));
        for (std::size_t i = 0; i < places.size(); ++i)
            places[i] = static_cast<std::uint32_t>(i);
        return places;
    }
    for (std::size_t chunk = 0; chunk < chunks(); ++chunk) {
        check_cancel(&stop);
        const std::size_t rows = rows_in(chunk);
        for (Exact& e : exact)
            e.chunk->load(chunk, rows);
        for (Searched& s : searched)
            s.chunk->load(chunk, rows);
        if (phones) phones->load(chunk, rows);
        const std::size_t base = chunk * chunk_rows_;
        for (std::size_t row = 0; row < rows; ++row) {
            bool pass = true;
            for (const Exact& e : exact)
                pass = pass && e.chunk->code(row) == e.code;
            if (keyword) {
                // The number's bytes are read for every row: they follow one another.
                const std::string_view phone = phones->next_bytes();
                if (!pass) continue;
                bool hit = false;
                for (const Searched& s : searched)
                    hit = hit || s.hit[s.chunk->code(row)] != 0;
                pass = hit || keyword->found_in(phone);
            }
            if (pass) places.push_back(static_cast<std::uint32_t>(base + row));
        }
    }
    return places;
}

std::vector<qint64> ListColumns::ordered_ids(const Filters& filters, const char* column, bool descending,
                                             const CancelFlag& stop) {
    const std::vector<std::uint32_t> places = select(filters, stop);
    const int field = field_index(column);
    if (field < 0) {
        std::vector<qint64> ids(places.size());
        for (std::size_t i = 0; i < places.size(); ++i)
            ids[i] = qint64(places[i]) + 1;
        if (descending) std::reverse(ids.begin(), ids.end());
        return ids;
    }

    if (field == PHONE) return ids_by_number(places, descending, stop);

    const Kind kind = kind_of(field);
    Chunk chunk(db_, field);
    std::vector<std::pair<qint64, std::uint32_t>> coded;  // (id, code)
    KeyedRows numbered;                                   // (key of the value, id)
    TextOrder by_text;
    if (kind == Kind::Bytes) by_text.reserve(places.size());
    if (kind == Kind::Code) coded.reserve(places.size());
    if (kind == Kind::Number) numbered.reserve(places.size());
    // Along the chosen rows, chunk by chunk.
    std::size_t next = 0;
    for (std::size_t c = 0; c < chunks() && next < places.size(); ++c) {
        const std::size_t base = c * chunk_rows_;
        const std::size_t rows = rows_in(c);
        if (places[next] >= base + rows) continue;
        check_cancel(&stop);
        chunk.load(c, rows);
        for (std::size_t row = 0; row < rows && next < places.size(); ++row) {
            const bool chosen = places[next] == base + row;
            const qint64 id = qint64(base + row) + 1;
            if (kind == Kind::Bytes) {
                const std::string_view text = chunk.next_bytes();
                if (chosen) by_text.add(text, id);
            } else if (chosen && kind == Kind::Code) {
                coded.emplace_back(id, chunk.code(row));
            } else if (chosen) {
                numbered.emplace_back(number_key(chunk.number(row)), id);
            }
            if (chosen) ++next;
        }
    }
    check_cancel(&stop);
    if (kind == Kind::Bytes) return by_text.ids(descending);
    if (kind == Kind::Number) return ids_by_key(numbered, descending);
    const std::vector<std::string>& known = texts(field);
    for (const auto& row : coded) {
        if (row.second >= known.size()) damaged();
    }
    return ids_by_rank(coded, TextCodes::text_ranks(known, descending));
}

std::vector<qint64> ListColumns::ids_by_number(const std::vector<std::uint32_t>& places, bool descending,
                                               const CancelFlag& stop) {
    const bool every_row = places.size() == static_cast<std::size_t>(rows_);
    std::vector<char> chosen;
    if (!every_row) {
        chosen.assign(static_cast<std::size_t>(rows_), 0);
        for (const std::uint32_t place : places)
            chosen[place] = 1;
    }
    std::vector<qint64> ids;
    ids.reserve(places.size());
    std::vector<char> same;  // the row's number equals the one before it in ids
    if (descending) same.reserve(places.size());
    bool run_started = false;
    Statement stmt = db_.prepare("SELECT data FROM list_columns WHERE id=?");
    for (std::size_t c = 0; c < chunks(); ++c) {
        check_cancel(&stop);
        const std::size_t rows = rows_in(c);
        stmt.reset();
        stmt.bind_int64(1, qint64(c) * FIELD_SLOTS + PHONE_ORDER);
        if (!stmt.step()) damaged();
        const auto* data = static_cast<const unsigned char*>(sqlite3_column_blob(stmt.get(), 0));
        const auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt.get(), 0));
        const int width = rows == 0 ? 1 : static_cast<int>(size / rows);
        if ((width != 1 && width != 2 && width != 4) || size != rows * std::size_t(width)) damaged();
        for (std::size_t i = 0; i < rows; ++i) {
            const std::uint64_t entry = read_fixed(data + i * std::size_t(width), width);
            const std::uint64_t place = entry & ~SAME_NUMBER;
            if (place >= std::uint64_t(rows_)) damaged();
            if ((entry & SAME_NUMBER) == 0) run_started = false;
            if (!every_row && chosen[place] == 0) continue;
            if (descending) same.push_back(run_started ? 1 : 0);
            run_started = true;
            ids.push_back(qint64(place) + 1);
        }
    }
    if (descending) reverse_runs(ids, same);
    return ids;
}

std::vector<RegionCount> ListColumns::region_counts(const Filters& filters, const CancelFlag& stop) {
    const std::vector<std::uint32_t> places = select(filters, stop);
    constexpr int GROUPED[] = {PROVINCE, CITY, CARRIER, BRAND, STATUS};
    constexpr std::size_t N = std::size(GROUPED);
    using Key = std::array<std::uint32_t, N>;
    struct KeyHash {
        std::size_t operator()(const Key& key) const {
            std::size_t h = 0;
            for (const std::uint32_t code : key)
                h = h * 1000003U ^ code;
            return h;
        }
    };
    std::vector<std::unique_ptr<Chunk>> chunks_of;
    for (const int field : GROUPED)
        chunks_of.push_back(std::make_unique<Chunk>(db_, field));
    std::unordered_map<Key, qint64, KeyHash> counts;
    Key run_key{};
    qint64 run = 0;
    std::size_t next = 0;
    for (std::size_t c = 0; c < chunks() && next < places.size(); ++c) {
        const std::size_t base = c * chunk_rows_;
        const std::size_t rows = rows_in(c);
        if (places[next] >= base + rows) continue;
        check_cancel(&stop);
        for (const auto& chunk : chunks_of)
            chunk->load(c, rows);
        for (; next < places.size() && places[next] < base + rows; ++next) {
            const std::size_t row = places[next] - base;
            Key key;
            for (std::size_t i = 0; i < N; ++i)
                key[i] = chunks_of[i]->code(row);
            if (run > 0 && key == run_key) {
                ++run;
                continue;
            }
            if (run > 0) counts[run_key] += run;
            run_key = key;
            run = 1;
        }
    }
    if (run > 0) counts[run_key] += run;

    std::array<const std::vector<std::string>*, N> known{};
    for (std::size_t i = 0; i < N; ++i)
        known[i] = &texts(GROUPED[i]);
    std::vector<RegionCount> regions;
    regions.reserve(counts.size());
    for (const auto& [key, count] : counts) {
        std::array<QString, N> text;
        for (std::size_t i = 0; i < N; ++i) {
            if (key[i] >= known[i]->size()) damaged();
            const std::string& bytes = (*known[i])[key[i]];
            text[i] = QString::fromUtf8(bytes.data(), static_cast<int>(bytes.size()));
        }
        regions.push_back({text[0], text[1], text[2], text[3], text[4], count});
    }
    return regions;
}
