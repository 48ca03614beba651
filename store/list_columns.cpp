/*
 * Keeps a copy of the results by column, in chunks of rows, and filters, sorts and counts from it.
 * ListColumnsWriter takes the rows in id order, stores one blob per field for each full chunk and
 * puts a run sorted by number into a temporary file; finish writes the last chunk, merges the runs
 * into one order and records the row count. On the reading side, select turns the filters into
 * ascending places (id - 1), and ordered_ids, each_row and region_counts start from those places.
 * Stored codes and numbers are only readable with the row count of their chunk, from which their
 * width is worked out.
 */
#include "store/list_columns.h"

#include "base/file_error.h"
#include "base/platform.h"
#include "store/keyword.h"
#include "store/row_order.h"
#include "store/text_codes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>
#include <unordered_map>

namespace {

// A chunk of one field is the row of list_columns with id chunk * FIELD_SLOTS + field.
constexpr qint64 FIELD_SLOTS = 16;
// A field number of 16 or more would run into the ids of the next chunk. Field 3 of chunk 2 is row
// 2 * 16 + 3 = 35.
static_assert(FIELD_COUNT <= FIELD_SLOTS);

// The rows in the order of their numbers (phone), ties by id, is slot PHONE_ORDER: each entry the
// row's place (id - 1), with SAME_NUMBER set when its number equals the one before.
constexpr qint64 PHONE_ORDER = FIELD_COUNT;
static_assert(PHONE_ORDER < FIELD_SLOTS);
// The top bit of a 32-bit entry, so a place has to stay below it. finish and build_list_columns
// check the row count against this value for that reason.
constexpr std::uint64_t SAME_NUMBER = 0x80000000U;

constexpr const char* TABLES[] = {
    "CREATE TABLE IF NOT EXISTS list_columns (id INTEGER PRIMARY KEY, data BLOB)",
    "CREATE TABLE IF NOT EXISTS list_texts (field INTEGER, code INTEGER, text TEXT, PRIMARY KEY (field, "
    "code)) WITHOUT ROWID",
    "CREATE TABLE IF NOT EXISTS list_rows (count INTEGER, chunk_rows INTEGER)",
    // The rows of a chunk, known from the start so that readers can use the chunks of a job that
    // still writes.
    "CREATE TABLE IF NOT EXISTS list_layout (chunk_rows INTEGER)",
};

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

// The writer and ListColumns::Chunk both decide by this function, so a field that changes its kind
// here also changes how blobs already stored are read.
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

// The width is not stored: readers divide the size of the blob by the number of rows. The values 3
// and 300 need 2 bytes each and become 03 00 2C 01.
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
    // A text of 300 bytes has the length bytes AC 02: the low seven bits of 300 are 0x2C, the high
    // bit is added because more follows, and 300 >> 7 is 2.
    std::size_t size = text.size();
    while (size >= 0x80) {
        out.push_back(static_cast<char>((size & 0x7F) | 0x80));
        size >>= 7;
    }
    out.push_back(static_cast<char>(size));
    out.append(text.data(), text.size());
}

// A NULL column reads as an empty text. The text is fetched before its size because fetching may
// convert the value, and the view holds only until the statement is stepped or reset.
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

namespace {

// The sorted runs of the chunks, one after another in a file of their own in the store's folder,
// written and read back sequentially. The file has no name: it is removed the moment it is made, so
// it goes with the writer, or its process, however they end.
class RunsFile {
public:
    explicit RunsFile(sqlite3* db) {
        // SQLite gives a null or empty name for a database that has no file, such as one in
        // memory; the runs then go to the system's temporary folder.
        const char* store = sqlite3_db_filename(db, "main");
        const QString folder = store != nullptr && *store != 0
                                   ? QFileInfo(platform::from_library_path(store)).absolutePath()
                                   : QDir::tempPath();
        file_ = platform::create_nameless(folder, QStringLiteral(".trellion-runs-"));
        if (!file_.is_open()) fail(errno);
    }
    RunsFile(const RunsFile&) = delete;
    RunsFile& operator=(const RunsFile&) = delete;

    // Appends `data`; returns where it starts.
    std::uint64_t append(const std::string& data) {
        const std::uint64_t start = end_;
        // end_ moves only after a successful write, so the returned offset is where the data
        // really starts. A run carries no header, and its offset and number of entries have to be
        // kept by the caller.
        if (!file_.write_at(data.data(), data.size(), end_)) fail(errno);
        end_ += data.size();
        return start;
    }

