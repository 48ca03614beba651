// XLSX and XLSM workbooks: cell values, sheet order, row numbering, the column option, fractions,
// cancellation, and hostile or broken files.

#include "reader_test_support.h"
#include "support/workbook_builder.h"

#include "input/zip_archive.h"
#include "support/test_support.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <functional>

namespace {

// One delivered record without its progress fraction, so a whole reading can be compared with a
// table written in the test. The tests build a workbook's parts, write them as a ZIP file into the
// test directory, read it through the reader and turn the records into these cells with cells_of.
// Order counts, since whole vectors are compared. Fractions and error messages are checked apart
// from the cells.
struct Cell {
    QString sheet;
    qint64 row;
    int col;
    Value value;
    bool operator==(const Cell& o) const {
        return sheet == o.sheet && row == o.row && col == o.col && value == o.value;
    }
};

// GoogleTest finds this by the argument's type, so it has to stay in the namespace of Cell. The
// kind is printed as its enum number next to the text form, so that an integer and a real with the
// same digits can be told apart in a failed comparison.
void PrintTo(const Cell& c, std::ostream* os) {
    *os << "(" << c.sheet.toStdString() << "," << c.row << "," << c.col << ","
        << static_cast<int>(c.value.kind()) << ":" << c.value.text_form().toStdString()
        << (c.value.kind() == Value::Kind::Bool ? (c.value.as_bool() ? "true" : "false") : "") << ")";
}

// Keeps the delivery order and leaves out only the fraction, so a wrong order of rows, columns or
// sheets fails the comparison as surely as a wrong value.
std::vector<Cell> cells_of(const std::vector<CellRecord>& records) {
    std::vector<Cell> out;
    for (const CellRecord& r : records)
        out.push_back({r.sheet, r.row_no, r.col_no, r.value});
    return out;
}

Value text(const char* s) {
    return Value::text(QString::fromUtf8(s));
}

// The mark the reader delivers once a worksheet has been read to its end: row 0, column 0 and no
// value. Real rows and columns count from 1, so it cannot be mistaken for a cell. A workbook that
// fails midway must not deliver it for the broken sheet.
Cell end_of(const char* sheet) {
    return {QString::fromUtf8(sheet), 0, 0, Value()};
}

class XlsxReading : public ReaderTest {
protected:
    // The default name is the same for each call, so a test that needs two workbooks side by side
    // must pass a name of its own. The returned path lies in the fixture's directory.
    QString workbook(const WorkbookLayout& book, const QString& name = QStringLiteral("book.xlsx")) {
        const QString path = dir_.filePath(name);
        write_zip(path, workbook_parts(book));
        return path;
    }
};

// Saved by LibreOffice Calc from libreoffice_sample.fods: three sheets (the second hidden), a
// skipped row, rich text, dates and a time, formula results and an error.
TEST(XlsxFixture, WorkbookSavedBySpreadsheetProgram) {
    const QString path = fixture_path(QStringLiteral("libreoffice_sample.xlsx"));
    const auto records = read_cells(path);
    std::vector<Cell> expected;
    // The column is taken from the size before the push: the first header sees 0 and gets column
    // 1, the eighth sees 7 and gets column 8.
    for (const char* header : {"姓名", "电话", "金额", "日期", "时间", "公式", "布尔", "错误"}) {
        expected.push_back({"号码表", 1, static_cast<int>(expected.size()) + 1, text(header)});
    }
    // Cells that hold nothing have no entry: row 3 goes from column 4 to column 6, and row 4 is
    // missing altogether. The hidden sheet is delivered like the others, in its place between the
    // two visible ones.
    const std::vector<Cell> rest = {
        {"号码表", 2, 1, text("张三")},
        {"号码表", 2, 2, Value::integer(13800138000)},
        {"号码表", 2, 3, Value::real(12.5)},
        {"号码表", 2, 4, Value::date_time("2024-03-05 00:00:00")},
        {"号码表", 2, 5, Value::date_time("13:45:30")},
        {"号码表", 2, 6, Value::integer(13800138001)},
        {"号码表", 2, 7, Value::integer(1)},  // Calc stores a boolean as the number 1
        {"号码表", 2, 8, text("#DIV/0!")},
        {"号码表", 3, 1, text("联系人 139 0013 9000")},
        {"号码表", 3, 2, text("+86 139 0013 9000")},
        {"号码表", 3, 3, Value::integer(100)},
        {"号码表", 3, 4, Value::date_time("2024-03-05 08:30:00")},
        {"号码表", 3, 6, text("xy")},
        {"号码表", 5, 3, text("只有C5")},
        end_of("号码表"),
        {"隐藏", 1, 1, Value::integer(13700137000)},
        end_of("隐藏"),
        {"第三", 1, 1, text("a")},
        {"第三", 2, 1, text("b")},
        {"第三", 3, 1, text("c")},
        end_of("第三"),
    };
    expected.insert(expected.end(), rest.begin(), rest.end());
    EXPECT_EQ(cells_of(records), expected);
    // An assertion, not an expectation, because the lines below index into the records and must
    // not run on a shorter list.
    ASSERT_EQ(records.size(), expected.size());
    EXPECT_DOUBLE_EQ(records[0].fraction, 0.2 / 3);    // row 1 of 5 declared rows
    // The last declared row would give 5/5, but a row is held at 0.99 of its sheet. Index 21 is
    // cell C5, after 8 headers, 8 cells of row 2 and 5 of row 3; index 22 is the end mark, which
    // alone completes the sheet's third.
    EXPECT_DOUBLE_EQ(records[21].fraction, 0.99 / 3);  // row 5 of 5
    EXPECT_DOUBLE_EQ(records[22].fraction, 1.0 / 3);
    EXPECT_DOUBLE_EQ(records[24].fraction, 2.0 / 3);
    EXPECT_DOUBLE_EQ(records.back().fraction, 1.0);

    // With a column chosen, row 5 still gives a record because its last cell, C5, lies past column
    // 2. The other two sheets reach no further than column 1, so nothing but their end marks
    // comes.
    EXPECT_EQ(cells_of(read_cells(path, Encoding::Auto, 2)),
              (std::vector<Cell>{{"号码表", 1, 2, text("电话")},
                                 {"号码表", 2, 2, Value::integer(13800138000)},
                                 {"号码表", 3, 2, text("+86 139 0013 9000")},
                                 {"号码表", 5, 2, Value()},
                                 end_of("号码表"),
                                 end_of("隐藏"),
                                 end_of("第三")}));
}

// One workbook holds the stored forms side by side: row 1 the text, boolean and error cells, row 2
// numbers and formula results, row 3 numbers that become dates through their format.
TEST_F(XlsxReading, CellValuesAsStored) {
    WorkbookLayout book;
    // The second text is made of two runs that join to "1380013 8000"; the phonetic reading in rPh
    // must not be added. In the third, _x000D_ is a carriage return, while _x005F_ is an escaped
    // underscore, so what follows it stays the literal text _x000D_. Decoding the result a second
    // time would break that.
    book.shared_strings =
        "<si><t>张三</t></si>"
        "<si><r><rPr><b/></rPr><t>138</t></r><r><t xml:space=\"preserve\">0013 8000</t></r>"
        "<rPh sb=\"0\" eb=\"1\"><t>ちょう</t></rPh></si>"
        "<si><t>a_x000D_b_x005F_x000D_</t></si>";
    // The last format has a "d" inside quotes and another inside the bracketed colour name.
    // Neither is a day field, so a format may count as a date only after quoted and bracketed
    // parts are set aside; yet [h] in the format before it does mean elapsed hours.
    book.number_formats =
        "<numFmt numFmtId=\"164\" formatCode=\"yyyy&quot;年&quot;m&quot;月&quot;d&quot;日&quot;\"/>"
        "<numFmt numFmtId=\"165\" formatCode=\"[h]:mm:ss\"/>"
        "<numFmt numFmtId=\"166\" formatCode=\"0.00&quot;d&quot;;[Red]\\-0.00\"/>";
    // A cell's s attribute is a position in this list, counted from 0, not a format number: s="3"
    // leads to numFmtId 165, and s="5" to the built-in format 22.
    book.cell_formats =
        "<xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf numFmtId=\"164\"/><xf numFmtId=\"165\"/>"
        "<xf numFmtId=\"166\"/><xf numFmtId=\"22\"/>";
    // The declared range ends at column F, but rows 2 and 3 go on past it. The dimension is no
    // more than a hint, and cells beyond it must still be delivered.
    book.sheets.push_back(
        {"值",
         "<dimension ref=\"A1:F3\"/><sheetData>"
         "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c>"
         "<c r=\"C1\" t=\"s\"><v>2</v></c><c r=\"D1\" t=\"inlineStr\"><is><r><t>内联</t></r>"
         "<r><t>_x0031_</t></r></is></c><c r=\"E1\" t=\"b\"><v>1</v></c>"
         "<c r=\"F1\" t=\"e\"><v>#DIV/0!</v></c></row>"
         "<row r=\"2\"><c r=\"A2\"><v>13800138000</v></c><c r=\"B2\"><v>12.5</v></c>"
         "<c r=\"C2\"><v>1.38001380E+10</v></c><c r=\"D2\"><v>123456789012345678901234</v></c>"
         "<c r=\"E2\"><f>A2+1</f><v>13800138001</v></c><c r=\"F2\"><f>A2</f></c>"
         "<c r=\"G2\" t=\"str\"><f>\"x\"</f><v>文本结果</v></c><c r=\"H2\" t=\"b\"><v>0</v></c>"
         "<c r=\"I2\" s=\"0\"/></row>"
         "<row r=\"3\"><c r=\"A3\" s=\"1\"><v>45356</v></c><c r=\"B3\" s=\"2\"><v>45356.75</v></c>"
         "<c r=\"C3\" s=\"3\"><v>0.5729166666666666</v></c><c r=\"D3\" s=\"4\"><v>45356</v></c>"
         "<c r=\"E3\" s=\"5\"><v>45356.5000057870</v></c><c r=\"F3\" s=\"1\"><v>30</v></c>"
         "<c r=\"G3\" t=\"d\"><v>2024-03-05T08:30:00Z</v></c><c r=\"H3\" s=\"5\"><v>1e300</v></c>"
         "</row></sheetData>"});
    // In the 1900 system 45356 is 2024-03-05. The fraction is the part of a day: .75 is 18:00,
    // 0.5729166666666666 × 24 is 13.75 hours or 13:45, and .0000057870 × 86400 is half a second.
    // The spelling of a number matters too: 13800138000 is an integer, the same amount with an
    // exponent is a real, and 24 digits stay text so that none are lost.
    const std::vector<Cell> expected = {
        {"值", 1, 1, text("张三")},
        {"值", 1, 2, text("1380013 8000")},
        {"值", 1, 3, text("a\rb_x000D_")},
        {"值", 1, 4, text("内联1")},
        {"值", 1, 5, Value::boolean(true)},
        {"值", 1, 6, text("#DIV/0!")},
        {"值", 2, 1, Value::integer(13800138000)},
        {"值", 2, 2, Value::real(12.5)},
        {"值", 2, 3, Value::real(13800138000.0)},
        {"值", 2, 4, text("123456789012345678901234")},
        {"值", 2, 5, Value::integer(13800138001)},  // the cached result, never the formula
        {"值", 2, 6, Value()},                      // a formula whose result the file does not store
        {"值", 2, 7, text("文本结果")},
        {"值", 2, 8, Value::boolean(false)},
        {"值", 2, 9, Value()},
        {"值", 3, 1, Value::date_time("2024-03-05 00:00:00")},
        {"值", 3, 2, Value::date_time("2024-03-05 18:00:00")},
        {"值", 3, 3, Value::date_time("13:45:00")},  // a time of day alone
        {"值", 3, 4, Value::integer(45356)},         // "d" only inside quotes: no date format
        {"值", 3, 5, Value::date_time("2024-03-05 12:00:00.500000")},
        {"值", 3, 6, Value::date_time("1900-01-30 00:00:00")},  // before day 60 the 1900 leap day shifts
        {"值", 3, 7, Value::date_time("2024-03-05 08:30:00")},
        {"值", 3, 8, Value::real(1e300)},  // out of the calendar: stays a number
        end_of("值"),
    };
    EXPECT_EQ(cells_of(read_cells(workbook(book))), expected);
}

// Shared strings decode as the sheet's own texts do: a leading byte-order mark is dropped, a byte
// that is no UTF-8 becomes U+FFFD, a character beyond the BMP a surrogate pair.
TEST_F(XlsxReading, SharedStringsOfEveryUtf8Shape) {
    WorkbookLayout book;
    // The literal is broken before the "b" because C++ would otherwise read it as one more hex
    // digit of \xC3. The byte C3 opens a two-byte sequence that "b" does not continue, so FF and
    // C3 each become one U+FFFD and the "b" survives.
    book.shared_strings =
        "<si><t>\xEF\xBB\xBF开头</t></si><si><t>a\xFF\xC3"
        "b</t></si><si><t>\xF0\xA0\x80\x80</t></si>"
        "<si><t>中_x000D_</t></si>";
    // These cells have no r attribute, so their columns follow from their places in the row, 1 to
    // 4.
    book.sheets.push_back({"S",
                           "<sheetData><row r=\"1\"><c t=\"s\"><v>0</v></c><c t=\"s\"><v>1</v></c>"
                           "<c t=\"s\"><v>2</v></c><c t=\"s\"><v>3</v></c></row></sheetData>"});
    EXPECT_EQ(cells_of(read_cells(workbook(book))),
              (std::vector<Cell>{{"S", 1, 1, text("开头")},
                                 {"S", 1, 2, Value::text(QStringLiteral("a\uFFFD\uFFFDb"))},
                                 {"S", 1, 3, Value::text(QString::fromUcs4(U"\U00020000"))},
                                 {"S", 1, 4, text("中\r")},
                                 end_of("S")}));
}

// Left out when asked, a date cell is not delivered at all; what only looks like one stays: a number
// in a date format past the calendar (a phone number formatted as a date) and an ISO date written
// as text, whose text is the file's.
TEST_F(XlsxReading, DateCellsLeftOutWhenSkipped) {
    WorkbookLayout book;
    // Format 14 is a date and 21 a time of day. Both count as date cells, so the 0.5 in E1, which
    // is 12:00:00, is left out along with the dates.
    book.cell_formats = "<xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf numFmtId=\"21\"/>";
    book.sheets.push_back({"S",
                           "<sheetData><row r=\"1\"><c r=\"A1\" s=\"1\"><v>45356</v></c>"
                           "<c r=\"B1\" s=\"1\"><v>13800138000</v></c>"
                           "<c r=\"C1\" t=\"d\"><v>2024-03-05T08:30:00Z</v></c>"
                           "<c r=\"D1\"><v>45356</v></c><c r=\"E1\" s=\"2\"><v>0.5</v></c></row>"
                           "<row r=\"2\"><c r=\"A2\" s=\"1\"><v>45357.25</v></c></row></sheetData>"});
    const QString path = workbook(book);
    // The file is opened anew for each call, so the readings with different options do not affect
    // each other.
    const auto read = [&](DateCells dates, int column) {
        return cells_of(read_all(*iter_cells(path, Encoding::Auto, column, std::nullopt, nullptr, dates)));
    };
    // These three cells come in both modes, and in column order. B1 has a date format, but its
    // number lies past the calendar; D1 holds the serial of a date, but has no date format.
    const std::vector<Cell> kept = {{"S", 1, 2, Value::integer(13800138000)},
                                    {"S", 1, 3, Value::date_time("2024-03-05 08:30:00")},
                                    {"S", 1, 4, Value::integer(45356)}};
    std::vector<Cell> all = {{"S", 1, 1, Value::date_time("2024-03-05 00:00:00")}};
    all.insert(all.end(), kept.begin(), kept.end());
    all.push_back({"S", 1, 5, Value::date_time("12:00:00")});
    all.push_back({"S", 2, 1, Value::date_time("2024-03-06 06:00:00")});
    all.push_back(end_of("S"));
    // Row 2 holds one date and nothing else, so when dates are skipped it leaves no trace at all,
    // not even an empty record. The end mark still comes.
    std::vector<Cell> skipped = kept;
    skipped.push_back(end_of("S"));
    EXPECT_EQ(read(DateCells::Deliver, 0), all);
    EXPECT_EQ(read(DateCells::Skip, 0), skipped);
    // A chosen column of dates: as rows without that cell (one that reaches past it holds it empty).
    EXPECT_EQ(read(DateCells::Skip, 1), (std::vector<Cell>{{"S", 1, 1, Value()}, end_of("S")}));
}

// A table of shared strings longer than the pieces it is read in, named by the rows in the order of
// first use and scattered: read by turns with the sheet, stored or deflated, by the tokenizer and
// (UTF-16) by the full parser, every cell gets its own text.
TEST_F(XlsxReading, SharedStringsReadByTurnsWithTheSheet) {
    // 12293 texts: three full runs of 4096 and 5 more, so the last piece is a short one.
    const int count = 3 * 4096 + 5;
    // Each text with an escape, so that the table's own decoding is seen.
    const auto stored = [](int i) { return QStringLiteral("客户%1号_x0031_").arg(i).toUtf8(); };
    const auto shown = [](int i) { return Value::text(QStringLiteral("客户%1号1").arg(i)); };
    WorkbookLayout book;
    QByteArray rows;
    std::vector<Cell> expected;
    for (int i = 0; i < count; ++i) {
        book.shared_strings += "<si><t>" + stored(i) + "</t></si>";
        // 7919 is prime and does not divide 12293, so the second column names each text exactly
        // once, in leaps: 0, 7919, 3545 and so on. The second row already asks for a text far down
        // the table, while the first column walks through it in order.
        const int scattered = int((qint64(i) * 7919) % count);
        rows += "<row><c t=\"s\"><v>" + QByteArray::number(i) + "</v></c><c t=\"s\"><v>" +
                QByteArray::number(scattered) + "</v></c></row>";
        expected.push_back({"S", i + 1, 1, shown(i)});
        expected.push_back({"S", i + 1, 2, shown(scattered)});
    }
    expected.push_back(end_of("S"));
    book.sheets.push_back({"S", "<sheetData>" + rows + "</sheetData>"});
    Parts parts = workbook_parts(book);
    // UTF-8 has to come first, because the UTF-16 pass rewrites the part in place and the parts
    // are not built again.
    for (const bool utf16 : {false, true}) {
        if (utf16) {
            for (auto& part : parts) {
                if (!part.first.endsWith("sharedStrings.xml")) continue;
                // The encoding named in the XML has to agree with the bytes, or the parser would
                // be told UTF-8 while being given UTF-16.
                const QString xml = QString::fromUtf8(part.second).replace("UTF-8", "UTF-16");
                // FF FE is the little-endian byte-order mark. utf16() gives the units in the
                // machine's own byte order, so this fits a little-endian machine. The length is
                // doubled because size() counts 16-bit units, not bytes.
                part.second = QByteArray("\xFF\xFE", 2) +
                              QByteArray(reinterpret_cast<const char*>(xml.utf16()), xml.size() * 2);
            }
        }
        // The same parts are written both ways. The expected cells do not change, so a difference
        // can come only from how the archive member is read.
        for (const bool store : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << (utf16 ? "UTF-16 " : "UTF-8 ") << (store ? "stored" : "deflated"));
            const QString path = dir_.filePath(QStringLiteral("strings.xlsx"));
            write_zip(path, parts, store);
            EXPECT_EQ(cells_of(read_cells(path)), expected);
        }
    }
}

