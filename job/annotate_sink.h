#pragma once

#include "base/output_file.h"
#include "job/result_sink.h"
#include "lookup/area_codes.h"
#include "writers/annotated_csv.h"
#include "writers/annotated_workbook.h"
#include "writers/annotation.h"
#include "writers/xlsx_book.h"

#include <memory>
#include <vector>

// The result layout "原表加列": each input's result file is the input itself with the seven columns
// added (writers/annotation.h). A workbook (XLSX, XLSM) is copied with the cells appended to its rows;
// an old workbook (XLS, WPS's .et) and a web page's tables become an XLSX of their sheets' values (the
// formats cannot be copied; the log says so); a CSV or TSV is written record for record with its
// delimiter; text lines and pasted text become a table of the job's format with the line in its first
// column ("原文"). A workbook name is taken for what the file holds, as the cell reader takes it: an
// XLSX package named .xls is copied (named .xlsx), CSV text named .xls gives a CSV. Each sheet's phone column
// is the one with the most valid numbers in its first rows, or the job's column; the rows that decide it wait
// in memory until it is known, later rows go straight through, so memory is bounded by those rows. The sink
// needs whole rows: the cells of each row and the result rows of its candidates.
class AnnotateSink : public ResultSink {
public:
    // `column` is the job's phone column (0: chosen per sheet); `encoding` the job's choice for text
    // inputs; `codes` gives the 区号 of a region.
    AnnotateSink(OutputFormat format, int column, Encoding encoding, const AreaCodeTable& codes);
    ~AnnotateSink() override;

    bool wants_whole_rows() const override { return true; }
    void begin_input(const SinkInput& input) override;
    void row(const ResultRow& row) override { Q_UNUSED(row) }
    void end_row(const InputRowView& row) override;
    bool is_open() const override { return file_ != nullptr; }
    std::vector<SavedFile> finish_input(bool partial) override;
    void abort_input() noexcept override;
    QString leftover() const override { return leftover_; }
    QString input_note() const override { return note_; }

private:
    // The copied workbook, the workbook of values, the CSV, the table of lines.
    enum class Form { Workbook, Values, Csv, Lines };
    struct Row {
        qint64 row_no = 0;
        std::vector<CellRecord> cells;
        std::vector<ResultRow> results;
    };

    void start_sheet(const QString& sheet);
    void end_sheet();
    void decide();
    void write_row(const Row& row);
    void write_line(const Row& row);
    void write_values(const Row& row, const AnnotationTexts* added);
    // The cells of `row` as the workbook of values takes them: the records read again with every
    // value (an old workbook's dates, booleans and errors), else the row's own.
    const std::vector<CellRecord>& values_of(const Row& row);
    // The old workbook's sheets without a cell before sheet `before` (all that are left when it is
    // empty) become empty sheets of the workbook of values.
    void pass_empty_sheets(const QString& before);
    const AnnotationTexts& texts_of(const ResultRow& result);

    OutputFormat format_;
    int column_;
    Encoding encoding_;
    const AreaCodeTable& codes_;
    Form form_ = Form::Lines;
    std::unique_ptr<OutputFile> file_;
    std::unique_ptr<QueuedAnnotatedWorkbook> book_;
    std::unique_ptr<AnnotatedCsvEncoder> csv_;
    std::unique_ptr<XlsxBook> table_;  // the XLSX written here: the table of text lines, or the values
    // An old workbook read again for its values (Form::Values), the next of its records, and a row's.
    std::unique_ptr<CellReader> values_reader_;
    CellRecord next_value_;
    bool has_next_value_ = false;
    std::vector<CellRecord> value_row_;
    QString leftover_;
    QString note_;
    qint64 rows_ = 0;  // result rows of the input

    // The sheet being read (the one "sheet" of a CSV or text input).
    QString sheet_;
    bool in_sheet_ = false;
    int sheet_index_ = -1;
    bool decided_ = false;
    int phone_column_ = 0;
    std::vector<Row> waiting_;  // rows read before the phone column is known
    std::vector<int> valid_;    // valid numbers per column among them
    int width_ = 0;             // fields of the widest waiting record (CSV)
    qint64 last_line_ = 0;      // the CSV line that ended the last record written
    AnnotationRow added_;
    AnnotationTexts candidate_;
};
