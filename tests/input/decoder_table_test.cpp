// Our own decoders give the same text on every system: one table of bytes and the text they must
// give (or the error), for the input encodings and for the code pages of legacy workbooks. On Linux
// the tables are also compared with glibc's converter, code by code, which they were read from.

#include "input/biff_records.h"
#include "input/codepage_tables.h"
#include "input/text_decoder.h"

#include "base/errors.h"

#include <gtest/gtest.h>
#include <QByteArray>
#include <QString>

#include <cstring>
#include <memory>
#include <vector>

#ifndef _WIN32
#include <iconv.h>
#endif

namespace {

// Invalid means that no further bytes could mend the sequence; Incomplete means that the data
// ended inside a character that might still have become valid. In GB 18030, D6 7F is invalid,
// while D6 as the last byte is incomplete.
enum class Outcome { Text, Invalid, Incomplete };

// One input and the whole of what a decoder must make of it. `encoding` is a stored name from
// ENCODINGS and also appears in the expected message. For Outcome::Text the offset is not used.
struct TextCase {
    const char* encoding;
    QByteArray bytes;
    std::u16string text;  // what decodes before the error, if any
    Outcome outcome;
    qint64 error_offset;  // Invalid / Incomplete: the offset the message names
};

// The length is given explicitly because a QByteArray made from a plain literal ends at the first
// zero byte, and most UTF-16 and UTF-32 samples contain some.
QByteArray bytes(const char* data, int size) {
    return QByteArray(data, size);
}

const std::vector<TextCase>& text_cases() {
    // Offsets count from the start of the data, mark included, and name the first byte of the
    // faulty character, not the byte that revealed the fault. FE FF 00 31 DC 00 fails at 4: two
    // bytes of mark, two for "1", then a low surrogate with no high one before it. D6 D0 81 30 81
    // is incomplete at 2, where the unfinished four-byte code begins. Only a mark at the very
    // start is dropped; a second FF FE in the same file is the character U+FEFF.
    static const std::vector<TextCase> cases = {
        // GB 18030: one byte, two bytes, four bytes in and beyond the Basic Multilingual Plane.
        {"gb18030", "13800138000", u"13800138000", Outcome::Text, 0},
        {"gb18030", "\xD6\xD0\xCE\xC4\xA2\xE3", u"中文€", Outcome::Text, 0},
        {"gb18030", bytes("\x81\x30\x81\x30\x84\x31\xA4\x39", 8), u"\u0080\uFFFF", Outcome::Text, 0},
        {"gb18030", "\x94\x39\xFC\x36\xE3\x32\x9A\x35", u"😀\U0010FFFF", Outcome::Text, 0},
        // Two-byte codes that the 2005 edition gives characters beyond the plane.
        {"gb18030", "\xFE\x51\xFE\x91", u"\U00020087\U000241FE", Outcome::Text, 0},
        {"gb18030", "a\x80", u"a", Outcome::Invalid, 1},
        {"gb18030", "ab\xFF", u"ab", Outcome::Invalid, 2},
        {"gb18030", "\xD6\x7F", u"", Outcome::Invalid, 0},
        {"gb18030", "\xD6\x3A", u"", Outcome::Invalid, 0},
        {"gb18030", "\x81\x30\xFF\x30", u"", Outcome::Invalid, 0},
        {"gb18030", "\x81\x30\x81\x3A", u"", Outcome::Invalid, 0},
        {"gb18030", "\x84\x31\xA5\x30", u"", Outcome::Invalid, 0},  // past the plane's codes
        {"gb18030", "\xE3\x32\x9A\x36", u"", Outcome::Invalid, 0},  // past U+10FFFF
        {"gb18030", "\xD6\xD0\xD6", u"中", Outcome::Incomplete, 2},
        {"gb18030", "\xD6\xD0\x81\x30\x81", u"中", Outcome::Incomplete, 2},
        // UTF-16: the byte order fixed, from the mark, or little-endian without one.
        {"utf-16-le", bytes("1\x00\x2D\x4E\x3D\xD8\x00\xDE", 8), u"1中😀", Outcome::Text, 0},
        {"utf-16-be", bytes("\x00\x31\x4E\x2D\xD8\x3D\xDE\x00", 8), u"1中😀", Outcome::Text, 0},
        {"utf-16", bytes("\xFE\xFF\x00\x31\x4E\x2D", 6), u"1中", Outcome::Text, 0},
        {"utf-16", bytes("\xFF\xFE\x31\x00\xFF\xFE", 6), u"1\uFEFF", Outcome::Text, 0},
        {"utf-16", bytes("\x31\x00\x2D\x4E", 4), u"1中", Outcome::Text, 0},
        {"utf-16-le", bytes("1\x00\x00\xDC", 4), u"1", Outcome::Invalid, 2},
        {"utf-16-le", bytes("1\x00\x3D\xD8\x31\x00", 6), u"1", Outcome::Invalid, 2},
        {"utf-16-le", bytes("1\x00\x3D\xD8", 4), u"1", Outcome::Incomplete, 2},
        {"utf-16-le", bytes("1\x00\x31", 3), u"1", Outcome::Incomplete, 2},
        {"utf-16", bytes("\xFE\xFF\x00\x31\xDC\x00", 6), u"1", Outcome::Invalid, 4},
        // UTF-32.
        {"utf-32", bytes("\xFF\xFE\x00\x00\x00\xF6\x01\x00\x2D\x4E\x00\x00", 12), u"😀中", Outcome::Text, 0},
        {"utf-32", bytes("\x00\x00\xFE\xFF\x00\x01\xF6\x00", 8), u"😀", Outcome::Text, 0},
        {"utf-32", bytes("\x31\x00\x00\x00", 4), u"1", Outcome::Text, 0},
        {"utf-32", bytes("\x31\x00\x00\x00\x00\x00\x11\x00", 8), u"1", Outcome::Invalid, 4},
        {"utf-32", bytes("\x00\xD8\x00\x00", 4), u"", Outcome::Invalid, 0},
        {"utf-32", bytes("\x31\x00\x00\x00\x32\x00\x00", 7), u"1", Outcome::Incomplete, 4},
    };
    return cases;
}

// Spells the message out in full, so a change to the decoder's wording has to be made here too. It
// is called only for cases that fail: whatever is not Invalid gets the text for an incomplete end.
QString expected_message(const TextCase& c) {
    if (c.outcome == Outcome::Invalid)
        return QStringLiteral(
                   "文字编码错误：按 %1 解码失败，字节偏移 %2 处的字节序列无效。请在“编码”中指定正确编码。")
            .arg(QLatin1String(c.encoding))
            .arg(c.error_offset);
    return QStringLiteral(
               "文字编码错误：按 %1 解码失败，文件在字节偏移 %2 "
               "处以不完整的字符结束。请在“编码”中指定正确编码。")
        .arg(QLatin1String(c.encoding))
        .arg(c.error_offset);
}

// Decodes `data` in chunks that end at `cut`, carrying an incomplete tail into the next chunk as a
// reader does.
QString decode_in_chunks(TextDecoder& decoder, const QByteArray& data, int cut) {
    QString out;
    QByteArray pending;
    // Position in the whole data of the first byte of `pending`. The decoder needs it to name an
    // offset in the file rather than in the chunk.
    qint64 offset = 0;
    // With a cut at 0 the first chunk is empty, and with a cut at the full size the second one is.
    // The decoder must cope with both, including a last call that brings nothing new.
    const QByteArray chunks[] = {data.left(cut), data.mid(cut)};
    for (int i = 0; i < 2; ++i) {
        pending += chunks[i];
        // Only the last chunk may turn an unfinished character into an error. Before that it is
        // simply left over for the next round.
        const bool at_end = i == 1;
        // The result is the number of bytes used up, and the rest stays in `pending`. For D6 D0 D6
        // cut after one byte, the first call leaves the lone D6, so the second sees all three
        // bytes at offset 0, gives "中" and reports the unfinished character at offset 2.
        const size_t used = decoder.decode(pending.constData(), size_t(pending.size()), at_end, offset, out);
        offset += qint64(used);
        pending.remove(0, int(used));
        // Nothing may be decoded after an error. The text gathered so far is kept, because the
        // test compares it too.
        if (!decoder.error().isEmpty()) break;
    }
    return out;
}

TEST(DecoderTable, InputEncodingsGiveTheTextOrTheErrorAtEveryChunkBoundary) {
    for (const TextCase& c : text_cases()) {
        SCOPED_TRACE(std::string(c.encoding) + " " + c.bytes.toHex(' ').toStdString());
        const QString text = QString::fromStdU16String(c.text);
        // Both ends are included, so an 8-byte sample is decoded nine times. This catches a
        // character or a mark that is handled well in one piece but not when split between reads.
        for (int cut = 0; cut <= c.bytes.size(); ++cut) {
            SCOPED_TRACE(cut);
            // A decoder remembers its error, so each cut needs a fresh one. The result of
            // from_stored is dereferenced unchecked: every name in the table above must be one of
            // ENCODINGS.
            const std::unique_ptr<TextDecoder> decoder =
                TextDecoder::create(*from_stored(ENCODINGS, QString::fromLatin1(c.encoding)));
            EXPECT_EQ(decode_in_chunks(*decoder, c.bytes, cut), text);
            EXPECT_EQ(decoder->error(), c.outcome == Outcome::Text ? QString() : expected_message(c));
        }
    }
}

// Since empty text stands for a refusal, this table cannot describe bytes that decode to nothing.
struct CodepageCase {
    std::uint16_t codepage;
    QByteArray bytes;
    std::u16string text;  // empty: the bytes are refused
};

TEST(DecoderTable, WorkbookCodePagesGiveTheTextOrRefuseIt) {
    // The same byte depends on the page: 80 is "€" in 1252 and 936, "Ç" in 437, "Ä" in 10000 and
    // refused in 367. The 932 sample mixes lengths: 82 A0 is one character, B1 alone is the next,
    // and 87 40 the third. Unlike the input decoders, this one has no incomplete outcome, so a
    // lone lead byte such as D6 in 936 is refused.
    const std::vector<CodepageCase> cases = {
        {1252, "Caf\xE9 \x80", u"Café €"},
        {1252, "\x81", u""},
        {32769, "\xE9", u"é"},
        {936, "\xD6\xD0\xCE\xC4\x80", u"中文€"},
        {936, "\xD6", u""},
        {932, "\x82\xA0\xB1\x87\x40", u"あｱ①"},
        {949, "\xB0\xA1", u"가"},
        {950, "\xA4\xA4\xF9\xFE", u"中▓"},
        {1361, "\x88\x61", u"가"},
        {10000, "\x80", u"Ä"},
        {32768, "\x80", u"Ä"},
        {1251, "\xC0", u"А"},
        {874, "\xA1", u"ก"},
        {437, "\x80", u"Ç"},
        {864, "5\x25\xB0", u"5\u066A\u0660"},
        {1255, "\xE0", u"א"},
        {367, "\x80", u""},
        {65001, "\xE4\xB8\xAD", u"中"},
        {65001, "\xE4\xB8", u""},
    };
    for (const CodepageCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.codepage << " " << c.bytes.toHex(' ').toStdString());
        biff::CodepageDecoder decoder;
        decoder.set_codepage(c.codepage);
        QString out;
        if (c.text.empty()) {
            EXPECT_THROW(decoder.decode(reinterpret_cast<const std::uint8_t*>(c.bytes.constData()),
                                        std::size_t(c.bytes.size()), out),
                         AppError);
        } else {
            decoder.decode(reinterpret_cast<const std::uint8_t*>(c.bytes.constData()),
                           std::size_t(c.bytes.size()), out);
            EXPECT_EQ(out, QString::fromStdU16String(c.text));
        }
    }
    biff::CodepageDecoder unknown;
    // Choosing an unsupported page must not throw, as this call stands outside the try block. The
    // refusal comes only when text is decoded.
    unknown.set_codepage(1200);
    QString out;
    // Caught by hand rather than with EXPECT_THROW, because the message must name the page number.
    try {
        unknown.decode(reinterpret_cast<const std::uint8_t*>("\xE9"), 1, out);
        ADD_FAILURE() << "decoded";
    } catch (const AppError& e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("无法读取该 .xls 文件：不支持其中文字所用的编码（代码页 1200）。"));
    }
}

