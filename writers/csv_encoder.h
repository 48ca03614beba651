#pragma once

#include "store/shared_texts.h"
#include "writers/table_columns.h"

#include <QString>

#include <memory>
#include <string>
#include <vector>

// The CSV form of one value: the text unchanged, or with "'" in front when, after its leading white
// space, it begins with "=", "+", "-" or "@", so that spreadsheet programs never take it for a formula.
QString csv_safe(const QString& value);
QString csv_safe(qint64 value);

// Encodes a table as CSV: UTF-8 with byte-order mark, RFC 4180 with CR LF (a field quoted only when
// it holds a comma, a quote, CR or LF; quotes doubled), every value through csv_safe, no newline
// translation. The bytes collect in `bytes()`, which the caller hands to its file when `full()`.
// Rows may have more fields than there are columns; those are written as they come.
class CsvEncoder {
public:
    // Bytes collected before the caller should write them out.
    static constexpr std::size_t FLUSH_BYTES = 256 * 1024;

    // Starts with the byte-order mark and, when `header` is true, the record of the columns' headers.
    explicit CsvEncoder(TableColumns columns, bool header = true);

    // The next field of the row.
    void text(const QString& value) {
        separate();
        const auto at = static_cast<std::size_t>(column_++);
        if (at >= columns_.size() || !columns_[at].repeats) return put(value);
        // A repeating column's value is found by the address of its text's data among the texts the
        // column met before (a copy of each is kept, which makes the address sound), and its field
        // bytes are reused: no character is read, no reference counted again.
        std::unique_ptr<SharedTexts>& fields = fields_[at];
        if (!fields) fields = std::make_unique<SharedTexts>();
        out_ += fields->find(value, &CsvEncoder::append_field, no_code, overflow_).utf8;
    }
    void number(qint64 value);
    // Ends the row's record.
    void end_row() {
        out_ += "\r\n";
        column_ = 0;
    }

    std::string& bytes() noexcept { return out_; }
    bool full() const noexcept { return out_.size() >= FLUSH_BYTES; }
    const TableColumns& columns() const noexcept { return columns_; }

private:
    void put(const QString& value) { append_field(value, out_); }
    static void append_field(const QString& value, std::string& out);
    static std::uint32_t no_code(std::string_view) { return 0; }
    void separate() {
        if (column_ > 0) out_ += ',';
    }

    TableColumns columns_;
    std::string out_;
    int column_ = 0;
    // Each repeating column's texts and their field bytes, made at the column's first value.
    std::vector<std::unique_ptr<SharedTexts>> fields_;
    std::string overflow_;  // the field of a text that no longer fits its column's table
};
