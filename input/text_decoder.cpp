/*
 * Converts bytes to UTF-16 piece by piece and guesses a file's encoding from its first bytes.
 * TextDecoder::decode does the common work: it waits for a possible byte-order mark, makes room in
 * the output and records errors. The subclasses supply start, which runs once before the first
 * conversion, and convert, which reports the bytes used and the units produced. Bytes that decode
 * does not count as consumed must come first in the next call's data. detect_encoding and the
 * sample tests run before any decoder exists and only validate.
 */
#include "input/text_decoder.h"

#include "base/utf8.h"
#include "input/cell_reader.h"
#include "input/codepage_tables.h"
#include "input/reader_support.h"

#include <QFile>
#include <QtEndian>

#include <cstring>
#include <limits>

namespace {

bool starts_with(const char* data, size_t size, const char* mark, size_t mark_size) {
    return size >= mark_size && std::memcmp(data, mark, mark_size) == 0;
}

class Utf8Decoder : public TextDecoder {
public:
    Utf8Decoder(const QString& name, bool skip_bom) : TextDecoder(name), skip_bom_(skip_bom) {}

protected:
    // Only the variant with a signature drops the mark; otherwise those three bytes are converted
    // like any others.
    size_t start(const char* data, size_t size) override {
        return skip_bom_ && starts_with(data, size, "\xEF\xBB\xBF", 3) ? 3 : 0;
    }
    Converted convert(const char* data, size_t size, ushort* out) override {
        return utf8_decode(reinterpret_cast<const unsigned char*>(data), size, out);
    }

private:
    bool skip_bom_;
};

// UTF-16 and UTF-32 in a byte order that is fixed ("UTF-16LE", "UTF-16BE") or read from the
// byte-order mark, little-endian without one ("UTF-16", "UTF-32").
class UnicodeDecoder : public TextDecoder {
public:
    UnicodeDecoder(const QString& name, Encoding encoding)
        : TextDecoder(name),
          wide_(encoding == Encoding::Utf32),
          from_mark_(encoding == Encoding::Utf16 || wide_),
          big_endian_(encoding == Encoding::Utf16Be) {}

protected:
    // A little-endian mark returns early because big_endian_ is already false for the encodings
    // that read a mark. Only a big-endian mark reaches the end; with no mark nothing is skipped
    // and little-endian stays.
    size_t start(const char* data, size_t size) override {
        if (!from_mark_) return 0;
        if (wide_) {
            if (starts_with(data, size, "\xFF\xFE\x00\x00", 4)) return 4;
            if (!starts_with(data, size, "\x00\x00\xFE\xFF", 4)) return 0;
        } else {
            if (starts_with(data, size, "\xFF\xFE", 2)) return 2;
            if (!starts_with(data, size, "\xFE\xFF", 2)) return 0;
        }
        big_endian_ = true;
        return wide_ ? 4 : 2;
    }

    // The byte order is chosen once per block, so the loops do not test it for each character.
    Converted convert(const char* data, size_t size, ushort* out) override {
        const auto* s = reinterpret_cast<const uchar*>(data);
        return wide_ ? (big_endian_ ? utf32<true>(s, size, out) : utf32<false>(s, size, out))
                     : (big_endian_ ? utf16<true>(s, size, out) : utf16<false>(s, size, out));
    }

private:
    // Consumes whole characters only: an odd last byte, or a pair whose second half is missing,
    // stays out of `used` and is left for the next block.
    template <bool BigEndian>
    static Converted utf16(const uchar* s, size_t size, ushort* out) {
        Converted c;
        size_t i = 0;
        size_t o = 0;
        while (i + 2 <= size) {
            const ushort u = BigEndian ? qFromBigEndian<quint16>(s + i) : qFromLittleEndian<quint16>(s + i);
            if (u < 0xD800 || u > 0xDFFF) {
                out[o++] = u;
                i += 2;
                continue;
            }
            if (u >= 0xDC00) {  // a low surrogate alone
                c.invalid = true;
                break;
            }
            if (i + 4 > size) break;  // the pair's second half is still to come
            const ushort low =
                BigEndian ? qFromBigEndian<quint16>(s + i + 2) : qFromLittleEndian<quint16>(s + i + 2);
            // `i` still points at the high surrogate, so the reported error offset is the start of
            // the broken pair.
            if (low < 0xDC00 || low > 0xDFFF) {
                c.invalid = true;
                break;
            }
            out[o++] = u;
            out[o++] = low;
            i += 4;
        }
        c.used = i;
        c.produced = o;
        return c;
    }