// Worksheet XML in the spellings XML allows (prefixes, references, CDATA, comments and processing
// instructions between cells, either quote, white space in tags, line ends) reads as its plain
// form does, in UTF-8 and in UTF-16 (which the full parser reads).
TEST_F(XlsxReading, SheetXmlInEverySpellingReadsAlike) {
    // Column 3 has no entry because neither spelling writes a cell C1. A2 is written but empty, so
    // it is delivered without a value, whether as a self-closed tag or as an open and close pair.
    const std::vector<Cell> expected = {
        {"S", 1, 1, text("a&b<\"'\n1")}, {"S", 1, 2, Value::integer(13800138000)},
        {"S", 1, 4, text("x > y\nz")},   {"S", 2, 1, Value()},
        {"S", 2, 2, text("内联")},       end_of("S")};
    // In the references, &#10; is a line feed and &#x31; the digit 1, so A1 ends in a line feed
    // and "1". In the second spelling a comment cuts B1 into 1380013 and 8000; the pieces have to
    // be joined before the text is read as a number. XML turns the carriage return and line feed
    // in D1 into a single line feed.
    const QByteArray spellings[] = {
        // plain
        "<sheetData><row r=\"1\"><c r=\"A1\" "
        "t=\"inlineStr\"><is><t>a&amp;b&lt;&quot;&apos;&#10;&#x31;</t></is></c>"
        "<c r=\"B1\"><v>13800138000</v></c><c r=\"D1\" t=\"inlineStr\"><is><t>x &gt; y\nz</t></is></c></row>"
        "<row r=\"2\"><c r=\"A2\"/><c r=\"B2\" t=\"inlineStr\"><is><t>内联</t></is></c></row></sheetData>",
        // prefixes, single quotes, white space in tags, CDATA, comments, a processing instruction,
        // a carriage return and line feed, a ">" in an attribute
        "<x:sheetData><!-- rows --><x:row  r = '1' x:spans=\"1:4\" ><x:c r='A1' t='inlineStr'><x:is><x:t>"
        "<![CDATA[a&b<\"']]>&#10;1</x:t></x:is></x:c><?pi data?><x:c r=\"B1\"\n><x:v>1380013<!-- "
        "-->8000</x:v></x:c>"
        "<x:c r=\"D1\" t=\"inlineStr\" x:note=\"a>b\"><x:is><x:t>x > y\r\nz</x:t></x:is></x:c></x:row >"
        "<x:row r=\"2\"><x:c r=\"A2\"></x:c><x:c r=\"B2\" t=\"inlineStr\"><x:is><x:t>内联</x:t></x:is>"
        "</x:c></x:row></x:sheetData>",
    };
    for (const QByteArray& body : spellings) {
        SCOPED_TRACE(body.left(40).constData());
        WorkbookLayout book;
        book.sheets.push_back({"S", body});
        Parts parts = workbook_parts(book);
        EXPECT_EQ(cells_of(read_cells(workbook(book))), expected);
        // Only the worksheet is turned into UTF-16. The workbook's other parts stay in UTF-8, so
        // the encoding has to be decided for each part by itself.
        for (auto& part : parts) {
            if (!part.first.endsWith("sheet1.xml")) continue;
            const QString xml = QString::fromUtf8(part.second).replace("UTF-8", "UTF-16");
            part.second = QByteArray("\xFF\xFE", 2) +
                          QByteArray(reinterpret_cast<const char*>(xml.utf16()), xml.size() * 2);
        }
        const QString utf16 = dir_.filePath(QStringLiteral("utf16.xlsx"));
        write_zip(utf16, parts);
        EXPECT_EQ(cells_of(read_cells(utf16)), expected);
    }
}