    // Reads `size` bytes at `offset` into `out`.
    void read(char* out, std::size_t size, std::uint64_t offset) const {
        std::size_t done = 0;
        while (done < size) {
            // One call may return fewer bytes than asked for, so the loop goes on from where it
            // stopped. Zero or a negative result means the rest of the run cannot be had.
            const std::int64_t n = file_.read_at(out + done, size - done, offset + done);
            if (n <= 0) damaged();
            done += std::size_t(n);
        }
    }

private:
    [[noreturn]] static void fail(int error) {
        throw AppError(store_failure(QStringLiteral("无法写入列表的排序临时文件：") + errno_text(error)));
    }

    platform::File file_;
    std::uint64_t end_ = 0;
};

}  // namespace

// The state of the chunk being filled, and the texts known so far.
struct ListColumnsWriter::State {
    std::array<CodeColumn, FIELD_COUNT> codes;
    // Counts rather than flags: the texts with codes below the number are in list_texts, and
    // write_chunk goes on from there.
    std::array<std::uint32_t, FIELD_COUNT> written_texts{};      // codes whose texts are stored
    std::array<std::vector<std::uint64_t>, FIELD_COUNT> values;  // Code and Number fields
    std::array<std::string, FIELD_COUNT> bytes;                  // Bytes fields
    std::array<Kind, FIELD_COUNT> kinds{};
    std::vector<std::pair<std::uint64_t, std::uint32_t>> run;  // (packed number, place) of the chunk
    std::vector<std::pair<std::uint64_t, std::uint32_t>> run_scratch;
    // Turns false at the first number that does not pack and stays so for the life of the writer.
    bool order_kept = true;
    std::unique_ptr<RunsFile> runs;                             // the sorted runs of the chunks written
    // Filled in the order of the chunks. merge_runs finds the runs in the file by these pairs
    // alone.
    std::vector<std::pair<std::uint64_t, std::size_t>> run_at;  // each run's offset and entries
    std::size_t filled = 0;
    qint64 chunk = 0;
    // One buffer for the blobs and the runs in turn, cleared before each use so that its memory
    // can be used again.
    std::string data;
    Statement put;
    Statement put_text;
};

namespace {

// Each entry of a sorted run: the packed number (8 bytes), then the row's place (4 bytes).
constexpr std::size_t RUN_ENTRY = 12;

// SQLITE_STATIC makes SQLite read straight from data without a copy, so data has to stay unchanged
// until step has run. Callers may clear it once this returns.
void put_blob(Statement& stmt, qint64 id, const std::string& data, sqlite3* db) {
    stmt.bind_int64(1, id);
    if (sqlite3_bind_blob64(stmt.get(), 2, data.data(), data.size(), SQLITE_STATIC) != SQLITE_OK)
        throw_store_error(db);
    stmt.step();
    stmt.reset();
}

}  // namespace

// A chunk size of 0 is raised to 1: add_row compares the count of filled rows after adding one, so
// it would never meet 0 and no chunk would be written.
ListColumnsWriter::ListColumnsWriter(Connection& db, std::size_t chunk_rows)
    : db_(db), chunk_rows_(std::max<std::size_t>(1, chunk_rows)), state_(std::make_unique<State>()) {
    // The tables have to exist before the inserts below are prepared, because preparing a
    // statement looks up its table.
    for (const char* sql : TABLES)
        db.exec(sql);
    State& s = *state_;
    for (int field = 0; field < FIELD_COUNT; ++field)
        s.kinds[std::size_t(field)] = kind_of(field);
    s.put = db.prepare("INSERT INTO list_columns (id, data) VALUES (?, ?)");
    s.put_text = db.prepare("INSERT INTO list_texts (field, code, text) VALUES (?, ?, ?)");
    // Leaves a single row in list_layout, as readers take the first one they find.
    db.exec("DELETE FROM list_layout");
    Statement layout = db.prepare("INSERT INTO list_layout (chunk_rows) VALUES (?)");
    layout.bind_int64(1, static_cast<qint64>(chunk_rows_));
    layout.step();
}

ListColumnsWriter::~ListColumnsWriter() = default;