    // Stops before an incomplete group of four bytes, as utf16 does with its units, and writes one
    // or two units per character.
    template <bool BigEndian>
    static Converted utf32(const uchar* s, size_t size, ushort* out) {
        Converted c;
        size_t i = 0;
        size_t o = 0;
        while (i + 4 <= size) {
            const quint32 u = BigEndian ? qFromBigEndian<quint32>(s + i) : qFromLittleEndian<quint32>(s + i);
            // Rejects values beyond U+10FFFF and the surrogate range, which UTF-32 may not
            // contain.
            if (u >= 0x110000 || (u >= 0xD800 && u < 0xE000)) {
                c.invalid = true;
                break;
            }
            if (u > 0xFFFF) {
                // 0xD7C0 is 0xD800 less 0x40, which takes off the 0x10000 offset in the same step.
                // U+1F600 gives 0xD7C0 + 0x7D = 0xD83D, then 0xDC00 | 0x200 = 0xDE00.
                out[o++] = ushort(0xD7C0 + (u >> 10));
                out[o++] = ushort(0xDC00 | (u & 0x3FF));
            } else {
                out[o++] = ushort(u);
            }
            i += 4;
        }
        c.used = i;
        c.produced = o;
        return c;
    }

    // Has to stay declared before from_mark_, whose initialiser reads it; members are initialised
    // in the order of declaration.
    const bool wide_;
    const bool from_mark_;
    bool big_endian_;
};

class Gb18030Decoder : public TextDecoder {
public:
    explicit Gb18030Decoder(const QString& name) : TextDecoder(name) {}

protected:
    // The table is looked up here, not in the constructor, so a missing one is reported at the
    // first decode. convert relies on the pointer set here.
    size_t start(const char*, size_t) override {
        table_ = CodepageTable::find(CodepageTable::GB18030);
        if (table_ == nullptr) throw AppError(QStringLiteral("系统不支持文字编码 GB18030，无法读取文件。"));
        return 0;
    }
    Converted convert(const char* data, size_t size, ushort* out) override {
        return table_->decode(reinterpret_cast<const uchar*>(data), size, out);
    }

private:
    const CodepageTable* table_ = nullptr;
};

}  // namespace

std::unique_ptr<TextDecoder> TextDecoder::create(Encoding encoding) {
    const QString name = stored_name(ENCODINGS, encoding);
    switch (encoding) {
        case Encoding::Auto:
            // A request for detection, not an encoding.
            break;
        case Encoding::Utf8:
        case Encoding::Utf8Sig:
            return std::make_unique<Utf8Decoder>(name, encoding == Encoding::Utf8Sig);
        case Encoding::Gb18030:
            return std::make_unique<Gb18030Decoder>(name);
        case Encoding::Utf16:
        case Encoding::Utf16Le:
        case Encoding::Utf16Be:
        case Encoding::Utf32:
            return std::make_unique<UnicodeDecoder>(name, encoding);
    }
    throw AppError(QStringLiteral("不支持的文字编码“%1”。").arg(name));
}

