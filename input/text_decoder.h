#pragma once

// Strict incremental decoders for the input encodings, all our own, alike on every system: UTF-8,
// UTF-16 and UTF-32 by rule, GB 18030 by its table (input/codepage_tables). An invalid byte sequence is an
// error that names its byte offset in the file; an incomplete sequence at the end of a chunk waits for the
// next one.

#include "base/named_values.h"
#include "base/utf8.h"

#include <QString>

#include <cstddef>
#include <memory>

// The text encodings of the inputs. Auto asks for detection; every other value names a decoder.
// UTF-8 with a signature skips a byte-order mark at the start, plain UTF-8 keeps it as a character;
// UTF-16 and UTF-32 read the byte order from their mark (little-endian without one), UTF-16 LE and
// BE have theirs fixed and keep a mark as a character.
enum class Encoding { Auto, Utf8, Utf8Sig, Gb18030, Utf16, Utf16Le, Utf16Be, Utf32 };

// Its names, in the order they are listed: stored in settings, typed on the command line and named
// in messages; shown in the window for the encodings it offers.
inline constexpr NamedValue<Encoding> ENCODINGS[] = {
    {Encoding::Auto, "auto", "自动"},
    {Encoding::Utf8, "utf-8", nullptr},
    {Encoding::Utf8Sig, "utf-8-sig", "UTF-8"},
    {Encoding::Gb18030, "gb18030", "GB18030"},
    {Encoding::Utf16, "utf-16", "UTF-16"},
    {Encoding::Utf16Le, "utf-16-le", "UTF-16 LE"},
    {Encoding::Utf16Be, "utf-16-be", "UTF-16 BE"},
    {Encoding::Utf32, "utf-32", nullptr},
};

class TextDecoder {
public:
    virtual ~TextDecoder() = default;

    // A decoder for `encoding`, which is not Auto (that throws AppError).
    static std::unique_ptr<TextDecoder> create(Encoding encoding);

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
