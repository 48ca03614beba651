// CSV and TSV: dialect detection, strict quoting, physical line numbers, the column option, the
// field limit, fractions and cancellation.

#include "reader_test_support.h"

#include "input/csv_reader.h"
#include "support/test_support.h"

#include <QFile>

#include <algorithm>

namespace {

// Writes small CSV and TSV files, reads them through the cell readers and compares what comes out
// as row, column and text. Well-formed input goes through read_cells() and cells(), while
// malformed or oversized input goes through read_until_error(), which gives both the records
// delivered before the failure and the message. Dialect detection is also called directly on text
// samples, and cancellation is tested by pulling records one at a time.
struct Cell {
    qint64 row;
    int col;
    QString text;
    bool operator==(const Cell& o) const { return row == o.row && col == o.col && text == o.text; }
};

// GoogleTest finds this by argument-dependent lookup, so a failed comparison prints (2,1,"c")
// instead of raw bytes. It has to stay in the namespace of Cell.
void PrintTo(const Cell& c, std::ostream* os) {
    *os << "(" << c.row << "," << c.col << ",\"" << c.text.toStdString() << "\")";
}

// Reduces records to what the tables of expected cells state. The text kind and the empty sheet
// name hold for every CSV record, so they are checked here once; the fraction is dropped and has
// its own test.
std::vector<Cell> cells(const std::vector<CellRecord>& records) {
    std::vector<Cell> out;
    for (const CellRecord& r : records) {
        EXPECT_EQ(r.value.kind(), Value::Kind::Text);
        EXPECT_TRUE(r.sheet.isEmpty());
        out.push_back({r.row_no, r.col_no, r.value.as_text()});
    }
    return out;
}

// The file name matters because its extension takes part in choosing the delimiter. Column 0 asks
// for all columns, and a number from 1 up for that one alone.
struct CsvCase {
    const char* name;
    const char* file;
    QByteArray bytes;
    int column;
    std::vector<Cell> expected;
};

class CsvReading : public ReaderTest {};

TEST_F(CsvReading, DialectsQuotingAndLineNumbers) {
    const std::vector<CsvCase> cases = {
        {"comma, CR LF", "a.csv", "a,b\r\nc,d\r\n", 0, {{1, 1, "a"}, {1, 2, "b"}, {2, 1, "c"}, {2, 2, "d"}}},
        {"semicolon",
         "a.csv",
         "a;b,x;c\n1;2;3\n",
         0,
         {{1, 1, "a"}, {1, 2, "b,x"}, {1, 3, "c"}, {2, 1, "1"}, {2, 2, "2"}, {2, 3, "3"}}},
        {"tab in a .csv", "a.csv", "a\tb\n1\t2\n", 0, {{1, 1, "a"}, {1, 2, "b"}, {2, 1, "1"}, {2, 2, "2"}}},
        {"vertical bar", "a.csv", "a|b\n1|2\n", 0, {{1, 1, "a"}, {1, 2, "b"}, {2, 1, "1"}, {2, 2, "2"}}},
        {"one column falls back to the comma dialect",
         "a.csv",
         "13800138000\nx\ny,z\n",
         0,
         {{1, 1, "13800138000"}, {2, 1, "x"}, {3, 1, "y"}, {3, 2, "z"}}},
        {"quoted delimiter and doubled quotes",
         "a.csv",
         "name,note\n\"Zhang, San\",\"said \"\"hi\"\"\"\n",
         0,
         {{1, 1, "name"}, {1, 2, "note"}, {2, 1, "Zhang, San"}, {2, 2, "said \"hi\""}}},
        {"quoted line break counts both lines",
         "a.csv",
         "a,\"x\r\ny\"\nb,\"1\r2\n3\"\nc,d\n",
         0,
         {{2, 1, "a"}, {2, 2, "x\r\ny"}, {5, 1, "b"}, {5, 2, "1\r2\n3"}, {6, 1, "c"}, {6, 2, "d"}}},
        {"blank lines count",
         "a.csv",
         "a,1\n\r\n\nb,2\n",
         0,
         {{1, 1, "a"}, {1, 2, "1"}, {4, 1, "b"}, {4, 2, "2"}}},
        {"CR-only lines", "a.csv", "a,b\rc,d\r", 0, {{1, 1, "a"}, {1, 2, "b"}, {2, 1, "c"}, {2, 2, "d"}}},
        {"empty fields",
         "a.csv",
         "a,,c,\n,,x,\n",
         0,
         {{1, 1, "a"}, {1, 2, ""}, {1, 3, "c"}, {1, 4, ""}, {2, 1, ""}, {2, 2, ""}, {2, 3, "x"}, {2, 4, ""}}},
        {"quote inside an unquoted field is literal",
         "a.csv",
         "ab\"c,d\ne,f\n",
         0,
         {{1, 1, "ab\"c"}, {1, 2, "d"}, {2, 1, "e"}, {2, 2, "f"}}},
        {"last line without break",
         "a.csv",
         "a,b\nc,d",
         0,
         {{1, 1, "a"}, {1, 2, "b"}, {2, 1, "c"}, {2, 2, "d"}}},
        {"spaces after the delimiter skipped",
         "a.csv",
         "a, b, \"c, d\"\n1, 2, 3\n",
         0,
         {{1, 1, "a"}, {1, 2, "b"}, {1, 3, "c, d"}, {2, 1, "1"}, {2, 2, "2"}, {2, 3, "3"}}},
        {"apostrophe quotes",
         "a.csv",
         "'a,1','b'\n'c','d'\n",
         0,
         {{1, 1, "a,1"}, {1, 2, "b"}, {2, 1, "c"}, {2, 2, "d"}}},
        {"spreadsheet text marker is no quote",
         "a.csv",
         "'13800138000,'13900139000\n'1,'2\n",
         0,
         {{1, 1, "'13800138000"}, {1, 2, "'13900139000"}, {2, 1, "'1"}, {2, 2, "'2"}}},
        {".tsv is always tab-delimited",
         "a.tsv",
         "a,b\tc\n\"d\te\"\tf\n",
         0,
         {{1, 1, "a,b"}, {1, 2, "c"}, {2, 1, "d\te"}, {2, 2, "f"}}},
        {".TSV by extension regardless of case", "B.TSV", "a;b\tc\n", 0, {{1, 1, "a;b"}, {1, 2, "c"}}},
        {"column 2: short records deliver nothing",
         "a.csv",
         "a,b\nc\nd,e,f\n",
         2,
         {{1, 2, "b"}, {3, 2, "e"}}},
        {"column 2 of a one-column file", "a.csv", "13800138000\n13900139000\n", 2, {}},
        {"empty file", "a.csv", "", 0, {}},
    };
    for (const CsvCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto records = read_cells(file(QString::fromLatin1(c.file), c.bytes), Encoding::Auto, c.column);
        EXPECT_EQ(cells(records), c.expected);
    }
}

TEST_F(CsvReading, EncodingsAreDecodedBeforeParsing) {
    const QString text = QStringLiteral("号码\t备注\r\n138\t\"a\"\r\n");
    // The mark FF FE announces little-endian UTF-16, which is how QString holds its text in memory
    // on a little-endian machine. Each unit takes two bytes, hence the doubled size.
    const QByteArray utf16 =
        QByteArray("\xFF\xFE", 2) + QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    EXPECT_EQ(cells(read_cells(file(QStringLiteral("u.tsv"), utf16))),
              (std::vector<Cell>{{1, 1, "号码"}, {1, 2, "备注"}, {2, 1, "138"}, {2, 2, "a"}}));
    // The comma in the last field belongs to its text and must not split it into a fourth column.
    const auto gb = read_cells(fixture_path(QStringLiteral("gb18030_contacts.csv")));
    EXPECT_EQ(cells(gb), (std::vector<Cell>{{1, 1, "姓名"},
                                            {1, 2, "电话"},
                                            {1, 3, "备注"},
                                            {2, 1, "张三"},
                                            {2, 2, "13800138000"},
                                            {2, 3, "北京"},
                                            {3, 1, "李四"},
                                            {3, 2, "+86 139 0013 9000"},
                                            {3, 3, "上海, 浦东"}}));
}

TEST_F(CsvReading, FractionsAdvanceWithBytesAndStayBelowOne) {
    QByteArray big;
    // 60,000 lines of 24 bytes make about 1.4 MB, and two cells a line give the 120,000 records
    // expected below.
    for (int i = 0; i < 60000; ++i)
        big += "13800138000,13900139000\n";
    const auto records = read_cells(file(QStringLiteral("big.csv"), big));
    ASSERT_EQ(records.size(), 120000u);
    expect_rising_fractions(records, 0.99);
}

// The delivered count is in cells, not lines, and an empty error means the file is read to its
// end.
struct CsvErrorCase {
    const char* name;
    QByteArray bytes;
    size_t delivered;
    QString error;
};

TEST_F(CsvReading, MalformedFilesFailAtTheRecord) {
    // 8 × 1024 × 1024 characters, the longest field accepted: one more x fails, quoted or not. A
    // failing record delivers none of its fields, so the unclosed quote case gives only x and y,
    // although a precedes the bad field.
    const QByteArray field_limit(8388608, 'x');
    const std::vector<CsvErrorCase> cases = {
        {"unclosed quote", "x,y\na,\"bc\nd\n", 2,
         "CSV 格式错误：第 2 行开始的引号字段没有结束，文件已到末尾。"},
        {"text after a closing quote", "x,y\n\"a\"b,c\n", 2,
         "CSV 格式错误：第 2 行的引号字段结束后应为分隔符或换行，却是“b”。"},
        {"field over 8 MiB", "x\n" + field_limit + "x\n", 1,
         "CSV 格式错误：第 2 行有字段超过 8,388,608 个字符的上限。"},
        {"quoted field over 8 MiB", "x\n\"" + field_limit + "x\"\n", 1,
         "CSV 格式错误：第 2 行有字段超过 8,388,608 个字符的上限。"},
        {"field of exactly 8 MiB", "x\n" + field_limit + "\n", 2, ""},
    };
    for (const CsvErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ReadOutcome outcome = read_until_error(file(QStringLiteral("bad.csv"), c.bytes));
        EXPECT_EQ(outcome.records.size(), c.delivered);
        EXPECT_EQ(outcome.error, c.error);
    }
}

// The peak memory of this process so far (Linux), in bytes; 0 where it cannot be read.
qint64 peak_memory() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    // Reads until an empty line comes back, which happens only at the end, as a blank line would
    // still hold its line break. The value is in kB after the six characters of the label, hence
    // mid(6) and the factor 1024.
    for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return 0;
}

