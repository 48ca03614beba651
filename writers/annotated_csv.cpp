/*
 * Builds CSV records in memory: each field goes through put(), which counts it in fields_, and
 * end_record() pads by that count and resets it for the next record.
 */
#include "writers/annotated_csv.h"

#include "base/utf8_text.h"

AnnotatedCsvEncoder::AnnotatedCsvEncoder(QChar delimiter) : delimiter_(char(delimiter.unicode())) {
    out_ = "\xEF\xBB\xBF";
}

void AnnotatedCsvEncoder::put(const QString& value) {
    if (fields_++ > 0) out_ += delimiter_;
    bool quote = false;
    for (const QChar c : value) {
        const char16_t u = c.unicode();
        if (u == char16_t(delimiter_) || u == u'"' || u == u'\r' || u == u'\n') {
            quote = true;
            break;
        }
    }
    if (!quote) {
        append_utf8(out_, value);
        return;
    }
    out_ += '"';
    const std::size_t start = out_.size();
    append_utf8(out_, value);
    for (std::size_t i = start; i < out_.size(); ++i) {
        // The i++ steps over the inserted quote; without it the loop would meet the same quote
        // again and never end. a"b becomes a""b.
        if (out_[i] == '"') out_.insert(i++, 1, '"');
    }
    out_ += '"';
}

void AnnotatedCsvEncoder::field(const QString& value) {
    put(value);
}

void AnnotatedCsvEncoder::end_record(int width, const AnnotationTexts* added) {
    bool any = false;
    if (added) {
        for (const QString& t : *added)
            any = any || !t.isEmpty();
    }
    if (any) {
        static const QString empty;
        // put() raises fields_, which ends the loop: 3 fields at width 5 get two empty ones, a
        // record already that wide none.
        while (fields_ < width)
            put(empty);
        for (const QString& t : *added)
            put(t);
    }
    out_ += "\r\n";
    fields_ = 0;
}
