// Web pages' tables and files named as workbooks that hold something else: what web systems'
// "export to Excel" produces. Each table a sheet, spans leaving empty cells, the page's encoding from
// its mark, its <meta> or its bytes, and hostile pages refused with a reason.

#include "reader_test_support.h"

#include "input/html_reader.h"
#include "support/test_support.h"
#include "support/workbook_builder.h"

#include <QFile>
#include <QTextCodec>

#include <cctype>
#include <functional>

namespace {

// GB 18030 gives the characters of GBK the same bytes, so the result also serves pages that
// declare gb2312 or GBK. ASCII markup passes through unchanged.
QByteArray gbk(const QString& text) {
    return QTextCodec::codecForName("GB18030")->fromUnicode(text);
}

// A case's name as a test name: letters and digits, words joined by "_".
std::string test_name(const char* name) {
    // GoogleTest takes only letters, digits and underscores in a parameterised test's name, and
    // each name once in a suite. "scripts, styles and comments are no text" becomes
    // "scripts__styles_and_comments_are_no_text"; two cases that differ only in punctuation would
    // collide.
    std::string out;
    // The cast in the loop matters where char is signed: a byte above 127 would reach isalnum as a
    // negative value, which is undefined.
    for (const char* c = name; *c; ++c)
        out += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return out;
}

using Table = std::vector<HtmlRow>;
using Tables = std::vector<Table>;

struct PageCase {
    const char* name;
    QByteArray page;
    // Sheets in order, then rows, then cells from the first column. A row ends at its last cell
    // with text, so a row holding one blank cell is expected as {}, while a blank before a filled
    // cell stays as "".
    Tables tables;
};

class HtmlPages : public ::testing::TestWithParam<PageCase> {};

// The comparison covers the whole nested list, so an extra table, row or trailing blank cell fails
// a case just as a wrong text does.
TEST_P(HtmlPages, GiveTheTablesAsASpreadsheetProgramShowsThem) {
    EXPECT_EQ(read_html_tables(GetParam().page), GetParam().tables);
}

// The pages below spell these digits out themselves, once with a zero written as &#x30;, so a
// change here has to be made there too.
const QString N1 = QStringLiteral("13800138000"), N2 = QStringLiteral("13900139000");

// The span cases, traced: with 省 over rows 1-2 of column 1 and r over rows 1-3 of column 3, row 2
// puts b in column 2 and y in column 4; row 3 has column 1 free again, so c and d take columns 1
// and 2 and z goes to 4. Among the odd values, colspan 0 and -1 count as 1 and "2x" as 2, so a, b,
// c and d start at columns 1, 2, 4 and 5. A rowspan of 0 runs to the end of the row group, which
// moves f to column 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, HtmlPages,
    ::testing::Values(
        PageCase{
            "plain",
            "<table><tr><th>姓名</th><th>电话</th></tr><tr><td>张三</td><td>13800138000</td></tr></table>",
            {{{QStringLiteral("姓名"), QStringLiteral("电话")}, {QStringLiteral("张三"), N1}}}},
        // Cells and rows whose end tags are left out, as old exports write them.
        PageCase{"missing end tags",
                 "<table><tr><td>a<td>13800138000<tr><td>b<td><b>13900139000</table>",
                 {{{"a", N1}, {"b", N2}}}},
        PageCase{"entities and white space",
                 "<table><tr><td>&nbsp;</td><td> 138&#x30;0138000&nbsp;</td><td>A&amp;B &lt;1&gt;</td>"
                 "<td>\n  甲\t\t乙  </td></tr></table>",
                 {{{"", N1, "A&B <1>", QStringLiteral("甲 乙")}}}},
        PageCase{"line breaks",
                 "<table><tr><td>13800138000<br>13900139000</td><td><div>x</div><div>y</div></td>"
                 "<td><br>z<br><br>w<br></td></tr></table>",
                 {{{N1 + "\n" + N2, "x\ny", "z\n\nw"}}}},
        PageCase{"column spans leave empty cells",
                 "<table><tr><td colspan=3>标题</td><td>d</td></tr><tr><td>1</td><td>2</td><td>3</td>"
                 "<td>4</td></tr></table>",
                 {{{QStringLiteral("标题"), "", "", "d"}, {"1", "2", "3", "4"}}}},
        PageCase{"row spans push the next cells right",
                 "<table><tr><td rowspan=2>省</td><td>a</td><td rowspan=3>r</td><td>x</td></tr>"
                 "<tr><td>b</td><td>y</td></tr><tr><td>c</td><td>d</td><td>z</td></tr></table>",
                 {{{QStringLiteral("省"), "a", "r", "x"}, {"", "b", "", "y"}, {"c", "d", "", "z"}}}},
        PageCase{"a row span ends with its row group",
                 "<table><thead><tr><td rowspan=5>h</td><td>1</td></tr></thead>"
                 "<tbody><tr><td>2</td><td>3</td></tr></tbody></table>",
                 {{{"h", "1"}, {"2", "3"}}}},
        PageCase{
            "odd span values as HTML reads them",
            "<table><tr><td colspan=0>a</td><td colspan=\"2x\">b</td><td colspan=-1>c</td><td>d</td></tr>"
            "<tr><td rowspan=0>e</td></tr><tr><td>f</td></tr></table>",
            {{{"a", "b", "", "c", "d"}, {"e"}, {"", "f"}}}},
        // The inner table is a sheet of its own, after the outer one; its numbers are not in the outer cell.
        PageCase{
            "nested tables",
            "<table><tr><td>外<table><tr><td>13800138000</td></tr></table>后</td><td>13900139000</td></tr>"
            "</table><table><tr><td>3</td></tr></table>",
            {{{QStringLiteral("外\n后"), N2}}, {{N1}}, {{"3"}}}},
        PageCase{"scripts, styles and comments are no text",
                 "<html><head><style>td{x:1}</style><script>var a='<table>';</script></head><body>"
                 "<table><tr><td><!-- 13900139000 -->13800138000<script>1</script></td></tr></table>",
                 {{{N1}}}},
        PageCase{"an Office export with its namespaces",
                 "<html xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
                 "xmlns:x=\"urn:schemas-microsoft-com:office:excel\"><head><meta http-equiv=Content-Type "
                 "content=\"text/html; charset=utf-8\"><!--[if gte mso 9]><xml><x:ExcelWorkbook>"
                 "</x:ExcelWorkbook></xml><![endif]--></head><body><table x:str><tr><td x:str>'13800138000"
                 "</td></tr></table></body></html>",
                 {{{"'" + N1}}}},
        PageCase{"empty rows keep their numbers",
                 "<table><tr></tr><tr><td></td></tr><tr><td>x</td></tr></table>",
                 {{{}, {}, {"x"}}}}),
    [](const ::testing::TestParamInfo<PageCase>& info) { return test_name(info.param.name); });