#ifndef _WIN32

// glibc's answer for `bytes`, as our decoder's outcome.
struct Reference {
    std::u16string text;
    // Stays false for an incomplete sequence; that case shows only in `used` being smaller than
    // the input.
    bool invalid = false;
    std::size_t used = 0;
};

Reference convert(iconv_t cd, const char* data, std::size_t size) {
    // The descriptor is shared by all sequences of a test. This call returns it to its initial
    // state, so that an unfinished or refused sequence cannot affect the next one.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // Ample room: callers pass at most four bytes, so the conversion never stops for lack of
    // space.
    char16_t out[16];
    // iconv takes a pointer to non-const input although it does not write to it.
    char* in = const_cast<char*>(data);
    std::size_t in_left = size;
    char* to = reinterpret_cast<char*>(out);
    std::size_t to_left = sizeof out;
    Reference r;
    // Of the possible errors only EILSEQ means invalid bytes. A lone lead byte fails with EINVAL,
    // which is the incomplete case and must not be counted as a refusal.
    if (iconv(cd, &in, &in_left, &to, &to_left) == static_cast<std::size_t>(-1)) r.invalid = errno == EILSEQ;
    // Some converters hold back a character that the next one might combine with. A call without
    // input but with an output buffer writes it out; otherwise it would be missing from the text.
    iconv(cd, nullptr, nullptr, &to, &to_left);
    // iconv counts the space left in bytes, while the text is counted in 16-bit units.
    r.text.assign(out, (sizeof out - to_left) / 2);
    r.used = size - in_left;
    return r;
}

