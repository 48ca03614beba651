// The result file writer: CSV and XLSX content read back from real files, final names, the temporary
// file, faults on the way, and writers racing for one name.
#include "writers/result_writer.h"
#include "base/errors.h"
#include "base/utf8_text.h"
#include "support/test_support.h"
#include "support/xlsx_probe.h"
#include "writers/xlsx_book.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <cstdint>
#include <thread>

namespace {

// Writes real result files into a temporary folder and reads them back, CSV as raw bytes and XLSX
// through probe_xlsx. The usual path is ResultWriter: append for each row, then finish, which
// gives the file its final name and returns the path, or abort, which removes it. Other tests go
// below it, to XlsxBook on an OutputFile and to the functions that build names. The later tests
// turn to what stays in the folder: the temporary file, the results of failures, and several
// writers using one name.
constexpr OutputFormat CSV = OutputFormat::Csv;
constexpr OutputFormat XLSX = OutputFormat::Xlsx;

// The header row of every result file, spelled out: the files' format does not follow the code.
QStringList header_texts() {
    // No caption has a comma, quote or line break, so the tests may join them with commas to get
    // the header record of a CSV file.
    return QStringList{"号码",   "归属地", "运营商", "虚拟运营商 / 业务", "状态", "省份", "城市", "来源文件",
                       "工作表", "行号",   "列号",   "原始号码"};
}

// The expected texts of a row in column order, taken from field_text, before any rule of a file
// format is applied. Tests of such a rule replace the texts it changes.
QStringList row_texts(const ResultRow& row) {
    QStringList texts;
    for (int column = 0; column < FIELD_COUNT; ++column)
        texts << field_text(row, column);
    return texts;
}

// A plain row that depends on i: 0 gives phone 13800130000 and row number 1, 12 gives 13800130012
// and 13. Phones repeat from 10000 on, so the tests stay below that. The virtual operator and the
// sheet stay empty, and the raw text starts with '+', which a CSV file has to neutralise.
ResultRow make_row(int i) {
    ResultRow row;
    row.phone = QStringLiteral("1380013%1").arg(i % 10000, 4, 10, QLatin1Char('0'));
    row.location = QStringLiteral("广东 深圳");
    row.carrier = QStringLiteral("中国移动");
    row.status = RowStatus::Matched;
    row.province = QStringLiteral("广东");
    row.city = QStringLiteral("深圳");
    row.source = QStringLiteral("/data/名单.csv");
    row.row_no = i + 1;
    row.col_no = 3;
    row.raw = QStringLiteral("+86 %1").arg(row.phone);
    return row;
}

// Rows whose texts test the cell rules: formulas, separators, control characters, surrogates, the
// escape syntax of the workbook format, and a text beyond the cell limit.
std::vector<ResultRow> awkward_rows() {
    std::vector<ResultRow> rows;
    ResultRow a = make_row(0);
    // Three rules in one row: a formula, a field with a comma and quotes, and a formula sign that
    // hides behind spaces.
    a.raw = QStringLiteral("=SUM(A1:A9)");
    a.source = QStringLiteral("C:\\名单, \"第一批\".csv");
    a.sheet = QStringLiteral("  @Sheet");
    rows.push_back(a);
    ResultRow b = make_row(1);
    // NUL, vertical tab, U+001F and U+FFFE are not allowed in XML 1.0, while tab, CR and LF are,
    // so the two formats have to treat this text differently.
    b.raw = QStringLiteral("a") + QChar(0) + QStringLiteral("b\vc\td\r\ne\x1f") + QChar(0xFFFE) +
            QStringLiteral("f");
    b.location = QStringLiteral("\u3000-1");
    b.virtual_ = QStringLiteral("_x0041_ and _x00e9_");
    // A low surrogate with no high one before it, and a high one at the end of the text; neither
    // can be encoded as UTF-8.
    b.carrier = QStringLiteral("x") + QChar(0xDC00) + QStringLiteral("y") + QChar(0xD83D);  // lone surrogates
    b.city = QStringLiteral("😀😀");
    rows.push_back(b);
    ResultRow c = make_row(2);
    // Longer than a workbook cell can hold. The numbers below are the last row and the last column
    // of an XLSX sheet.
    c.raw = QString(40000, QLatin1Char('9'));
    c.row_no = 1048576;
    c.col_no = 16384;
    rows.push_back(c);
    return rows;
}

// Gives each test a new folder of its own, which is removed with the fixture; folder listings
// therefore show only what the test itself made. write() is the whole life of a writer, and its
// last parameter lowers the number of data rows per sheet so that the change of sheets can be
// tested with few rows.
class WriterTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    QString path(const QString& name) const { return dir_.filePath(name); }
    // Writes the rows and returns the saved path.
    QString write(OutputFormat format, const std::vector<ResultRow>& rows,
                  const QString& stem = QStringLiteral("名单_归属地"), bool partial = false,
                  int sheet_rows = ResultWriter::SHEET_DATA_ROWS) {
        ResultWriter writer(dir_.path(), stem, format, sheet_rows);
        for (const ResultRow& row : rows)
            writer.append(row);
        // Checked before finish, when all rows have been handed over.
        EXPECT_EQ(writer.count(), static_cast<qint64>(rows.size()));
        return writer.finish(partial);
    }
    QTemporaryDir dir_;
};

