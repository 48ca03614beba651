#pragma once

#include "base/platform.h"
#include "input/cell_reference.h"
#include "writers/summary_file.h"
#include "writers/table_columns.h"

#include <QString>

#include <charconv>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Encodes a workbook as XLSX, written as the rows come into a file its caller owns (writers/zip_stream
// compresses each worksheet on a thread of its own while the rows are built). The table goes into
// worksheets `sheet_name`, `sheet_name`2, … of at most `sheet_data_rows` data rows each, each with
// a frozen, styled header row of the columns' headers, the columns' widths and an auto-filter over
// its rows; further sheets (a summary) may follow. Texts are text cells of the number format "@"
// (cleaned by xlsx_cell_text), an empty text a blank cell of that format, numbers number cells. The
// texts of repeating columns and headers go to the shared strings (a bounded table), the others stand
// in their cells.
//
// A book made without a table holds sheets of the caller's own instead (begin_sheet): plain cells
// in the rows and columns the caller names, texts without a number format, dates in a date format;
// no header, widths or filter.
//
// Every failure throws AppError with a complete message naming the file; after one the book takes
// nothing more. Used by one thread at a time.
class XlsxBook {
public:
    // Data rows a worksheet holds besides its header: 1,048,576 rows in all.
    static constexpr int SHEET_DATA_ROWS = 1048575;

    // `file` is open for writing and empty, and stays the caller's; `shown` names it in messages.
    // `sheet_data_rows` other than the default serves tests only.
    XlsxBook(platform::File& file, const QString& shown, const QString& sheet_name, TableColumns columns,
             int sheet_data_rows = SHEET_DATA_ROWS);
    // A book of plain sheets, the first begun by begin_sheet.
    XlsxBook(platform::File& file, const QString& shown);
    ~XlsxBook();
    XlsxBook(const XlsxBook&) = delete;
    XlsxBook& operator=(const XlsxBook&) = delete;

    // A row of the table: begin_row, its cells from the first column on, end_row.
    void begin_row();
    void text(const QString& value) {
        const std::size_t at = column_++;
        put_text(value, at < repeats_.size() && repeats_[at] != 0);
    }
    void number(double value);
    void number(qint64 value) {
        // Whole numbers as a double shows them; beyond 2^53 a double's digits.
        if (value <= -MAX_EXACT || value >= MAX_EXACT) return number(static_cast<double>(value));
        ++column_;
        std::string& out = *out_;
        out += "<c";
        take_reference(out);
        out += "><v>";
        char digits[24];
        out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
        out += "</v></c>";
    }
    void end_row();

    // A plain sheet (a book made without a table): begin_sheet ends the one before and opens sheet
    // `name` (made one that spreadsheet programs take: no character they refuse, at most 31
    // characters, none twice in any case); its rows, numbered as the caller says (rising), hold cells from
    // column 1 on, each after at(column) where columns before it are left out.
    void begin_sheet(const QString& name);
    void begin_row(qint64 row_no);
    void at(int column);
    // A text that mostly repeats in its column (a region, a carrier): named once in the shared strings.
    void repeated_text(const QString& value) {
        ++column_;
        put_text(value, true);
    }
    void boolean(bool value);
    // A serial day number shown as a date ("yyyy-mm-dd"), a time of day ("hh:mm:ss", below 1) or both.
    void date(double serial);

    // Adds a worksheet `name` after the table's sheets holding `rows` (styled title and caption
    // cells, counts as numbers, shares as percentages). Before close.
    void add_sheet(const char* name, const QVector<SummaryRow>& rows);

    // Ends the table and writes the rest of the package: the file then holds the whole workbook.
    void close();

    // Worksheets of the table so far.
    int sheet_no() const noexcept;

private:
    static constexpr qint64 MAX_EXACT = qint64(1) << 53;
    void put_text(const QString& value, bool share);
    // The reference attribute of a cell placed by at(), once.
    void take_reference(std::string& out) {
        if (reference_size_ == 0) return;
        out.append(reference_, reference_size_);
        reference_size_ = 0;
    }

    struct Book;
    std::unique_ptr<Book> book_;
    // The row being built: the piece its XML goes into, and its next column.
    std::string* out_ = nullptr;
    std::size_t column_ = 0;
    std::vector<char> repeats_;  // of each column
    // A plain sheet: the row's number, and the reference of the next cell when at() placed it.
    qint64 row_no_ = 0;
    char reference_[40] = {};
    std::size_t reference_size_ = 0;
};

// Cleaned cell text (xlsx_cell_text's UTF-8 form) as XML character data: "&", "<" and ">" as
// entities, a carriage return as the escape _x000D_ (an XML reader would turn it into a line feed).
void append_escaped_xml(std::string& out, std::string_view text);