// Both forms of add share this; the three callables say where the text, number or code of a field
// comes from. No id is passed in: a row's place is the count of rows before it, so rows have to
// arrive in id order, from 1 and without gaps.
template <typename Text, typename Number, typename Code>
void ListColumnsWriter::add_row(Text text, Number number, Code code) {
    // Rows that come after valid_ has turned false are dropped without an error here; finish is
    // what throws.
    if (!valid_) return;
    State& s = *state_;
    for (std::size_t field = 0; field < std::size_t(FIELD_COUNT); ++field) {
        switch (s.kinds[field]) {
            case Kind::Code:
                s.values[field].push_back(code(int(field)));
                break;
            case Kind::Number:
                s.values[field].push_back(static_cast<std::uint64_t>(number(int(field))));
                break;
            case Kind::Bytes:
                append_bytes(s.bytes[field], text(int(field)));
                break;
        }
    }
    if (s.order_kept) {
        std::uint64_t packed = 0;
        if (pack_digits(text(PHONE), packed)) {
            // The cast can cut only places from 2^32 up, and finish writes no order once there are
            // 2^31 rows.
            s.run.emplace_back(packed, static_cast<std::uint32_t>(rows_));
        } else {
            // The order has to place every row, so one number that does not pack gives it up for
            // the whole table. No order slot is then written, and ordered_ids sorts the texts of
            // the numbers instead.
            s.order_kept = false;
            s.run = {};
        }
    }
    ++rows_;
    if (++s.filled == chunk_rows_) write_chunk();
}

bool ListColumnsWriter::coded(Field field) {
    return kind_of(column_of(field)) == Kind::Code;
}

std::uint32_t ListColumnsWriter::code(Field field, std::string_view text) {
    return state_->codes[std::size_t(column_of(field))].code(text);
}

// codes has to come from code() of this same writer: the values are stored as they stand and mean
// something only with the texts this writer saves. utf8 is read only for the fields held as bytes,
// the number among them.
void ListColumnsWriter::add(const ResultRow& row, const std::array<std::string_view, FIELD_COUNT>& utf8,
                            const std::array<std::uint32_t, FIELD_COUNT>& codes) {
    add_row([&utf8](int field) { return utf8[std::size_t(field)]; },
            [&row](int field) { return row.*result_field(field).number; },
            [&codes](int field) { return codes[std::size_t(field)]; });
}

// The column index is used as the field number, so the statement has to select the fields in their
// own order from column 0, as build_list_columns does with field_columns_sql.
void ListColumnsWriter::add(sqlite3_stmt* stmt) {
    add_row([stmt](int field) { return column_view(stmt, field); },
            [stmt](int field) { return sqlite3_column_int64(stmt, field); },
            [this, stmt](int field) { return code(Field(field), column_view(stmt, field)); });
}

void ListColumnsWriter::put(qint64 id, const std::string& data) {
    put_blob(state_->put, id, data, db_.get());
}

// Stores what add_row has gathered and empties it for the next chunk. It also runs from finish for
// a last, shorter chunk; the chunk itself does not record its length, which readers work out from
// the total.
void ListColumnsWriter::write_chunk() {
    State& s = *state_;
    for (std::size_t field = 0; field < std::size_t(FIELD_COUNT); ++field) {
        s.data.clear();
        if (s.kinds[field] == Kind::Bytes) {
            // Hands the gathered bytes over without copying them and leaves the emptied buffer in
            // their place.
            s.data.swap(s.bytes[field]);
        } else {
            append_fixed(s.data, s.values[field], s.kinds[field] == Kind::Number);
            s.values[field].clear();
        }
        put(s.chunk * FIELD_SLOTS + qint64(field), s.data);
        s.bytes[field].clear();
    }
    if (s.order_kept) {
        // Places were added in ascending order: equal numbers stay ordered by place.
        sort_by_key(s.run, s.run_scratch);
        s.data.clear();
        s.data.reserve(s.run.size() * RUN_ENTRY);
        for (const auto& [packed, place] : s.run) {
            for (int byte = 0; byte < 8; ++byte)
                s.data.push_back(static_cast<char>((packed >> (8 * byte)) & 0xFF));
            for (int byte = 0; byte < 4; ++byte)
                s.data.push_back(static_cast<char>((place >> (8 * byte)) & 0xFF));
        }
        if (!s.runs) s.runs = std::make_unique<RunsFile>(db_.get());
        // Only the offset and the number of entries stay in memory; the entries themselves wait in
        // the file until merge_runs.
        s.run_at.emplace_back(s.runs->append(s.data), s.run.size());
        s.run.clear();
    }
    // Texts that appeared since the last chunk.
    for (int field = 0; field < FIELD_COUNT; ++field) {
        const TextCodes& texts = s.codes[std::size_t(field)].texts;
        // A reference, so the loop's progress is kept for the next chunk. Saving the new texts
        // along with the chunk lets a reader of a table still being written resolve the codes in
        // it.
        std::uint32_t& written = s.written_texts[std::size_t(field)];
        for (; written < texts.size(); ++written) {
            const std::string& value = texts.text(written);
            s.put_text.bind_int64(1, field);
            s.put_text.bind_int64(2, written);
            s.put_text.bind_utf8(3, value.data(), static_cast<int>(value.size()));
            s.put_text.step();
            s.put_text.reset();
        }
    }
    ++s.chunk;
    s.filled = 0;
}

