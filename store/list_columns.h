#pragma once

#include "base/errors.h"
#include "store/results_store.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The result list's column table: a compact copy of a finished job's rows, one column at a time in
// chunks of consecutive rows, that the list filters, sorts and counts from instead of reading every
// whole row. Texts with few distinct values (location, carrier, brand, status, province, city,
// source, sheet) are held as small codes beside one table of their texts; the two numbers as
// whole numbers; the normalised and the raw number as their bytes.
//
// Written once after a job's last row, in the writer's transaction; a store without it (a job still
// writing) is read row by row as before. It holds the rows with ids 1 to its count: a store with
// more rows than that, or with ids not numbered from 1 without gaps, is read row by row too.

// Rows of one chunk.
inline constexpr std::size_t LIST_CHUNK_ROWS = 65536;

// Writes the column table for every row of the store on `db`. `chunk_rows` other than the default
// is for tests that want several chunks of a few rows. Throws AppError from the store.
void build_list_columns(Connection& db, std::size_t chunk_rows = LIST_CHUNK_ROWS);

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

    // The ids of the rows that pass `filters`, ordered by `column` (a field name, or "id") in the
    // result list's order: by the column's value (texts by their UTF-8 bytes), ties by id
    // ascending. Throws AppError from the store, Cancelled when `stop` is set.
    std::vector<qint64> ordered_ids(const Filters& filters, const char* column, bool descending,
                                    const CancelFlag& stop);

    // The rows that pass `filters` counted by (province, city, carrier, brand, status), in no
    // particular order.
    std::vector<RegionCount> region_counts(const Filters& filters, const CancelFlag& stop);

private:
    class Chunk;

    ListColumns(Connection& db, qint64 rows, std::size_t chunk_rows);

    // The 0-based places of the rows that pass `filters`, ascending.
    std::vector<std::uint32_t> select(const Filters& filters, const CancelFlag& stop);
    // The rows at `places` in the order of their numbers, stored so when the table was written.
    std::vector<qint64> ids_by_number(const std::vector<std::uint32_t>& places, bool descending,
                                      const CancelFlag& stop);
    // The texts of a field held by codes, indexed by code.
    const std::vector<std::string>& texts(int field);
    std::size_t chunks() const { return (static_cast<std::size_t>(rows_) + chunk_rows_ - 1) / chunk_rows_; }
    std::size_t rows_in(std::size_t chunk) const;

    Connection& db_;
    qint64 rows_;
    std::size_t chunk_rows_;
    std::vector<std::unique_ptr<std::vector<std::string>>> texts_;
};
