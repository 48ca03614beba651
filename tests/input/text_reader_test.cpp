// Plain text files and pasted text: line splitting, terminators, encodings, the line limit,
// fractions, cancellation and the release of the file.

#include "reader_test_support.h"

#include "input/text_reader.h"
#include "support/test_support.h"

#include <QFile>
#include <QTextCodec>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// Builds inputs with known line breaks, encodings and lengths, pulls them through the readers as
// records, and compares texts, positions, fractions or the error that ends the sequence. The byte
// builders add no byte order mark, so a case that wants one puts it in front. The table tests
// drain a whole input in one go. The lifecycle tests pull record by record instead, because
// opening, cancelling and failing show up at a pull, and they compare the number of open
// descriptors before and after to see whether the file is still held.
QByteArray utf16le(const QString& s) {
    // utf16() gives the units in the host's byte order, so this is little-endian on a
    // little-endian host. The length is passed because digits contain zero bytes ('1' is 31 00),
    // and it is doubled because size() counts two-byte units.
    return QByteArray(reinterpret_cast<const char*>(s.utf16()), s.size() * 2);
}

// Writes the high byte of each UTF-16 unit first, so 中 (U+4E2D) becomes 4E 2D on a host of either
// byte order.
QByteArray utf16be(const QString& s) {
    QByteArray out;
    for (QChar c : s) {
        out.append(static_cast<char>(c.unicode() >> 8));
        out.append(static_cast<char>(c.unicode() & 0xFF));
    }
    return out;
}

QByteArray utf32be(const QString& s) {
    QByteArray out;
    // toUcs4() joins surrogate pairs, so 😀 is one code point, U+1F600, and comes out as the four
    // bytes 00 01 F6 00.
    for (uint cp : s.toUcs4()) {
        for (int shift = 24; shift >= 0; shift -= 8)
            out.append(static_cast<char>((cp >> shift) & 0xFF));
    }
    return out;
}

// `encoding` is a stored name that encoding_named must know, and `lines` holds the expected texts
// with their terminators still attached.
struct LinesCase {
    const char* name;
    QByteArray bytes;
    const char* encoding;
    std::vector<QString> lines;
};

class TextLines : public ReaderTest {};

TEST_F(TextLines, SplitsAtEveryTerminatorAndKeepsIt) {
    const QString zhong = QStringLiteral("中文13800138000");
    // A CR whose LF arrives only with the next read of the file still makes one terminator.
    const QByteArray long_first = QByteArray(256 * 1024 - 1, 'a');
    // In the case across reads, 262,143 letters make the CR byte 262,144 and leave the LF just
    // past 256 KiB. The UTF-32 mark is given with its length because it starts with zero bytes,
    // where a plain literal would end.
    const std::vector<LinesCase> cases = {
        {"lf", "a\nb\n", "auto", {"a\n", "b\n"}},
        {"crlf", "a\r\nb\r\n", "auto", {"a\r\n", "b\r\n"}},
        {"cr only", "a\rb\rc", "auto", {"a\r", "b\r", "c"}},
        {"mixed, blank line, no final break", "a\r\n\nb\r\rc", "auto", {"a\r\n", "\n", "b\r", "\r", "c"}},
        {"empty file", "", "auto", {}},
        {"cr lf across reads", long_first + "\r\nz", "auto", {QString(long_first) + "\r\n", "z"}},
        {"utf-8 bom skipped", "\xEF\xBB\xBFx\ny", "auto", {"x\n", "y"}},
        {"utf-8 bom kept by plain utf-8", "\xEF\xBB\xBFx", "utf-8", {QChar(0xFEFF) + QString("x")}},
        {"utf-16 le by mark", "\xFF\xFE" + utf16le(zhong + "\r\n2"), "auto", {zhong + "\r\n", "2"}},
        {"utf-16 be by mark", "\xFE\xFF" + utf16be(zhong + "\n"), "auto", {zhong + "\n"}},
        {"utf-16 without mark is little-endian", utf16le(zhong), "utf-16", {zhong}},
        {"utf-16-le keeps the mark",
         "\xFF\xFE" + utf16le("13800138000\n"),
         "utf-16-le",
         {QChar(0xFEFF) + QString("13800138000\n")}},
        {"utf-16-be", utf16be(zhong), "utf-16-be", {zhong}},
        {"utf-32 be by mark",
         QByteArray("\x00\x00\xFE\xFF", 4) + utf32be(QStringLiteral("😀\n")),
         "auto",
         {QStringLiteral("😀\n")}},
        {"gb18030 detected",
         QTextCodec::codecForName("GB18030")->fromUnicode(zhong + "\n"),
         "auto",
         {zhong + "\n"}},
    };
    for (const LinesCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto records = read_cells(file(QStringLiteral("in.txt"), c.bytes), encoding_named(c.encoding));
        EXPECT_EQ(texts(records), c.lines);
        for (size_t i = 0; i < records.size(); ++i) {
            EXPECT_EQ(records[i].value.kind(), Value::Kind::Text);
            EXPECT_TRUE(records[i].sheet.isEmpty());
            // Rows count from 1 and blank lines count too: in the mixed case the lone "\n" is row
            // 2.
            EXPECT_EQ(records[i].row_no, static_cast<qint64>(i + 1));
            EXPECT_EQ(records[i].col_no, 1);
        }
    }
}

