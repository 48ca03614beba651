#pragma once

#include "input/biff_records.h"

#include <QString>

#include <cstdint>
#include <vector>

// One cell of a loaded sheet. Sheets are stored sparsely: only cells that hold a value are kept,
// in row-then-column order; missing cells read as empty text.
struct XlsCell {
    enum Kind : std::uint8_t {
        Number,      // `number`
        SharedText,  // `index` into the workbook's shared strings
        SheetText,   // `index` into the sheet's own strings
        EmptyText,   // a formula whose cached result is the empty string
        NoValue,     // a cell without a value the workbook keeps
        Date,        // `number` in a date or time format (a serial day number)
        Boolean,     // `index` 0 or 1
        Error,       // `index` the error's code (0x07 #DIV/0!, 0x2A #N/A, …)
    };
    std::uint16_t row = 0;
    std::uint16_t col = 0;
    Kind kind = NoValue;
    union {
        double number;
        std::uint32_t index;
    };
    XlsCell() : number(0) {}
};

struct XlsSheet {
    std::vector<XlsCell> cells;
    std::vector<QString> texts;
    // One past the highest row and column that hold a value cell.
    std::uint32_t rows = 0;
    std::uint32_t cols = 0;

    void clear() {
        std::vector<XlsCell>().swap(cells);
        std::vector<QString>().swap(texts);
        rows = cols = 0;
    }
};

// A legacy Excel workbook (BIFF8, and BIFF5/7 with byte strings in the workbook's code page) read
// from its compound file. Opening reads the workbook stream (at most the file's size) and the
// workbook-wide records; sheets are loaded one at a time.
class XlsWorkbook {
public:
    struct SheetInfo {
        QString name;
        std::uint32_t offset = 0;  // position of the sheet's BOF record in the stream
    };

    // Throws AppError when the file cannot be read, is not a workbook, is encrypted or damaged.
    explicit XlsWorkbook(const QString& path);

    // The worksheets in workbook order, hidden ones included; chart and macro sheets left out.
    const std::vector<SheetInfo>& sheets() const { return sheets_; }
    // Replaces `sheet` with the cells of worksheet `index`.
    void load_sheet(std::size_t index, XlsSheet& sheet);
    const QString& shared_string(std::uint32_t index) const { return shared_strings_[index]; }
    // Whether the workbook counts its days from 1904-01-01 (else from 1899-12-30).
    bool date1904() const { return date1904_; }

private:
    void read_globals();
    // Where the sheet starting at `offset` ends at the latest: the next sheet or the stream's end.
    std::size_t sheet_end(std::uint32_t offset) const;
    void read_shared_strings(const biff::Record& sst, biff::RecordStream& records);
    void byte_string(const std::uint8_t* data, std::size_t size, QString& out);
    // A cell's or formula result's text: a BIFF8 Unicode string (its CONTINUE records taken from
    // `continues` when given) or a BIFF5 byte string with a 16-bit length.
    void read_text(const std::uint8_t* data, std::size_t size, biff::RecordStream* continues, QString& out);

    std::vector<std::uint8_t> stream_;
    int biff_version_ = 8;
    bool date1904_ = false;
    std::vector<SheetInfo> sheets_;
    std::size_t sheet_bytes_read_ = 0;
    std::vector<QString> shared_strings_;
    std::vector<bool> xf_is_date_;
    biff::CodepageDecoder decoder_;
    biff::ContinuedReader text_reader_{QStringLiteral("字符串记录的数据不完整")};
};