size_t TextDecoder::decode(const char* data, size_t size, bool at_end, qint64 offset, QString& out) {
    // After an error nothing more is consumed, and a caller that loops until all bytes are used
    // must look at the error to stop.
    if (!error_.isEmpty()) return 0;
    size_t skipped = 0;
    if (!started_) {
        // The byte-order mark is at most four bytes: wait until they are there.
        if (size < 4 && !at_end) return 0;
        // From now on the same bytes are ordinary data: a mark is recognised only at the very
        // start of the input.
        started_ = true;
        skipped = start(data, size);
    }
    const size_t rest = size - skipped;
    // No encoding here yields more UTF-16 units than it takes bytes.
    if (rest > static_cast<size_t>(std::numeric_limits<int>::max() - out.size())) {
        throw AppError(QStringLiteral("读取文件时出错：数据块过大。"));
    }
    const int old = out.size();
    // Grows `out` to the largest possible length, then cuts it to what was produced. Six UTF-8
    // bytes "aé中" reserve 6 units and keep 3. Text already in `out` is preserved.
    out.resize(old + static_cast<int>(rest));
    const Converted c = convert(data + skipped, rest, reinterpret_cast<ushort*>(out.data()) + old);
    out.resize(old + static_cast<int>(c.produced));
    // The position in the file of the first byte not converted, given that `offset` is the
    // position of data[0]: offset 65536 with 10 bytes used gives 65546.
    const qint64 at = offset + static_cast<qint64>(skipped + c.used);
    // Text decoded before the bad byte stays in `out`. Unused bytes at the end are an error only
    // with `at_end`; before that they are an unfinished character whose rest may follow.
    if (c.invalid) {
        error_ = QStringLiteral(
                     "文字编码错误：按 %1 解码失败，字节偏移 %2 处的字节序列无效。请在“编码”中指定正确编码。")
                     .arg(name_)
                     .arg(at);
    } else if (at_end && c.used < rest) {
        error_ = QStringLiteral(
                     "文字编码错误：按 %1 解码失败，文件在字节偏移 %2 "
                     "处以不完整的字符结束。请在“编码”中指定正确编码。")
                     .arg(name_)
                     .arg(at);
    }
    return skipped + c.used;
}

size_t TextDecoder::start(const char*, size_t) {
    return 0;
}

bool is_utf8_sample(const char* data, size_t size) {
    // With a null output the bytes are only validated. Unused bytes at the end are ignored,
    // because the sample may cut a character in two.
    return !utf8_decode(reinterpret_cast<const unsigned char*>(data), size, nullptr).invalid;
}

bool is_gb18030_sample(const char* data, size_t size) {
    const CodepageTable* table = CodepageTable::find(CodepageTable::GB18030);
    // A sequence cut off by the end of the sample is fine.
    return table != nullptr && !table->decode(reinterpret_cast<const uchar*>(data), size, nullptr).invalid;
}

Encoding detect_encoding(const QString& path, Encoding chosen) {
    // An explicit choice is returned without opening the file.
    if (chosen != Encoding::Auto) return chosen;
    QFile file;
    open_input_file(file, path);
    QByteArray sample(static_cast<int>(ENCODING_SAMPLE_BYTES), Qt::Uninitialized);
    qint64 got = 0;
    // A read may return less than was asked for, so it is repeated until the sample is full or the
    // file ends.
    while (got < ENCODING_SAMPLE_BYTES) {
        const qint64 n = file.read(sample.data() + got, ENCODING_SAMPLE_BYTES - got);
        if (n < 0) throw_read_error(file);
        if (n == 0) break;
        got += n;
    }
    const char* s = sample.constData();
    const size_t size = static_cast<size_t>(got);
    // Must come before the UTF-16 test: the little-endian UTF-32 mark FF FE 00 00 begins with the
    // UTF-16 mark FF FE.
    if (starts_with(s, size, "\xFF\xFE\x00\x00", 4) || starts_with(s, size, "\x00\x00\xFE\xFF", 4)) {
        return Encoding::Utf32;
    }
    if (starts_with(s, size, "\xFF\xFE", 2) || starts_with(s, size, "\xFE\xFF", 2)) return Encoding::Utf16;
    if (starts_with(s, size, "\xEF\xBB\xBF", 3)) return Encoding::Utf8Sig;
    // UTF-8 is tried first because it is the stricter form. Many UTF-8 sequences also pass as
    // GB18030, for example C3 A9, so the reverse order would misread such files.
    if (is_utf8_sample(s, size)) return Encoding::Utf8;
    if (is_gb18030_sample(s, size)) return Encoding::Gb18030;
    throw AppError(QStringLiteral("无法识别文字编码，请在“编码”中指定正确编码。"));
}
