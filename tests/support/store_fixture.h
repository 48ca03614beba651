#pragma once

#include "store/list_columns.h"
#include "store/results_store.h"

#include <QString>

#include <cstddef>
#include <vector>

// Row `i` of a generated store: a spread of provinces, cities, carriers, statuses and sources, with
// repeating `raw` values so that sorting meets ties.
ResultRow generated_row(int i);

// The rows generated_row(0 … count-1).
std::vector<ResultRow> generated_rows(int count);

// Creates a store at `path` holding `rows` in order (ids 1, 2, …) as a finished job leaves it (the
// list's column table written beside them), in one transaction.
void write_store(const QString& path, const std::vector<ResultRow>& rows);

// Creates a store at `path` holding generated_row(0 … count-1), without the list's column table:
// read row by row, as while a job writes it.
void write_generated_store(const QString& path, int count);

// Rows in large_store().
inline constexpr int LARGE_ROWS = 300000;

// A store of generated_row(0 … LARGE_ROWS-1), created on first use and shared by every test of the
// program that needs many rows (a query that takes a while, an export that reports progress).
const QString& large_store();

// Whether `row` passes the list's filters, worked out on the row itself (the search ignores the case
// of every letter, which matches the store for the ASCII texts of generated rows).
bool passes_filters(const ResultRow& row, const Filters& f);

// A store that a job is still writing: rows are added in steps, each full chunk of the list's column
// table (of `chunk_rows` rows) is written with its rows, and the table is never finished.
class WritingStore {
public:
    WritingStore(const QString& path, std::size_t chunk_rows);
    // Adds rows[stored() … count-1], the rows after those added so far.
    void grow_to(const std::vector<ResultRow>& rows, std::size_t count);
    std::size_t stored() const { return stored_; }
    // The rows that the full chunks written so far cover, as a new reader finds them.
    qint64 rows_in_chunks() const;

private:
    QString path_;
    Connection db_;
    ListColumnsWriter columns_;
    ResultInserter inserter_;
    std::size_t stored_ = 0;
};
