// The legacy workbook reader on real files saved by spreadsheet programs.
//
// Fixtures (tests/fixtures):
//   xls_types.xls        BIFF8 saved by Gnumeric: sheets 号码 (every kind of value), Hidden (hidden),
//                        稀疏 (a single cell at C4) and 长表 (1000 text numbers and a 5000-character
//                        text, so the shared-string table runs over several CONTINUE records).
//   xls_libreoffice.xls  the same workbook saved by LibreOffice Calc as "MS Excel 97" (LibreOffice
//                        stores booleans as plain numbers and did not keep the text formula's result).
//   xls_biff5_cp936.xls  Excel 5.0/95 workbook (BIFF5) saved by Gnumeric with code page 936, small
//                        enough to sit in the compound file's mini stream.
#include "support/test_support.h"
#include "xls_test_util.h"

#include <gtest/gtest.h>

#include <map>
#include <tuple>

namespace {

struct Expected {
    const char* sheet;
    int row;
    int col;
    const char* value;  // as describe() writes it
};

void expect_cells(const std::vector<CellRecord>& records, const std::vector<Expected>& table) {
    std::map<std::tuple<QString, qint64, int>, QString> got;
    for (const CellRecord& r : records)
        got[{r.sheet, r.row_no, r.col_no}] = describe(r.value);
    for (const Expected& e : table) {
        const auto found = got.find({QString::fromUtf8(e.sheet), e.row, e.col});
        ASSERT_NE(found, got.end()) << e.sheet << " " << e.row << "," << e.col;
        EXPECT_EQ(found->second.toStdString(), e.value) << e.sheet << " " << e.row << "," << e.col;
    }
}

// What both writers store alike.
const std::vector<Expected> COMMON_CELLS = {
    {"号码", 1, 1, "T:姓名"},
    {"号码", 1, 13, "T:元"},
    {"号码", 2, 1, "T:张三"},
    {"号码", 2, 2, "D:13800138000.0"},  // a number cell is a double
    {"号码", 2, 3, "T:13900139000"},    // a number stored as text stays text
    {"号码", 2, 4, "D:12.5"},
    {"号码", 2, 5, "-"},                // date
    {"号码", 2, 6, "-"},                // time of day
    {"号码", 2, 8, "D:13800138001.0"},  // formula with a number result
    {"号码", 2, 10, "-"},               // formula with an error result
    {"号码", 2, 11, "-"},               // formula with a boolean result
    {"号码", 2, 12, "-"},               // formula with a date result
    {"号码", 2, 13, "D:42.0"},          // custom format 0.00"元" is no date
    {"号码", 3, 2, "D:-7.0"},
    {"号码", 3, 3, "T:"},  // a cell the row does not hold reads as empty text
    {"号码", 3, 4, "D:0.001"},
    {"号码", 3, 13, "T:"},
    {"Hidden", 1, 1, "T:隐藏 13700137000"},
    {"稀疏", 1, 1, "T:"},
    {"稀疏", 4, 3, "T:x"},
    {"长表", 1, 1, "T:13800130000"},
    {"长表", 500, 1, "T:13800130499"},
    {"长表", 1000, 1, "T:13800130999"},
    {"长表", 1000, 2, "T:"},
};

class XlsFixture : public ::testing::TestWithParam<const char*> {};

TEST_P(XlsFixture, DeliversEverySheetRowByRowWithFullColumns) {
    const auto records = read_xls(fixture_path(QString::fromUtf8(GetParam())));
    EXPECT_EQ(sheet_order(records), (std::vector<std::string>{"号码", "Hidden", "稀疏", "长表"}));
    // Rows × columns of each sheet: 3 × 13, 1 × 1, 4 × 3 and 1000 × 2.
    EXPECT_EQ(sheet_records(records, QStringLiteral("号码")).size(), 39u);
    EXPECT_EQ(sheet_records(records, QStringLiteral("Hidden")).size(), 1u);
    EXPECT_EQ(sheet_records(records, QStringLiteral("稀疏")).size(), 12u);
    EXPECT_EQ(sheet_records(records, QStringLiteral("长表")).size(), 2000u);
    expect_cells(records, COMMON_CELLS);

    // Row-major order within each sheet and the fraction (sheet + row / rows) / sheets.
    const std::map<QString, std::pair<int, int>> shape = {{QStringLiteral("号码"), {0, 3}},
                                                          {QStringLiteral("Hidden"), {1, 1}},
                                                          {QStringLiteral("稀疏"), {2, 4}},
                                                          {QStringLiteral("长表"), {3, 1000}}};
    const std::map<QString, int> cols = {{QStringLiteral("号码"), 13},
                                         {QStringLiteral("Hidden"), 1},
                                         {QStringLiteral("稀疏"), 3},
                                         {QStringLiteral("长表"), 2}};
    std::map<QString, int> seen;
    for (const CellRecord& r : records) {
        const int k = seen[r.sheet]++;
        ASSERT_EQ(r.row_no, k / cols.at(r.sheet) + 1);
        ASSERT_EQ(r.col_no, k % cols.at(r.sheet) + 1);
        const auto [index, rows] = shape.at(r.sheet);
        ASSERT_DOUBLE_EQ(r.fraction, (index + static_cast<double>(r.row_no) / rows) / 4.0);
    }
    EXPECT_DOUBLE_EQ(records.back().fraction, 1.0);
}

TEST_P(XlsFixture, LongSharedStringRunsAcrossContinueRecords) {
    const auto records = read_xls(fixture_path(QString::fromUtf8(GetParam())), 2);
    const auto sheet = sheet_records(records, QStringLiteral("长表"));
    ASSERT_EQ(sheet.size(), 1000u);
    EXPECT_EQ(sheet[0].value.as_text(), QString(5000, QChar(0x957F)));
}

INSTANTIATE_TEST_SUITE_P(Writers, XlsFixture, ::testing::Values("xls_types.xls", "xls_libreoffice.xls"));

TEST(XlsReader, BooleanErrorAndTextFormulaCells) {
    const auto records = read_xls(fixture_path(QStringLiteral("xls_types.xls")));
    expect_cells(records, {
                              {"号码", 2, 7, "-"},              // TRUE
                              {"号码", 3, 7, "-"},              // #N/A
                              {"号码", 2, 9, "T:13900139000"},  // formula with a text result
                              {"号码", 3, 9, "T:"},             // formula with an empty text result
                              {"号码", 3, 10, "D:13800138000000.0"},
                          });
}

TEST(XlsReader, Biff5WorkbookDecodesCodePage936) {
    const auto records = read_xls(fixture_path(QStringLiteral("xls_biff5_cp936.xls")));
    std::vector<std::string> got;
    for (const CellRecord& r : records)
        got.push_back(QStringLiteral("%1 %2,%3 %4")
                          .arg(r.sheet)
                          .arg(r.row_no)
                          .arg(r.col_no)
                          .arg(describe(r.value))
                          .toStdString());
    EXPECT_EQ(got, (std::vector<std::string>{"客户 1,1 T:姓名", "客户 1,2 T:手机", "客户 2,1 T:王五",
                                             "客户 2,2 D:13800138000.0", "客户 3,1 T:电话 13900139000",
                                             "客户 3,2 D:12.5", "Sheet2 1,1 T:中文"}));
}

TEST(XlsReader, ColumnOptionSkipsNarrowerSheets) {
    struct Case {
        int column;
        std::map<QString, int> per_sheet;
    };
    const std::vector<Case> cases = {
        {1,
         {{QStringLiteral("号码"), 3},
          {QStringLiteral("Hidden"), 1},
          {QStringLiteral("稀疏"), 4},
          {QStringLiteral("长表"), 1000}}},
        {2, {{QStringLiteral("号码"), 3}, {QStringLiteral("稀疏"), 4}, {QStringLiteral("长表"), 1000}}},
        {13, {{QStringLiteral("号码"), 3}}},
        {14, {}},
        {16384, {}},
    };
    for (const Case& c : cases) {
        const auto records = read_xls(fixture_path(QStringLiteral("xls_types.xls")), c.column);
        std::map<QString, int> per_sheet;
        for (const CellRecord& r : records) {
            ++per_sheet[r.sheet];
            EXPECT_EQ(r.col_no, c.column);
        }
        EXPECT_EQ(per_sheet, c.per_sheet) << "column " << c.column;
    }
    const auto second = read_xls(fixture_path(QStringLiteral("xls_types.xls")), 2);
    EXPECT_EQ(describe(second[1].value).toStdString(), "D:13800138000.0");
    EXPECT_DOUBLE_EQ(second[1].fraction, (2.0 / 3) / 4);
}

TEST(XlsReader, OpensNothingBeforeTheFirstPull) {
    auto reader = open_xls_cells(QStringLiteral("/nonexistent/folder/book.xls"), 0, nullptr);
    CellRecord record;
    try {
        reader->next(record);
        FAIL() << "a missing file must fail at the first pull";
    } catch (const AppError& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("无法读取文件：文件不存在。"))) << e.what();
    }
    EXPECT_FALSE(reader->next(record));
}

