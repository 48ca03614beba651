// The legacy workbook reader on workbooks built record by record, for the cases that a saved file
// shows only by chance: strings split at CONTINUE boundaries, number formats, formula results,
// sheet kinds and the order of cell records.
#include "support/test_support.h"
#include "support/xls_builder.h"
#include "xls_test_util.h"

#include <gtest/gtest.h>
#include <QTemporaryDir>

using namespace xls_builder;

namespace {

class XlsRecords : public ::testing::Test {
protected:
    // The counter gives successive books of one test different names: book1.xls, book2.xls and so
    // on.
    QString write_book(const QByteArray& stream) {
        const QString path = dir_.filePath(QStringLiteral("book%1.xls").arg(++count_));
        write_file(path, xls_file(stream));
        return path;
    }
    // Describes the delivered values in reading order, row by row. Column 0 selects all columns;
    // others count from 1.
    std::vector<std::string> values(const QByteArray& stream, int column = 0) {
        std::vector<std::string> out;
        for (const CellRecord& r : read_xls(write_book(stream), column))
            out.push_back(describe(r.value).toStdString());
        return out;
    }

    QTemporaryDir dir_;
    int count_ = 0;
};

QByteArray one_sheet(const QByteArray& globals, const QByteArray& cells) {
    return workbook_stream(globals, {{QStringLiteral("S"), cells}});
}

// Bare two-byte characters: the caller puts the character count and the option byte in front.
QByteArray wide(const QString& s) {
    QByteArray out;
    for (QChar c : s)
        out.append(u16(c.unicode()));
    return out;
}

// A shared string is a 16-bit character count, an option byte and the characters; option bit 0
// selects two-byte ones. When a record boundary falls among the characters, the CONTINUE payload
// begins with a fresh option byte that sets the width of the remainder.
TEST_F(XlsRecords, SharedStringsSplitAtContinueBoundaries) {
    struct Case {
        const char* name;
        QByteArray sst_tail;                // after the SST header, in the SST record
        std::vector<QByteArray> continues;  // CONTINUE payloads
        std::vector<std::string> expected;
    };
    // In the first case the count is 5 and "abc" fills three, so two wide characters complete it.
    // In the rich-text case, option 0x0C announces one 4-byte run and 4 phonetic bytes. The
    // boundary splits the run, not the characters, so the next record resumes with the run's other
    // half and no option byte; "phon" follows, then the string "z".
    const std::vector<Case> cases = {
        {"one-byte characters continue as two-byte ones",
         u16(5) + u8(0) + "abc",
         {u8(1) + wide(QStringLiteral("中文"))},
         {"abc中文"}},
        {"two-byte characters continue as one-byte ones",
         u16(5) + u8(1) + wide(QStringLiteral("中文")),
         {u8(0) + "abc"},
         {"中文abc"}},
        {"characters begin in the next record, after its option byte",
         u16(3) + u8(0),
         {u8(0) + "xyz"},
         {"xyz"}},
        {"rich-text runs and phonetic data run over the boundary",
         u16(2) + u8(0x0C) + u16(1) + u32(4) + "ab" + u16(0),
         {u16(1) + "phon" + u16(1) + u8(0) + "z"},
         {"ab", "z"}},
        {"a string that starts a record has no extra option byte",
         u16(2) + u8(0) + "ab",
         {u16(2) + u8(1) + wide(QStringLiteral("号码"))},
         {"ab", "号码"}},
        {"a string split over three records",
         u16(6) + u8(0) + "ab",
         {u8(1) + wide(QStringLiteral("中文")), u8(0) + "cd"},
         {"ab中文cd"}},
    };
    for (const Case& c : cases) {
        const auto count = static_cast<std::uint32_t>(c.expected.size());
        // The SST header holds the total and the unique count, equal here because each string is
        // used once.
        QByteArray globals = record(0x00FC, u32(count) + u32(count) + c.sst_tail);
        for (const QByteArray& p : c.continues)
            globals.append(record(0x003C, p));
        QByteArray cells;
        // String i goes to row i, so the values come back in table order.
        for (std::uint32_t i = 0; i < count; ++i)
            cells.append(labelsst(i, 0, i));
        std::vector<std::string> expected;
        for (const std::string& s : c.expected)
            expected.push_back("T:" + s);
        EXPECT_EQ(values(one_sheet(globals, cells)), expected) << c.name;
    }
}

TEST_F(XlsRecords, NumberCellsInDateOrTimeFormatsHaveNoValue) {
    struct Case {
        unsigned format_id;
        // Where a code is given, a FORMAT record is written ahead of the case's XF.
        const char* code;  // nullptr: built-in format, no FORMAT record
        bool date;
    };
    // A letter alone does not make a date: in "\"y\"0" it is quoted and in "\\d0" escaped. [Red]
    // is a colour while [h] is elapsed hours, and "0;yyyy" counts as a number format because its
    // first section is one.
    const std::vector<Case> cases = {
        {14, nullptr, true},
        {22, nullptr, true},
        {27, nullptr, true},
        {36, nullptr, true},
        {45, nullptr, true},
        {47, nullptr, true},
        {50, nullptr, true},
        {58, nullptr, true},
        {0, nullptr, false},
        {1, nullptr, false},
        {2, nullptr, false},
        {10, nullptr, false},
        {13, nullptr, false},
        {23, nullptr, false},
        {37, nullptr, false},
        {49, nullptr, false},
        {164, "yyyy-mm-dd", true},
        {165, "[$-804]yyyy\"年\"m\"月\"d\"日\"", true},
        {166, "[h]:mm:ss", true},
        {167, "hh:mm", true},
        {168, "0.00\"天\"", false},
        {169, "\"y\"0", false},
        {170, "\\d0", false},
        {171, "[Red]#,##0", false},
        {172, "0;yyyy", false},
        {173, "General", false},
        {174, "#,##0_);[Red](#,##0)", false},
        {14 + 0x10000, "0.00", false},  // a workbook that redefines built-in id 14 as a number format
    };
    QByteArray globals, cells;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Drops the marker bit of the last case: 14 + 0x10000 becomes 14 again. That FORMAT record
        // comes after the first row's XF, so the expectation for row 0 holds only if formats are
        // resolved once the globals have been read.
        const unsigned id = cases[i].format_id & 0xFFFF;
        if (cases[i].code) globals.append(format(id, QString::fromUtf8(cases[i].code)));
        // One XF per case, which makes the XF index equal to the case index used by the cells
        // below.
        globals.append(xf(id));
    }
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        cells.append(number(static_cast<unsigned>(i), 0, 45000.5, static_cast<unsigned>(i)));
        expected.push_back(cases[i].date ? "-" : "D:45000.5");
    }
    // Built-in id 14 is redefined above, so the first row's format is a number format too.
    expected[0] = "D:45000.5";
    // An XF index the workbook does not define is no date.
    cells.append(number(static_cast<unsigned>(cases.size()), 0, 7, 999));
    // The cell's XF index is 999, while the defined ones run from 0 to 27.
    expected.push_back("D:7.0");
    EXPECT_EQ(values(one_sheet(globals, cells)), expected);
}