namespace {

// One sorted run, read a few thousand entries at a time.
class RunReader {
public:
    // Reads the first entry at once, so packed() and place() are good right after construction. A
    // run without entries is done() from the start.
    RunReader(const RunsFile& file, std::uint64_t offset, std::size_t entries)
        : file_(file), offset_(offset), left_(entries) {
        next();
    }

    bool done() const { return done_; }
    std::uint64_t packed() const { return packed_; }
    std::uint32_t place() const { return place_; }
    // Moves to the next entry.
    void next() {
        // The buffer holds whole entries only, so it runs out exactly at the end of one. The
        // memory for each run is then at most 4096 * 12 = 49152 bytes, however long the run is.
        if (at_ == buffer_.size()) {
            if (left_ == 0) {
                done_ = true;
                return;
            }
            const std::size_t n = std::min(left_, BUFFER_ENTRIES);
            buffer_.resize(n * RUN_ENTRY);
            file_.read(buffer_.data(), buffer_.size(), offset_);
            offset_ += buffer_.size();
            left_ -= n;
            at_ = 0;
        }
        const auto* at = reinterpret_cast<const unsigned char*>(buffer_.data() + at_);
        packed_ = read_fixed(at, 8);
        place_ = static_cast<std::uint32_t>(read_fixed(at + 8, 4));
        at_ += RUN_ENTRY;
    }

private:
    static constexpr std::size_t BUFFER_ENTRIES = 4096;
    const RunsFile& file_;
    std::string buffer_;
    std::size_t at_ = 0;
    std::uint64_t offset_ = 0;
    std::size_t left_ = 0;
    bool done_ = false;
    std::uint64_t packed_ = 0;
    std::uint32_t place_ = 0;
};

}  // namespace

// The runs merged into the order by number, written chunk by chunk: each entry the row's place,
// SAME_NUMBER set when its number equals the one before.
void ListColumnsWriter::merge_runs() {
    // A merge of all runs through a heap of run numbers: the smallest entry is taken, its run
    // moves on, and the run goes back into the heap unless it is used up.
    State& s = *state_;
    std::vector<std::unique_ptr<RunReader>> runs;
    for (const auto& [offset, entries] : s.run_at)
        runs.push_back(std::make_unique<RunReader>(*s.runs, offset, entries));
    // The run with the smallest (number, place) on top; places of one number ascend across runs.
    const auto later = [&runs](std::size_t a, std::size_t b) {
        const RunReader& x = *runs[a];
        const RunReader& y = *runs[b];
        return x.packed() != y.packed() ? x.packed() > y.packed() : x.place() > y.place();
    };
    std::vector<std::size_t> heap;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (!runs[i]->done()) heap.push_back(i);
    }
    std::make_heap(heap.begin(), heap.end(), later);
    std::vector<std::uint64_t> places;
    places.reserve(chunk_rows_);
    qint64 chunk = 0;
    const auto write_order = [&] {
        s.data.clear();
        // An entry with SAME_NUMBER set needs four bytes, so one repeated number widens its whole
        // chunk. Entries stay below 2^32, which keeps the width within the 4 bytes that
        // ids_by_number accepts.
        append_fixed(s.data, places, false);
        put(chunk * FIELD_SLOTS + PHONE_ORDER, s.data);
        places.clear();
        ++chunk;
    };
    bool first = true;
    std::uint64_t previous = 0;
    while (!heap.empty()) {
        // Moves the smallest run to the back, outside the heap, before it is advanced. Calling
        // next() on a run still inside would change its key and break the order of the heap.
        std::pop_heap(heap.begin(), heap.end(), later);
        RunReader& run = *runs[heap.back()];
        // The numbers 5, 5 and 7 at places 1, 4 and 0 give the entries 1, 4 with SAME_NUMBER, and
        // 0. first keeps a leading number that packs to 0 from looking equal to the initial value
        // of previous.
        const bool same = !first && run.packed() == previous;
        first = false;
        previous = run.packed();
        places.push_back(std::uint64_t(run.place()) | (same ? SAME_NUMBER : 0));
        if (places.size() == chunk_rows_) write_order();
        run.next();
        if (run.done()) {
            heap.pop_back();
        } else {
            std::push_heap(heap.begin(), heap.end(), later);
        }
    }
    if (!places.empty()) write_order();
}

