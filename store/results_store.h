#pragma once

#include "base/result_fields.h"
#include "base/sqlite_handle.h"
#include "store/shared_texts.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The per-job results store: one SQLite file holding the job's result rows, its inputs and the
// numbers already kept for de-duplication. The scan thread owns the only writing connection; query
// and export threads read through their own read-only connections while it writes (WAL).

// The location of a matched number: the province alone when the city equals it, otherwise province,
// one space, city.
QString location_text(const QString& province, const QString& city);

// Reads the twelve fields in column order, starting at `first_column`, from the current row of `stmt`.
// Throws AppError for a status that is none of the status words.
void read_result_row(const Statement& stmt, int first_column, ResultRow& row);

// The status of the stored word `utf8`; throws AppError for any other text.
RowStatus stored_status(std::string_view utf8);

// Creates the store at `path` (a new file) with its schema committed and returns the only writing
// connection (busy timeout 30 s, WAL, synchronous NORMAL, 8 MiB page cache). On failure nothing is
// left behind of a file this call created; throws AppError with the library's message. A
// `discarded` store (removed after the job, read by no one beside its writer) has no log: its
// journal is kept in memory and nothing is synced, from its schema on.
Connection init_results(const QString& path, bool discarded = false);

// Opens an existing store read-only (busy timeout 5 s, query_only, 4 MiB page cache). Never creates
// a file; throws AppError when the store cannot be opened.
Connection read_connection(const QString& path);

// The file URI of an absolute path: "file://" and the path with every byte outside the unreserved
// characters and "/" percent-encoded (UTF-8).
QByteArray file_uri(const QString& absolute_path);

// The result list's filters. An empty value, or no status, means "any".
struct Filters {
    QString province;
    QString city;
    QString carrier;
    std::optional<RowStatus> status;
    QString search;
};

// The WHERE clause for the filters, to follow "FROM results" directly (empty, or starting with
// " WHERE "), and the values to bind to its placeholders in order. Values never enter the clause.
std::pair<QString, QStringList> filter_sql(const Filters& filters);

// Binds `values` as text to consecutive placeholders, the first at index `first`.
void bind_texts(Statement& stmt, const QStringList& values, int first = 1);

// Inserts result rows through prepared statements: full groups of GROUP_ROWS rows through one
// statement of that many rows (ids still ascending in row order), the rest one by one. A batch runs
// in one transaction: the caller's
// open transaction when there is one (the caller commits), otherwise its own, committed at the end
// of the batch (rolled back when a row fails). With `columns`, each row inserted is also added to
// the column table being written, from the same UTF-8 texts; a batch that fails invalidates it.
class ListColumnsWriter;
class ResultInserter {
public:
    explicit ResultInserter(Connection& db, ListColumnsWriter* columns = nullptr);

    void insert(const ResultRow* rows, std::size_t count);
    void insert(const std::vector<ResultRow>& rows) { insert(rows.data(), rows.size()); }

    // Rows per multi-row statement: one step and reset for this many rows instead of one per row.
    static constexpr std::size_t GROUP_ROWS = 16;

private:
    using Texts = std::array<std::string_view, FIELD_COUNT>;
    using Codes = std::array<std::uint32_t, FIELD_COUNT>;

    // What each placeholder of the two statements holds since its last binding (a statement keeps
    // its values from one run to the next): a text's bytes, which the statement reads where they
    // are, or a whole number. A repeated text that stays where it was, or an equal number, is not
    // bound again.
    struct Bound {
        const char* data = nullptr;
        std::size_t size = 0;
        qint64 number = 0;
        bool set = false;
    };
    // Binds `row` at `first` (its first field's placeholder) of `stmt`, keeping its texts in the
    // buffers of `slot` until the statement has run.
    void bind_row(Statement& stmt, int first, const ResultRow& row, std::size_t slot, Texts& texts,
                  Codes& codes, std::array<Bound, FIELD_COUNT>& bound);

    Connection& db_;
    ListColumnsWriter* columns_;
    Statement stmt_;
    Statement group_stmt_;
    std::array<Bound, FIELD_COUNT> single_bound_;
    std::array<std::array<Bound, FIELD_COUNT>, GROUP_ROWS> group_bound_;
    // Reused conversion buffers, one per text column for each row of a group.
    std::array<std::array<std::string, FIELD_COUNT>, GROUP_ROWS> utf8_;
    std::array<Texts, GROUP_ROWS> texts_;
    std::array<Codes, GROUP_ROWS> codes_;
    // The texts of the columns that repeat them (those the column table holds by codes).
    std::array<std::unique_ptr<SharedTexts>, FIELD_COUNT> shared_;
};