TEST_F(XlsRecords, EveryNumberRecordHonoursTheDateFormat) {
    const QByteArray globals = xf(0) + xf(14);
    // A MULRK payload is the row, the first column, a pair of XF index and RK value per cell, and
    // the last column. Columns 2 to 4 get XF 0, 1 and 0, so just the middle one is a date.
    QByteArray mulrk_payload = u16(0) + u16(2);
    for (unsigned x : {0u, 1u, 0u})
        mulrk_payload.append(u16(x) + u32((45000u << 2) | 2));
    mulrk_payload.append(u16(4));
    // Columns 0 and 1 are a NUMBER and an RK record in the date format, 2 to 4 the MULRK, and 5
    // and 6 formulas with and without the date format.
    const QByteArray cells = number(0, 0, 45000, 1) + rk_int(0, 1, 45000, 1) + record(0x00BD, mulrk_payload) +
                             formula_number(0, 5, 45000, 1) + formula_number(0, 6, 45000, 0);
    EXPECT_EQ(values(one_sheet(globals, cells)),
              (std::vector<std::string>{"-", "-", "D:45000.0", "-", "D:45000.0", "-", "D:45000.0"}));
}

TEST_F(XlsRecords, RkNumbers) {
    // The low two bits of an RK value are flags: bit 1 means a signed 30-bit integer, otherwise
    // the rest is the top of a double; bit 0 means divide by 100. So (1234 << 2) | 3 is 12.34.
    auto rk = [](unsigned col, std::uint32_t v) { return record(0x027E, cell_head(0, col, 0) + u32(v)); };
    std::uint64_t bits;
    const double one_and_half = 1.5;
    std::memcpy(&bits, &one_and_half, 8);
    // 1.5 is 0x3FF8000000000000. Its lower half is zero and the low two bits of the upper half are
    // free for the flags, so the RK form loses nothing; with bit 0 set it reads as 0.015.
    const auto high = static_cast<std::uint32_t>(bits >> 32);
    const QByteArray cells = rk(0, (5u << 2) | 2) + rk(1, (1234u << 2) | 3) + rk(2, high) + rk(3, high | 1) +
                             rk(4, (static_cast<std::uint32_t>(-3) << 2) | 2) + rk(5, (13800138u << 2) | 2);
    EXPECT_EQ(values(one_sheet(xf(0), cells)),
              (std::vector<std::string>{"D:5.0", "D:12.34", "D:1.5", "D:0.015", "D:-3.0", "D:13800138.0"}));
}

