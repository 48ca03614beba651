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
        out += "<c><v>";
        char digits[24];
        out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
        out += "</v></c>";
    }
    void end_row();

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

    struct Book;
    std::unique_ptr<Book> book_;
    // The row being built: the piece its XML goes into, and its next column.
    std::string* out_ = nullptr;
    std::size_t column_ = 0;
    std::vector<char> repeats_;  // of each column
};

// Cleaned cell text (xlsx_cell_text's UTF-8 form) as XML character data: "&", "<" and ">" as
// entities, a carriage return as the escape _x000D_ (an XML reader would turn it into a line feed).
void append_escaped_xml(std::string& out, std::string_view text);