// Column 2 is asked for, yet "a,b" arrives unsplit and "c", which has no second field, is still
// delivered.
TEST_F(TextLines, ColumnOptionDoesNotApplyToLines) {
    const auto records = read_cells(file(QStringLiteral("in.log"), "a,b\nc\n"), Encoding::Auto, 2);
    EXPECT_EQ(texts(records), (std::vector<QString>{"a,b\n", "c\n"}));
}

TEST_F(TextLines, FractionGrowsWithBytesTakenAndStaysBelowOne) {
    QByteArray big;
    for (int i = 0; i < 100000; ++i)
        big += "13800138000\n";  // 1.2 MB: several reads
    const auto records = read_cells(file(QStringLiteral("big.txt"), big));
    ASSERT_EQ(records.size(), 100000u);
    // The last record of a file reports 0.99, whereas pasted text ends at 1.0.
    expect_rising_fractions(records, 0.99);
}

// `line` is the second line of the input, and `fits` tells whether it is delivered or ends the
// sequence with an error.
struct LimitCase {
    const char* name;
    QString line;
    bool fits;
};

// The limit is 4,194,304 characters including the terminator: 4,194,303 plus LF just fits, and CR
// LF makes it one too many. The 2,097,152 emoji plus LF are 4,194,305 UTF-16 units but only
// 2,097,153 characters, so they fit.
TEST_F(TextLines, LineLimitCountsCharactersWithTheTerminator) {
    const QString emoji = QStringLiteral("😀");
    const std::vector<LimitCase> cases = {
        {"4,194,303 characters and LF", QString(4194303, QLatin1Char('1')) + "\n", true},
        {"4,194,304 characters and LF", QString(4194304, QLatin1Char('1')) + "\n", false},
        {"4,194,304 characters at the end of the file", QString(4194304, QLatin1Char('1')), true},
        {"4,194,303 characters and CR LF", QString(4194303, QLatin1Char('1')) + "\r\n", false},
        // Characters, not UTF-16 units: 2,097,152 emoji are 4,194,304 units but fewer characters.
        {"astral characters count once", emoji.repeated(2097152) + "\n", true},
        {"astral characters over the limit", emoji.repeated(4194304) + "\n", false},
    };
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The same text goes through both routes, as a UTF-8 file and as a pasted string, and must
        // meet the same limit. The fitting emoji line takes over 8 MB in the file, so counting
        // bytes would fail here.
        const ReadOutcome file_outcome =
            read_until_error(file(QStringLiteral("long.txt"), ("first\n" + c.line).toUtf8()));
        const ReadOutcome pasted_outcome =
            read_until_error(*iter_cells(QString(), Encoding::Auto, 0, "first\n" + c.line));
        for (const ReadOutcome* o : {&file_outcome, &pasted_outcome}) {
            if (c.fits) {
                EXPECT_TRUE(o->error.isEmpty()) << o->error.toStdString();
                // Stops the test on a wrong count, because the next check indexes the second
                // record.
                ASSERT_EQ(o->records.size(), 2u);
                EXPECT_EQ(o->records[1].value.as_text(), c.line);
            } else {
                EXPECT_EQ(o->error, QStringLiteral("单行超过 4 MB，请将号码分行后重试。"));
                ASSERT_EQ(o->records.size(), 1u);  // the line before was delivered
                EXPECT_EQ(o->records[0].value.as_text(), QStringLiteral("first\n"));
            }
        }
    }
}