TEST_F(XlsRecords, FormulaResults) {
    // Six characters: three one-byte ones, then three two-byte ones after the CONTINUE record's
    // own option byte.
    const QByteArray split_string =
        record(0x0207, u16(6) + u8(0) + "abc") + record(0x003C, u8(1) + wide(QStringLiteral("号码表")));
    // The third argument of formula_special is the kind of result: 0 for text in a following
    // STRING record, 1 boolean, 2 error, 3 empty text. At column 6 a NUMBER record comes where the
    // text should be, so that cell reads as empty and the number is still delivered.
    const QByteArray cells = formula_number(0, 0, 13800138000) + formula_special(0, 1, 0) +
                             string_record(QStringLiteral("13900139000")) +
                             // a shared-formula record may stand between the formula and its text
                             formula_special(0, 2, 0) + record(0x04BC, QByteArray(10, '\0')) +
                             string_record(QStringLiteral("中文")) + formula_special(0, 3, 0) + split_string +
                             formula_special(0, 4, 1, 1) +                // TRUE
                             formula_special(0, 5, 2, 7) +                // #DIV/0!
                             formula_special(0, 6, 0) +                   // its text never comes
                             number(1, 0, 1) + formula_special(1, 8, 3);  // empty text, still a value cell
    // Two rows of nine columns: the empty-text formula at column index 8 widens the sheet, so row
    // 0 is filled up with empty text.
    EXPECT_EQ(values(one_sheet(xf(0), cells)),
              (std::vector<std::string>{"D:13800138000.0", "T:13900139000", "T:中文", "T:abc号码表", "-", "-",
                                        "T:", "T:", "T:", "D:1.0",
                                        "T:", "T:", "T:", "T:", "T:", "T:", "T:", "T:"}));
}

