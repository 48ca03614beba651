/*
 * Turns a legacy Excel workbook into a stream of cell records, one per call to next(). The first
 * call opens the workbook; after that one sheet at a time is held in memory and walked by row and
 * column, with a cursor moving forward through its sparse cell list to supply values and gaps
 * becoming empty text. The two open functions share this walk and differ in whether a single
 * column can be chosen and in whether dates, booleans and errors come out as values or as no
 * value. End of data, an exception and close() all lead to the same closed state, from which
 * next() returns false.
 */
#include "input/xls_reader.h"

#include "input/excel_dates.h"
#include "input/xls_workbook.h"

#include <algorithm>

namespace {

// An error cell's text, as spreadsheet programs show it.
QString error_cell_text(std::uint32_t code) {
    switch (code) {
        case 0x00:
            return QStringLiteral("#NULL!");
        case 0x07:
            return QStringLiteral("#DIV/0!");
        case 0x0F:
            return QStringLiteral("#VALUE!");
        case 0x17:
            return QStringLiteral("#REF!");
        case 0x1D:
            return QStringLiteral("#NAME?");
        case 0x24:
            return QStringLiteral("#NUM!");
        default:
            // Codes without a case of their own, 0x2A among them, end up here.
            return QStringLiteral("#N/A");
    }
}

// Delivers a workbook sheet by sheet: each sheet is loaded, read row by row with its full column
// count (cells the file does not hold read as empty text) and unloaded before the next one.
class XlsCellReader final : public CellReader {
public:
    XlsCellReader(QString path, int column, const CancelFlag* cancel, bool every_value)
        : path_(std::move(path)), column_(column), cancel_(cancel), every_value_(every_value) {}
    ~XlsCellReader() override { close(); }

    bool next(CellRecord& record) override {
        if (closed_) return false;
        try {
            return advance(record);
        } catch (...) {
            // A failure ends the reader for good: the exception goes to the caller once, and later
            // calls return false.
            close();
            throw;
        }
    }

    void close() override {
        // Must be set along with the reset below: advance() opens the file whenever workbook_ is
        // null, so without this flag a later next() would start again from the file.
        closed_ = true;
        sheet_.clear();
        workbook_.reset();
    }

private:
    bool advance(CellRecord& record);
    // Loads the next sheet that has something to deliver; false when none is left.
    bool load_next_sheet();
    void start_row();
    void fill(CellRecord& record);

    const QString path_;
    // Counted from 1; 0 means all columns.
    const int column_;
    const CancelFlag* const cancel_;
    const bool every_value_;  // dates, booleans and errors as values (open_xls_values)
    bool closed_ = false;