// The first character after any leading white space decides; no-break and ideographic spaces count
// as white space. When it is =, +, - or @, the apostrophe goes in front of the whole text, so "
// =x" becomes "'  =x" with its spaces kept. A sign further inside, as in "a=b", changes nothing.
TEST(CsvSafe, NeutralisesFormulaStarts) {
    const std::pair<QString, QString> cases[] = {
        {"=1+1", "'=1+1"},
        {"+8613800138000", "'+8613800138000"},
        {"-5", "'-5"},
        {"@cmd", "'@cmd"},
        {"  =x", "'  =x"},
        {"\t\r\n=x", "'\t\r\n=x"},
        {QStringLiteral("\u00A0+1"), QStringLiteral("'\u00A0+1")},
        {QStringLiteral("\u3000@x"), QStringLiteral("'\u3000@x")},
        {"13800138000", "13800138000"},
        {"a=b", "a=b"},
        {"  ", "  "},
        {"", ""},
        {QStringLiteral("＝1"), QStringLiteral("＝1")},  // full-width sign is no formula start
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(csv_safe(value), expected) << value.toStdString();
    // An integer comes out as plain digits.
    EXPECT_EQ(csv_safe(qint64(42)), QStringLiteral("42"));
}

TEST_F(WriterTest, CsvFileHasBomCrLfRecordsQuotingAndNeutralisedValues) {
    const QString saved = write(CSV, awkward_rows());
    // The saved name in the system's own separators, as it is shown and handed on.
    EXPECT_EQ(saved, QDir::toNativeSeparators(QDir(dir_.path()).filePath(QStringLiteral("名单_归属地.csv"))));

    // The byte order mark comes first, once for the file.
    QByteArray expected("\xEF\xBB\xBF");
    expected += header_texts().join(',').toUtf8() + "\r\n";
    // The path is quoted for its comma and quotes, and its quotes are doubled. The sheet name gets
    // its apostrophe in front of the two spaces and needs no quoting.
    expected += QStringLiteral(
                    "13800130000,广东 深圳,中国移动,,匹配成功,广东,深圳,\"C:\\名单, \"\"第一批\"\".csv\",'  "
                    "@Sheet,1,3,'=SUM(A1:A9)\r\n")
                    .toUtf8();
    // CSV keeps control characters and line breaks as they are; lone surrogates become U+FFFD.
    expected +=
        QStringLiteral(
            "13800130001,'\u3000-1,x\uFFFDy\uFFFD,_x0041_ and _x00e9_,匹配成功,广东,😀😀,/data/名单.csv,,2,3,")
            .toUtf8();
    // The length of 12 is given because the text has a NUL, at which a plain C string would end.
    // The line break inside the field is what calls for the quotes around it.
    expected += QByteArray("\"a\0b\vc\td\r\ne\x1f", 12) + QStringLiteral("\uFFFE").toUtf8() + "f\"\r\n";
    // CSV has no cell limit, so all 40000 digits are there.
    expected += "13800130002,广东 深圳,中国移动,,匹配成功,广东,深圳,/data/名单.csv,,1048576,16384," +
                QByteArray(40000, '9') + "\r\n";
    EXPECT_EQ(read_file(saved), expected);
}

// The job reuses its row slots and changes their texts in place; every row must show its own texts,
// also where a column repeats, changes and comes back.
TEST_F(WriterTest, CsvRowsReusedWithTextsChangedInPlaceKeepTheirOwnTexts) {
    // One row object is used for all four records. A writer that remembered a text by its address,
    // or took an unchanged length for an unchanged text, would write old values here.
    ResultWriter writer(dir_.path(), QStringLiteral("复用"), CSV);
    ResultRow row = make_row(0);
    const char* const sources[] = {"a.txt", "a.txt", "=b.txt", "a.txt"};
    for (int i = 0; i < 4; ++i) {
        // Emptying and refilling the string can leave its buffer where it was, so the address says
        // nothing about the content.
        row.source.resize(0);
        row.source.append(QLatin1String(sources[i]));
        // Replaces two characters with two others, so the length stays the same; the new carrier
        // then holds for the three remaining records.
        if (i == 1) row.carrier.replace(2, 2, QStringLiteral("联通"));
        row.row_no = i + 1;
        writer.append(row);
    }
    QByteArray expected("\xEF\xBB\xBF");
    expected += header_texts().join(',').toUtf8() + "\r\n";
    const char* const lines[] = {
        "13800130000,广东 深圳,中国移动,,匹配成功,广东,深圳,a.txt,,1,3,'+86 13800130000\r\n",
        "13800130000,广东 深圳,中国联通,,匹配成功,广东,深圳,a.txt,,2,3,'+86 13800130000\r\n",
        "13800130000,广东 深圳,中国联通,,匹配成功,广东,深圳,'=b.txt,,3,3,'+86 13800130000\r\n",
        "13800130000,广东 深圳,中国联通,,匹配成功,广东,深圳,a.txt,,4,3,'+86 13800130000\r\n",
    };
    for (const char* line : lines)
        expected += line;
    EXPECT_EQ(read_file(writer.finish()), expected);
}

// The same rows as in the CSV test, under the rules of a workbook: formulas need no apostrophe
// because the cells are typed as text, characters that XML forbids are dropped, and long texts are
// cut.
TEST_F(WriterTest, XlsxCellsFollowTheCellRules) {
    const std::vector<ResultRow> rows = awkward_rows();
    const ProbeBook book = probe_xlsx(write(XLSX, rows));
    ASSERT_TRUE(book.ok);
    ASSERT_EQ(book.sheets.size(), 1u);
    const ProbeSheet& sheet = book.sheets[0];
    EXPECT_TRUE(sheet.complete);
    EXPECT_EQ(sheet.row_texts(1), header_texts());

    QStringList first = row_texts(rows[0]);  // formulas stay text, unchanged
    EXPECT_EQ(sheet.row_texts(2), first);
    QStringList second = row_texts(rows[1]);
    // Column 11 is the raw text. Tab, CR and LF survive; the vertical tab is written into the
    // literal and taken out again, which leaves "abc", tab, "d", line break, "ef".
    second[11] = QStringLiteral("ab\vc\td\r\nef").remove(QLatin1Char('\v'));  // NUL, VT, U+001F, U+FFFE gone
    second[2] = QStringLiteral("x\uFFFDy\uFFFD");
    EXPECT_EQ(sheet.row_texts(3), second);  // _xHHHH_ texts read back as written
    QStringList third = row_texts(rows[2]);
    // The 40000 digits are cut to the limit of a cell, counted in UTF-16 units.
    third[11] = QString(XLSX_MAX_TEXT, QLatin1Char('9'));
    EXPECT_EQ(sheet.row_texts(4), third);

    for (int row = 2; row <= 4; ++row) {
        for (const auto& [column, cell] : sheet.cells.at(row)) {
            // Only the row and column numbers are numbers. A phone number stored as one would be
            // shown and edited as a quantity.
            if (column == column_of(Field::RowNo) || column == column_of(Field::ColNo)) {
                EXPECT_EQ(cell.type, ProbeCell::Type::Number) << row << "," << column;
                EXPECT_EQ(book.styles.at(cell.style).num_format, QStringLiteral("General"));
            } else {
                // Tested as "not a number" because a cell with an empty text may be blank; the
                // text format has to be there all the same.
                EXPECT_NE(cell.type, ProbeCell::Type::Number) << row << "," << column;
                EXPECT_EQ(book.styles.at(cell.style).num_format, QStringLiteral("@")) << row << "," << column;
                EXPECT_FALSE(book.styles.at(cell.style).bold);
            }
        }
    }
}

TEST_F(WriterTest, XlsxTextIsCutWithinTheLimitWithoutSplittingCharacters) {
    ResultRow pair_at_limit = make_row(0);
    // The emoji takes two UTF-16 units and would start on the last one allowed. It has to go as a
    // whole, which leaves one character less than the limit.
    pair_at_limit.raw = QString(XLSX_MAX_TEXT - 1, QLatin1Char('a')) + QStringLiteral("😀tail");
    ResultRow escapes = make_row(1);
    escapes.raw = QString(XLSX_MAX_TEXT, QLatin1Char('_'));
    // Puts texts that look like escapes side by side and stops when fewer than 7 characters are
    // left, so the length stays at XLSX_MAX_TEXT.
    for (int i = 0; i + 7 <= escapes.raw.size(); i += 7)
        escapes.raw.replace(i, 7, QStringLiteral("_x0041_"));
    const ProbeBook book = probe_xlsx(write(XLSX, {pair_at_limit, escapes}));
    ASSERT_TRUE(book.ok);
    const QString first = book.sheets[0].row_texts(2)[11];
    EXPECT_EQ(first, QString(XLSX_MAX_TEXT - 1, QLatin1Char('a')));
    // Escaping makes the stored form longer; the text is cut so that the stored form still fits, and
    // what is kept reads back unchanged.
    const QString second = book.sheets[0].row_texts(3)[11];
    // Where exactly the cut falls is left open. The text must not be empty, and as the start of
    // the original it shows that no escape was cut in half.
    EXPECT_FALSE(second.isEmpty());
    EXPECT_TRUE(escapes.raw.startsWith(second));
}

TEST_F(WriterTest, XlsxSheetLayoutAndHeaderStyle) {
    const ProbeBook book = probe_xlsx(write(XLSX, {make_row(0), make_row(1)}));
    ASSERT_TRUE(book.ok);
    const ProbeSheet& sheet = book.sheets[0];
    EXPECT_EQ(sheet.name, QStringLiteral("查询结果"));
    // With A2 as the first cell below the split, exactly the header row stays in place.
    EXPECT_EQ(sheet.pane_top_left, QStringLiteral("A2"));
    EXPECT_EQ(sheet.pane_state, QStringLiteral("frozen"));
    // Twelve columns reach L, and the header with two rows reaches row 3.
    EXPECT_EQ(sheet.autofilter, QStringLiteral("A1:L3"));
    // The widths in characters, in column order. The file stores them with the padding of a cell,
    // so 18 is read back as 18.71.
    const double widths[] = {18, 22, 17, 23, 13, 12, 14, 42, 18, 10, 10, 25};
    ASSERT_EQ(sheet.widths.size(), 12u);
    for (int c = 0; c < 12; ++c)
        EXPECT_NEAR(sheet.widths.at(c), widths[c] + 0.71, 0.01) << c;  // + padding
    for (const auto& [column, cell] : sheet.cells.at(1)) {
        const ProbeStyle& style = book.styles.at(cell.style);
        EXPECT_TRUE(style.bold) << column;
        EXPECT_EQ(style.font_name, QStringLiteral("Microsoft YaHei"));
        EXPECT_EQ(style.font_color, QStringLiteral("FFFFFFFF"));
        EXPECT_EQ(style.pattern, QStringLiteral("solid"));
        EXPECT_EQ(style.fill_color, QStringLiteral("FF2563EB"));
    }
}

// The XLSX encoder on a table of its own: beyond column Z the references take two letters, and the
// sheet's range, filter, widths and header follow the columns it was given.
TEST_F(WriterTest, XlsxBookWritesATableOfAnyColumns) {
    // The letters count from 1 to 26 and have no zero: 52 is 1 * 26 + 26, so AZ, and 53 starts BA.
    // The pairs lie on both sides of each change in length, up to the last column of a sheet.
    const struct {
        int column;
        const char* letters;
    } letters[] = {{1, "A"},   {26, "Z"},   {27, "AA"},   {52, "AZ"},
                   {53, "BA"}, {702, "ZZ"}, {703, "AAA"}, {16384, "XFD"}};
    for (const auto& l : letters)
        EXPECT_EQ(column_letters(l.column), l.letters) << l.column;

    TableColumns columns;
    // Each width differs from the others, so a width written to the wrong column would be noticed.
    for (int c = 1; c <= 30; ++c)
        columns.push_back({QStringLiteral("c%1").arg(c), 8.0 + c, c % 2 == 0});
    OutputFile file(dir_.path(), QStringLiteral("表"), QStringLiteral(".xlsx"));
    {
        // The block ends the book's life before the file is synced and committed, because the book
        // writes its last parts to the file when it closes.
        XlsxBook book(file.file(), file.shown_name(), QStringLiteral("表格"), columns);
        for (int r = 0; r < 2; ++r) {
            book.begin_row();
            for (int c = 1; c <= 30; ++c) {
                // Every third column holds a number, the others texts, so the order of calls has
                // to match the columns.
                if (c % 3 == 0) {
                    book.number(qint64(r * 100 + c));
                } else {
                    book.text(QStringLiteral("r%1c%2").arg(r).arg(c));
                }
            }
            book.end_row();
        }
        book.close();
    }
    file.sync();
    // commit returns the path of the finished file, which the probe then opens.
    const ProbeBook probed = probe_xlsx(file.commit());
    ASSERT_TRUE(probed.ok);
    ASSERT_EQ(probed.sheets.size(), 1u);
    const ProbeSheet& sheet = probed.sheets[0];
    EXPECT_EQ(sheet.name, QStringLiteral("表格"));
    // Column 30 is AD, 26 + 4; the header and two rows make three.
    EXPECT_EQ(sheet.autofilter, QStringLiteral("A1:AD3"));
    ASSERT_EQ(sheet.widths.size(), 30u);
    EXPECT_NEAR(sheet.widths.at(29), 38 + 0.71, 0.01);
    EXPECT_EQ(sheet.cells.at(1).at(29).text, QStringLiteral("c30"));
    // The header takes row 1, so r = 1 is sheet row 3; the probe counts columns from 0, so c = 29
    // is index 28.
    EXPECT_EQ(sheet.cells.at(3).at(28).text, QStringLiteral("r1c29"));
    EXPECT_EQ(sheet.cells.at(3).at(29).type, ProbeCell::Type::Number);
    // 1 * 100 + 30.
    EXPECT_EQ(sheet.cells.at(3).at(29).number, 130);
}

// A plain book's sheets take the names of another workbook, which another program may have written
// without the rules of spreadsheet programs: each is made a name they open without a repair.
TEST_F(WriterTest, XlsxPlainSheetsGetNamesThatSpreadsheetProgramsTake) {
    const QString long_name(40, QChar(u'长'));
    // Names are written in this order, and the order matters. The empty name is the fifth and
    // becomes Sheet5; a repeated name gets a number, and KEHU counts as a repeat of Kehu because
    // case is ignored. The limit is 31 UTF-16 units with the number included, so the second long
    // name keeps 27 characters before " (2)".
    const struct {
        QString given;
        QString written;
    } names[] = {
        {QStringLiteral("客户"), QStringLiteral("客户")},
        {QStringLiteral("a:b\\c/d?e*f[g]h"), QStringLiteral("a_b_c_d_e_f_g_h")},
        {QStringLiteral("控\x01制\t"), QStringLiteral("控_制_")},
        {QStringLiteral("'引号'"), QStringLiteral("_引号_")},
        {QString(), QStringLiteral("Sheet5")},
        {QStringLiteral("客户"), QStringLiteral("客户 (2)")},
        {QStringLiteral("客户"), QStringLiteral("客户 (3)")},
        {QStringLiteral("Kehu"), QStringLiteral("Kehu")},
        {QStringLiteral("KEHU"), QStringLiteral("KEHU (2)")},
        {long_name, long_name.left(31)},
        {long_name, long_name.left(27) + QStringLiteral(" (2)")},
        // Cut before a character of two UTF-16 units, not between them.
        {QString(30, QLatin1Char('x')) + QStringLiteral("😀"), QString(30, QLatin1Char('x'))},
    };
    OutputFile file(dir_.path(), QStringLiteral("值"), QStringLiteral(".xlsx"));
    {
        // Without a title and columns the book starts no sheet of its own; the caller begins each
        // sheet and gives the row numbers.
        XlsxBook book(file.file(), file.shown_name());
        for (const auto& n : names) {
            book.begin_sheet(n.given);
            book.begin_row(1);
            book.number(qint64(1));
            book.end_row();
        }
        book.close();
    }
    file.sync();
    const ProbeBook probed = probe_xlsx(file.commit());
    ASSERT_TRUE(probed.ok);
    ASSERT_EQ(probed.sheets.size(), std::size(names));
    for (std::size_t i = 0; i < std::size(names); ++i)
        EXPECT_EQ(probed.sheets[i].name, names[i].written) << i;
}

TEST_F(WriterTest, WriterWithoutRowsSavesTheHeaderOnly) {
    // A search without results still leaves a valid file that shows its columns.
    EXPECT_EQ(read_file(write(CSV, {})),
              QByteArray("\xEF\xBB\xBF") + header_texts().join(',').toUtf8() + "\r\n");
    const ProbeBook book = probe_xlsx(write(XLSX, {}));
    ASSERT_TRUE(book.ok);
    ASSERT_EQ(book.sheets.size(), 1u);
    // The filter covers the header row alone.
    EXPECT_EQ(book.sheets[0].autofilter, QStringLiteral("A1:L1"));
    EXPECT_EQ(book.sheets[0].last_row(), 1);
    EXPECT_EQ(book.sheets[0].row_texts(1), header_texts());
}

// The sheet limit, scaled down: a full sheet stays one sheet, the next row opens "查询结果2".
TEST_F(WriterTest, FullSheetContinuesOnANewSheet) {
    std::vector<ResultRow> rows;
    for (int i = 0; i < 7; ++i)
        rows.push_back(make_row(i));
    // Three rows with a limit of three: the next sheet opens when a fourth row comes, not when the
    // third is written, so no empty sheet follows.
    const ProbeBook exact =
        probe_xlsx(write(XLSX, {rows.begin(), rows.begin() + 3}, QStringLiteral("exact"), false, 3));
    ASSERT_TRUE(exact.ok);
    ASSERT_EQ(exact.sheets.size(), 1u);
    EXPECT_EQ(exact.sheets[0].autofilter, QStringLiteral("A1:L4"));

    const ProbeBook book = probe_xlsx(write(XLSX, rows, QStringLiteral("split"), false, 3));
    ASSERT_TRUE(book.ok);
    ASSERT_EQ(book.sheets.size(), 3u);
    // Seven rows are split into 3, 3 and 1. Each sheet repeats the header, which is not counted in
    // the limit, so the filters end at rows 4, 4 and 2.
    const char* names[] = {"查询结果", "查询结果2", "查询结果3"};
    const char* filters[] = {"A1:L4", "A1:L4", "A1:L2"};
    for (int s = 0; s < 3; ++s) {
        const ProbeSheet& sheet = book.sheets[static_cast<std::size_t>(s)];
        SCOPED_TRACE(names[s]);
        EXPECT_EQ(sheet.name, QString::fromUtf8(names[s]));
        EXPECT_EQ(sheet.autofilter, QString::fromLatin1(filters[s]));
        EXPECT_EQ(sheet.pane_top_left, QStringLiteral("A2"));
        EXPECT_EQ(sheet.row_texts(1), header_texts());
        // Row r of sheet s is input row s * 3 + r; the second condition ends the last sheet after
        // one row.
        for (int r = 0; r < 3 && s * 3 + r < 7; ++r)
            EXPECT_EQ(sheet.row_texts(r + 2), row_texts(rows[static_cast<std::size_t>(s * 3 + r)]));
        EXPECT_EQ(sheet.last_row(), s < 2 ? 4 : 2);
    }
}

TEST_F(WriterTest, FinalNamesNeverOverwrite) {
    // Two files of the user that the writers must go around.
    write_file(path(QStringLiteral("名单_归属地.csv")), "mine");
    write_file(path(QStringLiteral("名单_归属地_部分.xlsx")), "mine too");
    const struct {
        OutputFormat format;
        bool partial;
        const char* expected;
    } cases[] = {
        {CSV, false, "名单_归属地_1.csv"},   {CSV, false, "名单_归属地_2.csv"},
        {CSV, true, "名单_归属地_部分.csv"}, {CSV, true, "名单_归属地_部分_1.csv"},
        {XLSX, false, "名单_归属地.xlsx"},   {XLSX, true, "名单_归属地_部分_1.xlsx"},
    };
    for (const auto& c : cases) {
        const QString saved = write(c.format, {make_row(0)}, QStringLiteral("名单_归属地"), c.partial);
        EXPECT_EQ(QFileInfo(saved).fileName(), QString::fromUtf8(c.expected));
    }
    // The content shows that the user's files were neither replaced nor written to.
    EXPECT_EQ(read_file(path(QStringLiteral("名单_归属地.csv"))), QByteArray("mine"));
    EXPECT_EQ(read_file(path(QStringLiteral("名单_归属地_部分.xlsx"))), QByteArray("mine too"));
}

// The names of result files, as the scan job gives them and the collection knows them again.
TEST(ResultFileNames, FinalNamesAreKnownAgain) {
    // Index 0 stands for a name without a number. The partial mark comes before the number, and a
    // name in the opposite order is not taken for a result.
    const struct {
        bool partial;
        qint64 index;
        const char* extension;
        const char* name;
    } names[] = {
        {false, 0, ".csv", "名单_归属地.csv"},
        {true, 0, ".xlsx", "名单_归属地_部分.xlsx"},
        {false, 2, ".csv", "名单_归属地_2.csv"},
        {true, 12, ".xlsm", "名单_归属地_部分_12.xlsm"},
    };
    for (const auto& n : names) {
        const QString name = final_name(result_stem(QStringLiteral("名单")), n.partial, n.index,
                                        QString::fromLatin1(n.extension));
        EXPECT_EQ(name, QString::fromUtf8(n.name));
        EXPECT_TRUE(has_result_name(name)) << n.name;
    }
    // Each name breaks one rule: no result suffix, another extension, an index that is not a
    // number, something after the extension, the partial mark alone, and the mark after the
    // number.
    for (const char* other : {"名单.csv", "名单_归属地.txt", "名单_归属地_x.csv", "名单_归属地.csv.bak",
                              "名单_部分.csv", "名单_归属地_1_部分.csv"})
        EXPECT_FALSE(has_result_name(QString::fromUtf8(other))) << other;
}

// Covers both functions that prepare a stem: clean_stem for a stem as asked for, and result_stem
// for one made from an input's name. Both cut by length without splitting a surrogate pair, and
// the cut has to leave room for what is added later.
TEST_F(WriterTest, StemsAreCutAndCleaned) {
    const QString emoji = QStringLiteral("😀");
    // The limit is 150 UTF-16 units. Dots and spaces at the end are removed, and a fixed name is
    // used if nothing is left. Spaces inside count and stay: 140 + 4 + 6 = 150.
    const struct {
        QString requested;
        QString expected;
    } cases[] = {
        {QString(200, QLatin1Char('a')), QString(150, QLatin1Char('a'))},
        {QStringLiteral(". . .. "), QStringLiteral("查询结果")},
        {QString(), QStringLiteral("查询结果")},
        {QStringLiteral("名单. . "), QStringLiteral("名单")},
        {QString(149, QLatin1Char('a')) + emoji, QString(149, QLatin1Char('a'))},  // a pair is not split
        {QString(140, QLatin1Char('b')) + QStringLiteral("    ") + QString(20, QLatin1Char('c')),
         QString(140, QLatin1Char('b')) + QStringLiteral("    ") + QString(6, QLatin1Char('c'))},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ResultWriter::clean_stem(c.requested), c.expected) << c.requested.toStdString();

    // A result's stem is cut before its suffix, which stays whole.
    const struct {
        // The suffix has four characters, so 146 are left for the input's name; a pair that would
        // start on the 146th is dropped. In bytes, 73 * 3 + 10 = 229 fits into 230 and a 74th
        // character would not. An empty name stays empty in front of the suffix.
        QString input;
        QString expected;
    } results[] = {
        {QStringLiteral("名单"), QStringLiteral("名单_归属地")},
        {QString(160, QLatin1Char('a')), QString(146, QLatin1Char('a')) + QStringLiteral("_归属地")},
        {QString(145, QLatin1Char('a')) + emoji, QString(145, QLatin1Char('a')) + QStringLiteral("_归属地")},
#ifndef Q_OS_WIN
        // 230 bytes: 73 characters of three bytes and the suffix's ten.
        {QString(80, QChar(0x540D)), QString(73, QChar(0x540D)) + QStringLiteral("_归属地")},
#endif
        {QString(), QStringLiteral("_归属地")},
    };
    for (const auto& c : results)
        EXPECT_EQ(result_stem(c.input), c.expected) << c.input.toStdString();

    // 200 Chinese characters: the cut stem still makes a valid file name, also as a partial file
    // with an index.
    const QString long_stem(200, QChar(0x540D));
    // Asks about the longest name made below, with the partial mark, an index and the longer
    // extension. The checks above do not touch the folder and have already run.
    if (!folder_keeps_name(dir_.path(),
                           final_name(ResultWriter::clean_stem(long_stem), true, 1, QStringLiteral(".xlsx"))))
        GTEST_SKIP() << CUT_NAMES_REASON;
    const QString first = write(CSV, {make_row(0)}, long_stem, true);
    const QString second = write(XLSX, {make_row(0)}, long_stem, true);
    // Cut in the same way as the second, so it meets that file's name and has to take an index.
    const QString third = write(XLSX, {make_row(0)}, long_stem, true);
    EXPECT_TRUE(QFileInfo(first).fileName().endsWith(QStringLiteral("名_部分.csv")));
    EXPECT_TRUE(QFileInfo(third).fileName().endsWith(QStringLiteral("_部分_1.xlsx")));
    EXPECT_TRUE(QFileInfo::exists(second));
#ifdef Q_OS_WIN
    EXPECT_EQ(QFileInfo(first).fileName().size(), STEM_MAX_CHARS + 7);  // counted in UTF-16 units
#else
    // 76 characters of three bytes make 228; one more would make 231. The 7 are the characters of
    // "_部分.csv".
    EXPECT_EQ(QFileInfo(first).fileName().size(), 76 + 7);  // 230 bytes
#endif
}

TEST_F(WriterTest, RowsWaitInAnOwnerOnlyHiddenTemporaryFile) {
    for (const OutputFormat format : {CSV, XLSX}) {
        ResultWriter writer(dir_.path(), QStringLiteral("名单"), format);
        writer.append(make_row(0));
        // The listing is taken while the writer is still open: the rows are in one hidden file,
        // and nothing has the final name yet.
        const QStringList names = folder_entries(dir_.path());
        ASSERT_EQ(names.size(), 1) << names.join(' ').toStdString();
        EXPECT_TRUE(names[0].startsWith(QStringLiteral(".zemra_")));
        EXPECT_TRUE(names[0].endsWith(writer.extension() + QStringLiteral(".part")));
        EXPECT_EQ(path(names[0]), writer.temp());
#ifndef _WIN32
        struct stat info {};
        // The mask keeps the permission bits and leaves out the file type. Other users cannot read
        // the phone numbers while the file is being written.
        ASSERT_EQ(::stat(QFile::encodeName(writer.temp()).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
#endif

        const QString saved = writer.finish();
        EXPECT_EQ(folder_entries(dir_.path()), QStringList{QFileInfo(saved).fileName()});
        EXPECT_EQ(writer.finish(), QString());  // once only
        writer.abort();                         // nothing left to remove
        EXPECT_TRUE(QFileInfo::exists(saved));
        // The next format expects a folder with a single entry.
        QFile::remove(saved);
    }
}

// The process's open files (Linux; 0 elsewhere, where only the folder's content is compared).
int open_descriptors() {
    // System entries are asked for because descriptors can point to pipes and sockets. Reading the
    // folder opens a descriptor as well, but it does so in every call, so two counts can still be
    // compared.
    return static_cast<int>(QDir(QStringLiteral("/proc/self/fd"))
                                .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                                .size());
}

TEST_F(WriterTest, AbortRemovesEverythingAndReleasesFiles) {
    for (const OutputFormat format : {CSV, XLSX}) {
        const int before = open_descriptors();
        {
            ResultWriter writer(dir_.path(), QStringLiteral("名单"), format, 2);
            for (int i = 0; i < 5; ++i)
                writer.append(make_row(i));  // three sheets for XLSX
            writer.abort();
            // Counted while the writer still exists, so the files are released by abort itself and
            // not by the destructor.
            EXPECT_EQ(open_descriptors(), before);
            writer.abort();  // again: harmless
            // After abort there is nothing to save, so finish throws; a second finish after a
            // successful one returns an empty path instead.
            EXPECT_THROW(writer.finish(), AppError);
        }
        {
            // No finish and no abort: the destructor alone has to remove the file.
            ResultWriter abandoned(dir_.path(), QStringLiteral("名单"), format);
            abandoned.append(make_row(0));
        }  // destroyed unfinished
        EXPECT_TRUE(folder_entries(dir_.path()).isEmpty())
            << stored_name(OUTPUT_FORMATS, format).toStdString();
        EXPECT_EQ(open_descriptors(), before);
    }
}

TEST_F(WriterTest, MissingTargetFoldersAreCreated) {
    const QString nested = path(QStringLiteral("a/b/归属地"));
    ResultWriter writer(nested, QStringLiteral("x"), CSV);
    // The parents are created as well, and a writer without rows still saves its file there.
    EXPECT_EQ(QFileInfo(writer.finish()).absolutePath(), QFileInfo(nested).absoluteFilePath());
}

TEST_F(WriterTest, TargetFolderThatCannotBeCreatedFailsAndLeavesNothing) {
    write_file(path(QStringLiteral("plain")), "a file, not a folder");
    for (const OutputFormat format : {CSV, XLSX}) {
        try {
            ResultWriter writer(path(QStringLiteral("plain/out")), QStringLiteral("x"), format);
            ADD_FAILURE() << "writer created under a regular file";
        } catch (const AppError& e) {
            // The message names "plain", the part of the path that is in the way, and not the
            // folder that was asked for below it.
            EXPECT_EQ(e.message(),
                      QStringLiteral("无法创建文件夹 %1：路径中有一部分不是文件夹（代码 ENOTDIR）。"
                                     "请检查路径是否正确。")
                          .arg(QDir::toNativeSeparators(path(QStringLiteral("plain")))));
        }
    }
    // The existing file is still there, and nothing was created beside it.
    EXPECT_EQ(folder_entries(dir_.path()), QStringList{"plain"});
}

// A copy of the inputs' folders too deep for the system's paths: the message names the folder that
// could not be made, its middle left out, with its depth, and says why.
TEST_F(WriterTest, AFolderTooDeepToBeMadeIsNamed) {
    SKIP_ON_WINDOWS("Windows 的长路径前缀允许约 32,767 个字符，此深度可以创建");
    QString deep = path(QStringLiteral("out"));
    // Adds 5000 characters in names of one letter, so it is the length of the whole path that the
    // system refuses and not that of a single name.
    for (int level = 0; level < 2500; ++level)
        deep += QStringLiteral("/d");
    try {
        ResultWriter writer(deep, QStringLiteral("x"), CSV);
        ADD_FAILURE() << "a folder of " << deep.size() << " characters was made";
    } catch (const AppError& e) {
        const QString missing = QDir::toNativeSeparators(deep);
        // The first 80 and the last 120 characters are kept; the depth is the number of slashes in
        // the path.
        const QString expected = QStringLiteral("无法创建文件夹 %1…%2（第 %3 层）：")
                                     .arg(missing.left(80), missing.right(120))
                                     .arg(deep.count(QLatin1Char('/')));
        EXPECT_TRUE(e.message().startsWith(expected)) << e.message().left(400).toStdString();
        EXPECT_TRUE(e.message().contains(QStringLiteral("ENAMETOOLONG")))
            << e.message().right(200).toStdString();
        EXPECT_LT(e.message().size(), 400);
    }
}

TEST_F(WriterTest, ReadOnlyTargetFolderFailsAndLeavesNothing) {
    SKIP_ON_WINDOWS("Windows 的文件夹没有这样的只读权限");
    // Held until the end of the test, because root is not stopped by a folder's permission bits.
    const PermissionsBindRoot bound;
    const QString folder = path(QStringLiteral("locked"));
    ASSERT_TRUE(QDir().mkdir(folder));
    // Without the write bit the folder can be entered and listed, but no file can be created in
    // it.
    ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    for (const OutputFormat format : {CSV, XLSX}) {
        try {
            ResultWriter writer(folder, QStringLiteral("x"), format);
            ADD_FAILURE() << "writer created in a read-only folder";
        } catch (const AppError& e) {
            // The folder the user chose, in the user's words; the hidden working name stays hidden.
            EXPECT_EQ(e.message(), QStringLiteral("无法在 %1 中写入结果文件：没有访问权限（代码 EACCES）。"
                                                  "请换一个位置，或请管理员开放该位置的权限。")
                                       .arg(QDir::toNativeSeparators(folder)));
        }
    }
    EXPECT_TRUE(folder_entries(folder).isEmpty());
    // Gives the write bit back, since anything left inside could not be removed with the temporary
    // folder without it.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// The temporary file vanishes before the move: the reserved name is given up again.
TEST_F(WriterTest, FailedMoveGivesUpTheReservedName) {
    SKIP_ON_WINDOWS("Windows 上打开中的文件被删除后仍占着原处，直到关闭，这样造不出移动失败");
    ResultWriter writer(dir_.path(), QStringLiteral("名单"), CSV);
    writer.append(make_row(0));
    // The open file can still be written after its name is gone, so the failure comes when finish
    // moves it to the final name.
    ASSERT_TRUE(QFile::remove(writer.temp()));
    EXPECT_THROW(writer.finish(), AppError);
    // By then finish had already taken the final name; if it were kept, an empty file would look
    // like a result.
    EXPECT_TRUE(folder_entries(dir_.path()).isEmpty());
    // A call after the failed finish must do no harm.
    writer.abort();
}

// One point at which writing fails: while rows are appended, or at the end when the rows are
// already accepted. Both formats are tested at both points.
struct WriteFault {
    const char* name;
    OutputFormat format;
    bool limit_before_rows;  // else the limit comes only when the writer finishes
};

// GoogleTest finds this function by the argument's type and prints the name instead of the bytes
// of the struct.
void PrintTo(const WriteFault& fault, std::ostream* os) {
    *os << fault.name;
}

class WriteFaultTest : public WriterTest, public ::testing::WithParamInterface<WriteFault> {};

TEST_P(WriteFaultTest, WriteFailureReachesTheCallerAndLeavesNoFinalFile) {
    SKIP_ON_WINDOWS("Windows 没有文件大小上限，写入失败无法这样造出");
    const WriteFault& fault = GetParam();
    std::vector<ResultRow> rows;
    for (int i = 0; i < 6000; ++i)
        rows.push_back(make_row(i));

    // A CSV row here is about 110 bytes, so 6000 rows are roughly ten times this limit.
    std::uint64_t limit = 64 * 1024;
    if (fault.format == XLSX && !fault.limit_before_rows) {
        // Just short of the finished file's size: the rows already written fit, the end of the
        // workbook does not.
        const qint64 full = QFileInfo(write(XLSX, rows, QStringLiteral("reference"))).size();
        ASSERT_GT(full, 0);
        limit = static_cast<std::uint64_t>(full - 5);
        ASSERT_TRUE(QFile::remove(path(QStringLiteral("reference.xlsx"))));
    }

    bool failed = false;
    {
        ResultWriter writer(dir_.path(), QStringLiteral("名单_归属地"), fault.format);
        // Holds the limit for as long as the object lives. A pointer is used because the limit
        // starts either before the rows or just before finish.
        std::unique_ptr<FileSizeLimit> guard;
        if (fault.limit_before_rows) guard = std::make_unique<FileSizeLimit>(limit);
        // With buffered output an error may come late, so append is allowed to throw but does not
        // have to.
        try {
            for (const ResultRow& row : rows)
                writer.append(row);
        } catch (const AppError& e) {
            failed = true;
            EXPECT_TRUE(e.message().contains(QStringLiteral("失败"))) << e.what();
        }
        if (!guard) guard = std::make_unique<FileSizeLimit>(limit);
        try {
            // finish must throw in all four cases, also when an append has failed before; a file
            // with missing rows must not get a final name.
            const QString saved = writer.finish();
            ADD_FAILURE() << "saved " << saved.toStdString() << " despite the write failure";
        } catch (const AppError& e) {
            failed = true;
            EXPECT_TRUE(e.message().contains(QStringLiteral("失败"))) << e.what();
            // (The workbook library's check after the fact still names its working file.)
            if (fault.format == CSV) {
                EXPECT_FALSE(e.message().contains(QStringLiteral(".zemra_"))) << e.what();
            }
        }
        // The limit is lifted before the folder is checked and the writer cleans up.
        guard.reset();
        EXPECT_TRUE(failed);
        // No file under a final name; only the temporary file, until abort removes it.
        const QStringList left = folder_entries(dir_.path());
        ASSERT_EQ(left.size(), 1) << left.join(' ').toStdString();
        EXPECT_TRUE(left[0].startsWith(QStringLiteral(".zemra_")));
        writer.abort();
    }
    EXPECT_TRUE(folder_entries(dir_.path()).isEmpty());
}

// The last argument makes each case's name part of the test's name, so a single case can be run by
// a filter. Such names may have only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Faults, WriteFaultTest,
                         ::testing::Values(WriteFault{"csv_rows", CSV, true},
                                           WriteFault{"csv_finish", CSV, false},
                                           WriteFault{"xlsx_rows", XLSX, true},
                                           WriteFault{"xlsx_finish", XLSX, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Eight threads write at once to one folder with one stem, half of them CSV and half XLSX, so four
// compete for each name. Looking for a free name and taking it later would let two of them choose
// the same one.
TEST_F(WriterTest, WritersRacingForOneNameNeverCollide) {
    constexpr int writers = 8;
    // Sized before the threads start. Each thread writes only its own element, so no lock is
    // needed, and the results are read after the joins.
    std::vector<QString> saved(writers);
    std::vector<std::thread> threads;
    for (int t = 0; t < writers; ++t) {
        threads.emplace_back([this, t, &saved] {
            // An exception that left the thread's function would end the whole test program.
            try {
                ResultWriter writer(dir_.path(), QStringLiteral("名单_归属地"), t % 2 == 0 ? CSV : XLSX);
                // Phones from t * 1000 on belong to writer t, which shows later whose rows a file
                // holds.
                for (int i = 0; i < 200; ++i)
                    writer.append(make_row(t * 1000 + i));
                saved[static_cast<std::size_t>(t)] = writer.finish();
            } catch (const std::exception& e) {
                ADD_FAILURE() << e.what();
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    QStringList names;
    for (int t = 0; t < writers; ++t) {
        const QString& file = saved[static_cast<std::size_t>(t)];
        names << QFileInfo(file).fileName();
        // Each file holds its own writer's rows.
        if (t % 2 == 0) {
            const QList<QByteArray> lines = read_file(file).split('\n');
            // The header, 200 rows and the empty piece after the last line break.
            ASSERT_EQ(lines.size(), 202);
            EXPECT_TRUE(lines[1].startsWith(make_row(t * 1000).phone.toUtf8()));
        } else {
            const ProbeBook book = probe_xlsx(file);
            ASSERT_TRUE(book.ok);
            EXPECT_EQ(book.sheets[0].row_texts(2), row_texts(make_row(t * 1000)));
            EXPECT_EQ(book.sheets[0].last_row(), 201);
        }
    }
    names.sort();
    // removeDuplicates returns how many it removed, so 0 means eight different names.
    EXPECT_EQ(names.removeDuplicates(), 0);
    EXPECT_EQ(folder_entries(dir_.path()), names);  // no temporary file or placeholder left
}

}  // namespace
