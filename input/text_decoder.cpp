#include "input/text_decoder.h"

#include "base/utf8.h"
#include "input/cell_reader.h"
#include "input/reader_support.h"

#include <QFile>
#include <QtEndian>

#include <iconv.h>
#include <cerrno>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// glibc's name of UTF-16 in the byte order of QChar on this machine.
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
constexpr const char* HOST_UTF16 = "UTF-16LE";
#else
constexpr const char* HOST_UTF16 = "UTF-16BE";
#endif

bool starts_with(const char* data, size_t size, const char* mark, size_t mark_size) {
    return size >= mark_size && std::memcmp(data, mark, mark_size) == 0;
}

class Utf8Decoder : public TextDecoder {
public:
    Utf8Decoder(const QString& name, bool skip_bom) : TextDecoder(name), skip_bom_(skip_bom) {}

protected:
    size_t start(const char* data, size_t size) override {
        return skip_bom_ && starts_with(data, size, "\xEF\xBB\xBF", 3) ? 3 : 0;
    }
    Converted convert(const char* data, size_t size, ushort* out) override {
        return utf8_decode(reinterpret_cast<const unsigned char*>(data), size, out);
    }

private:
    bool skip_bom_;
};

class IconvDecoder : public TextDecoder {
public:
    // `kind` is "GB18030", "UTF-16" (byte order from the mark, else little-endian), "UTF-16LE",
    // "UTF-16BE" or "UTF-32" (byte order from the mark, else little-endian).
    IconvDecoder(const QString& name, const char* kind) : TextDecoder(name), kind_(kind) {}
    ~IconvDecoder() override {
        if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
    }

protected:
    size_t start(const char* data, size_t size) override {
        const char* from = kind_;
        size_t skip = 0;
        if (std::strcmp(kind_, "UTF-16") == 0) {
            from = "UTF-16LE";
            if (starts_with(data, size, "\xFF\xFE", 2)) {
                skip = 2;
            } else if (starts_with(data, size, "\xFE\xFF", 2)) {
                from = "UTF-16BE";
                skip = 2;
            }
        } else if (std::strcmp(kind_, "UTF-32") == 0) {
            from = "UTF-32LE";
            if (starts_with(data, size, "\xFF\xFE\x00\x00", 4)) {
                skip = 4;
            } else if (starts_with(data, size, "\x00\x00\xFE\xFF", 4)) {
                from = "UTF-32BE";
                skip = 4;
            }
        }
        cd_ = iconv_open(HOST_UTF16, from);
        if (cd_ == reinterpret_cast<iconv_t>(-1)) {
            throw AppError(QStringLiteral("系统不支持文字编码 %1，无法读取文件。").arg(QLatin1String(from)));
        }
        return skip;
    }

    Converted convert(const char* data, size_t size, ushort* out) override {
        char* in = const_cast<char*>(data);
        size_t in_left = size;
        char* to = reinterpret_cast<char*>(out);
        size_t to_left = size * sizeof(ushort);
        const size_t r = iconv(cd_, &in, &in_left, &to, &to_left);
        const int err = errno;
        Converted c;
        c.produced = (size * sizeof(ushort) - to_left) / sizeof(ushort);
        c.used = size - in_left;
        if (r == static_cast<size_t>(-1) && err != EINVAL) {
            if (err != EILSEQ) {
                throw AppError(
                    QStringLiteral("文字编码转换失败：%1").arg(QString::fromLocal8Bit(std::strerror(err))));
            }
            c.invalid = true;
        }
        return c;
    }

private:
    const char* kind_;
    iconv_t cd_ = reinterpret_cast<iconv_t>(-1);
};

}  // namespace

std::unique_ptr<TextDecoder> TextDecoder::create(const QString& encoding) {
    for (const TextEncoding& known : ENCODINGS) {
        // "auto" is a request for detection, not an encoding.
        if (encoding != QLatin1String(known.name) || encoding == QLatin1String(AUTO_ENCODING)) continue;
        if (known.iconv != nullptr) return std::make_unique<IconvDecoder>(encoding, known.iconv);
        return std::make_unique<Utf8Decoder>(encoding, known.bom);
    }
    throw AppError(QStringLiteral("不支持的文字编码“%1”。").arg(encoding));
}

size_t TextDecoder::decode(const char* data, size_t size, bool at_end, qint64 offset, QString& out) {
    if (!error_.isEmpty()) return 0;
    size_t skipped = 0;
    if (!started_) {
        // The byte-order mark is at most four bytes: wait until they are there.
        if (size < 4 && !at_end) return 0;
        started_ = true;
        skipped = start(data, size);
    }
    const size_t rest = size - skipped;
    // No encoding here yields more UTF-16 units than it takes bytes.
    if (rest > static_cast<size_t>(std::numeric_limits<int>::max() - out.size())) {
        throw AppError(QStringLiteral("读取文件时出错：数据块过大。"));
    }
    const int old = out.size();
    out.resize(old + static_cast<int>(rest));
    const Converted c = convert(data + skipped, rest, reinterpret_cast<ushort*>(out.data()) + old);
    out.resize(old + static_cast<int>(c.produced));
    const qint64 at = offset + static_cast<qint64>(skipped + c.used);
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
    return !utf8_decode(reinterpret_cast<const unsigned char*>(data), size, nullptr).invalid;
}

bool is_gb18030_sample(const char* data, size_t size) {
    const iconv_t cd = iconv_open(HOST_UTF16, "GB18030");
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    char* in = const_cast<char*>(data);
    size_t in_left = size;
    std::vector<char> sink(64 * 1024);
    bool valid = true;
    while (in_left > 0) {
        char* to = sink.data();
        size_t to_left = sink.size();
        if (iconv(cd, &in, &in_left, &to, &to_left) != static_cast<size_t>(-1)) break;
        if (errno == E2BIG) continue;
        valid = errno == EINVAL;  // a sequence cut off by the end of the sample is fine
        break;
    }
    iconv_close(cd);
    return valid;
}

QString detect_encoding(const QString& path, const QString& chosen) {
    if (chosen != QLatin1String(AUTO_ENCODING)) return chosen;
    QFile file;
    open_input_file(file, path);
    QByteArray sample(static_cast<int>(ENCODING_SAMPLE_BYTES), Qt::Uninitialized);
    qint64 got = 0;
    while (got < ENCODING_SAMPLE_BYTES) {
        const qint64 n = file.read(sample.data() + got, ENCODING_SAMPLE_BYTES - got);
        if (n < 0) throw_read_error(file);
        if (n == 0) break;
        got += n;
    }
    const char* s = sample.constData();
    const size_t size = static_cast<size_t>(got);
    if (starts_with(s, size, "\xFF\xFE\x00\x00", 4) || starts_with(s, size, "\x00\x00\xFE\xFF", 4)) {
        return QStringLiteral("utf-32");
    }
    if (starts_with(s, size, "\xFF\xFE", 2) || starts_with(s, size, "\xFE\xFF", 2))
        return QStringLiteral("utf-16");
    if (starts_with(s, size, "\xEF\xBB\xBF", 3)) return QStringLiteral("utf-8-sig");
    if (is_utf8_sample(s, size)) return QStringLiteral("utf-8");
    if (is_gb18030_sample(s, size)) return QStringLiteral("gb18030");
    throw AppError(QStringLiteral("无法识别文字编码，请在“编码”中指定正确编码。"));
}
