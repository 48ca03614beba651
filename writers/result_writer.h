#pragma once

#include "base/named_values.h"
#include "base/platform.h"
#include "store/results_store.h"
#include "writers/summary_file.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <memory>
#include <string>
#include <vector>

// The form of a result file.
enum class OutputFormat { Csv, Xlsx };

// Its names: stored in settings and typed on the command line, shown in the window.
inline constexpr NamedValue<OutputFormat> OUTPUT_FORMATS[] = {
    {OutputFormat::Csv, "csv", "CSV（推荐）"},
    {OutputFormat::Xlsx, "xlsx", "Excel .xlsx"},
};

// The CSV form of one value: the text unchanged, or with "'" in front when, after its leading white
// space, it begins with "=", "+", "-" or "@", so that spreadsheet programs never take it for a formula.
QString csv_safe(const QString& value);
QString csv_safe(qint64 value);

// Writes one result file, CSV or XLSX, from a stream of result rows. Rows go into a hidden temporary
// file in the target folder (".zemra_<random><extension>.part", created exclusively, owner-only,
// locked while the writer lives, so a later run can remove it when this process dies); `finish`
// gives it the permissions the umask allows and gives the finished file the first free final name in one step
// that never replaces anything (a second link, then the temporary name dropped), so an existing file is never
// overwritten, two writers never take the same name, and no final name ever shows an empty or
// partial file. Used by one thread at a time.
//
// CSV: UTF-8 with byte-order mark, RFC 4180 with CR LF, every value through csv_safe; forced to disk
// before the move. XLSX: a workbook written as the rows come (writers/zip_stream), sheets "查询结果",
// "查询结果2", … of at most `sheet_data_rows` data rows each, frozen styled header, fixed widths,
// auto-filter over the rows; forced to disk before the move too.
class ResultWriter {
public:
    // Data rows a worksheet holds besides its header: 1,048,576 rows in all.
    static constexpr int SHEET_DATA_ROWS = 1048575;
    // Characters (UTF-16 units) kept of the requested stem.
    static constexpr int STEM_MAX_CHARS = 150;
    // A file name on Linux holds at most 255 bytes: the stem keeps room for "_部分", an index and the
    // extension.
    static constexpr int STEM_MAX_BYTES = 230;

    // Creates `directory` (with missing parents) and the temporary file; CSV writes its header
    // record, XLSX creates the workbook and its first worksheet. Throws AppError; nothing is left
    // behind then. `sheet_data_rows` other than the default serves tests only.
    ResultWriter(const QString& directory, const QString& stem, OutputFormat output_format,
                 int sheet_data_rows = SHEET_DATA_ROWS);
    // A CSV file of free records instead of result rows: no header record; append_record only.
    struct Records {};
    ResultWriter(Records, const QString& directory, const QString& stem);
    // Abandons an unfinished writer (as abort()).
    ~ResultWriter();
    ResultWriter(const ResultWriter&) = delete;
    ResultWriter& operator=(const ResultWriter&) = delete;

    // Appends one row. Throws AppError when writing fails; the caller then calls finish or abort.
    void append(const ResultRow& row);
    // Appends one record of a Records writer, every value through csv_safe. Throws AppError.
    void append_record(const QStringList& fields);
    // XLSX: adds a worksheet `name` after the result sheets holding `rows` (styled title and caption
    // cells, counts as numbers, shares as percentages). Before finish. Throws AppError.
    void add_sheet(const char* name, const QVector<SummaryRow>& rows);

    // Completes the file, moves it under a reserved final name and returns its full path; with
    // `partial`, "_部分" goes after the stem. Returns the empty text when already finished. On failure
    // throws AppError; the temporary file stays until abort().
    QString finish(bool partial = false);

    // Abandons the writer and removes its temporary file. Safe in every state.
    void abort() noexcept;
    // After abort: empty, or a sentence for the user naming the temporary file that could not be
    // removed (a folder made read-only meanwhile) and why.
    const QString& leftover() const noexcept { return leftover_; }

    const QString& directory() const noexcept { return directory_; }
    const QString& stem() const noexcept { return stem_; }
    OutputFormat output_format() const noexcept { return output_format_; }
    const QString& extension() const noexcept { return extension_; }
    const QString& temp() const noexcept { return temp_; }
    qint64 count() const noexcept { return count_; }
    int sheet_no() const noexcept { return sheet_no_; }
    bool finished() const noexcept { return finished_; }

    // The stem that a requested stem becomes (see the constants above); "查询结果" when nothing is left.
    static QString clean_stem(const QString& requested);

private:
    bool xlsx() const noexcept { return output_format_ == OutputFormat::Xlsx; }
    void open();
    void create_temp();
    // Fails when the writer can take no more content.
    void check_open();

    // CSV
    void open_csv();
    void append_csv(const ResultRow& row);
    void flush_csv();
    void close_csv();
    // Forces the finished content to disk; the descriptor then only keeps the lock.
    void sync_content();

    // XLSX
    void open_xlsx();
    void new_sheet();
    void end_sheet();
    void append_xlsx(const ResultRow& row);
    void close_xlsx();
    void discard_xlsx() noexcept;

    // The file as the user will find it (its temporary name is the program's own), for messages.
    QString shown_name() const;
    QString reserve_and_move(bool partial);
    void release_lock() noexcept;
    [[noreturn]] void fail(const QString& message);

    QString directory_;
    QString stem_;
    OutputFormat output_format_ = OutputFormat::Csv;
    QString extension_;
    QString temp_;
    bool temp_named_ = false;  // the temporary file still has its name, ours to remove
    bool records_ = false;     // a Records writer
    int extra_sheets_ = 0;     // worksheets added by add_sheet
    qint64 count_ = 0;
    bool finished_ = false;
    bool content_done_ = false;  // the temporary file holds the complete result
    QString broken_;             // set when the content can no longer be completed
    QString leftover_;           // see leftover()

    // The open temporary file, and (CSV) the bytes not yet written to it.
    platform::File file_;
    std::string out_;
    // The temporary file once its content is complete: it only holds the lock.
    platform::File lock_file_;
    // The last value written in a text column and its field bytes.
    struct CsvField {
        QString value;
        std::string bytes;
    };
    std::array<CsvField, FIELD_COUNT> csv_fields_;

    // XLSX
    struct Book;
    struct BookDeleter {
        void operator()(Book* book) const noexcept;
    };
    std::unique_ptr<Book, BookDeleter> book_;
    std::vector<int> filter_rows_;  // each finished result sheet's last row
    int sheet_data_rows_ = SHEET_DATA_ROWS;
    int sheet_no_ = 0;
    int sheet_rows_ = 0;
};
