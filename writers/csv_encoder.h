#pragma once

#include "writers/table_columns.h"

#include <QString>

#include <array>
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
        // A value that shares the previous one of its column reuses that one's field bytes. The kept
        // reference makes the comparison sound: shared text is never changed in place.
        Field& field = last_[at];
        if (!value.isSharedWith(field.value)) remember(field, value);
        out_ += field.bytes;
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
    struct Field;
    void put(const QString& value);
    void remember(Field& field, const QString& value);
    void separate() {
        if (column_ > 0) out_ += ',';
    }

    TableColumns columns_;
    std::string out_;
    int column_ = 0;
    // A repeating column's last value and its field bytes.
    struct Field {
        QString value;
        std::string bytes;
    };
    std::vector<Field> last_;
};