// The 1904 system starts 1462 days later than the 1900 one, so 43890 stands for 45352 there, which
// is 2024-03-01. Read without the flag it would be 2020-02-29, so a flag that is missed shows at
// once.
TEST_F(XlsxReading, Date1904SystemInBothSpellings) {
    for (const char* pr : {"date1904=\"1\"", "date1904=\"true\""}) {
        SCOPED_TRACE(pr);
        WorkbookLayout book;
        book.workbook_pr = pr;
        book.cell_formats = "<xf numFmtId=\"0\"/><xf numFmtId=\"14\"/>";
        book.sheets.push_back(
            {"S", "<sheetData><row r=\"1\"><c r=\"A1\" s=\"1\"><v>43890</v></c></row></sheetData>"});
        const auto records = read_cells(workbook(book));
        // The cell and the end mark; asserted before the first record is looked at.
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records[0].value, Value::date_time("2024-03-01 00:00:00"));
    }
}

TEST_F(XlsxReading, SheetsInWorkbookOrderWithoutChartSheets) {
    // Parts named against their order, a chart sheet between two worksheets, an absolute target, a
    // hidden sheet and element names with a namespace prefix.
    Parts parts = workbook_parts(WorkbookLayout());
    const QByteArray rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    // The workbook starts without sheets, and the list and its relationships are put in by
    // replacing exact text. If the builder's spelling of these parts changes, the replacements
    // match nothing and the test reads a workbook with no sheets.
    for (auto& [name, data] : parts) {
        if (name == QLatin1String("xl/workbook.xml")) {
            data.replace(
                "<sheets></sheets>",
                "<sheets><sheet name=\"第一\" sheetId=\"3\" r:id=\"rA\"/><sheet name=\"图表\" sheetId=\"1\" "
                "r:id=\"rB\"/><sheet name=\"隐藏\" sheetId=\"2\" state=\"hidden\" r:id=\"rC\"/></sheets>");
        } else if (name == QLatin1String("xl/_rels/workbook.xml.rels")) {
            // The ids tie each sheet to its part, so the order comes from the sheet list and not
            // from part names: the first sheet is in sheet9.xml, the third in sheet1.xml. A target
            // that starts with a slash counts from the root of the archive, the others from the xl
            // folder. The chart sheet's file is also called sheet1.xml, but in another folder.
            data.replace("</Relationships>", "<Relationship Id=\"rA\" Type=\"" + rel +
                                                 "worksheet\" Target=\"worksheets/sheet9.xml\"/>"
                                                 "<Relationship Id=\"rB\" Type=\"" +
                                                 rel +
                                                 "chartsheet\" Target=\"chartsheets/sheet1.xml\"/>"
                                                 "<Relationship Id=\"rC\" Type=\"" +
                                                 rel +
                                                 "worksheet\" Target=\"/xl/worksheets/sheet1.xml\"/>"
                                                 "</Relationships>");
        }
    }
    const QByteArray x =
        "<x:worksheet xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
    parts.push_back(
        {"xl/worksheets/sheet9.xml", x + "<x:sheetData><x:row r=\"2\"><x:c r=\"B2\"><x:v>1</x:v></x:c>"
                                         "</x:row></x:sheetData></x:worksheet>"});
    // Neither the row nor the cell has a reference, so they count as row 1, column 1, while
    // sheet9.xml places its cell at B2 by reference.
    parts.push_back({"xl/worksheets/sheet1.xml", x + "<x:sheetData><x:row><x:c><x:v>2</x:v></x:c></x:row>"
                                                     "</x:sheetData></x:worksheet>"});
    parts.push_back({"xl/chartsheets/sheet1.xml", "<chartsheet/>"});
    // The extension is in capitals, so the choice of reader must not depend on its case.
    const QString path = dir_.filePath(QStringLiteral("order.XLSM"));
    write_zip(path, parts);
    // The chart sheet leaves no record at all, not even an end mark.
    EXPECT_EQ(cells_of(read_cells(path)), (std::vector<Cell>{{"第一", 2, 2, Value::integer(1)},
                                                             end_of("第一"),
                                                             {"隐藏", 1, 1, Value::integer(2)},
                                                             end_of("隐藏")}));
}