// A file of one record of about 200 MB, written piece by piece: `piece` repeated, then a line break.
QString huge_record(const QString& path, const QByteArray& piece) {
    QFile out(path);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    // Blocks of about 1 MiB keep the number of writes low. The 12-byte piece is repeated 87,381
    // times; a piece longer than 1 MiB would give 0, so at least one copy is taken.
    const QByteArray block = piece.repeated(std::max(1, (1 << 20) / int(piece.size())));
    for (qint64 written = 0; written < 200LL * 1024 * 1024; written += block.size())
        out.write(block);
    // Ends the huge record and adds a second one with a single field. With column 2 chosen that
    // record delivers nothing, so the one cell expected comes from the huge record.
    out.write("\n13800138000\n");
    return path;
}

// One record may take at most 64 MiB while it is read, however many or long its fields; a record
// past that fails its file with a message. The column option keeps only the chosen field of each
// record, so the same record is then read whole.
TEST_F(CsvReading, OneRecordTakesBoundedMemory) {
    const QString message = QStringLiteral(
        "CSV 格式错误：第 1 行开始的记录超过 64 MiB 的上限（字段过多或过长），已停止读取此文件。");
    // The quoted fields are 1 MiB each, well under the limit for a single field, so it is the
    // limit for the whole record that stops the reading.
    const struct {
        const char* name;
        QByteArray piece;
        int column;
        QString error;
        size_t delivered;
    } cases[] = {
        {"many short fields", "13800138000,", 0, message, 0},
        {"long quoted fields", "\"" + QByteArray(1 << 20, 'x') + "\",", 0, message, 0},
        {"many short fields, one column chosen", "13800138000,", 2, QString(), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = huge_record(dir_.filePath(QStringLiteral("huge.csv")), c.piece);
        // The peak never falls during the life of the process, so the difference shows only growth
        // beyond what earlier tests already reached.
        const qint64 before = peak_memory();
        const ReadOutcome outcome = read_until_error(path, Encoding::Auto, c.column);
        EXPECT_EQ(outcome.error, c.error);
        EXPECT_EQ(outcome.records.size(), c.delivered);
        if (before > 0) {
            EXPECT_LT(peak_memory() - before, 256LL * 1024 * 1024);
        }
        // Frees some 200 MB of disk before the next case writes its own file under the same name.
        QFile::remove(path);
    }
}

// Whether a quoted field's quote is written doubled is read from the sample: doubled unless the
// sample shows quotes escaped with a backslash and none doubled.
TEST(CsvDialect, DecidesWhetherQuotesAreDoubled) {
    const struct {
        const char* name;
        QString sample;
        bool doubled;
    } cases[] = {
        {"doubled", QStringLiteral("a,b\n\"say \"\"hi\"\"\",c\n"), true},
        {"escaped with a backslash", QStringLiteral("a,b\n\"say \\\"hi\\\" now\",c\n"), false},
        {"both", QStringLiteral("a,b\n\"x \\\"y\",c\n\"p\"\"q\",r\n"), true},
        {"no quote inside a quoted field", QStringLiteral("a,b\n\"x, y\",c\n"), true},
        {"apostrophe quotes, doubled", QStringLiteral("a;b\n'it''s';c\n'x';y\n"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<CsvDialect> dialect = detect_csv_dialect(c.sample.constData(), c.sample.size());
        // The dialect is optional and is dereferenced next, so a sample without one must stop the
        // test here.
        ASSERT_TRUE(dialect);
        EXPECT_EQ(dialect->doubled_quotes, c.doubled);
    }
}

TEST_F(CsvReading, CancelTakesEffectBeforeTheNextRecord) {
    const QString path = file(QStringLiteral("a.csv"), "a,b\nc,d\n");
    // Counted before the reader opens the file. The last check runs while the reader object still
    // exists, so cancelling itself must close the file, not the destructor.
    const int before = open_descriptors();
    CancelFlag cancel{false};
    // The reader is given the flag's address, so the flag is declared first and outlives it.
    auto reader = iter_cells(path, Encoding::Auto, 0, std::nullopt, &cancel);
    CellRecord record;
    ASSERT_TRUE(reader->next(record));
    // Set between the two cells of the first record. That record has already been parsed, so b
    // still arrives, and the flag is noticed when c,d would be read.
    cancel = true;
    ASSERT_TRUE(reader->next(record));  // the rest of the record
    EXPECT_EQ(record.value.as_text(), QStringLiteral("b"));
    EXPECT_THROW(reader->next(record), Cancelled);
    EXPECT_EQ(open_descriptors(), before);
}

}  // namespace