// Runs our table on the same bytes and puts the answer in the same form, so that the two can be
// compared field by field. The buffer has the same 16 units as in convert().
Reference ours(const CodepageTable& table, const char* data, std::size_t size) {
    ushort out[16];
    const DecodedText d = table.decode(reinterpret_cast<const unsigned char*>(data), size, out);
    Reference r;
    r.text.assign(reinterpret_cast<const char16_t*>(out), d.produced);
    r.invalid = d.invalid;
    r.used = d.used;
    return r;
}

void expect_same(iconv_t cd, const CodepageTable& table, const char* data, std::size_t size,
                 int& differences) {
    const Reference want = convert(cd, data, size);
    const Reference got = ours(table, data, size);
    // (glibc reports a few invalid codes of Korean after them, we before them: the same refusal)
    if (got.text == want.text && got.invalid == want.invalid && (got.used == want.used || got.invalid))
        return;
    // The first five differences are printed with their bytes and both texts, and later ones are
    // only counted. A wrong table could otherwise flood the log with thousands of lines.
    if (++differences <= 5)
        ADD_FAILURE() << QByteArray(data, int(size)).toHex(' ').toStdString() << ": "
                      << QString::fromStdU16String(got.text).toStdString() << " instead of "
                      << QString::fromStdU16String(want.text).toStdString();
}

