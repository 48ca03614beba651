// Encoding detection on the first 64 KiB and strict decoding with errors that name the byte offset.

#include "input/text_decoder.h"
#include "reader_test_support.h"

#include "support/test_support.h"

namespace {

// In UTF-8, D6 would have to be followed by a byte from 80 to BF, and D0 is not one. These bytes
// therefore rule UTF-8 out, which the detection cases rely on.
const QByteArray GB_ZHONGWEN("\xD6\xD0\xCE\xC4");  // 「中文」 in GB 18030
const QByteArray UTF8_ZHONG("\xE4\xB8\xAD");       // 「中」 in UTF-8

// `expected` is the stored name of an encoding, turned into its value by encoding_named().
struct DetectCase {
    const char* name;
    QByteArray bytes;
    const char* expected;  // nullptr: detection fails
};

class EncodingDetection : public ReaderTest {};

TEST_F(EncodingDetection, FirstMatchWins) {
    // The order of the checks matters. FF FE 00 00 also begins with the UTF-16 mark FF FE, so the
    // longer mark must be tried first; plain ASCII fits both UTF-8 and GB 18030, and UTF-8 must
    // win. Some literals are written in two pieces because a hex escape takes in every hex digit
    // after it: "\xFE" directly followed by "1" would be read as one escape.
    const std::vector<DetectCase> cases = {
        {"utf-32 le mark",
         QByteArray("\xFF\xFE\x00\x00"
                    "1\x00\x00\x00",
                    8),
         "utf-32"},
        {"utf-32 be mark", QByteArray("\x00\x00\xFE\xFF", 4), "utf-32"},
        {"utf-16 le mark",
         QByteArray("\xFF\xFE"
                    "1\x00",
                    4),
         "utf-16"},
        {"utf-16 be mark", "\xFE\xFF", "utf-16"},
        {"utf-8 mark",
         "\xEF\xBB\xBF"
         "abc",
         "utf-8-sig"},
        {"ascii", "13800138000\n", "utf-8"},
        {"empty", "", "utf-8"},
        {"utf-8 text", UTF8_ZHONG + "13800138000", "utf-8"},
        // The 65,536th byte falls inside a three-byte character: cut off by the sample, not invalid.
        {"utf-8 cut by the sample", QByteArray(65535, 'a') + UTF8_ZHONG, "utf-8"},
        {"gb18030 text", GB_ZHONGWEN + "13800138000\r\n", "gb18030"},
        // A GB 18030 lead byte that no UTF-8 sequence starts with, cut off by the sample.
        {"gb18030 cut by the sample", QByteArray(65535, 'a') + "\x81\x40", "gb18030"},
        // Only the sample counts: GB 18030 after 64 KiB of ASCII is taken for UTF-8.
        {"gb18030 after the sample", QByteArray(65536, 'a') + GB_ZHONGWEN, "utf-8"},
        {"neither", "\x80\xFF\xFE\x80", nullptr},
    };
    for (const DetectCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = file(QStringLiteral("in.txt"), c.bytes);
        if (c.expected) {
            EXPECT_EQ(detect_encoding(path, Encoding::Auto), encoding_named(c.expected));
        } else {
            try {
                detect_encoding(path, Encoding::Auto);
                ADD_FAILURE() << "detected";
            } catch (const AppError& e) {
                EXPECT_EQ(e.message(), QStringLiteral("无法识别文字编码，请在“编码”中指定正确编码。"));
            }
        }
    }
}

TEST_F(EncodingDetection, ChosenEncodingIsReturnedUnchanged) {
    // The file does not exist, so the call can succeed only if a chosen encoding is returned
    // without opening it. In the next check the little-endian mark contradicts the choice, and the
    // choice still wins.
    EXPECT_EQ(detect_encoding(dir_.filePath(QStringLiteral("absent.txt")), Encoding::Gb18030),
              Encoding::Gb18030);
    EXPECT_EQ(detect_encoding(file(QStringLiteral("a.txt"), "\xFF\xFE"), Encoding::Utf16Be),
              Encoding::Utf16Be);
}

TEST_F(EncodingDetection, UndetectableFileDeliversNothing) {
    // The second line would be a valid record, yet it must not arrive: detection comes before the
    // first record and decides for the whole file.
    const ReadOutcome outcome = read_until_error(file(QStringLiteral("bad.csv"), "\x80\xFF\n1,2\n"));
    EXPECT_TRUE(outcome.records.empty());
    EXPECT_EQ(outcome.error, QStringLiteral("无法识别文字编码，请在“编码”中指定正确编码。"));
}

// One file that starts well and then fails. `encoding` may be "auto", in which case the message
// must name the encoding that was detected.
struct DecodeErrorCase {
    const char* name;
    QByteArray bytes;
    const char* encoding;
    size_t lines_before;  // records delivered before the error
    QString error;
};

class StrictDecoding : public ReaderTest {};

TEST_F(StrictDecoding, InvalidBytesFailAtTheirOffsetAfterTheLinesBefore) {
    QByteArray ascii_lines;
    // Whole lines of 12 bytes until 70,000 is reached: 5,834 lines, 70,008 bytes. Detection sees
    // only ASCII and settles on UTF-8, so the GB 18030 bytes that follow fail at offset 70,008
    // after 5,834 records.
    while (ascii_lines.size() < 70000)
        ascii_lines += "13800138000\n";  // past the 64 KiB sample
    const auto invalid = [](const char* enc, qint64 offset) {
        return QStringLiteral(
                   "文字编码错误：按 %1 解码失败，字节偏移 %2 处的字节序列无效。请在“编码”中指定正确编码。")
            .arg(QLatin1String(enc))
            .arg(offset);
    };
    // Only lines completed before the fault count. In "a\nb\x80\n" the bad byte is at offset 3,
    // and the "b" before it is not delivered because its line never ended properly. C0 AF is a
    // two-byte form of "/", which strict UTF-8 forbids, as it does encoded surrogates such as ED
    // A0 80.
    const std::vector<DecodeErrorCase> cases = {
        {"gb18030 after 64 KiB of ascii", ascii_lines + GB_ZHONGWEN + "\n", "auto",
         static_cast<size_t>(ascii_lines.size() / 12), invalid("utf-8", ascii_lines.size())},
        {"overlong utf-8", "ok\n\xC0\xAF\n", "utf-8", 1, invalid("utf-8", 3)},
        {"utf-8 surrogate", "\xED\xA0\x80", "utf-8", 0, invalid("utf-8", 0)},
        {"invalid gb18030", "a\nb\x80\n", "gb18030", 1, invalid("gb18030", 3)},
        {"lone utf-16 surrogate", QByteArray("a\x00\n\x00\x00\xDC", 6), "utf-16-le", 1,
         invalid("utf-16-le", 4)},
        {"truncated utf-8 at the end", "a\n\xE4\xB8", "utf-8", 1,
         QStringLiteral("文字编码错误：按 utf-8 解码失败，文件在字节偏移 2 "
                        "处以不完整的字符结束。请在“编码”中指定正确编码。")},
    };
    for (const DecodeErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The same bytes go through the text reader and the CSV reader, which must fail alike.
        // This works because no sample contains a delimiter, so one line is one record in both.
        for (const char* name : {"in.txt", "in.csv"}) {
            SCOPED_TRACE(name);
            const ReadOutcome outcome =
                read_until_error(file(QString::fromLatin1(name), c.bytes), encoding_named(c.encoding));
            EXPECT_EQ(outcome.records.size(), c.lines_before);
            EXPECT_EQ(outcome.error, c.error);
        }
    }
}

// Names become encodings only through their table, exactly; detection is no decoder.
TEST(EncodingNames, OnlyTheListedNamesAreEncodings) {
    for (const NamedValue<Encoding>& entry : ENCODINGS)
        EXPECT_EQ(from_stored(ENCODINGS, QString::fromLatin1(entry.stored)), entry.value) << entry.stored;
    // Near misses on purpose: the lookup ignores neither case nor a missing hyphen, and knows no
    // aliases.
    for (const char* name : {"latin-1", "UTF-8", "utf8", ""})
        EXPECT_EQ(from_stored(ENCODINGS, QString::fromLatin1(name)), std::nullopt) << name;
    try {
        // Auto has a stored name but no decoder, so it has to be resolved by detect_encoding()
        // before a decoder is created.
        TextDecoder::create(Encoding::Auto);
        ADD_FAILURE() << "a decoder for detection";
    } catch (const AppError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("不支持的文字编码“auto”。"));
    }
}

TEST(EncodingFixtures, Gb18030CsvAndUtf16TextSavedByOtherPrograms) {
    const auto csv = read_cells(fixture_path(QStringLiteral("gb18030_contacts.csv")));
    ASSERT_FALSE(csv.empty());
    EXPECT_EQ(csv[0].value.as_text(), QStringLiteral("姓名"));
    const auto text = read_cells(fixture_path(QStringLiteral("utf16_numbers.txt")));
    // Ends the test before the first element of an empty list is read.
    ASSERT_FALSE(text.empty());
    // A record of a text file keeps its line break, unlike a CSV cell, so the CR LF belongs to the
    // expected value.
    EXPECT_EQ(text[0].value.as_text(), QStringLiteral("客户电话：13800138000\r\n"));
}

}  // namespace
