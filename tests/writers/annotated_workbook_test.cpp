// The user's workbook copied with the result columns added: each worksheet's XML is streamed through,
// every byte of the user's kept, the cells appended at the end of each row after the sheet's last used
// column, the used range widened, and every other part copied unchanged.
#include "writers/annotated_workbook.h"
#include "base/platform.h"
#include "input/cell_reader.h"
#include "input/zip_archive.h"
#include "support/test_support.h"

#include "support/workbook_builder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <functional>
#include <map>

namespace {

// Builds small XLSX and XLSM packages, copies them through AnnotatedWorkbook with rows of seven
// added texts, and compares the copy with the input. Most tests go through copy_annotated, which
// creates the output file, lets a callback begin a sheet and add rows, and then closes the book;
// the tests that need a partial close or an expected error do these steps themselves. Small sheets
// are compared as exact XML against text built by cells, widths and cols. The large sheet is
// compared through the cell reader, and workbooks made by another program through an external
// Python script.
const QByteArray MAIN_NS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

// Opens the finished package afresh and joins the part from pieces of 64 KiB. The loop ends at the
// first read that returns 0 or less, so the caller compares whatever had arrived by then.
QByteArray read_part(const QString& path, const QString& part) {
    ZipArchive archive(path);
    auto entry = archive.open(part, 1 << 30);
    QByteArray out;
    char buffer[65536];
    for (qint64 n; (n = entry->read(buffer, sizeof buffer)) > 0;)
        out.append(buffer, int(n));
    return out;
}

// The body of a worksheet part between its root element's tags.
QByteArray body_of(const QByteArray& sheet) {
    // The search for '>' starts inside the root's start tag, so the "?>" of an XML declaration
    // before it is passed over. This works for a root without a prefix and without '>' in its
    // attributes; the test with prefixed elements therefore compares the whole part.
    const int open = sheet.indexOf('>', sheet.indexOf("<worksheet") + 1);
    const int close = sheet.lastIndexOf("</worksheet>");
    // For "<worksheet>ab</worksheet>" open is 10 and close is 13, which gives the 2 bytes from
    // position 11.
    return sheet.mid(open + 1, close - open - 1);
}

// Fills the seven texts in the order of the captions: number, province, city, area code, carrier,
// brand, status. The city repeats the province, and the area code stays 010 whatever the province
// is. The sixth text is left empty on purpose: it lets the tests see that an empty text gets no
// cell.
AnnotationTexts texts(const char* number, const char* province = "北京") {
    return {QString::fromUtf8(number), QString::fromUtf8(province), QString::fromUtf8(province),
            QStringLiteral("010"),     QStringLiteral("中国移动"),  QString(),
            QStringLiteral("匹配成功")};
}

// The cells expected at the end of one row, with one column reference for each of the seven texts.
// The texts go in as they are, without escaping or xml:space, so this serves only texts that have
// no markup and no spaces at their ends.
QByteArray cells(const char* first_column_letters[7], int row, const AnnotationTexts& t) {
    QByteArray out;
    for (int i = 0; i < 7; ++i) {
        // An empty text is skipped but keeps its column. With FROM_C and texts() in row 2 the
        // cells are C2 to G2 and I2: there is no H2, and the status does not move left.
        if (t[std::size_t(i)].isEmpty()) continue;
        out += "<c r=\"" + QByteArray(first_column_letters[i]) + QByteArray::number(row) +
               "\" t=\"inlineStr\"><is><t>" + t[std::size_t(i)].toUtf8() + "</t></is></c>";
    }
    return out;
}

// Copies the workbook `input` into `output`, annotated by `rows`, and completes it.
void copy_annotated(const QString& input, const QString& output,
                    const std::function<void(AnnotatedWorkbook&)>& rows) {
    // The file is declared before the book that writes to it, so it is destroyed after the book.
    // An ASSERT that fails inside the callback leaves only the callback; the book is still closed
    // here.
    platform::File out = platform::create_new(output);
    AnnotatedWorkbook book(input, out, output);
    rows(book);
    book.close();
}

// Runs tests/writers/annotated_workbook_check.py with `arguments`: empty when it succeeds, else what
// it printed.
QString run_check(const QStringList& arguments) {
    QProcess check;
    // start() returns at once; the wait below allows 280 seconds. It also returns false when the
    // interpreter cannot be started, so that case is reported with the same message.
    check.start(
        QStringLiteral("/usr/bin/python3"),
        QStringList{QStringLiteral(TRELLION_SOURCE_DIR "/tests/writers/annotated_workbook_check.py")} +
            arguments);
    if (!check.waitForFinished(280000)) return QStringLiteral("the check did not finish");
    // The exit code has a meaning only after a normal exit, so a crashed script counts as a
    // failure whatever its code is.
    if (check.exitStatus() == QProcess::NormalExit && check.exitCode() == 0) return QString();
    return QString::fromUtf8(check.readAllStandardOutput() + check.readAllStandardError());
}

// The widths the added columns get from column `first` on, as <col> elements.
QByteArray widths(int first, const QByteArray& prefix = QByteArray()) {
    // One width for each added column, in the order of the texts. widths(3) gives columns 3 to 9,
    // from width 14 for the number to width 10 for the status. A prefix is passed with its colon,
    // as "x:".
    const char* chars[7] = {"14", "8", "10", "7", "10", "16", "10"};
    QByteArray out;
    for (int i = 0; i < 7; ++i) {
        const QByteArray n = QByteArray::number(first + i);
        out += "<" + prefix + "col min=\"" + n + "\" max=\"" + n + "\" width=\"" + chars[i] +
               "\" customWidth=\"1\"/>";
    }
    return out;
}

// The complete list, expected where the sheet had no column list of its own. A sheet that has one
// gets the bare widths() elements inside its own list instead.
QByteArray cols(int first, const QByteArray& prefix = QByteArray()) {
    return "<" + prefix + "cols>" + widths(first, prefix) + "</" + prefix + "cols>";
}

// The added columns after a sheet whose last used column is B, and below after one that reaches D.
const char* FROM_C[7] = {"C", "D", "E", "F", "G", "H", "I"};
const char* FROM_E[7] = {"E", "F", "G", "H", "I", "J", "K"};

// The arguments of one add_row call. Rows are 1-based, and the tables below give them in ascending
// order.
struct RowCall {
    qint64 row;
    AnnotationTexts texts;
};

// One input and its exact result, both without the worksheet's root tags, which workbook_parts
// puts around the body and body_of takes off again.
struct Case {
    const char* name;
    QByteArray body;
    std::vector<RowCall> rows;
    QByteArray expected;
};

// Copies a one-sheet workbook of `body` with `rows` added; returns the output's sheet XML body.
QByteArray annotate_body(const QTemporaryDir& dir, const QByteArray& body, const std::vector<RowCall>& rows) {
    const QString input = dir.filePath(QStringLiteral("in.xlsx"));
    const QString output = dir.filePath(QStringLiteral("out.xlsx"));
    // The cases share one folder and these two names, so the files of the case before are removed
    // first.
    QFile::remove(input);
    QFile::remove(output);
    write_zip(input, workbook_parts({{{QStringLiteral("Sheet1"), body}}, {}, {}, {}, {}}));
    copy_annotated(input, output, [&](AnnotatedWorkbook& book) {
        // Sheets are counted from 0, rows from 1.
        book.begin_sheet(0);
        for (const RowCall& r : rows)
            book.add_row(r.row, r.texts);
    });
    // The copy is read only after copy_annotated has closed the book and released the file; before
    // that the package is not complete.
    return body_of(read_part(output, QStringLiteral("xl/worksheets/sheet1.xml")));
}

// The added columns start at one place for the whole sheet, after the widest row or merged range,
// so they stay aligned in rows of different length. With cells up to B they are C to I; a merged
// A1:D1 moves them to E to K although only A1 has a cell; a sheet without rows gets A to G.
TEST(AnnotatedWorkbook, EachRowKeepsItsBytesAndGetsTheCellsAtItsEndAfterTheSheetsLastColumn) {
    const AnnotationTexts header = annotation_captions();
    const AnnotationTexts first = texts("13800138000");
    // Seven empty texts, the call for a row in which nothing was found: its row element must stay
    // exactly as it was, here the self-closed row 4.
    const AnnotationTexts empty{};
    // The used range covers the old cells, the merged ranges and the added columns. In the first
    // case A1:B2 becomes A1:I3, row 3 coming from the merged A3:B3, and the spans 1:2 become 1:9.
    // In the second case the range is new and starts at B1: column B from the only cell, row 1
    // from the inserted header. Rows without a number are counted from 1, and a row tag inside a
    // comment or CDATA does not count.
    const std::vector<Case> cases = {
        {"dimension, spans and a header row",
         "<dimension ref=\"A1:B2\"/><sheetData><row r=\"1\" spans=\"1:2\"><c r=\"A1\" t=\"s\"><v>0</v></c>"
         "<c r=\"B1\"><f>1+1</f><v>2</v></c></row><row r=\"2\" spans=\"1:2\" s=\"3\"><c "
         "r=\"A2\"><v>13800138000</v></c>"
         "</row></sheetData><mergeCells count=\"1\"><mergeCell ref=\"A3:B3\"/></mergeCells>",
         {{1, header}, {2, first}},
         "<dimension ref=\"A1:I3\"/>" + cols(3) +
             "<sheetData><row r=\"1\" spans=\"1:9\"><c r=\"A1\" t=\"s\"><v>0</v></c>"
             "<c r=\"B1\"><f>1+1</f><v>2</v></c>" +
             cells(FROM_C, 1, header) +
             "</row><row r=\"2\" spans=\"1:9\" s=\"3\"><c r=\"A2\"><v>13800138000</v></c>" +
             cells(FROM_C, 2, first) +
             "</row></sheetData><mergeCells count=\"1\"><mergeCell ref=\"A3:B3\"/></mergeCells>"},
        {"no dimension, a header row the file omits, an empty row element, rows without candidates",
         "<sheetViews><sheetView workbookViewId=\"0\"/></sheetViews><sheetData><row r=\"2\"><c "
         "r=\"B2\"><v>1</v>"
         "</c></row><row r=\"3\" ht=\"20\" customHeight=\"1\"/><row r=\"4\"/></sheetData>",
         {{1, header}, {3, first}, {4, empty}},
         "<dimension ref=\"B1:I4\"/><sheetViews><sheetView workbookViewId=\"0\"/></sheetViews>" + cols(3) +
             "<sheetData>"
             "<row r=\"1\">" +
             cells(FROM_C, 1, header) +
             "</row><row r=\"2\"><c r=\"B2\"><v>1</v></c></row><row r=\"3\" ht=\"20\" customHeight=\"1\">" +
             cells(FROM_C, 3, first) + "</row><row r=\"4\"/></sheetData>"},
        {"rows and cells without references, a comment, CDATA and an extension list in a row",
         "<sheetData><!-- <row r=\"9\"> --><row><c><v>1</v></c><c "
         "t=\"inlineStr\"><is><t><![CDATA[a<b></row>]]></t>"
         "</is></c></row><row><c><v>13800138000</v></c><extLst><ext uri=\"x\"/></extLst></row></sheetData>",
         {{2, first}},
         "<dimension ref=\"A1:I2\"/>" + cols(3) +
             "<sheetData><!-- <row r=\"9\"> --><row><c><v>1</v></c><c "
             "t=\"inlineStr\"><is><t>"
             "<![CDATA[a<b></row>]]></t></is></c></row><row><c><v>13800138000</v></c>" +
             cells(FROM_C, 2, first) + "<extLst><ext uri=\"x\"/></extLst></row></sheetData>"},
        {"a merged range reaching past the last cell",
         "<sheetData><row r=\"1\"><c r=\"A1\"><v>13800138000</v></c></row></sheetData><mergeCells "
         "count=\"1\">"
         "<mergeCell ref=\"A1:D1\"/></mergeCells>",
         {{1, first}},
         "<dimension ref=\"A1:K1\"/>" + cols(5) +
             "<sheetData><row r=\"1\"><c r=\"A1\"><v>13800138000</v></c>" + cells(FROM_E, 1, first) +
             "</row></sheetData><mergeCells count=\"1\"><mergeCell ref=\"A1:D1\"/></mergeCells>"},
        {"no rows at all",
         "<sheetData/>",
         {{1, header}},
         "<dimension ref=\"A1:G1\"/>" + cols(1) + "<sheetData><row r=\"1\">" +
             cells(std::array<const char*, 7>{"A", "B", "C", "D", "E", "F", "G"}.data(), 1, header) +
             "</row></sheetData>"},
        {"a column list that leaves the added columns free gets their widths",
         "<cols><col min=\"1\" max=\"2\" width=\"20\" customWidth=\"1\"/></cols><sheetData><row r=\"1\">"
         "<c r=\"A1\"><v>1</v></c><c r=\"B1\"><v>2</v></c></row></sheetData>",
         {{1, first}},
         "<dimension ref=\"A1:I1\"/><cols><col min=\"1\" max=\"2\" width=\"20\" customWidth=\"1\"/>" +
             widths(3) + "</cols><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\"><v>2</v></c>" +
             cells(FROM_C, 1, first) + "</row></sheetData>"},
        {"a column list that already sizes them keeps its own",
         "<cols><col min=\"1\" max=\"16384\" width=\"9\"/></cols><sheetData><row r=\"1\"><c "
         "r=\"B1\"><v>1</v></c>"
         "</row></sheetData>",
         {{1, first}},
         "<dimension ref=\"B1:I1\"/><cols><col min=\"1\" max=\"16384\" width=\"9\"/></cols><sheetData><row "
         "r=\"1\">"
         "<c r=\"B1\"><v>1</v></c>" +
             cells(FROM_C, 1, first) + "</row></sheetData>"},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Compared as std::string so that a mismatch is printed as readable XML.
        EXPECT_EQ(annotate_body(dir, c.body, c.rows).toStdString(), c.expected.toStdString());
    }
}

// A document may bind the spreadsheet namespace to a prefix. Added elements without that prefix
// would lie outside the namespace, so the dimension, the columns and the cells all have to take it
// over.
TEST(AnnotatedWorkbook, ElementsWithAPrefixGetCellsWithThatPrefixAndMarkupIsEscaped) {
    QTemporaryDir dir;
    const QString input = dir.filePath(QStringLiteral("in.xlsx"));
    const QString output = dir.filePath(QStringLiteral("out.xlsx"));
    Parts parts = workbook_parts({{{QStringLiteral("S"), QByteArray()}}, {}, {}, {}, {}});
    // Replaces the generated sheet part as a whole, because the root element itself has to carry
    // the prefix.
    for (auto& [name, data] : parts) {
        if (name == QLatin1String("xl/worksheets/sheet1.xml"))
            data = "<?xml version=\"1.0\"?><x:worksheet xmlns:x=\"" + MAIN_NS +
                   "\"><x:sheetData><x:row r=\"1\"><x:c "
                   "r=\"A1\"><x:v>1</x:v></x:c></x:row></x:sheetData></x:worksheet>";
    }
    write_zip(input, parts);
    copy_annotated(input, output, [&](AnnotatedWorkbook& book) {
        book.begin_sheet(0);
        // The other six texts stay empty. B1 is therefore the only new cell, while the widths and
        // the used range still cover all seven columns, B to H.
        AnnotationTexts t{};
        // The spaces at both ends call for xml:space="preserve", and the three markup characters
        // for their entities.
        t[0] = QStringLiteral(" a<&>b ");
        book.add_row(1, t);
    });
    EXPECT_EQ(read_part(output, QStringLiteral("xl/worksheets/sheet1.xml")).toStdString(),
              ("<?xml version=\"1.0\"?><x:worksheet xmlns:x=\"" + MAIN_NS +
               "\"><x:dimension ref=\"A1:H1\"/>" + cols(2, "x:") +
               "<x:sheetData><x:row r=\"1\"><x:c r=\"A1\"><x:v>1</x:v></x:c>"
               "<x:c r=\"B1\" t=\"inlineStr\"><x:is><x:t xml:space=\"preserve\"> a&lt;&amp;&gt;b "
               "</x:t></x:is></x:c>"
               "</x:row></x:sheetData></x:worksheet>")
                  .toStdString());
}

// The second of three sheets is annotated and the other two are never begun. The hidden state of
// that second sheet has no influence on its index or on whether it can be annotated.
TEST(AnnotatedWorkbook, EveryOtherPartAndEverySheetNotBegunIsCopiedByteForByte) {
    QTemporaryDir dir;
    const QString input = dir.filePath(QStringLiteral("in.xlsm"));
    const QString output = dir.filePath(QStringLiteral("out.xlsm"));
    Parts parts = workbook_parts(
        {{{QStringLiteral("一"), "<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row></sheetData>"},
          {QStringLiteral("二"), "<sheetData><row r=\"1\"><c r=\"A1\"><v>2</v></c></row></sheetData>",
           "hidden"},
          {QStringLiteral("三"), "<sheetData><row r=\"1\"><c r=\"A1\"><v>3</v></c></row></sheetData>"}},
         "<si><t>x</t></si>",
         "<xf numFmtId=\"14\"/>",
         {},
         {}});
    // The factor 7 has no divisor in common with 256, so the 5000 bytes run through every byte
    // value, NUL and line breaks included. A copy that treated the part as text would change it.
    QByteArray macro(5000, '\0');
    for (int i = 0; i < macro.size(); ++i)
        macro[i] = char(i * 7 + 3);
    parts.push_back({QStringLiteral("xl/vbaProject.bin"), macro});
    // The length is given because the data is binary; the part's name is not ASCII, so the copy
    // must also keep the encoding of entry names.
    parts.push_back({QStringLiteral("xl/media/图片.png"), QByteArray("\x89PNG rest", 9)});
    write_zip(input, parts);
    copy_annotated(input, output, [&](AnnotatedWorkbook& book) {
        ASSERT_EQ(book.sheets().size(), 3u);
        EXPECT_EQ(book.sheets()[1].name, QStringLiteral("二"));
        book.begin_sheet(1);
        // Only column A is used, so the first added column is 2, counted from 1.
        EXPECT_EQ(book.first_added_column(), 2);
        book.add_row(1, texts("13800138000"));
    });
    ZipArchive copy(output);
    QStringList in_names;
    for (const auto& [name, data] : parts)
        in_names << name;
    // The order of the entries is left open, hence the sorting. An entry that is missing, extra or
    // written twice still makes the lists differ.
    QStringList out_names = copy.entry_names();
    out_names.sort();
    in_names.sort();
    EXPECT_EQ(out_names, in_names);
    for (const auto& [name, data] : parts) {
        SCOPED_TRACE(name.toStdString());
        const QByteArray copied = read_part(output, name);
        // The annotated sheet is the one part that may differ. Its cells run from B1 to H1; the
        // brand column G has no cell, and the status must be the last thing before the row ends.
        if (name == QLatin1String("xl/worksheets/sheet2.xml"))
            EXPECT_TRUE(
                copied.contains("<c r=\"B1\" t=\"inlineStr\"><is><t>13800138000</t></is></c><c r=\"C1\"") &&
                copied.contains("<c r=\"H1\" t=\"inlineStr\"><is><t>匹配成功</t></is></c></row>"))
                << copied.toStdString();
        else
            EXPECT_EQ(copied, data);
    }
}

// The parts read whole to leave out the calculation chain (the list of parts, a relationships part)
// are held to the cap on small parts: a crafted one of gigabytes is refused before it fills memory.
TEST(AnnotatedWorkbook, APartReadWholeThatPassesTheCapOnSmallPartsIsRefusedWithItsName) {
    // One byte more than the cap, so the part is over it whatever its own content adds.
    const QByteArray padding(int(XLSX_PART_BYTES) + 1, ' ');
    const struct {
        const char* part;
        bool partial;  // read on a stopped copy's close; else when the copy begins
    } cases[] = {{"[Content_Types].xml", false}, {"xl/worksheets/_rels/sheet2.xml.rels", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.part);
        QTemporaryDir dir;
        const QString input = dir.filePath(QStringLiteral("in.xlsx"));
        const QString output = dir.filePath(QStringLiteral("out.xlsx"));
        Parts parts = workbook_parts(
            {{{QStringLiteral("一"), "<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row></sheetData>"},
              {QStringLiteral("二"), "<sheetData><row r=\"1\"><c r=\"A1\"><v>2</v></c></row></sheetData>"}},
             {},
             {},
             {},
             {}});
        parts.push_back({QStringLiteral("xl/calcChain.xml"), "<calcChain/>"});
        parts.push_back({QStringLiteral("xl/worksheets/_rels/sheet2.xml.rels"),
                         "<?xml version=\"1.0\"?><Relationships/>"});
        // White space after the root element is still well-formed XML, so size is the only thing
        // wrong with the padded part.
        for (auto& [name, data] : parts)
            if (name == QLatin1String(c.part)) data += padding;
        // Stored, so that the part's size is not mistaken for a compression bomb.
        write_zip(input, parts, true);
        // The two parts are read at different moments, so the whole life of the copy lies inside
        // the try block. FAIL() leaves the test at once if no step throws.
        try {
            platform::File out = platform::create_new(output);
            AnnotatedWorkbook book(input, out, output);
            book.begin_sheet(0);
            book.add_row(1, texts("13800138000"));
            book.close(c.partial);
            FAIL() << "no error";
        } catch (const AppError& e) {
            // The part's name tells which part was refused; the word for the upper limit shows
            // that its size was the reason and not some other error.
            EXPECT_TRUE(e.message().contains(QLatin1String(c.part))) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(QStringLiteral("上限"))) << e.message().toStdString();
        }
    }
}

