#include "input/text_reader.h"

#include "input/char_stream.h"
#include "input/reader_support.h"

#include <algorithm>
#include <optional>

namespace {

// Fails when a line of `units` UTF-16 units (`chars` holds them) has more characters than allowed.
// Counting code points is needed only past the limit in units, so the common case costs nothing.
void check_line_length(const QChar* chars, qint64 units) {
    if (units > MAX_LINE_CHARS && code_points(chars, units) > MAX_LINE_CHARS)
        throw AppError(LINE_TOO_LONG_MESSAGE);
}

class TextFileReader : public LazyCellReader {
public:
    // `stream` true: the pasted input read from a file or standard input, as a stream that may wait
    // for its bytes, in UTF-8 (a byte-order mark skipped), its lines split at line feeds only.
    TextFileReader(QString path, Encoding encoding, const CancelFlag* cancel, bool stream = false)
        : path_(std::move(path)), encoding_(encoding), cancel_(cancel), stream_source_(stream) {}
    ~TextFileReader() override { close(); }

protected:
    void open() override {
        if (stream_source_) {
            stream_.emplace(CharStream::Waiting{path_, cancel_}, Encoding::Utf8Sig);
        } else {
            stream_.emplace(path_, detect_encoding(path_, encoding_));
        }
    }

    bool pull(CellRecord& record) override {
        check_cancel(cancel_);
        CharStream& s = *stream_;
        int scanned = 0;  // characters of the window already known to hold no terminator
        int length = -1;
        while (length < 0) {
            const QChar* d = s.data();
            const int n = s.available();
            int i = scanned;
            while (i < n && d[i].unicode() != u'\n' && (stream_source_ || d[i].unicode() != u'\r'))
                ++i;
            if (i < n && d[i].unicode() == u'\n') {
                length = i + 1;
            } else if (i < n && i + 1 < n) {
                length = i + (d[i + 1].unicode() == u'\n' ? 2 : 1);
            } else if (s.at_end()) {
                if (n == 0) return false;
                length = n;  // a last line without terminator, or one that ends in CR
            } else {
                scanned = i;  // a CR at the end of the window waits for the next character
                check_line_length(d, scanned);
                s.fill();
            }
        }
        check_line_length(s.data(), length);
        deliver_text(record, scratch_, s.data(), length);
        s.consume(length);
        ++line_no_;
        record.sheet.clear();
        record.row_no = line_no_;
        record.col_no = 1;
        record.fraction = s.fraction();
        return true;
    }

    void release() noexcept override { stream_.reset(); }

private:
    QString path_;
    Encoding encoding_;
    const CancelFlag* cancel_;
    bool stream_source_;
    std::optional<CharStream> stream_;
    QString scratch_;
    qint64 line_no_ = 0;
};

class PastedTextReader : public LazyCellReader {
public:
    PastedTextReader(QString text, const CancelFlag* cancel) : text_(std::move(text)), cancel_(cancel) {}
    ~PastedTextReader() override { close(); }

protected:
    void open() override {}

    bool pull(CellRecord& record) override {
        check_cancel(cancel_);
        const int size = text_.size();
        if (pos_ >= size) return false;
        int end = text_.indexOf(QLatin1Char('\n'), pos_);
        end = end < 0 ? size : end + 1;
        const QChar* line = text_.constData() + pos_;
        check_line_length(line, end - pos_);
        deliver_text(record, scratch_, line, end - pos_);
        pos_ = end;
        ++line_no_;
        record.sheet.clear();
        record.row_no = line_no_;
        record.col_no = 1;
        record.fraction = std::min(static_cast<double>(pos_) / std::max(size, 1), 1.0);
        return true;
    }

    void release() noexcept override { text_ = QString(); }

private:
    QString text_;
    const CancelFlag* cancel_;
    QString scratch_;
    int pos_ = 0;
    qint64 line_no_ = 0;
};

}  // namespace

std::unique_ptr<CellReader> open_text_cells(const QString& path, Encoding encoding,
                                            const CancelFlag* cancel) {
    return std::make_unique<TextFileReader>(path, encoding, cancel);
}

std::unique_ptr<CellReader> open_pasted_stream(const QString& name, const CancelFlag* cancel) {
    return std::make_unique<TextFileReader>(name, Encoding::Utf8Sig, cancel, true);
}

std::unique_ptr<CellReader> open_pasted_cells(const QString& text, const CancelFlag* cancel) {
    return std::make_unique<PastedTextReader>(text, cancel);
}
