#pragma once

#include "base/errors.h"
#include "input/text_decoder.h"

#include <QFile>
#include <QString>

#include <memory>
#include <vector>

// The characters of a text file, decoded strictly chunk by chunk into a window that the reader
// consumes from the front. Knows how many bytes it has taken from the file (read-ahead included),
// which is what the progress fraction of text and CSV inputs is made of.
class CharStream {
public:
    // Opens `path` for decoding with `encoding` (resolved, not Auto). Throws AppError.
    CharStream(const QString& path, Encoding encoding);

    // A stream that may have to wait for its bytes: a pipe, a named pipe (FIFO), a terminal, a
    // device or a file; "-" is standard input. Opening does not wait for a writer, and while no
    // bytes are there the cancel flag is looked at ten times a second (Cancelled when it is set).
    struct Waiting {
        QString name;
        const CancelFlag* cancel;
    };
    CharStream(const Waiting& source, Encoding encoding);

    // The undelivered characters: data()[0..available()).
    const QChar* data() const { return chars_.constData() + pos_; }
    int available() const { return chars_.size() - pos_; }
    // Drops `count` characters from the front.
    void consume(int count) { pos_ += count; }
    // Decodes the next chunk of the file behind the available characters; false at the end of the
    // file (then every byte has been decoded and validated). A file that ends before the size it had
    // when it was opened throws AppError there: it was cut while being read. The characters before an invalid
    // byte sequence are made available first; asking for more after them throws the decoding error.
    bool fill();
    bool at_end() const { return eof_; }
    // Reads until `count` characters are available, the file ends or a decoding error is met; the
    // error is kept for the next fill().
    void prefetch(int count);
    // A decoding error waits behind the available characters.
    bool failed() const { return !decoder_->error().isEmpty(); }

    qint64 bytes_taken() const { return bytes_taken_; }
    // The file's size in bytes, at least 1.
    qint64 size() const { return size_; }
    // bytes taken / size, at most 0.99.
    double fraction() const;

    void close();

private:
    bool read_more(bool raise);
    // Returns once a read will not block (waiting streams only).
    void wait_for_bytes();

    QFile file_;
    std::unique_ptr<TextDecoder> decoder_;
    std::vector<char> bytes_;  // read buffer; its front holds an incomplete character carried over
    size_t carried_ = 0;
    QString chars_;
    int pos_ = 0;
    qint64 bytes_taken_ = 0;
    qint64 size_ = 1;
    qint64 opened_size_ = 0;  // the file's size when it was opened
    bool eof_ = false;
    bool waits_ = false;
    const CancelFlag* cancel_ = nullptr;
};