// XFA is column 16381 of the 16384 a sheet can have. Three columns are left and seven are needed;
// the last used column could be at most 16377.
TEST(AnnotatedWorkbook, ASheetWithoutRoomForTheColumnsIsRefusedWithItsName) {
    QTemporaryDir dir;
    const QString input = dir.filePath(QStringLiteral("in.xlsx"));
    write_zip(input,
              workbook_parts({{{QStringLiteral("宽表"),
                                "<sheetData><row r=\"1\"><c r=\"XFA1\"><v>1</v></c></row></sheetData>"}},
                              {},
                              {},
                              {},
                              {}}));
    const QString output = dir.filePath(QStringLiteral("out.xlsx"));
    // Created outside the try block, so that an error in opening the files is not taken for the
    // expected refusal.
    platform::File out = platform::create_new(output);
    AnnotatedWorkbook book(input, out, output);
    try {
        // The refusal has to come here, before any row is added; the message gives the sheet's
        // name and its last used column.
        book.begin_sheet(0);
        FAIL() << "no error";
    } catch (const AppError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("宽表"))) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(QStringLiteral("16381"))) << e.message().toStdString();
    }
}

// A sheet of some megabytes, so that tags and rows cross the pieces the copy reads: read back by the
// cell reader, every cell of the input is where it was and each annotated row has its added cells.
TEST(AnnotatedWorkbook, ALargeSheetReadBackHasEveryInputCellAndTheAddedOnes) {
    QTemporaryDir dir;
    const QString input = dir.filePath(QStringLiteral("in.xlsx"));
    const QString output = dir.filePath(QStringLiteral("out.xlsx"));
    constexpr int ROWS = 40000;
    QByteArray body = "<dimension ref=\"A1:C40000\"/><sheetData>";
    for (int r = 1; r <= ROWS; ++r) {
        const QByteArray n = QByteArray::number(r);
        // The texts and numbers depend on the row, so a cell that lands in a wrong row or loses a
        // byte at the border of a piece shows up as a difference.
        body += "<row r=\"" + n + "\" spans=\"1:3\"><c r=\"A" + n + "\" t=\"inlineStr\"><is><t>客户" + n +
                "</t></is></c><c r=\"B" + n + "\"><v>" + QByteArray::number(13800000000LL + r) +
                "</v></c><c r=\"C" + n + "\"><f>B" + n + "*2</f><v>" + n + "</v></c></row>";
    }
    body += "</sheetData>";
    write_zip(input, workbook_parts({{{QStringLiteral("大表"), body}}, {}, {}, {}, {}}));
    copy_annotated(input, output, [&](AnnotatedWorkbook& book) {
        book.begin_sheet(0);
        // Three input columns put the added ones at 4 to 10, D to J.
        ASSERT_EQ(book.first_added_column(), 4);
        // Rows 1, 8, 15 and so on up to 39999 are annotated; the rows between must pass through
        // without added cells. The temporary byte array lives until the end of the call, and
        // texts() has made its own strings by then.
        for (int r = 1; r <= ROWS; r += 7)
            book.add_row(r, texts(QByteArray::number(13800000000LL + r).constData()));
    });
    std::map<std::pair<qint64, int>, QString> in_cells;
    {
        auto reader = iter_cells(input);
        CellRecord record;
        // Records with row number 0 are left out here and in the second pass, so both counts cover
        // the same kind of record.
        while (reader->next(record))
            if (record.row_no > 0) in_cells[{record.row_no, record.col_no}] = record.value.text_form();
    }
    auto reader = iter_cells(output);
    CellRecord record;
    int added = 0;
    int kept = 0;
    while (reader->next(record)) {
        if (record.row_no == 0) continue;
        const auto key = std::make_pair(record.row_no, record.col_no);
        if (record.col_no <= 3) {
            // A cell the input did not have finds an empty text here, so an invented cell with
            // text fails the comparison.
            ASSERT_EQ(record.value.text_form(), in_cells[key]) << record.row_no << ":" << record.col_no;
            ++kept;
        } else {
            // Cells to the right of column 3 may occur only in the annotated rows, which leave 1
            // when divided by 7.
            ASSERT_EQ(record.row_no % 7, 1) << record.row_no;
            if (record.col_no == 4) {
                ASSERT_EQ(record.value.text_form(), QString::number(13800000000LL + record.row_no));
            }
            if (record.col_no == 10) {
                ASSERT_EQ(record.value.text_form(), QStringLiteral("匹配成功"));
            }
            ++added;
        }
    }
    // The loop checks the cells that are there; this count shows that none was lost.
    EXPECT_EQ(kept, int(in_cells.size()));
    // (40000 + 6) / 7 gives 5715 annotated rows, with six cells each.
    EXPECT_EQ(added, (ROWS + 6) / 7 * 6);  // the brand column is empty
    EXPECT_TRUE(read_part(output, QStringLiteral("xl/worksheets/sheet1.xml"))
                    .contains("<dimension ref=\"A1:J40000\"/>"));
}