// Has to be called once, after the last row. A second call throws, since valid_ is false by then.
void ListColumnsWriter::finish() {
    if (!valid_) throw AppError(store_failure(QStringLiteral("列表数据未能随结果写入。")));
    State& s = *state_;
    if (std::uint64_t(rows_) >= SAME_NUMBER) {
        valid_ = false;
        return;  // more rows than an order entry can place: the list reads the rows themselves
    }
    // The merge needs the run of the last rows too, so the partly filled chunk is written first.
    if (s.filled > 0) write_chunk();
    if (s.order_kept) merge_runs();
    s.runs.reset();
    s.run_at = {};
    // This row marks the table as finished: open returns null without it, and open_written takes
    // its absence to mean that rows are still being added.
    Statement count = db_.prepare("INSERT INTO list_rows (count, chunk_rows) VALUES (?, ?)");
    count.bind_int64(1, rows_);
    count.bind_int64(2, static_cast<qint64>(chunk_rows_));
    count.step();
    valid_ = false;  // written once
}

void build_list_columns(Connection& db, std::size_t chunk_rows) {
    // Old tables go first, so an early return below leaves nothing that open could take for the
    // columns of the present rows.
    for (const char* sql : {"DROP TABLE IF EXISTS list_columns", "DROP TABLE IF EXISTS list_texts",
                            "DROP TABLE IF EXISTS list_rows", "DROP TABLE IF EXISTS list_layout"})
        db.exec(sql);
    {
        Statement range =
            db.prepare("SELECT count(*), coalesce(min(id), 1), coalesce(max(id), 0) FROM results");
        range.step();
        const qint64 count = range.column_int64(0);
        // Ids 1, 2 and 4 give a count of 3 and a highest id of 4 and are turned down: with a gap,
        // place + 1 would no longer be the id.
        if (range.column_int64(1) != 1 || range.column_int64(2) != count ||
            std::uint64_t(count) >= SAME_NUMBER)
            return;  // not numbered from 1 without gaps: the list reads the rows themselves
    }
    ListColumnsWriter writer(db, chunk_rows);
    Statement rows = db.prepare(
        QStringLiteral("SELECT %1 FROM results ORDER BY id").arg(QLatin1String(field_columns_sql())));
    while (rows.step())
        writer.add(rows.get());
    writer.finish();
}

// One chunk of one field, as stored: valid until the next load.
class ListColumns::Chunk {
public:
    Chunk(Connection& db, int field)
        : stmt_(db.prepare("SELECT data FROM list_columns WHERE id=?")),
          field_(field),
          kind_(kind_of(field)) {}

    void load(std::size_t chunk, std::size_t rows) {
        // Releases the blob of the previous chunk; data_, end_ and next_ point into SQLite's own
        // memory and are set anew below.
        stmt_.reset();
        stmt_.bind_int64(1, qint64(chunk) * FIELD_SLOTS + field_);
        if (!stmt_.step()) damaged();
        data_ = static_cast<const unsigned char*>(sqlite3_column_blob(stmt_.get(), 0));
        const auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt_.get(), 0));
        end_ = data_ + size;
        next_ = data_;
        // Byte texts have no common width, so next_bytes checks them one by one while it reads.
        if (kind_ == Kind::Bytes) return;
        // 1000 rows in 2000 bytes give a width of 2. 2500 bytes would also divide to 2 but fail
        // the exact size test below. Eight bytes are accepted only for numbers, because code()
        // returns 32 bits.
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
    // Whether the field is held as the bytes of each row.
    bool bytes() const { return kind_ == Kind::Bytes; }
    // The next row's bytes.
    std::string_view next_bytes() {
        std::size_t size = 0;
        int shift = 0;
        for (;;) {
            // Nine length bytes bring the shift to 56; a tenth would shift past what the length
            // can hold. Reaching the end of the blob in the middle of a length is caught here as
            // well.
            if (next_ == end_ || shift > 56) damaged();
            const unsigned char c = *next_++;
            size |= std::size_t(c & 0x7F) << shift;
            if ((c & 0x80) == 0) break;
            shift += 7;
        }
        // Compares with the bytes that are left instead of adding size to the pointer, which could
        // overflow with a huge length.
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
    // The table is looked up first because preparing a SELECT on a table that does not exist is an
    // error, while a store without these columns should just give null.
    Statement table = db.prepare("SELECT 1 FROM sqlite_master WHERE type='table' AND name='list_rows'");
    if (!table.step()) return nullptr;
    Statement rows = db.prepare("SELECT count, chunk_rows FROM list_rows");
    if (!rows.step()) return nullptr;
    const qint64 count = rows.column_int64(0);
    const qint64 chunk_rows = rows.column_int64(1);
    // The columns are used only if they cover the rows up to max_id exactly. A store that has
    // gained rows since they were finished gives null.
    if (count != max_id || chunk_rows < 1) return nullptr;
    return std::unique_ptr<ListColumns>(
        new ListColumns(db, count, static_cast<std::size_t>(chunk_rows), true));
}