TEST_F(XlsxReading, RowsByTheirNumbersAndTheColumnOption) {
    WorkbookLayout book;
    // A row without a number follows the one before it, so the third row is 6, one after 5. Row 5
    // stores C5 before A5, yet its cells are delivered by column; a row therefore has to be
    // gathered whole before its first cell is given out. The empty row 7 gives nothing.
    book.sheets.push_back(
        {"S",
         "<sheetData><row r=\"2\"><c r=\"A2\"><v>1</v></c></row>"
         "<row r=\"5\"><c r=\"C5\"><v>3</v></c><c r=\"A5\"><v>1</v></c></row>"  // omitted rows, cells out of
                                                                                // order
         "<row><c><v>1</v></c><c><v>2</v></c></row>"  // row 6, cells without references
         "<row r=\"7\"/></sheetData>"});
    const QString path = workbook(book);
    EXPECT_EQ(cells_of(read_cells(path)), (std::vector<Cell>{{"S", 2, 1, Value::integer(1)},
                                                             {"S", 5, 1, Value::integer(1)},
                                                             {"S", 5, 3, Value::integer(3)},
                                                             {"S", 6, 1, Value::integer(1)},
                                                             {"S", 6, 2, Value::integer(2)},
                                                             end_of("S")}));
    // Column 2: a row whose last cell is in column A gives nothing; one that reaches past B gives B,
    // empty when it is missing.
    EXPECT_EQ(cells_of(read_cells(path, Encoding::Auto, 2)),
              (std::vector<Cell>{{"S", 5, 2, Value()}, {"S", 6, 2, Value::integer(2)}, end_of("S")}));
}

