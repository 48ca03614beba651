#pragma once

// Strict incremental decoders for the input encodings, all our own, alike on every system: UTF-8,
// UTF-16 and UTF-32 by rule, GB 18030 by its table (input/codepage_tables). An invalid byte sequence is an
// error that names its byte offset in the file; an incomplete sequence at the end of a chunk waits for the
// next one.

#include "base/utf8.h"

#include <QString>

#include <cstddef>
#include <memory>

// The text encodings of the inputs, in the order they are listed. "auto" asks for detection; every
// other entry names a decoder. The window offers the entries that have a caption.
struct TextEncoding {
    const char* name;     // stored and typed name: settings, the command line, messages
    const char* kind;     // the decoder: "GB18030", "UTF-16", "UTF-16LE", "UTF-16BE", "UTF-32"; nullptr
                          // for UTF-8 and "auto"
    bool bom;             // UTF-8 only: a byte-order mark at the start is skipped
    const char* caption;  // the window's caption (UTF-8); nullptr when the window does not offer it
};

inline constexpr char AUTO_ENCODING[] = "auto";

inline constexpr TextEncoding ENCODINGS[] = {
    {AUTO_ENCODING, nullptr, false, "自动"},       {"utf-8", nullptr, false, nullptr},
    {"utf-8-sig", nullptr, true, "UTF-8"},         {"gb18030", "GB18030", false, "GB18030"},
    {"utf-16", "UTF-16", false, "UTF-16"},         {"utf-16-le", "UTF-16LE", false, "UTF-16 LE"},
    {"utf-16-be", "UTF-16BE", false, "UTF-16 BE"}, {"utf-32", "UTF-32", false, nullptr},
};

class TextDecoder {
public:
    virtual ~TextDecoder() = default;

    // A decoder for an encoding of ENCODINGS other than "auto". Throws AppError for any other name.
    static std::unique_ptr<TextDecoder> create(const QString& encoding);

    // Decodes the longest prefix of `data[0..size)` made of whole, valid characters and appends them
    // to `out`; returns the number of bytes used. When the bytes at that point are invalid, or
    // incomplete while `at_end` says that no more bytes follow, error() is set from then on; bytes
    // left over otherwise are an incomplete character: hand them in again in front of the next
    // chunk. `offset` is the position of `data[0]` in the file, for the message. A byte-order mark
    // at the very start is skipped where the encoding says so.
    size_t decode(const char* data, size_t size, bool at_end, qint64 offset, QString& out);

    // The message of the first decoding error, empty while there was none.
    const QString& error() const { return error_; }

    using Converted = DecodedText;

protected:
    explicit TextDecoder(QString name) : name_(std::move(name)) {}

    // Bytes of a byte-order mark to skip at the start of `data` (which holds at least 4 bytes, or
    // everything there is); may also settle the byte order. Default: none.
    virtual size_t start(const char* data, size_t size);
    // Decodes into `out[0..)`, which has room for `size` UTF-16 units.
    virtual Converted convert(const char* data, size_t size, ushort* out) = 0;

private:
    QString name_;
    QString error_;
    bool started_ = false;
};

// True when `data[0..size)` is valid UTF-8, allowing a multi-byte sequence cut off at the end.
bool is_utf8_sample(const char* data, size_t size);

// True when `data[0..size)` is valid GB 18030, allowing a multi-byte sequence cut off at the end.
bool is_gb18030_sample(const char* data, size_t size);
