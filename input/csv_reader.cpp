#include "input/csv_reader.h"

#include "input/char_stream.h"
#include "input/reader_support.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace {

// A strict streaming parser of delimited text. Records end at LF, CR or CR LF outside quotes; a
// quoted field may hold delimiters, line breaks and, where the dialect doubles them, doubled quotes.
// The line number of a record is the number of physical lines read when it ends. What a record
// holds while it is read is bounded (MAX_RECORD_BYTES), however many or long its fields.
class CsvParser {
public:
    struct Field {
        int start;
        int length;
        int column;
    };

    CsvParser(CharStream& stream, CsvDialect dialect, int column)
        : stream_(stream),
          delimiter_(dialect.delimiter.unicode()),
          quote_(dialect.quote.unicode()),
          skip_space_(dialect.skip_initial_space),
          doubled_(dialect.doubled_quotes),
          column_(column) {}

    // Parses the next record; false at the end of the file. Throws AppError on malformed input.
    bool next_record();
    // The fields of the record that the column option selects, in column order.
    const std::vector<Field>& fields() const { return fields_; }
    const QChar* chars() const { return reinterpret_cast<const QChar*>(chars_.data()); }
    qint64 line_no() const { return line_no_; }

private:
    enum class State { StartRecord, StartField, InField, InQuoted, QuoteInQuoted };

    void append(const QChar* data, int count);
    void save_field();
    void check_record_size() const;
    bool end_record(int consumed, ushort terminator);
    [[noreturn]] void fail(const QString& what) const;

    CharStream& stream_;
    const ushort delimiter_;
    const ushort quote_;
    const bool skip_space_;
    const bool doubled_;
    const int column_;

    std::vector<ushort> chars_;  // the selected fields of the record, then the field being read
    std::vector<Field> fields_;
    int field_start_ = 0;      // where the field being read begins in chars_
    int column_no_ = 0;        // fields saved in this record
    qint64 field_pairs_ = -1;  // surrogate pairs of a field past the limit in units; -1 below it
    qint64 line_no_ = 0;
    qint64 record_line_ = 1;  // the physical line on which the record began
    bool skip_lf_ = false;    // the last record ended in CR: an LF that follows belongs to it
    bool after_cr_ = false;   // inside a quoted field, the last character was a CR
};

void CsvParser::append(const QChar* data, int count) {
    if (count == 0) return;
    const auto* p = reinterpret_cast<const ushort*>(data);
    const size_t old = chars_.size();
    chars_.insert(chars_.end(), p, p + count);
    check_record_size();
    const qint64 length = static_cast<qint64>(chars_.size()) - field_start_;
    if (length <= MAX_FIELD_CHARS) return;
    // Past the limit in UTF-16 units: count characters exactly, once for the field so far and then
    // for each new piece (a pair may straddle the pieces).
    const size_t from = field_pairs_ < 0 ? static_cast<size_t>(field_start_) + 1 : std::max<size_t>(old, 1);
    if (field_pairs_ < 0) field_pairs_ = 0;
    for (size_t i = from; i < chars_.size(); ++i) {
        if (QChar::isLowSurrogate(chars_[i]) && QChar::isHighSurrogate(chars_[i - 1])) ++field_pairs_;
    }
    if (length - field_pairs_ > MAX_FIELD_CHARS) {
        fail(QStringLiteral("第 %1 行有字段超过 8,388,608 个字符的上限").arg(line_no_ + 1));
    }
}

void CsvParser::check_record_size() const {
    const qint64 held = static_cast<qint64>(chars_.size()) * qint64(sizeof(ushort)) +
                        static_cast<qint64>(fields_.size()) * qint64(sizeof(Field));
    if (held > MAX_RECORD_BYTES)
        fail(QStringLiteral("第 %1 行开始的记录超过 64 MiB 的上限（字段过多或过长），已停止读取此文件")
                 .arg(record_line_));
}

void CsvParser::save_field() {
    ++column_no_;
    const int length = static_cast<int>(chars_.size()) - field_start_;
    if (column_ == 0 || column_no_ == column_) {
        fields_.push_back({field_start_, length, column_no_});
        check_record_size();
        field_start_ = static_cast<int>(chars_.size());
    } else {
        chars_.resize(static_cast<size_t>(field_start_));
    }
    field_pairs_ = -1;
}

bool CsvParser::end_record(int consumed, ushort terminator) {
    stream_.consume(consumed);
    ++line_no_;
    skip_lf_ = terminator == u'\r';
    return true;
}

void CsvParser::fail(const QString& what) const {
    throw AppError(QStringLiteral("CSV 格式错误：%1。").arg(what));
}