// Like open, but also accepts columns still being written, in which case the result may cover only
// the first rows. complete_ says whether it reaches max_id.
std::unique_ptr<ListColumns> ListColumns::open_written(Connection& db, qint64 max_id) {
    Statement table = db.prepare("SELECT 1 FROM sqlite_master WHERE type='table' AND name='list_layout'");
    if (!table.step()) return nullptr;
    // A finished table serves only when it covers every row.
    Statement finished = db.prepare("SELECT 1 FROM list_rows");
    if (finished.step()) return open(db, max_id);
    Statement layout = db.prepare("SELECT chunk_rows FROM list_layout");
    if (!layout.step()) return nullptr;
    const qint64 chunk_rows = layout.column_int64(0);
    // Every full chunk is written whole, with its rows, in one transaction: the highest id tells the
    // last one.
    Statement last = db.prepare("SELECT max(id) FROM list_columns");
    // max(id) over an empty table still returns one row, holding NULL, so the type is checked to
    // see that no chunk has been written yet.
    if (chunk_rows < 1 || !last.step() || sqlite3_column_type(last.get(), 0) == SQLITE_NULL) return nullptr;
    // A highest id of 37 is in chunk 37 / 16 = 2, so three chunks are full: 3000 rows with 1000 to
    // a chunk.
    const qint64 rows = (last.column_int64(0) / FIELD_SLOTS + 1) * chunk_rows;
    if (rows > max_id || std::uint64_t(rows) >= SAME_NUMBER) return nullptr;
    return std::unique_ptr<ListColumns>(
        new ListColumns(db, rows, static_cast<std::size_t>(chunk_rows), rows == max_id));
}

ListColumns::ListColumns(Connection& db, qint64 rows, std::size_t chunk_rows, bool complete)
    : db_(db), rows_(rows), chunk_rows_(chunk_rows), complete_(complete), texts_(FIELD_COUNT) {}

std::size_t ListColumns::rows_in(std::size_t chunk) const {
    // The last chunk may be shorter: 2500 rows in chunks of 1000 leave 500 for chunk 2. chunk has
    // to be below chunks(), or the unsigned subtraction wraps round.
    return std::min(chunk_rows_, static_cast<std::size_t>(rows_) - chunk * chunk_rows_);
}

// places has to be ascending. visit gets the chunk and the half-open range of places inside it:
// with 1000 rows to a chunk, places 5 and 2100 give chunk 0 the range 0 to 1 and chunk 2 the range
// 1 to 2, and chunk 1 is passed over without being loaded.
template <typename Visit>
void ListColumns::for_chunks_holding(const std::vector<std::uint32_t>& places, const CancelFlag& stop,
                                     Visit&& visit) {
    std::size_t first = 0;
    for (std::size_t c = 0; c < chunks() && first < places.size(); ++c) {
        const std::size_t end_place = c * chunk_rows_ + rows_in(c);
        if (places[first] >= end_place) continue;
        check_cancel(&stop);
        const std::size_t end =
            std::size_t(std::lower_bound(places.begin() + std::ptrdiff_t(first), places.end(), end_place) -
                        places.begin());
        visit(c, first, end);
        first = end;
    }
}