struct EncodingCase {
    const char* name;
    QByteArray page;
    // The job's encoding, handed to the reader beside the page. Auto names none and leaves the
    // decision to the page.
    Encoding chosen;
};

class HtmlEncodings : public ::testing::TestWithParam<EncodingCase> {};

// Each page holds the same two cells, so one expectation serves them all. The Chinese text is what
// proves the decoding: the digits alone would read the same in UTF-8 and GBK.
TEST_P(HtmlEncodings, ComeFromTheMarkTheMetaOrTheBytes) {
    const Tables tables = read_html_tables(GetParam().page, GetParam().chosen);
    // A fatal check, because tables[0] below must not be reached with an empty list.
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables[0], (Table{{QStringLiteral("联系人"), QStringLiteral("张三 13800138000")}}));
}

// Gives UTF-8 bytes, with the extra head markup placed before any text of the table. The page
// stays open after </table>, so a test can append more to it, as the wrong declaration below does.
QByteArray body(const QByteArray& head = {}) {
    return "<html><head>" + head +
           "</head><body><table><tr><td>联系人</td><td>张三 13800138000</td></tr></table>";
}

// The UTF-8 page is decoded to text first and then encoded again. Encoding the bytes directly
// would treat each byte as a character.
QByteArray gbk_body(const QByteArray& head = {}) {
    return gbk(QString::fromUtf8(body(head)));
}

