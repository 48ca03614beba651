#include "writers/csv_encoder.h"

#include "base/utf8_text.h"

#include <charconv>

namespace {

// Leading white space as Unicode defines it, then one of the characters that start a formula.
bool starts_like_formula(const QChar* text, int size) {
    int i = 0;
    while (i < size && text[i].isSpace())
        ++i;
    if (i == size) return false;
    const char16_t c = text[i].unicode();
    return c == '=' || c == '+' || c == '-' || c == '@';
}

// Appends one CSV field: quoted only when it holds a comma, a quote, CR or LF; quotes doubled.
void append_csv_field(std::string& out, const QString& value) {
    const QChar* text = value.constData();
    const int size = value.size();
    bool quote = false;
    for (int i = 0; i < size && !quote; ++i) {
        const char16_t c = text[i].unicode();
        quote = c == ',' || c == '"' || c == '\r' || c == '\n';
    }
    if (quote) out += '"';
    if (starts_like_formula(text, size)) out += '\'';
    if (!quote) {
        append_utf8(out, text, size);
        return;
    }
    int start = 0;
    for (int i = 0; i < size; ++i) {
        if (text[i].unicode() == '"') {
            append_utf8(out, text + start, i + 1 - start);
            out += '"';
            start = i + 1;
        }
    }
    append_utf8(out, text + start, size - start);
    out += '"';
}

}  // namespace

QString csv_safe(const QString& value) {
    if (starts_like_formula(value.constData(), value.size())) return QLatin1Char('\'') + value;
    return value;
}

QString csv_safe(qint64 value) {
    return csv_safe(QString::number(value));
}

CsvEncoder::CsvEncoder(TableColumns columns, bool header)
    : columns_(std::move(columns)), fields_(columns_.size()) {
    out_.reserve(FLUSH_BYTES + 64 * 1024);
    out_ = "\xEF\xBB\xBF";
    if (!header) return;
    // The header's texts are no row's: they stay out of the columns' tables.
    for (const TableColumn& column : columns_) {
        separate();
        ++column_;
        put(column.header);
    }
    end_row();
}

void CsvEncoder::append_field(const QString& value, std::string& out) {
    append_csv_field(out, value);
}

void CsvEncoder::number(qint64 value) {
    separate();
    ++column_;
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    if (value < 0) out_ += '\'';  // "-…" would start a formula
    out_.append(digits, result.ptr);
}