// Calls visit with the id, the row within the chunk and, for a field held as bytes, its text. The
// text points into the loaded chunk, so visit has to copy whatever it wants to keep.
template <typename Visit>
void ListColumns::for_values(const std::vector<std::uint32_t>& places, Chunk& chunk, const CancelFlag& stop,
                             Visit&& visit) {
    for_chunks_holding(places, stop, [&](std::size_t c, std::size_t next, std::size_t end) {
        const std::size_t base = c * chunk_rows_;
        const std::size_t rows = rows_in(c);
        chunk.load(c, rows);
        // Ends as soon as the last wanted place of the chunk is met, so the byte texts after it
        // are not read.
        for (std::size_t row = 0; row < rows && next < end; ++row) {
            const bool chosen = places[next] == base + row;
            // Texts held as bytes follow one another: each row's is read to reach the next.
            const std::string_view text = chunk.bytes() ? chunk.next_bytes() : std::string_view();
            if (!chosen) continue;
            visit(qint64(base + row) + 1, row, text);
            ++next;
        }
    });
}

// Read once per field and then kept, so the returned reference stays good for the life of this
// object.
const std::vector<std::string>& ListColumns::texts(int field) {
    auto& texts = texts_[std::size_t(field)];
    if (!texts) {
        texts = std::make_unique<std::vector<std::string>>();
        Statement stmt = db_.prepare("SELECT code, text FROM list_texts WHERE field=? ORDER BY code");
        stmt.bind_int64(1, field);
        while (stmt.step()) {
            // A code is used as an index into the list, so the codes have to run from 0 without a
            // gap; a missing one would shift the texts after it.
            if (stmt.column_int64(0) != qint64(texts->size())) damaged();
            texts->emplace_back(column_view(stmt.get(), 1));
        }
    }
    return *texts;
}

