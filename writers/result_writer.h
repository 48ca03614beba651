#pragma once

#include "base/output_file.h"
#include "base/result_fields.h"
#include "base/result_file.h"
#include "writers/csv_encoder.h"
#include "writers/summary_file.h"
#include "writers/table_columns.h"
#include "writers/xlsx_book.h"

#include <QString>

#include <memory>

// The columns of a result file: the twelve result fields' headers and widths, the texts other than
// the number and the raw text marked as repeating.
const TableColumns& result_columns();

// Writes one result file, CSV or XLSX, from a stream of result rows: an OutputFile (hidden temporary
// file, first free final name, "_部分") holding the table of result_columns() in the encoder of its
// format. CSV: UTF-8 with byte-order mark, the header record, each row's fields through csv_safe;
// XLSX: sheets "查询结果", "查询结果2", … of at most `sheet_data_rows` data rows each. Both are
// forced to disk before they get their final name. Used by one thread at a time.
class ResultWriter {
public:
    static constexpr int SHEET_DATA_ROWS = XlsxBook::SHEET_DATA_ROWS;

    // Creates `directory` (with missing parents) and the temporary file for the stem `stem` (cut by
    // fit_stem); CSV writes its header record, XLSX opens the workbook and its first worksheet.
    // Throws AppError; nothing is left behind then. `sheet_data_rows` other than the default serves
    // tests only.
    ResultWriter(const QString& directory, const QString& stem, OutputFormat output_format,
                 int sheet_data_rows = SHEET_DATA_ROWS);
    // Abandons an unfinished writer (as abort()).
    ~ResultWriter();
    ResultWriter(const ResultWriter&) = delete;
    ResultWriter& operator=(const ResultWriter&) = delete;

    // Appends one row. Throws AppError when writing fails; the caller then calls finish or abort.
    void append(const ResultRow& row);
    // XLSX: adds a worksheet `name` after the result sheets (see XlsxBook::add_sheet). Before finish.
    void add_sheet(const char* name, const QVector<SummaryRow>& rows);

    // Completes the file, moves it under a reserved final name and returns its full path in the
    // system's own separators; with `partial`, "_部分" goes after the stem. Returns the empty text when
    // already finished. On failure throws AppError; the temporary file stays until abort().
    QString finish(bool partial = false);

    // Abandons the writer and removes its temporary file. Safe in every state.
    void abort() noexcept;
    // After abort: empty, or a sentence naming the temporary file that could not be removed.
    const QString& leftover() const noexcept { return file_.leftover(); }

    const QString& directory() const noexcept { return file_.directory(); }
    const QString& stem() const noexcept { return file_.stem(); }
    OutputFormat output_format() const noexcept { return output_format_; }
    const QString& extension() const noexcept { return file_.extension(); }
    const QString& temp() const noexcept { return file_.temp(); }
    qint64 count() const noexcept { return count_; }
    int sheet_no() const noexcept { return book_ ? book_->sheet_no() : sheet_no_; }
    bool finished() const noexcept { return file_.committed(); }

    // The stem that a requested stem becomes: fit_stem.
    static QString clean_stem(const QString& requested) { return fit_stem(requested); }

private:
    bool xlsx() const noexcept { return output_format_ == OutputFormat::Xlsx; }
    // Fails when the writer can take no more content.
    void check_open();
    // Completes the content in the temporary file and forces it to disk.
    void complete();

    OutputFormat output_format_ = OutputFormat::Csv;
    OutputFile file_;
    qint64 count_ = 0;
    bool content_done_ = false;  // the temporary file holds the complete result
    std::unique_ptr<CsvEncoder> csv_;
    std::unique_ptr<XlsxBook> book_;
    int sheet_no_ = 0;  // the book's sheets once it is closed
};