// Each of the three sheets has a third of the progress, whatever its size. Within a sheet, the row
// number is divided by the last row of the declared dimension.
TEST_F(XlsxReading, FractionsFollowDeclaredDimensions) {
    QByteArray rows;
    for (int r = 1; r <= 4; ++r)
        rows += "<row r=\"" + QByteArray::number(r) + "\"><c><v>" + QByteArray::number(r) + "</v></c></row>";
    WorkbookLayout book;
    book.sheets.push_back({"一", "<dimension ref=\"A1:A4\"/><sheetData>" + rows + "</sheetData>"});
    book.sheets.push_back({"二", "<sheetData>" + rows + "</sheetData>"});  // no dimension
    book.sheets.push_back(
        {"三", "<dimension ref=\"A1:A2\"/><sheetData>" + rows + "</sheetData>"});  // a wrong one
    const auto records = read_cells(workbook(book));
    std::vector<double> fractions;
    for (const CellRecord& r : records)
        fractions.push_back(r.fraction);
    // Five values for each sheet, four rows and the end mark. The first sheet goes .25, .5, .75,
    // .99 and 1. The second declares no dimension, so its rows stay at the sheet's start, 1/3,
    // until the end mark gives 2/3. The third declares 2 rows but has 4, so rows 2 to 4 are held
    // at .99 and progress neither passes the sheet's share nor falls back.
    const std::vector<double> expected = {0.25 / 3, 0.5 / 3,        0.75 / 3,       0.99 / 3,       1.0 / 3,
                                          1.0 / 3,  1.0 / 3,        1.0 / 3,        1.0 / 3,        2.0 / 3,
                                          2.5 / 3,  (2 + 0.99) / 3, (2 + 0.99) / 3, (2 + 0.99) / 3, 1.0};
    ASSERT_EQ(fractions.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_DOUBLE_EQ(fractions[i], expected[i]) << i;
    // Positions 4, 9 and 14 are the end marks, which shows that the jumps to a full third belong
    // to them and not to a row.
    EXPECT_EQ(records[4].row_no, 0);
    EXPECT_EQ(records[9].row_no, 0);
    EXPECT_EQ(records[14].row_no, 0);
}

TEST_F(XlsxReading, WorkbookWithoutSheetsDeliversNothing) {
    EXPECT_TRUE(read_cells(workbook(WorkbookLayout())).empty());
}

TEST_F(XlsxReading, CancelDuringASheetStopsAtTheNextRowAndClosesTheWorkbook) {
    QByteArray rows;
    for (int r = 1; r <= 1000; ++r)
        rows += "<row><c><v>1</v></c><c><v>2</v></c></row>";
    WorkbookLayout book;
    book.sheets.push_back({"S", "<sheetData>" + rows + "</sheetData>"});
    const QString path = workbook(book);
    // Counted after the workbook has been written and before it is opened, so that the difference
    // is what the reader itself holds.
    const int before = open_descriptors();
    // Declared before the reader, which is given its address, so the flag is destroyed after it.
    CancelFlag cancel{false};
    auto reader = iter_cells(path, Encoding::Auto, 0, std::nullopt, &cancel);
    CellRecord record;
    // Ten rows of two cells make 20 records, so the 21st is the first cell of row 11 and the
    // reader stops with half a row still to give.
    for (int i = 0; i < 21; ++i)
        ASSERT_TRUE(reader->next(record));
    EXPECT_EQ(record.row_no, 11);
#ifndef _WIN32
    // Under Wine each thread, the reader's own too, holds descriptors of its own (its channel to the
    // Wine server): there only the end is compared.
    EXPECT_EQ(open_descriptors(), before + 1);
#endif
    cancel = true;
    ASSERT_TRUE(reader->next(record));  // the rest of row 11
    EXPECT_EQ(record.col_no, 2);
    // The flag is looked at between rows: the rest of the row already begun is delivered, then the
    // exception comes in place of row 12.
    EXPECT_THROW(reader->next(record), Cancelled);
    // The reader object is still alive here, so the file has to be closed by the cancellation
    // itself and not by the destructor. After that the reader counts as finished and returns false
    // instead of throwing again.
    EXPECT_EQ(open_descriptors(), before);
    EXPECT_FALSE(reader->next(record));
}

TEST_F(XlsxReading, WorkbookWrittenByLibxlsxwriterReadsBack) {
    const QString path = dir_.filePath(QStringLiteral("written.xlsx"));
    lxw_workbook* wb = workbook_new(path.toUtf8().constData());
    lxw_worksheet* ws = workbook_add_worksheet(wb, "号码");
    lxw_chartsheet* cs = workbook_add_chartsheet(wb, "图");
    lxw_chart* chart = workbook_add_chart(wb, LXW_CHART_COLUMN);
    // The chart sheet stands after the worksheet and has real content, so that the file shows how
    // a sheet of charts is passed over when another program wrote it.
    chart_add_series(chart, nullptr, "=号码!$B$1:$B$2");
    chartsheet_set_chart(cs, chart);
    lxw_format* date = workbook_add_format(wb);
    format_set_num_format(date, "yyyy-mm-dd");
    // The library counts rows and columns from 0, the reader from 1: position (1, 2) comes back as
    // row 2, column 3.
    worksheet_write_string(ws, 0, 0, "电话", nullptr);
    worksheet_write_number(ws, 0, 1, 13800138000.0, nullptr);
    worksheet_write_number(ws, 1, 1, 0.5, nullptr);
    worksheet_write_number(ws, 1, 2, 45356, date);
    worksheet_write_boolean(ws, 2, 0, 1, nullptr);
    // Closing is what writes the file, and it also frees the workbook with its sheets and formats,
    // so none of these pointers may be used afterwards.
    ASSERT_EQ(workbook_close(wb), LXW_NO_ERROR);
    EXPECT_EQ(cells_of(read_cells(path)),
              (std::vector<Cell>{{"号码", 1, 1, text("电话")},
                                 {"号码", 1, 2, Value::integer(13800138000)},
                                 {"号码", 2, 2, Value::real(0.5)},
                                 {"号码", 2, 3, Value::date_time("2024-03-05 00:00:00")},
                                 {"号码", 3, 1, Value::boolean(true)},
                                 end_of("号码")}));
}

// The function writes a broken file at the path it is given. The error is the whole message the
// user would see, compared word for word, so a change of wording in the reader has to be made here
// too.
struct BrokenCase {
    const char* name;
    std::function<void(const QString&)> make;
    QString error;
};

class XlsxBroken : public ReaderTest {};

TEST_F(XlsxBroken, HostileAndCorruptWorkbooksFailWithAClearError) {
    WorkbookLayout good;
    good.sheets.push_back({"S", "<sheetData><row><c><v>1</v></c></row></sheetData>"});
    good.shared_strings = "<si><t>x</t></si>";
    // Gives back a function that writes the good workbook with the text of one part replaced. The
    // inner function holds copies, since it runs long after the arguments are gone. A name that
    // matches no part would leave the workbook whole, and the case would then fail for lack of an
    // error.
    const auto with_part = [good](const QString& name, const QByteArray& data) {
        return [good, name, data](const QString& path) {
            Parts parts = workbook_parts(good);
            for (auto& part : parts) {
                if (part.first == name) part.second = data;
            }
            write_zip(path, parts);
        };
    };
    // Two levels of ten references each make 100 times "lol", a mere 300 characters. The expected
    // message therefore speaks of the DOCTYPE declaration, not of size: the part is refused before
    // an entity is expanded.
    const QByteArray laughs =
        "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\"><!ENTITY lol2 "
        "\"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\"><!ENTITY lol3 "
        "\"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;"
        "&lol2;&lol2;&lol2;&lol2;\">]><worksheet><sheetData><row><c "
        "t=\"inlineStr\"><is><t>&lol3;</t></is></c></row>"
        "</sheetData></worksheet>";
    const std::vector<BrokenCase> cases = {
        {"entity bomb", with_part("xl/worksheets/sheet1.xml", laughs),
         "工作簿中的“xl/worksheets/sheet1.xml”含有 DOCTYPE 声明，为安全起见已拒绝读取。"},
        {"any doctype", with_part("xl/workbook.xml", "<!DOCTYPE workbook><workbook/>"),
         "工作簿中的“xl/workbook.xml”含有 DOCTYPE 声明，为安全起见已拒绝读取。"},
        {"not a zip", [](const QString& p) { write_file(p, "13800138000\n"); },
         "无法打开工作簿：文件不是 ZIP 格式（可能已加密、已损坏，或并非 XLSX 工作簿）。"},
        {"empty file", [](const QString& p) { write_file(p, ""); },
         "无法打开工作簿：文件不是 ZIP 格式（可能已加密、已损坏，或并非 XLSX 工作簿）。"},
        {"sheet part missing",
         [good](const QString& p) {
             Parts parts = workbook_parts(good);
             // The workbook part still lists sheet S while its data is gone, which is why the
             // message can give both the sheet's name and the missing part.
             parts.erase(std::remove_if(parts.begin(), parts.end(),
                                        [](const auto& part) { return part.first.endsWith("sheet1.xml"); }),
                         parts.end());
             write_zip(p, parts);
         },
         "工作簿已损坏：缺少工作表“S”的数据（xl/worksheets/sheet1.xml）。"},
        {"no workbook part",
         [](const QString& p) {
             // A sound ZIP archive without a workbook in it, so the failure has to come from the
             // search for the workbook part and not from opening the archive.
             write_zip(p, {{"hello.txt", "hi"}});
         },
         "无法打开工作簿：缺少工作簿主体（xl/workbook.xml），文件可能已损坏或不是 XLSX 工作簿。"},
        {"malformed sheet xml", with_part("xl/worksheets/sheet1.xml", "<worksheet><sheetData><row>"),
         "工作簿中的“xl/worksheets/sheet1.xml”不是有效的 XML：no element found（第 1 行）。"},
        {"mismatched tag",
         with_part("xl/worksheets/sheet1.xml", "<worksheet><sheetData>\n<row><c><v>1</x></c>"),
         "工作簿中的“xl/worksheets/sheet1.xml”不是有效的 XML：mismatched tag（第 2 行）。"},
        {"shared string out of range",
         with_part("xl/worksheets/sheet1.xml",
                   "<worksheet><sheetData><row><c t=\"s\"><v>7</v></c></row>"
                   "</sheetData></worksheet>"),
         "工作表“S”已损坏：第 1 行引用了不存在的共享字符串。"},
        {"zip bomb", [](const QString& p) { write_zip_bomb(p, 4); },
         "工作簿中的“xl/worksheets/sheet1.xml”压缩比异常（超过 250:1），可能是压缩炸弹，已拒绝读取。"},
    };
    for (const BrokenCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir_.filePath(QStringLiteral("broken.xlsx"));
        // Each case writes to the same path, so the file has to be made before it is read, or the
        // case would test the one before it.
        c.make(path);
        const ReadOutcome outcome = read_until_error(path);
        // None of these files may deliver a record before the error, not even the one whose shared
        // string is missing in its first row.
        EXPECT_TRUE(outcome.records.empty());
        EXPECT_EQ(outcome.error, c.error);
    }
}

// The shared strings are read as far as the rows need them, so a fault in the table fails the
// workbook at the first row that needs a text past it, or, further on, before the sheet ends: the
// rows before are delivered (a partial result), the end of the sheet never is.
TEST_F(XlsxBroken, FaultInTheSharedStringsFailsBeforeTheSheetEnds) {
    // 5000 sound texts put the break far behind texts 0 and 1, the ones the rows name, so both
    // rows can be delivered before the fault is met.
    QByteArray good_strings;
    for (int i = 0; i < 5000; ++i)
        good_strings += "<si><t>" + QByteArray::number(i) + "</t></si>";
    // The first case fails because XML knows no entity &nbsp; unless it is declared. Its first row
    // holds a plain number and is delivered; the second needs text 0 and brings up the error. In
    // the second case the rows get their texts, and the error has to come in place of the end
    // mark.
    struct Case {
        const char* name;
        QByteArray strings;  // the part's whole text
        QByteArray rows;
        size_t delivered;
        QString error;
    } cases[] = {
        {"undeclared entity at the table's start", "<sst><si><t>&nbsp;</t></si></sst>",
         "<row><c><v>1</v></c></row><row><c t=\"s\"><v>0</v></c></row>", 1,
         "工作簿中的“xl/sharedStrings.xml”不是有效的 XML：undefined entity（第 1 行）。"},
        {"broken off after the texts the rows name", "<sst>" + good_strings + "<si><t>x</t>",
         "<row><c t=\"s\"><v>0</v></c></row><row><c t=\"s\"><v>1</v></c></row>", 2,
         "工作簿中的“xl/sharedStrings.xml”不是有效的 XML：no element found（第 1 行）。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkbookLayout book;
        book.sheets.push_back({"S", "<sheetData>" + c.rows + "</sheetData>"});
        // The loop below replaces this table's part as a whole, the outer sst element included,
        // since the builder takes only the items and a case needs control over how the table ends.
        book.shared_strings = "<si><t>x</t></si>";
        Parts parts = workbook_parts(book);
        for (auto& part : parts) {
            if (part.first.endsWith("sharedStrings.xml")) part.second = c.strings;
        }
        const QString path = dir_.filePath(QStringLiteral("broken.xlsx"));
        write_zip(path, parts);
        const ReadOutcome outcome = read_until_error(path);
        EXPECT_EQ(outcome.error, c.error);
        EXPECT_EQ(outcome.records.size(), c.delivered);
        for (const CellRecord& r : outcome.records)
            EXPECT_NE(r.row_no, 0);
    }
}

// A member whose bytes no longer match its checksum fails at its end, after the rows read from it,
// however little of it the reader needed (here the part goes on after the cells).
TEST_F(XlsxBroken, MemberThatNoLongerMatchesItsChecksumFails) {
    WorkbookLayout book;
    QByteArray rows;
    // The numbers grow by 7919 from row to row, starting at 13800057919, so the rows differ in
    // their digits and not just in their row numbers.
    for (int r = 1; r <= 40; ++r)
        rows += "<row r=\"" + QByteArray::number(r) + "\"><c r=\"A" + QByteArray::number(r) + "\"><v>" +
                QByteArray::number(13800050000LL + r * 7919) + "</v></c></row>";
    // The element after the cells leaves bytes that no row needs. The checksum covers the whole
    // member, so the reader has to read on to its end before it may report the sheet as complete.
    book.sheets.push_back({"S", "<sheetData>" + rows + "</sheetData><pageMargins left=\"0.7\"/>"});
    const QString error = QString::fromUtf8(
        "文件已损坏（校验失败）：工作簿中的“xl/worksheets/sheet1.xml”与其校验值或长度不符，"
        "文件在保存或传输中被改动过。");
    for (const bool store : {true, false}) {
        SCOPED_TRACE(store ? "stored" : "deflated");
        const QString path = dir_.filePath(QStringLiteral("damaged.xlsx"));
        const QByteArray damaged = write_damaged_workbook(path, book, store);
        // An empty result means that no damaged file was made, and reading on would then prove
        // nothing.
        ASSERT_FALSE(damaged.isEmpty());
        const ReadOutcome outcome = read_until_error(path);
        EXPECT_EQ(outcome.error, error);
        // The rows came as they were read; the end of the sheet never did.
        EXPECT_EQ(outcome.records.size(), 40u);
        for (const CellRecord& r : outcome.records)
            EXPECT_NE(r.row_no, 0);
    }
}

// The directory of a ZIP archive stands at its end, and its closing record takes at least 22
// bytes. Cutting 10 bytes already breaks that record, as cutting the file in half does, so both
// must fail on opening.
TEST_F(XlsxBroken, TruncatedWorkbookFails) {
    WorkbookLayout book;
    book.sheets.push_back({"S", "<sheetData><row><c><v>1</v></c></row></sheetData>"});
    const QString path = dir_.filePath(QStringLiteral("whole.xlsx"));
    write_zip(path, workbook_parts(book));
    const QByteArray whole = read_file(path);
    for (const int keep : {whole.size() / 2, whole.size() - 10}) {
        SCOPED_TRACE(keep);
        const ReadOutcome outcome = read_until_error(file(QStringLiteral("cut.xlsx"), whole.left(keep)));
        // Only the start of the message is compared; the cause that follows it is left open and
        // printed if the check fails.
        EXPECT_TRUE(outcome.error.startsWith(QStringLiteral("无法打开工作簿：")))
            << outcome.error.toStdString();
    }
}

TEST_F(XlsxBroken, GiantStartTagIsRefusedByTheParserBudget) {
    WorkbookLayout book;
    // 80 << 20 is 80 MiB in a single attribute. A parser has to hold a start tag whole before it
    // can report it, so reading in small pieces does not bound the memory here; the budget does.
    book.sheets.push_back(
        {"S", "<sheetData><row r=\"1\" x=\"" + QByteArray(80 << 20, 'a') + "\"/></sheetData>"});
    const QString path = dir_.filePath(QStringLiteral("tag.xlsx"));
    // Stored, not deflated: a run of one letter would shrink so far that the limit of 250:1 could
    // refuse the file before the parser saw the tag.
    write_zip(path, workbook_parts(book), true);
    EXPECT_EQ(read_until_error(path).error,
              QStringLiteral("工作簿中的“xl/worksheets/sheet1.xml”含有过大的 XML 结构，已拒绝读取。"));
}

TEST_F(XlsxBroken, ArchiveCapsOnBytesPerEntryAndInTotal) {
    const QString path = dir_.filePath(QStringLiteral("caps.zip"));
    write_zip(path, {{"a.xml", QByteArray(3000, 'x')}, {"b.xml", QByteArray(3000, 'y')}});
    char buffer[1024];
    // Reads an entry to its end and throws the bytes away, because the caps are checked while data
    // is unpacked: 3000 bytes come in several reads, and the loop ends when one returns 0. The
    // entry is released before the archive is used again.
    const auto drain = [&](ZipArchive& archive, const char* name, qint64 cap) {
        auto entry = archive.open(QString::fromLatin1(name), cap);
        while (entry->read(buffer, sizeof buffer) > 0) {
        }
    };
    ZipArchive per_entry(path);
    // The cap is inclusive: exactly 3000 bytes pass under a cap of 3000, while below the same size
    // fails under 2999.
    EXPECT_NO_THROW(drain(per_entry, "a.xml", 3000));
    try {
        drain(per_entry, "b.xml", 2999);
        // Reached only if nothing was thrown; without it a missing error would let the test pass.
        ADD_FAILURE() << "no error";
    } catch (const AppError& e) {
        EXPECT_EQ(
            e.message(),
            QStringLiteral("工作簿中的“b.xml”解压后超过 2,999 字节的上限，可能是压缩炸弹，已拒绝读取。"));
    }
    ZipLimits limits;
    // Each entry stays within its own cap of 3000, but the sum does not: after the first entry
    // 2000 bytes are left, and the second needs 3000. The count therefore has to be kept by the
    // archive, across its entries.
    limits.total_bytes = 5000;
    ZipArchive total(path, limits);
    // Outside the try block, so that an error in this first entry fails the test instead of being
    // taken for the expected one.
    drain(total, "a.xml", 3000);
    try {
        drain(total, "b.xml", 3000);
        ADD_FAILURE() << "no error";
    } catch (const AppError& e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("工作簿解压后超过 5,000 字节的上限，可能是压缩炸弹，已拒绝读取。"));
    }
}

}  // namespace