// Returns the places of the rows that pass, in ascending order, which for_chunks_holding and
// for_values depend on. An exact filter compares codes, so no row's text is built for it.
std::vector<std::uint32_t> ListColumns::select(const Filters& filters, const CancelFlag& stop) {
    // Each exact filter as the code its text has; a text no row holds passes no row.
    struct Exact {
        std::unique_ptr<Chunk> chunk;
        std::uint32_t code;
    };
    std::vector<Exact> exact;
    const QString status = filters.status ? status_text(*filters.status) : QString();
    const std::pair<int, const QString*> wanted[] = {
        {PROVINCE, &filters.province}, {CITY, &filters.city}, {CARRIER, &filters.carrier}, {STATUS, &status}};
    for (const auto& [field, value] : wanted) {
        // An empty value means that the field is not filtered.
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
            // A field in which no text holds the keyword cannot add a row, so its chunks are not
            // loaded at all.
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
        // The chunks of all the fields move on together, so one row index means the same row in
        // each of them.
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

// Without a sort the places are already in id order and only need turning into ids. A sort by
// number uses the stored order when there is one; otherwise the values of the chosen rows are
// gathered and sorted by the method that suits their kind.
std::vector<qint64> ListColumns::ordered_ids(const Filters& filters, SortKey sort, bool descending,
                                             const CancelFlag& stop) {
    const std::vector<std::uint32_t> places = select(filters, stop);
    if (!sort) {
        std::vector<qint64> ids(places.size());
        for (std::size_t i = 0; i < places.size(); ++i)
            ids[i] = qint64(places[i]) + 1;
        if (descending) std::reverse(ids.begin(), ids.end());
        return ids;
    }

    const int field = column_of(*sort);
    if (field == PHONE && has_number_order()) return ids_by_number(places, descending, stop);

    const Kind kind = kind_of(field);
    Chunk chunk(db_, field);
    // Only the list that matches the kind of the field is reserved and filled; the other two stay
    // empty.
    std::vector<std::pair<qint64, std::uint32_t>> coded;  // (id, code)
    KeyedRows numbered;                                   // (key of the value, id)
    TextOrder by_text;
    if (kind == Kind::Bytes) by_text.reserve(places.size());
    if (kind == Kind::Code) coded.reserve(places.size());
    if (kind == Kind::Number) numbered.reserve(places.size());
    for_values(places, chunk, stop, [&](qint64 id, std::size_t row, std::string_view text) {
        if (kind == Kind::Bytes) {
            by_text.add(text, id);
        } else if (kind == Kind::Code) {
            // Codes are numbered as the texts were met, not by alphabet, so they cannot be sorted
            // as they are. They are exchanged for ranks once all the rows are gathered.
            coded.emplace_back(id, chunk.code(row));
        } else {
            numbered.emplace_back(number_key(chunk.number(row)), id);
        }
    });
    // The last check before the sorting, which is not given the flag.
    check_cancel(&stop);
    if (kind == Kind::Bytes) return by_text.ids(descending);
    if (kind == Kind::Number) return ids_by_key(numbered, descending);
    const std::vector<std::string>& known = texts(field);
    for (const auto& row : coded) {
        // Checked before the ranking, which has one rank for each known text and none for a code
        // beyond them.
        if (row.second >= known.size()) damaged();
    }
    return ids_by_rank(coded, TextCodes::text_ranks(known, descending));
}

// Visits the passing rows in id order, whatever the kind of the field. A field held as a number
// comes with an empty text, the others with the number 0.
void ListColumns::each_row(const Filters& filters, Field wanted, const CancelFlag& stop,
                           const RowVisit& visit) {
    const std::vector<std::uint32_t> places = select(filters, stop);
    const int field = column_of(wanted);
    const Kind kind = kind_of(field);
    const std::vector<std::string>* known = kind == Kind::Code ? &texts(field) : nullptr;
    Chunk chunk(db_, field);
    for_values(places, chunk, stop, [&](qint64 id, std::size_t row, std::string_view text) {
        if (kind == Kind::Bytes) {
            visit(id, text, 0);
        } else if (kind == Kind::Code) {
            const std::uint32_t code = chunk.code(row);
            if (code >= known->size()) damaged();
            visit(id, (*known)[code], 0);
        } else {
            visit(id, std::string_view(), chunk.number(row));
        }
    });
}

bool ListColumns::has_number_order() {
    // The order by number is written once the last row is in.
    if (!complete_) return false;
    Statement stmt = db_.prepare("SELECT 1 FROM list_columns WHERE id=?");
    // Looking for the slot of chunk 0 is enough, because merge_runs writes the order from there
    // on. It is missing when the writer gave the order up.
    stmt.bind_int64(1, PHONE_ORDER);
    return stmt.step();
}

std::vector<qint64> ListColumns::ids_by_number(const std::vector<std::uint32_t>& places, bool descending,
                                               const CancelFlag& stop) {
    const bool every_row = places.size() == static_cast<std::size_t>(rows_);
    std::vector<char> chosen;
    // The stored order runs by number while places runs by id, so a flag for each row tells
    // whether an entry is wanted. With no row filtered out the flags are not needed.
    if (!every_row) {
        chosen.assign(static_cast<std::size_t>(rows_), 0);
        for (const std::uint32_t place : places)
            chosen[place] = 1;
    }
    std::vector<qint64> ids;
    ids.reserve(places.size());
    std::vector<char> same;  // the row's number equals the one before it in ids
    if (descending) same.reserve(places.size());
    // Kept outside the loop over chunks, since rows with the same number can run on from one chunk
    // into the next.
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
            // Says whether a row of the present number is already in ids. If places 3, 5 and 8
            // share a number and only 5 and 8 are chosen, 3 clears it and is skipped, 5 is marked
            // 0 and 8 is marked 1. Going by SAME_NUMBER alone would tie 5 to a row with another
            // number.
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

// Counts the passing rows for each combination of the grouped fields by their codes. Texts are
// looked up once per combination at the end instead of once per row.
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
    // Neighbouring rows with the same codes are counted here and reach the map as one addition.
    // Both values outlive a chunk, so a run may cross from one into the next.
    Key run_key{};
    qint64 run = 0;
    for_chunks_holding(places, stop, [&](std::size_t c, std::size_t first, std::size_t end) {
        const std::size_t base = c * chunk_rows_;
        for (const auto& chunk : chunks_of)
            chunk->load(c, rows_in(c));
        for (std::size_t next = first; next < end; ++next) {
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
    });
    // The last run has no row after it to push it into the map. With no passing rows run is 0 and
    // the map stays empty.
    if (run > 0) counts[run_key] += run;

    std::array<const std::vector<std::string>*, N> known{};
    for (std::size_t i = 0; i < N; ++i)
        known[i] = &texts(GROUPED[i]);
    std::vector<RegionCount> regions;
    regions.reserve(counts.size());
    // The map has no set order, so the regions come out in none; a caller that needs one has to
    // sort them.
    for (const auto& [key, count] : counts) {
        std::array<QString, N> text;
        for (std::size_t i = 0; i < N; ++i) {
            if (key[i] >= known[i]->size()) damaged();
            const std::string& bytes = (*known[i])[key[i]];
            text[i] = QString::fromUtf8(bytes.data(), static_cast<int>(bytes.size()));
        }
        // The texts follow the order of GROUPED, so a change there has to be matched by the
        // members filled here.
        regions.push_back({text[0], text[1], text[2], text[3], text[4], count});
    }
    return regions;
}