TEST(XlsReader, CancelTakesEffectBeforeTheNextRowAndTheNextSheet) {
    const QString path = fixture_path(QStringLiteral("xls_types.xls"));
    CancelFlag cancel{true};
    {
        auto reader = open_xls_cells(path, 0, &cancel);
        CellRecord record;
        EXPECT_THROW(reader->next(record), Cancelled);
        EXPECT_FALSE(reader->next(record));
    }
    for (int delivered_before_cancel : {1, 39}) {  // within the first row; at the end of the first sheet
        cancel = false;
        auto reader = open_xls_cells(path, 0, &cancel);
        CellRecord record;
        for (int i = 0; i < delivered_before_cancel; ++i)
            ASSERT_TRUE(reader->next(record));
        cancel = true;
        int more = 0;
        try {
            while (reader->next(record))
                ++more;
            FAIL() << "cancel was not seen";
        } catch (const Cancelled&) {
        }
        // The current row of 13 cells is finished; nothing of the next row or sheet comes.
        EXPECT_EQ(more, delivered_before_cancel == 1 ? 12 : 0);
        EXPECT_FALSE(reader->next(record));
    }
}

TEST(XlsReader, CloseEndsTheSequence) {
    auto reader = open_xls_cells(fixture_path(QStringLiteral("xls_types.xls")), 0, nullptr);
    CellRecord record;
    ASSERT_TRUE(reader->next(record));
    reader->close();
    EXPECT_FALSE(reader->next(record));
    reader->close();
}

}  // namespace