// The mark FF FE announces little-endian units, while utf16() gives them in the host's order, so
// this helper presumes a little-endian machine. The length is passed in bytes, two for each unit;
// without it the copy would stop at the zero byte of the first "<" (3C 00).
QByteArray utf16le_with_mark(const QByteArray& utf8) {
    const QString text = QString::fromUtf8(utf8);
    return "\xFF\xFE" + QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

// In "gbk without a meta" nothing names the encoding, so the bytes alone must decide. The case
// with Utf8Sig holds GB 18030 bytes, which are not valid UTF-8, so it passes only if the meta
// wins.
INSTANTIATE_TEST_SUITE_P(
    Cases, HtmlEncodings,
    ::testing::Values(
        EncodingCase{"utf8 without a meta", body(), Encoding::Auto},
        EncodingCase{"utf8 with a mark", "\xEF\xBB\xBF" + body(), Encoding::Auto},
        EncodingCase{"gbk without a meta", gbk_body(), Encoding::Auto},
        EncodingCase{"gb2312 meta content",
                     gbk_body("<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=gb2312\">"),
                     Encoding::Auto},
        EncodingCase{"gbk meta charset", gbk_body("<meta charset='GBK'>"), Encoding::Auto},
        // The page's own word comes before the job's choice, meant for text files.
        EncodingCase{"meta over the chosen encoding", gbk_body("<meta charset=gb18030>"), Encoding::Utf8Sig},
        EncodingCase{"chosen encoding without a meta", gbk_body(), Encoding::Gb18030},
        EncodingCase{"utf16 with a mark", utf16le_with_mark(body()), Encoding::Auto}),
    [](const ::testing::TestParamInfo<EncodingCase>& info) { return test_name(info.param.name); });

// The table itself is valid UTF-8 and complete; only the GB 18030 bytes of 中文 after it break the
// declared charset. Reading must therefore fail even though the cells could be decoded. The
// parameterised tests are registered as Cases/HtmlEncodings, so this plain TEST does not share a
// suite with their fixture.
TEST(HtmlEncodings, AWrongDeclarationIsAnErrorNotGarbage) {
    try {
        read_html_tables(body("<meta charset=utf-8>") + gbk(QStringLiteral("<p>中文")));
        // FAIL() records the failure and returns; it throws no AppError, so the handler below
        // cannot hide it.
        FAIL() << "no error";
    } catch (const AppError& e) {
        EXPECT_FALSE(e.message().isEmpty());
    }
}

struct RefusalCase {
    const char* name;
    // A function rather than the bytes, so that a large page is built only when its own test runs
    // and not when the cases are registered.
    std::function<QByteArray()> page;
    // A part of the expected message in UTF-8. It has to tell the refusals apart, since a page
    // refused for another reason must fail its case.
    const char* message;
};

class HtmlRefusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(HtmlRefusals, SayWhy) {
    try {
        read_html_tables(GetParam().page());
        FAIL() << "no error";
    } catch (const AppError& e) {
        EXPECT_TRUE(e.message().contains(QString::fromUtf8(GetParam().message))) << e.message().toStdString();
    }
}

QByteArray repeated(const char* piece, int times) {
    return QByteArray(piece).repeated(times);
}

// The first nesting case opens one <div> more than MAX_HTML_DEPTH. "too wide" asks for 17 cells of
// 1000 columns, 17000 in all, which is over the limit of 16384.
INSTANTIATE_TEST_SUITE_P(
    Cases, HtmlRefusals,
    ::testing::Values(
        RefusalCase{"no table", [] { return QByteArray("<html><body><p>13800138000</p></body></html>"); },
                    "没有表格"},
        RefusalCase{"deep nesting", [] { return repeated("<div>", MAX_HTML_DEPTH + 1); }, "嵌套超过"},
        // End tags the parser ignores (a cell is no scope for them) close nothing here either.
        RefusalCase{"deep nesting behind ignored end tags",
                    [] { return repeated("<div><table><tr><td></div>", MAX_HTML_DEPTH); }, "嵌套超过"},
        RefusalCase{"deep tables", [] { return repeated("<table><tr><td>", MAX_HTML_DEPTH); }, "嵌套超过"},
        RefusalCase{"too wide", [] { return "<table><tr>" + repeated("<td colspan=1000>x", 17); },
                    "16384 列"},
        RefusalCase{"spans over everything",
                    [] {
                        // 16 cells of 1000 columns make 16000, still under the width limit, so
                        // that check cannot answer first. The spans reach down over all 5000
                        // following rows, which would cover 80 million cells, and each row's own
                        // cell would only find room at column 16001.
                        return "<table><tr>" + repeated("<td colspan=1000 rowspan=65534>", 16) +
                               repeated("<tr><td>", 5000);
                    },
                    "合并单元格过多"}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return test_name(info.param.name); });

// What a sloppy but real export looks like is not mistaken for a deep page.
TEST(HtmlPagesAtScale, LongTablesWithoutEndTagsAreNotDeep) {
    // No row closes its <span>, <p> or <li>. Unless the next <td> or <tr> closes the old cell with
    // everything in it, the depth grows with each of the 5000 rows and the page is refused as too
    // deep.
    QByteArray page = "<table>";
    for (int i = 0; i < 5000; ++i)
        page += "<tr><td><span>" + QByteArray::number(13800000000ll + i) + "<td><p>x<li>y";
    const Tables tables = read_html_tables(page);
    ASSERT_EQ(tables.size(), 1u);
    ASSERT_EQ(tables[0].size(), 5000u);
    // The last row has i = 4999, so its number is 13800000000 + 4999. Getting it right shows that
    // no row was lost or merged on the way.
    EXPECT_EQ(tables[0][4999][0], QStringLiteral("13800004999"));
}

// These tests go through a file on disk and the cell reader instead of calling read_html_tables
// directly.
class HtmlFiles : public ReaderTest {};

// Rows and columns count from 1, and rows start again with each table. The column covered by the
// span and the blank cell of the second table give no record, yet both are counted: 13900139000 is
// reported in column 2.
TEST_F(HtmlFiles, DeliverEveryTextCellWithItsTableRowAndColumn) {
    const QString path =
        file(QStringLiteral("导出.html"),
             "<table><tr><td colspan=2>号码表</td></tr><tr><td>张三</td><td>13800138000</td></tr>"
             "</table><table><tr><td></td><td>13900139000</td></tr></table>");
    const std::vector<CellRecord> records = read_cells(path);
    // The loop below indexes the records and the four expected entries together, so a different
    // count has to stop the test here.
    ASSERT_EQ(records.size(), 4u);
    const struct {
        const char* sheet;
        qint64 row;
        int col;
        QString text;
    } expected[] = {{"表格1", 1, 1, QStringLiteral("号码表")},
                    {"表格1", 2, 1, QStringLiteral("张三")},
                    {"表格1", 2, 2, N1},
                    {"表格2", 1, 2, N2}};
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].sheet, QString::fromUtf8(expected[i].sheet)) << i;
        EXPECT_EQ(records[i].row_no, expected[i].row) << i;
        EXPECT_EQ(records[i].col_no, expected[i].col) << i;
        EXPECT_EQ(records[i].value.as_text(), expected[i].text) << i;
    }
    expect_rising_fractions(records, 1.0);
}