// Every sequence of one and of two bytes.
void expect_same_short_codes(iconv_t cd, const CodepageTable& table, int& differences) {
    // 256 single bytes and 65,536 pairs, 65,792 sequences in all. For a single-byte page the pairs
    // are simply two characters in a row; for a double-byte page they cover every lead byte with
    // every second byte, valid or not.
    char code[2];
    for (int b1 = 0; b1 < 256; ++b1) {
        code[0] = char(b1);
        expect_same(cd, table, code, 1, differences);
        for (int b2 = 0; b2 < 256; ++b2) {
            code[1] = char(b2);
            expect_same(cd, table, code, 2, differences);
        }
    }
}

TEST(DecoderTable, Gb18030AgreesWithTheSystemConverterOnEveryCode) {
    // The byte order is named explicitly because plain "UTF-16" would make glibc put a mark before
    // the text, and every comparison would fail.
    iconv_t cd = iconv_open("UTF-16LE", "GB18030");
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
    const CodepageTable* table = CodepageTable::find(CodepageTable::GB18030);
    ASSERT_NE(table, nullptr);
    int differences = 0;
    expect_same_short_codes(cd, *table, differences);
    // All sequences of the four-byte form: 126 × 10 × 126 × 10 = 1,587,600. Many of them stand for
    // no character, so the test also checks that both sides refuse the same ones.
    for (int b1 = 0x81; b1 <= 0xFE; ++b1) {
        for (int b2 = 0x30; b2 <= 0x39; ++b2) {
            for (int b3 = 0x81; b3 <= 0xFE; ++b3) {
                for (int b4 = 0x30; b4 <= 0x39; ++b4) {
                    const char four[4] = {char(b1), char(b2), char(b3), char(b4)};
                    expect_same(cd, *table, four, 4, differences);
                }
            }
        }
    }
    iconv_close(cd);
    // The printed differences have already failed the test; this adds their total, which may be
    // far more than five.
    EXPECT_EQ(differences, 0);
}

TEST(DecoderTable, WorkbookCodePagesAgreeWithTheSystemConverterOnEveryCode) {
    // Pairs the page number used in workbooks with glibc's name for the same encoding. Pages 1255,
    // 32768, 32769 and 65001 are not compared here and rest on the samples in the test before.
    const struct {
        std::uint16_t codepage;
        const char* name;
    } pages[] = {{367, "ASCII"},   {437, "CP437"},      {850, "CP850"},   {864, "CP864"},   {866, "CP866"},
                 {874, "CP874"},   {932, "CP932"},      {936, "CP936"},   {949, "CP949"},   {950, "CP950"},
                 {1250, "CP1250"}, {1251, "CP1251"},    {1252, "CP1252"}, {1253, "CP1253"}, {1256, "CP1256"},
                 {1361, "JOHAB"},  {10000, "MACINTOSH"}};
    for (const auto& page : pages) {
        SCOPED_TRACE(page.name);
        iconv_t cd = iconv_open("UTF-16LE", page.name);
        ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
        const CodepageTable* table = CodepageTable::find(page.codepage);
        ASSERT_NE(table, nullptr);
        // Counted afresh for each page, so that every page gets its own five detailed reports.
        int differences = 0;
        expect_same_short_codes(cd, *table, differences);
        iconv_close(cd);
        EXPECT_EQ(differences, 0);
    }
}

#endif

}  // namespace