// What users keep in their workbooks, as another program writes them (openpyxl: formulas, a number
// format, dates, a font, merged cells, a frozen header, a filter, a comment, a defined name, a hidden
// sheet), survives the copy as openpyxl reads it back; LibreOffice Calc converts the copy without
// error (the script says when LibreOffice is not there).
TEST(AnnotatedWorkbook, AWorkbookOfAnotherProgramKeepsWhatOpenpyxlAndLibreOfficeReadInIt) {
    SKIP_ON_WINDOWS("openpyxl 和 LibreOffice 是本机（Linux）的程序，Windows 测试程序运行不了它们");
    QTemporaryDir dir;
    const QString input = dir.filePath(QStringLiteral("客户.xlsx"));
    const QString output = dir.filePath(QStringLiteral("客户_归属地.xlsx"));
    // An empty result means success, so on failure the assertion prints what the script wrote.
    ASSERT_EQ(run_check({QStringLiteral("make"), input}), QString());
    int first_added = 0;
    copy_annotated(input, output, [&](AnnotatedWorkbook& book) {
        book.begin_sheet(0);
        first_added = book.first_added_column();
        book.add_row(1, annotation_captions());
        const char* numbers[] = {"13800138000", "13912345678", "15000000000", "18600000000"};
        // The header is row 1, so the four numbers go to rows 2 to 5.
        for (int r = 0; r < 4; ++r)
            book.add_row(r + 2, texts(numbers[r]));
    });
    EXPECT_EQ(first_added, 6);
    // The first added column tells the script where the user's own columns end.
    EXPECT_EQ(run_check({QStringLiteral("compare"), input, output, QString::number(first_added)}), QString());
}