// Column 3 holds the number of the first row, because x takes columns 1 and 2. The second row has
// no third column and gives nothing. Column 2 yields only b: x belongs to the column where its
// span starts.
TEST_F(HtmlFiles, TheColumnOptionCountsSpannedColumns) {
    const QString path =
        file(QStringLiteral("a.htm"),
             "<table><tr><td colspan=2>x</td><td>13800138000</td></tr><tr><td>13900139000</td></tr>"
             "<tr><td>a</td><td>b</td><td>13700137000</td></tr></table>");
    EXPECT_EQ(texts(read_cells(path, Encoding::Auto, 3)),
              (std::vector<QString>{N1, QStringLiteral("13700137000")}));
    EXPECT_TRUE(read_cells(path, Encoding::Auto, 2).size() == 1u);
}

TEST_F(HtmlFiles, APageOverTheLimitIsRefusedBeforeItIsRead) {
    const QString path = dir_.filePath(QStringLiteral("big.html"));
    QFile big(path);
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    ASSERT_TRUE(big.resize(MAX_HTML_BYTES + 1));  // sparse: no time, no disk
    big.close();
    const ReadOutcome outcome = read_until_error(path);
    // The shift by 20 turns bytes into the whole megabytes the message shows. Looking for the
    // limit in the text tells this refusal from others, such as a page without a table.
    EXPECT_TRUE(outcome.error.contains(QStringLiteral("超过 %1 MB").arg(MAX_HTML_BYTES >> 20)))
        << outcome.error.toStdString();
}

// A file named .xls (or WPS's .et) is read by what it holds, and the job's log says what that is.
struct ContentCase {
    const char* name;
    const char* file_name;
    std::function<void(const QString& path)> write;
    const char* note;  // empty: the name told the truth
    // The sheet expected on every compared record: a web page's numbered table, a workbook's own
    // sheet name, or empty for CSV text.
    const char* sheet;
};

