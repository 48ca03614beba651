#pragma once

#include "base/errors.h"
#include "store/results_store.h"

#include <QString>

#include <sqlite3.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The result list's column table: a compact copy of a finished job's rows, one column at a time in
// chunks of consecutive rows, that the list filters, sorts and counts from instead of reading every
// whole row. Texts with few distinct values (location, carrier, brand, status, province, city,
// source, sheet) are held as small codes beside one table of their texts; the two numbers as
// whole numbers; the normalised and the raw number as their bytes.
//
// Written by the job's store as its rows arrive (ListColumnsWriter): each chunk as soon as it is
// full, from the rows in memory, in the transaction that stores its rows; the last chunk, the rows'
// order by number and the count once the last row is in. A finished table holds the rows with ids 1
// to its count: a store with more rows than that, or with ids not numbered from 1 without gaps, is
// read row by row. While a job still writes, the full chunks written so far cover the first rows;
// readers that can (the summary, the list by id) take those from the chunks and only the rows after
// them from the store (ListColumns::open_written).

// Rows of one chunk.
inline constexpr std::size_t LIST_CHUNK_ROWS = 65536;

// Writes the column table for every row of the store on `db`, read back from the store, in the
// caller's transaction; replaces any column table there was. Nothing is written for rows not numbered
// from 1 without gaps. `chunk_rows` other than the default is for tests that want several chunks of
// a few rows. Throws AppError from the store.
void build_list_columns(Connection& db, std::size_t chunk_rows = LIST_CHUNK_ROWS);

// The column table written row by row while a job adds its rows, ids from 1 on, each in the
// transaction that inserts it. Its tables are created by the constructor.
//
// The order by number is kept cheaply: each full chunk's rows are sorted by their numbers packed
// into whole numbers (pack_digits) and appended to a temporary file beside the store, which has no
// name and so leaves nothing behind; after the last row these sorted runs are merged, a few
// thousand entries of each in memory at a time, so memory stays flat in the number of rows. When a number is
// not a short run of digits no order is kept, and a sort by number reads the numbers themselves.
class ListColumnsWriter {
public:
    explicit ListColumnsWriter(Connection& db, std::size_t chunk_rows = LIST_CHUNK_ROWS);
    ~ListColumnsWriter();
    ListColumnsWriter(const ListColumnsWriter&) = delete;
    ListColumnsWriter& operator=(const ListColumnsWriter&) = delete;

    // Whether `field` is held by the codes of its texts (see code()).
    static bool coded(Field field);
    // The code of `text` (UTF-8) in `field`, a coded field: the same for the same text, for as long
    // as the writer lives.
    std::uint32_t code(Field field, std::string_view text);
    // Adds the next row: the texts of the fields held as bytes given as UTF-8 in `utf8`, those of the
    // coded fields by their codes in `codes` (both indexed by field; other entries unused).
    void add(const ResultRow& row, const std::array<std::string_view, FIELD_COUNT>& utf8,
             const std::array<std::uint32_t, FIELD_COUNT>& codes);
    // Adds the next row from the current row of a statement that selects the field columns in order.
    void add(sqlite3_stmt* stmt);
    // Rows added were not stored after all (a transaction rolled back): what was written no longer
    // matches the store, and finish() gives up (the table is then built by reading the rows back).
    void invalidate() { valid_ = false; }
    bool valid() const { return valid_; }
    // Rows added so far.
    qint64 rows() const { return rows_; }
    // Writes what remains once the last row is in: the last chunk, the order by number, the texts
    // and the count that lets readers use the table. Throws AppError from the store.
    void finish();

private:
    struct State;
    template <typename Text, typename Number, typename Code>
    void add_row(Text text, Number number, Code code);
    void write_chunk();
    void merge_runs();
    void put(qint64 id, const std::string& data);

    Connection& db_;
    std::size_t chunk_rows_;
    bool valid_ = true;
    qint64 rows_ = 0;
    std::unique_ptr<State> state_;
};

// The rows of one combination of region, carrier, brand and status.
struct RegionCount {
    QString province, city, carrier, brand, status;
    qint64 count = 0;
};

class ListColumns {
public:
    // The column table of the store on `db` when it holds exactly the rows with ids 1 to `max_id`;
    // nullptr otherwise. `db` must outlive the object.
    static std::unique_ptr<ListColumns> open(Connection& db, qint64 max_id);
    // As open() for a finished table; for a store a job still writes, the full chunks written so far,
    // which cover the rows with ids 1 to rows(); nullptr when there are none. Both are read in the
    // caller's read transaction, so that the rows after rows() are those of the same commit.
    static std::unique_ptr<ListColumns> open_written(Connection& db, qint64 max_id);

    // The rows covered: ids 1 to rows().
    qint64 rows() const { return rows_; }
    // Whether the table covers every row of the store it was opened for.
    bool complete() const { return complete_; }

    // The ids of the rows that pass `filters`, ordered by `sort` in the result list's order: by the
    // field's value (texts by their UTF-8 bytes), ties by id ascending; or by id. Throws AppError
    // from the store, Cancelled when `stop` is set.
    std::vector<qint64> ordered_ids(const Filters& filters, SortKey sort, bool descending,
                                    const CancelFlag& stop);

    // Called for a row with its id and its value of one field: `text` for a field held as text,
    // `number` for a number field.
    using RowVisit = std::function<void(qint64 id, std::string_view text, std::int64_t number)>;
    // Calls `visit` for each row that passes `filters`, in id order, with its value of `field`.
    // Throws AppError from the store, Cancelled when `stop` is set.
    void each_row(const Filters& filters, Field field, const CancelFlag& stop, const RowVisit& visit);

    // The rows that pass `filters` counted by (province, city, carrier, brand, status), in no
    // particular order.
    std::vector<RegionCount> region_counts(const Filters& filters, const CancelFlag& stop);

private:
    class Chunk;

    ListColumns(Connection& db, qint64 rows, std::size_t chunk_rows, bool complete);

    // The 0-based places of the rows that pass `filters`, ascending.
    std::vector<std::uint32_t> select(const Filters& filters, const CancelFlag& stop);
    // Whether the table holds the rows' order by number (every number a short run of digits).
    bool has_number_order();
    // The rows at `places` in the order of their numbers, stored so when the table was written.
    std::vector<qint64> ids_by_number(const std::vector<std::uint32_t>& places, bool descending,
                                      const CancelFlag& stop);
    // The texts of a field held by codes, indexed by code.
    const std::vector<std::string>& texts(int field);
    std::size_t chunks() const { return (static_cast<std::size_t>(rows_) + chunk_rows_ - 1) / chunk_rows_; }
    std::size_t rows_in(std::size_t chunk) const;
    // Calls visit(chunk, first, end) for each chunk holding any of `places` (ascending), in order:
    // places[first, end) are the ones in that chunk. Stops with `stop`.
    // Calls visit(id, row, text) for each of `places` (ascending) with `chunk` loaded with the chunk
    // holding it: `row` its place in the chunk, `text` its bytes for a field held so.
    template <typename Visit>
    void for_values(const std::vector<std::uint32_t>& places, Chunk& chunk, const CancelFlag& stop,
                    Visit&& visit);
    template <typename Visit>
    void for_chunks_holding(const std::vector<std::uint32_t>& places, const CancelFlag& stop, Visit&& visit);

    Connection& db_;
    qint64 rows_;
    std::size_t chunk_rows_;
    bool complete_;
    std::vector<std::unique_ptr<std::vector<std::string>>> texts_;
};
