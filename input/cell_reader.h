#pragma once

#include "base/errors.h"
#include "base/value.h"
#include "input/cell_reference.h"
#include "input/text_decoder.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

// One value read from an input with its position and how far reading of the input has got.
// A workbook's row and column numbers are those of its cells' references, so a row the file omits
// and the cells missing before a stored one leave their numbers unused: the records that would stand
// for them carry no value, and a value-less record yields no candidate and no result row, so they
// are not delivered (except, with a chosen column, one value-less record for a row whose stored
// cells pass that column, which keeps the row's place). What a caller sees, including the column
// numbers that --column chooses, is the same as with them.
struct CellRecord {
    Value value;        // the cell's content; a whole line, terminator included, for text inputs
    QString sheet;      // worksheet name (XLSX, XLS); empty for CSV, TSV, text and pasted input
    qint64 row_no = 0;  // 1-based row or line number; 0 in the end-of-sheet record
    int col_no = 0;     // 1-based column number; 1 for text lines; 0 in the end-of-sheet record
    double fraction = 0.0;
};

// Whether two records belong to one row of their input. A row's records come one after the other
// with one sheet and row number (a text line, a CSV record, a worksheet row), so a record of another
// row ends the row before it; the end-of-sheet record belongs to no row.
inline bool same_row(const CellRecord& a, const CellRecord& b) {
    return a.row_no != 0 && a.row_no == b.row_no && a.sheet == b.sheet;
}

// A lazy sequence of cell records for one input. Nothing is opened before the first pull; whatever
// ends the sequence (its end, an error, cancellation, close()), the file or workbook is released.
class CellReader {
public:
    virtual ~CellReader() = default;
    // Delivers the next record into `record` and returns true, or returns false at the end.
    // Throws AppError on a fault of the input and Cancelled when the cancel flag is seen.
    virtual bool next(CellRecord& record) = 0;
    // Releases everything; safe to call more than once. The destructor closes too.
    virtual void close() = 0;
    // After the first pull: what the file really is when its name says otherwise (a web page named
    // .xls), as a line for the job's log; empty when the name tells the truth.
    virtual QString content_note() const { return QString(); }
};

// What a caller needs of a workbook's date cells (numbers in a date or time format): their values
// (Deliver), or nothing (Skip): the cells are then left out, as if the row had none there.
enum class DateCells { Deliver, Skip };

// The cell records of one input: the pasted text when `pasted` is present (then `path` is not
// used), else the file at `path` in the format its extension names. `column` is 0 for every column
// or a 1-based column number; `encoding` Auto detects each text input's encoding. A workbook name
// (.xls, WPS's .et) is read by what the file holds: an old workbook, an XLSX one, a web page's tables or
// delimited text. `dates` applies to XLSX workbooks (an old workbook's date cells have no value).
std::unique_ptr<CellReader> iter_cells(const QString& path, Encoding encoding = Encoding::Auto,
                                       int column = 0, const std::optional<QString>& pasted = std::nullopt,
                                       const CancelFlag* cancel = nullptr,
                                       DateCells dates = DateCells::Deliver);

// What a file named as a workbook (.xls, .et) holds, told by its first bytes: an old workbook (or
// something else the legacy reader will say what is wrong with), an XLSX package, a web page, an
// Excel 2003 XML table (not read) or delimited text.
enum class WorkbookContent { Biff, Xlsx, Html, SpreadsheetXml, Text, Other };
WorkbookContent workbook_content(const QByteArray& head);
// The same for the file at `path` (its first 4 KiB). Throws AppError when it cannot be read.
WorkbookContent workbook_content_of(const QString& path);

// `chosen` unchanged unless it is Auto; for Auto one of UTF-32, UTF-16, UTF-8 with signature, UTF-8,
// GB18030 from the first 64 KiB of the file. Throws AppError when nothing fits.
Encoding detect_encoding(const QString& path, Encoding chosen);