// The ASSERT leaves only this helper, and the calling test runs on with the failure recorded. The
// file is flushed and closed when f goes out of scope, before the test opens it for reading.
void write_bytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Writes the same name and number as the other cases. Both are inline strings, so the text stands
// in the sheet's own XML and needs no shared string table.
void write_xlsx(const QString& path) {
    WorkbookLayout book;
    book.sheets.push_back(
        {QStringLiteral("名单"),
         "<sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>张三"
         "</t></is></c><c r=\"B1\" t=\"inlineStr\"><is><t>13800138000</t></is></c></row></sheetData>"});
    write_zip(path, workbook_parts(book));
}

// ReaderTest already brings in ::testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would add a second Test base.
class WorkbookNames : public ReaderTest, public ::testing::WithParamInterface<ContentCase> {};

TEST_P(WorkbookNames, AreReadByContentWithOneNote) {
    const QString path = dir_.filePath(QString::fromUtf8(GetParam().file_name));
    GetParam().write(path);
    const std::unique_ptr<CellReader> reader = iter_cells(path);
    const std::vector<CellRecord> records = read_all(*reader);
    // Compared in full, so a file whose name fits its content must give an empty note.
    EXPECT_EQ(reader->content_note(), QString::fromUtf8(GetParam().note));
    std::vector<QString> values;
    for (const CellRecord& r : records) {
        if (r.row_no == 0) continue;  // a workbook's end-of-sheet record
        EXPECT_EQ(r.sheet, QString::fromUtf8(GetParam().sheet));
        values.push_back(r.value.as_text());
    }
    EXPECT_EQ(values, (std::vector<QString>{QStringLiteral("张三"), N1}));
}

// "book.XLS" expects ".xls" in its note: the extension is reported in lower case whatever the
// file's name uses. The CSV case is GBK text without any mark, so both its kind and its encoding
// have to come from the bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, WorkbookNames,
    ::testing::Values(ContentCase{"html named xls", "导出.xls",
                                  [](const QString& p) {
                                      write_bytes(p, gbk(QStringLiteral(
                                                         "<html><head><meta http-equiv=\"Content-Type\" "
                                                         "content=\"text/html; charset=gb2312\"></head><body>"
                                                         "<table><tr><td>张三</td><td>13800138000</td></tr>"
                                                         "</table></body></html>")));
                                  },
                                  "该文件扩展名为 .xls，实际是网页表格，已按表格读取", "表格1"},
                      ContentCase{"xlsx named xls", "book.XLS", write_xlsx,
                                  "该文件扩展名为 .xls，实际是 XLSX 工作簿，已按 XLSX 读取", "名单"},
                      ContentCase{"csv named xls", "list.xls",
                                  [](const QString& p) {
                                      write_bytes(p, gbk(QStringLiteral("张三,13800138000\r\n")));
                                  },
                                  "该文件扩展名为 .xls，实际是 CSV 文本，已按 CSV 读取", ""},
                      ContentCase{"xlsx named et", "wps.et", write_xlsx,
                                  "该文件扩展名为 .et，实际是 XLSX 工作簿，已按 XLSX 读取", "名单"},
                      ContentCase{"xlsx named xlsx", "book.xlsx", write_xlsx, "", "名单"}),
    [](const ::testing::TestParamInfo<ContentCase>& info) { return test_name(info.param.name); });

TEST_F(HtmlFiles, AnOldWorkbookNamedXlsIsReadWithoutANote) {
    const QString path = dir_.filePath(QStringLiteral("old.xls"));
    QFile::copy(fixture_path(QStringLiteral("xls_types.xls")), path);
    const std::unique_ptr<CellReader> reader = iter_cells(path);
    EXPECT_FALSE(read_all(*reader).empty());
    // QString() equals any empty string, so the reader may return a null or an empty note.
    EXPECT_EQ(reader->content_note(), QString());
}

// HTML ignores the case of tag names, so <Table> in this XML could pass for a web table. The test
// wants a refusal that tells the user to save the file as .xlsx.
TEST_F(HtmlFiles, AnExcel2003XmlFileNamedXlsIsRefusedWithAWayOut) {
    const QString path =
        file(QStringLiteral("x.xls"),
             "<?xml version=\"1.0\"?>\n<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\">"
             "<Worksheet><Table><Row><Cell><Data>13800138000</Data></Cell></Row></Table>"
             "</Worksheet></Workbook>");
    EXPECT_TRUE(read_until_error(path).error.contains(QStringLiteral("另存为 .xlsx")));
}

}  // namespace