bool CsvParser::next_record() {
    fields_.clear();
    chars_.clear();
    field_start_ = 0;
    column_no_ = 0;
    field_pairs_ = -1;
    record_line_ = line_no_ + 1;
    State state = State::StartRecord;
    for (;;) {
        if (stream_.available() == 0 && !stream_.fill()) {
            if (state == State::StartRecord) return false;
            if (state == State::InQuoted) {
                fail(QStringLiteral("第 %1 行开始的引号字段没有结束，文件已到末尾").arg(record_line_));
            }
            save_field();  // a last line without terminator
            ++line_no_;
            return true;
        }
        const QChar* d = stream_.data();
        const int n = stream_.available();
        int i = 0;
        if (skip_lf_) {
            skip_lf_ = false;
            if (d[0].unicode() == u'\n') i = 1;
        }
        while (i < n) {
            const ushort c = d[i].unicode();
            switch (state) {
                case State::StartRecord:
                    if (c == u'\n' || c == u'\r') return end_record(i + 1, c);  // a blank line: no fields
                    state = State::StartField;
                    break;
                case State::StartField:
                    if (c == u'\n' || c == u'\r') {
                        save_field();
                        return end_record(i + 1, c);
                    }
                    if (c == quote_) {
                        state = State::InQuoted;
                        after_cr_ = false;
                        ++i;
                    } else if (c == delimiter_) {
                        save_field();
                        ++i;
                    } else if (c == u' ' && skip_space_) {
                        ++i;
                    } else {
                        state = State::InField;
                    }
                    break;
                case State::InField: {
                    int j = i;
                    while (j < n) {
                        const ushort x = d[j].unicode();
                        if (x == delimiter_ || x == u'\n' || x == u'\r') break;
                        ++j;
                    }
                    append(d + i, j - i);
                    i = j;
                    if (i < n) {
                        save_field();
                        if (d[i].unicode() != delimiter_) return end_record(i + 1, d[i].unicode());
                        state = State::StartField;
                        ++i;
                    }
                    break;
                }
                case State::InQuoted: {
                    int j = i;
                    while (j < n) {
                        const ushort x = d[j].unicode();
                        if (x == quote_) break;
                        if (x == u'\r') {
                            ++line_no_;
                        } else if (x == u'\n' && !after_cr_) {
                            ++line_no_;
                        }
                        after_cr_ = x == u'\r';
                        ++j;
                    }
                    append(d + i, j - i);
                    i = j;
                    if (i < n) {
                        state = State::QuoteInQuoted;
                        ++i;
                    }
                    break;
                }
                case State::QuoteInQuoted:
                    if (c == quote_ && doubled_) {
                        append(d + i, 1);
                        after_cr_ = false;
                        state = State::InQuoted;
                        ++i;
                    } else if (c == delimiter_) {
                        save_field();
                        state = State::StartField;
                        ++i;
                    } else if (c == u'\n' || c == u'\r') {
                        save_field();
                        return end_record(i + 1, c);
                    } else {
                        fail(QStringLiteral("第 %1 行的引号字段结束后应为分隔符或换行，却是“%2”")
                                 .arg(line_no_ + 1)
                                 .arg(QString(QChar(c))));
                    }
                    break;
            }
        }
        stream_.consume(i);
    }
}

class CsvFileReader : public LazyCellReader {
public:
    CsvFileReader(QString path, Encoding encoding, bool tab, int column, const CancelFlag* cancel)
        : path_(std::move(path)), encoding_(encoding), tab_(tab), column_(column), cancel_(cancel) {}
    ~CsvFileReader() override { close(); }

protected:
    void open() override {
        stream_.emplace(path_, detect_encoding(path_, encoding_));
        CsvDialect dialect;
        if (tab_) {
            dialect.delimiter = QLatin1Char('\t');
        } else {
            // The sample stops early at a decoding error, which is raised where the records meet it.
            stream_->prefetch(DIALECT_SAMPLE_CHARS);
            const int sample = std::min(stream_->available(), DIALECT_SAMPLE_CHARS);
            dialect = detect_csv_dialect(stream_->data(), sample).value_or(CsvDialect());
        }
        parser_.emplace(*stream_, dialect, column_);
    }

    bool pull(CellRecord& record) override {
        while (next_field_ >= parser_->fields().size()) {
            check_cancel(cancel_);
            if (!parser_->next_record()) return false;
            next_field_ = 0;
            fraction_ = stream_->fraction();
        }
        const CsvParser::Field& f = parser_->fields()[next_field_++];
        deliver_text(record, scratch_, parser_->chars() + f.start, f.length);
        record.sheet.clear();
        record.row_no = parser_->line_no();
        record.col_no = f.column;
        record.fraction = fraction_;
        return true;
    }

    void release() noexcept override {
        parser_.reset();
        stream_.reset();
    }

private:
    QString path_;
    Encoding encoding_;
    bool tab_;
    int column_;
    const CancelFlag* cancel_;
    std::optional<CharStream> stream_;
    std::optional<CsvParser> parser_;
    size_t next_field_ = 0;
    double fraction_ = 0.0;
    QString scratch_;
};

}  // namespace

std::unique_ptr<CellReader> open_csv_cells(const QString& path, Encoding encoding, bool tab, int column,
                                           const CancelFlag* cancel) {
    return std::make_unique<CsvFileReader>(path, encoding, tab, column, cancel);
}