// A text or CSV file cut short while it is read (truncated to nothing, or to half) ends in an
// error rather than looking complete; the lines read before stay delivered.
TEST_F(TextLines, AFileThatShrinksWhileReadFails) {
    // 200,000 lines of 12 bytes are 2,400,000 bytes, enough that much of the file is still unread
    // after the first pull.
    const QByteArray lines = QByteArray("13800138000\n").repeated(200000);
    for (const char* name : {"shrinks.txt", "shrinks.csv"}) {
        // Half is 1,200,000 bytes, exactly 100,000 lines, so the shortened file ends on a line
        // break and nothing in its content shows the loss.
        for (const qint64 left : {qint64(0), qint64(lines.size() / 2)}) {
            SCOPED_TRACE(std::string(name) + " to " + std::to_string(left));
            const QString path = file(QString::fromLatin1(name), lines);
            auto reader = iter_cells(path, Encoding::Auto, 0, std::nullopt);
            CellRecord first;
            // This pull opens the file at its full size, the size the error message must later
            // quote.
            ASSERT_TRUE(reader->next(first));
            ASSERT_TRUE(QFile::resize(path, left));
            const ReadOutcome o = read_until_error(*reader);
            EXPECT_TRUE(o.error.startsWith(
                QStringLiteral("读取文件时出错：文件在读取过程中变短（打开时 %1 字节").arg(lines.size())))
                << o.error.toStdString();
            // The 1 is the record pulled before the file was cut.
            EXPECT_LT(o.records.size() + 1, 200000u);
        }
    }
}

// Once text is given, the missing path, the encoding and column 3 have no effect. A lone CR does
// not split here, unlike in a file: "b\rc\n" stays one line.
TEST(PastedText, SplitsAtLineFeedsOnlyWithCharacterFractions) {
    auto reader = iter_cells(QStringLiteral("/no/such/file.xlsx"), Encoding::Gb18030, 3,
                             QStringLiteral("a\r\nb\rc\n  \nd"));
    const auto records = read_all(*reader);
    EXPECT_EQ(texts(records), (std::vector<QString>{"a\r\n", "b\rc\n", "  \n", "d"}));
    // Characters delivered so far out of 11: the lines are 3, 4, 3 and 1 long, giving 3, 7, 10 and
    // 11.
    const std::vector<double> fractions = {3.0 / 11, 7.0 / 11, 10.0 / 11, 1.0};
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_DOUBLE_EQ(records[i].fraction, fractions[i]);
        EXPECT_EQ(records[i].row_no, static_cast<qint64>(i + 1));
        EXPECT_EQ(records[i].col_no, 1);
        EXPECT_TRUE(records[i].sheet.isEmpty());
    }
}

// A null QString still counts as given text, unlike std::nullopt, and yields no records rather
// than one empty line.
TEST(PastedText, EmptyTextDeliversNothing) {
    auto reader = iter_cells(QString(), Encoding::Auto, 0, QString());
    EXPECT_TRUE(read_all(*reader).empty());
}