    std::unique_ptr<XlsWorkbook> workbook_;
    double sheet_count_ = 1;
    std::size_t sheet_index_ = 0;  // the sheet to load next
    bool sheet_loaded_ = false;
    bool empty_sheet_ = false;  // the sheet loaded holds no cell: its end-of-sheet record is next
    XlsSheet sheet_;
    QString sheet_name_;
    // Zero-based and inclusive; both hold the same column when one is chosen.
    std::uint32_t first_col_ = 0, last_col_ = 0;
    std::uint32_t row_ = 0, col_ = 0;
    bool row_started_ = false;
    // Computed once per row, so all records of a row carry the same progress.
    double fraction_ = 0;
    std::size_t cursor_ = 0;  // first cell of the sheet not before (row_, col_)
    const QString empty_;
};

bool XlsCellReader::load_next_sheet() {
    const std::size_t count = workbook_->sheets().size();
    while (sheet_index_ < count) {
        const std::size_t index = sheet_index_++;
        check_cancel(cancel_);
        workbook_->load_sheet(index, sheet_);
        const std::uint32_t cols = sheet_.cols;
        // With the column option, a sheet narrower than the chosen column delivers nothing.
        const bool empty =
            sheet_.rows == 0 || cols == 0 || (column_ > 0 && static_cast<std::uint32_t>(column_) > cols);
        if (empty) {
            sheet_.clear();
            // Every value's records name an empty sheet too, by its end-of-sheet record.
            if (!every_value_) continue;
            sheet_name_ = workbook_->sheets()[index].name;
            // sheet_loaded_ stays false here, so the call after the end-of-sheet record goes on to
            // load the next sheet.
            empty_sheet_ = true;
            return true;
        }
        // Column 3, for example, gives first_col_ = last_col_ = 2, so each row delivers one
        // record, with col_no 3.
        first_col_ = column_ > 0 ? static_cast<std::uint32_t>(column_ - 1) : 0;
        last_col_ = column_ > 0 ? first_col_ : cols - 1;
        sheet_name_ = workbook_->sheets()[index].name;
        row_ = 0;
        col_ = first_col_;
        row_started_ = false;
        cursor_ = 0;
        sheet_loaded_ = true;
        return true;
    }
    return false;
}

void XlsCellReader::start_row() {
    check_cancel(cancel_);
    const double within = static_cast<double>(row_ + 1) / std::max<std::uint32_t>(sheet_.rows, 1);
    // sheet_index_ already points past the loaded sheet, hence the - 1. On row 5 of 10 in the
    // second of 4 sheets this is (1 + 0.5) / 4 = 0.375.
    fraction_ = (static_cast<double>(sheet_index_ - 1) + within) / sheet_count_;
    const auto& cells = sheet_.cells;
    // Passes over what the previous row left behind: its last matched cell, and any cells to the
    // right of a chosen column.
    while (cursor_ < cells.size() && cells[cursor_].row < row_)
        ++cursor_;
    row_started_ = true;
}

void XlsCellReader::fill(CellRecord& record) {
    const auto& cells = sheet_.cells;
    // Relies on the cells being sorted by row, then column, without duplicates. The cursor rests
    // on a matched cell until the next column is asked for. With cells in columns 0 and 2 of a
    // four-column sheet, the row yields value, empty, value, empty.
    while (cursor_ < cells.size() && cells[cursor_].row == row_ && cells[cursor_].col < col_)
        ++cursor_;
    if (cursor_ < cells.size() && cells[cursor_].row == row_ && cells[cursor_].col == col_) {
        const XlsCell& cell = cells[cursor_];
        switch (cell.kind) {
            case XlsCell::Number:
                record.value = Value::real(cell.number);
                break;
            case XlsCell::SharedText:
                record.value.set_text(workbook_->shared_string(cell.index));
                break;
            case XlsCell::SheetText:
                record.value.set_text(sheet_.texts[cell.index]);
                break;
            case XlsCell::EmptyText:
                record.value.set_text(empty_);
                break;
            case XlsCell::Date:
                if (every_value_) {
                    char date[EXCEL_DATE_MAX];
                    const int n = write_excel_date(cell.number, workbook_->date1904(), date);
                    // When no date text can be written, the serial number is delivered instead, so
                    // the value is not lost.
                    record.value =
                        n > 0 ? Value::date_time(QString::fromLatin1(date, n)) : Value::real(cell.number);
                } else {
                    record.value.set_none();
                }
                break;
            case XlsCell::Boolean:
                if (every_value_)
                    record.value = Value::boolean(cell.index != 0);
                else
                    record.value.set_none();
                break;
            case XlsCell::Error:
                if (every_value_)
                    record.value.set_text(error_cell_text(cell.index));
                else
                    record.value.set_none();
                break;
            case XlsCell::NoValue:
                record.value.set_none();
                break;
        }
    } else {
        record.value.set_text(empty_);
    }
    record.sheet = sheet_name_;
    record.row_no = static_cast<qint64>(row_) + 1;
    record.col_no = static_cast<int>(col_) + 1;
    record.fraction = fraction_;
}

bool XlsCellReader::advance(CellRecord& record) {
    if (!workbook_) {
        // Opening is put off until the first record is wanted, so errors about the file surface
        // from next(), not from the open functions.
        workbook_ = std::make_unique<XlsWorkbook>(path_);
        sheet_count_ = static_cast<double>(std::max<std::size_t>(workbook_->sheets().size(), 1));
    }
    if (!sheet_loaded_ && !load_next_sheet()) {
        close();
        return false;
    }
    if (empty_sheet_) {
        empty_sheet_ = false;
        record.value.set_none();
        record.sheet = sheet_name_;
        // Real cells are numbered from 1, so row 0 and column 0 mark this as an end-of-sheet
        // record.
        record.row_no = 0;
        record.col_no = 0;
        record.fraction = static_cast<double>(sheet_index_) / sheet_count_;
        return true;
    }
    if (!row_started_) start_row();
    fill(record);
    if (col_ < last_col_) {
        ++col_;
        return true;
    }
    // End of the row; after the last row the sheet is unloaded.
    col_ = first_col_;
    row_started_ = false;
    // The equality test is enough because a sheet with zero rows is never marked as loaded. The
    // record is already filled at this point, so the sheet can be released before returning.
    if (++row_ == sheet_.rows) {
        sheet_.clear();
        sheet_loaded_ = false;
    }
    return true;
}

}  // namespace

std::unique_ptr<CellReader> open_xls_cells(const QString& path, int column, const CancelFlag* cancel) {
    return std::make_unique<XlsCellReader>(path, column, cancel, false);
}

std::unique_ptr<CellReader> open_xls_values(const QString& path, const CancelFlag* cancel) {
    return std::make_unique<XlsCellReader>(path, 0, cancel, true);
}