// A copy stopped in the first sheet ("_部分"): every sheet the workbook names is there and sound, the
// rows after the stop and those of the sheets not reached are absent while those sheets keep their
// other parts, and no calculation chain names the cells left out (a spreadsheet program would offer
// to repair the file); openpyxl reads it and LibreOffice Calc converts it without error.
TEST(AnnotatedWorkbook, AStoppedCopyKeepsEverySheetSoundAndNoChainOfTheCellsLeftOut) {
    SKIP_ON_WINDOWS("openpyxl 和 LibreOffice 是本机（Linux）的程序，Windows 测试程序运行不了它们");
    QTemporaryDir dir;
    const QString input = dir.filePath(QStringLiteral("客户.xlsx"));
    const QString output = dir.filePath(QStringLiteral("客户_归属地_部分.xlsx"));
    ASSERT_EQ(run_check({QStringLiteral("make-stopped"), input}), QString());
    int first_added = 0;
    {
        // copy_annotated closes a copy as complete, so the steps are written out here. The block
        // ends the life of the book and the file before the script opens the output.
        platform::File out = platform::create_new(output);
        AnnotatedWorkbook book(input, out, output);
        book.begin_sheet(0);
        first_added = book.first_added_column();
        book.add_row(1, annotation_captions());
        book.add_row(2, texts("13800138000"));
        book.add_row(3, texts("13912345678", "江苏"));
        // True marks the copy as stopped: rows after the third are not carried over.
        book.close(true);
    }
    // The last argument is the number of the last row that was added before the stop.
    EXPECT_EQ(run_check({QStringLiteral("check-stopped"), input, output, QString::number(first_added),
                         QStringLiteral("3")}),
              QString());
}

}  // namespace
