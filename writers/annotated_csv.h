#pragma once

#include "writers/annotation.h"

#include <QString>

#include <string>

// The CSV form of "原表加列": every record of the user's CSV or TSV written field for field with the
// input's own delimiter (a field quoted only when it holds the delimiter, a quote, CR or LF; quotes
// doubled; nothing neutralised, the values are the user's), and the added fields after the table's
// last used column, the record padded with empty fields up to it. A record without added fields is
// written as it was, so blank lines stay blank. UTF-8 with byte-order mark, CR LF after each record.
// The bytes collect in `bytes()`, which the caller hands to its file when `full()`.
class AnnotatedCsvEncoder {
public:
    static constexpr std::size_t FLUSH_BYTES = 256 * 1024;

    // `delimiter` is the input's (",", ";", "|", or a tab).
    explicit AnnotatedCsvEncoder(QChar delimiter);

    // The record's next field, as read.
    void field(const QString& value);
    // Ends the record: with `added` (not all empty), the record is padded to `width` fields and the
    // added fields follow.
    void end_record(int width, const AnnotationTexts* added);

    std::string& bytes() noexcept { return out_; }
    bool full() const noexcept { return out_.size() >= FLUSH_BYTES; }

private:
    void put(const QString& value);

    char delimiter_;
    std::string out_;
    int fields_ = 0;
};