// A stream's lines come as they are written: a pipe that holds two lines and stays open gives both
// at once, not after a whole chunk of bytes, and a stop then ends the wait for more.
TEST_F(TextLines, APipesLinesComeAsTheyAreWritten) {
#ifdef _WIN32
    GTEST_SKIP() << "不适用于 Windows：测试用命名管道";
#else
    const QString pipe = dir_.filePath(QStringLiteral("numbers"));
    ASSERT_TRUE(make_fifo(pipe));
    // Open for reading too, so that neither side waits for the other to open it.
    const int feed = ::open(QFile::encodeName(pipe).constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(feed, 0);
    const QByteArray lines = "13800138000\n13900139000\n";
    ASSERT_EQ(::write(feed, lines.constData(), size_t(lines.size())), lines.size());
    // Declared before the reader, which holds a pointer to it, so the flag outlives the reader.
    CancelFlag cancel{false};
    auto reader = open_pasted_stream(pipe, &cancel);
    CellRecord record;
    std::vector<QString> read;
    // Stops at two pulls, since a third would wait: `feed` keeps the pipe open for writing, so no
    // end of file comes.
    for (int i = 0; i < 2 && reader->next(record); ++i)
        read.push_back(record.value.text_form());
    EXPECT_EQ(read, (std::vector<QString>{"13800138000\n", "13900139000\n"}));
    // With the pipe empty and still open, only this flag can end the next pull.
    cancel = true;
    EXPECT_THROW(reader->next(record), Cancelled);
    ::close(feed);
#endif
}

class TextLifecycle : public ReaderTest {};

TEST_F(TextLifecycle, NothingIsOpenedBeforeTheFirstPull) {
    const QString missing = dir_.filePath(QStringLiteral("missing.txt"));
    auto reader = iter_cells(missing);
    write_file(missing, "late\n");  // created after iter_cells, before the first pull
    const auto records = read_all(*reader);
    EXPECT_EQ(texts(records), std::vector<QString>{"late\n"});

    auto never = iter_cells(dir_.filePath(QStringLiteral("absent.txt")));
    never->close();  // closing an unopened sequence is fine
    CellRecord record;
    // After close() the pull reports the end and not the missing file, so the path is never tried.
    EXPECT_FALSE(never->next(record));
}

TEST_F(TextLifecycle, MissingFileIsAClearError) {
    auto reader = iter_cells(dir_.filePath(QStringLiteral("absent.txt")));
    CellRecord record;
    // Caught by hand rather than with EXPECT_THROW because the message is checked as well.
    try {
        reader->next(record);
        FAIL() << "no error";
    } catch (const AppError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("无法读取文件：文件不存在。"));
    }
    EXPECT_FALSE(reader->next(record));  // the sequence ended with the error
}

TEST_F(TextLifecycle, CancelStopsBeforeTheNextLineAndReleasesTheFile) {
    const QString path = file(QStringLiteral("in.txt"), "1\n2\n3\n");
    const int before = open_descriptors();
    CancelFlag cancel{false};
    auto reader = iter_cells(path, Encoding::Auto, 0, std::nullopt, &cancel);
    CellRecord record;
    ASSERT_TRUE(reader->next(record));
    // The file stays open between pulls, which makes the drop back to `before` below meaningful.
    EXPECT_EQ(open_descriptors(), before + 1);
    cancel = true;
    EXPECT_THROW(reader->next(record), Cancelled);
    // The throwing pull itself must release the file, as the reader is still alive here.
    EXPECT_EQ(open_descriptors(), before);
    // Clearing the flag does not revive the sequence, although two lines were left.
    cancel = false;
    EXPECT_FALSE(reader->next(record));
}

TEST_F(TextLifecycle, CloseAndDestructionReleaseTheFile) {
    const QString path = file(QStringLiteral("in.txt"), "1\n2\n");
    const int before = open_descriptors();
    auto reader = iter_cells(path);
    CellRecord record;
    ASSERT_TRUE(reader->next(record));
    reader->close();
    EXPECT_EQ(open_descriptors(), before);
    EXPECT_FALSE(reader->next(record));

    reader = iter_cells(path);
    ASSERT_TRUE(reader->next(record));
    // Destroys the reader without close() and with the second line unread; the destructor alone
    // must release the file.
    reader.reset();
    EXPECT_EQ(open_descriptors(), before);
}

TEST_F(TextLifecycle, RecordKeptByTheCallerIsNotOverwritten) {
    auto reader = iter_cells(file(QStringLiteral("in.txt"), "first\nsecond\n"));
    CellRecord record;
    ASSERT_TRUE(reader->next(record));
    // The same CellRecord is passed to the next pull, so this copy must keep its own text when
    // `record` is refilled.
    const Value kept = record.value;
    ASSERT_TRUE(reader->next(record));
    EXPECT_EQ(kept.as_text(), QStringLiteral("first\n"));
    EXPECT_EQ(record.value.as_text(), QStringLiteral("second\n"));
}

}  // namespace