TEST_F(XlsRecords, OnlyWorksheetsAreReadHiddenOnesIncluded) {
    // After the cells come the sheet type (0 worksheet, 1 macro, 2 chart), the visibility (1
    // hidden, 2 very hidden) and the BOF type.
    std::vector<Sheet> sheets = {
        {QStringLiteral("一"), number(0, 0, 1)},
        {QStringLiteral("Chart1"), number(0, 0, 2), 2, 0, 0x0020},
        {QStringLiteral("Macro1"), number(0, 0, 3), 1, 0, 0x0040},
        {QStringLiteral("隐藏"), number(0, 0, 4), 0, 1},
        {QStringLiteral("深藏"), number(0, 0, 5), 0, 2},
    };
    const auto records = read_xls(write_book(workbook_stream(xf(0), sheets)));
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(sheet_order(records), (std::vector<std::string>{"一", "隐藏", "深藏"}));
    EXPECT_EQ(describe(records[2].value).toStdString(), "D:5.0");
    // The fraction counts the three worksheets that are read, not the five listed.
    EXPECT_DOUBLE_EQ(records[0].fraction, 1.0 / 3);
    EXPECT_DOUBLE_EQ(records[2].fraction, 1.0);
}

TEST_F(XlsRecords, SheetExtentAndCellOrder) {
    struct Case {
        const char* name;
        QByteArray cells;
        std::vector<std::string> expected;  // row-major, full width
    };
    // The extent comes from cells with content. Two boolean or error cells at (0,1) and (1,0) give
    // a 2 × 2 grid, while the blanks in rows 5 and 6 add nothing. In the chart case the nested BOF
    // and EOF enclose the cell at (5,5), so it is skipped, and reading resumes with the cell after
    // them.
    const std::vector<Case> cases = {
        {"cells out of order; a cell written twice keeps its later value",
         number(1, 1, 2) + number(0, 0, 1) + number(1, 1, 3),
         {"D:1.0", "T:", "T:", "D:3.0"}},
        {"blank cells do not widen the sheet",
         number(0, 0, 1) + blank(5, 5) + record(0x00BE, u16(6) + u16(0) + u16(0) + u16(0) + u16(1)),
         {"D:1.0"}},
        {"boolean and error cells count",
         boolerr(0, 1, 1, false) + boolerr(1, 0, 7, true),
         {"T:", "-", "-", "T:"}},
        {"an embedded chart's records are not cells",
         number(0, 0, 1) + bof(0x0020) + number(5, 5, 9) + eof() + number(1, 0, 2),
         {"D:1.0", "D:2.0"}},
        {"a text cell outside the shared-string table",
         label(0, 0, QStringLiteral("电话 13800138000")),
         {"T:电话 13800138000"}},
        {"an empty sheet", QByteArray(), {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(values(one_sheet(xf(0), c.cells)), c.expected) << c.name;
}

// Two cells span the largest BIFF8 sheet, and the later row is written first, so the reader must
// restore row order and supply the empty cells between them.
TEST_F(XlsRecords, SparseSheetReadsEmptyCellsOnTheFly) {
    const QString path =
        write_book(one_sheet(xf(0), label(65535, 255, QStringLiteral("末格")) + number(3, 0, 5)));
    const auto last_column = read_xls(path, 256);
    ASSERT_EQ(last_column.size(), 65536u);
    EXPECT_EQ(describe(last_column.back().value).toStdString(), "T:末格");
    EXPECT_EQ(last_column.back().row_no, 65536);
    // Row 4 does hold a number, but in column 1; column 256 must stay empty.
    EXPECT_EQ(last_column[3].value.as_text(), QString());
    EXPECT_DOUBLE_EQ(last_column.back().fraction, 1.0);

    // Pulled one at a time, since collecting 65536 × 256 = 16,777,216 records in a vector would
    // cost far more memory than the test needs.
    auto reader = open_xls_cells(path, 0, nullptr);
    CellRecord record;
    std::int64_t count = 0, values_seen = 0;
    while (reader->next(record)) {
        ++count;
        // An empty cell arrives as empty text, so anything else is one of the two written values.
        if (record.value.kind() != Value::Kind::Text || !record.value.as_text().isEmpty()) ++values_seen;
    }
    EXPECT_EQ(count, 65536 * 256);
    EXPECT_EQ(values_seen, 2);
}

}  // namespace
