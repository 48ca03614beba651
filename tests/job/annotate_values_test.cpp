// 原表加列 of the inputs whose formats cannot be copied (an old workbook, a web page's tables): an
// XLSX of their sheets' values with the columns added, read back with our own reader cell for cell.
#include "scan_job_support.h"

#include "support/test_support.h"
#include "support/workbook_builder.h"
#include "support/xls_builder.h"
#include "writers/annotation.h"

#include <gtest/gtest.h>

#include <map>
#include <tuple>

namespace {

QString S(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// A cell as read back: its kind and text form ("T:张三", "D:12.5", "I:7", "B:1", "W:2026-03-01 00:00:00").
QString cell(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Text:
            return S("T:") + v.as_text();
        case Value::Kind::Double:
            return S("D:") + v.text_form();
        case Value::Kind::Int:
            return S("I:") + v.text_form();
        case Value::Kind::Bool:
            return v.as_bool() ? S("B:1") : S("B:0");
        case Value::Kind::DateTime:
            return S("W:") + v.as_text();
        default:
            return S("-");
    }
}

using Cells = std::map<std::tuple<QString, qint64, int>, QString>;

// Every cell of a workbook with a value, by sheet, row and column.
Cells read_back(const QString& path, std::vector<QString>* sheets = nullptr) {
    Cells cells;
    auto reader = iter_cells(path);
    CellRecord r;
    while (reader->next(r)) {
        if (sheets && (sheets->empty() || sheets->back() != r.sheet)) sheets->push_back(r.sheet);
        if (r.row_no == 0 || r.value.is_none()) continue;
        if (r.value.kind() == Value::Kind::Text && r.value.as_text().isEmpty()) continue;
        cells[{r.sheet, r.row_no, r.col_no}] = cell(r.value);
    }
    return cells;
}

class AnnotateValuesTest : public ScanJobTest {};

// An old workbook: every sheet's values in their places (dates as date cells, times, booleans, errors,
// formulas as their cached results, a number stored as text stays text), the columns after each
// sheet's last used column, the captions in a header row, none on a sheet whose first row is data,
// nothing added to a sheet without numbers, sheets without a cell kept empty; in both of the
// workbooks' date systems.
TEST_F(AnnotateValuesTest, XlsInputGivesAnXlsxOfItsValuesWithTheColumnsAdded) {
    using namespace xls_builder;
    for (const bool date1904 : {false, true}) {
        SCOPED_TRACE(date1904 ? "1904" : "1900");
        QByteArray globals;
        if (date1904) globals += record(0x0022, u16(1));
        for (int i = 0; i < 16; ++i)
            globals += xf(0);
        globals += xf(14) + xf(22) + xf(21);  // 16 a date, 17 a date and time, 18 a time of day
        const double offset = date1904 ? 1462 : 0;
        const QByteArray customers =
            label(0, 0, S("姓名")) + label(0, 1, S("手机")) + label(0, 2, S("日期")) +
            label(0, 3, S("金额")) + label(0, 4, S("有效")) + label(0, 5, S("公式")) +                   //
            label(1, 0, S("张三")) + label(1, 1, S("13800138000")) + number(1, 2, 46082 - offset, 16) +  //
            number(1, 3, 12.5) + boolerr(1, 4, 1, false) + formula_number(1, 5, 25) +                    //
            label(2, 0, S("李四")) + label(2, 1, S("13700000000 13800138000")) +                         //
            number(2, 2, 46082.5 - offset, 17) + rk_int(2, 3, 7) + boolerr(2, 4, 0x2A, true) +           //
            formula_special(2, 5, 1, 1) +                                                                //
            label(3, 0, S("王五")) + number(3, 2, 0.75, 18) + formula_special(3, 5, 0) +
            string_record(S("文字"));
        const QByteArray notes = label(0, 0, S("备注")) + number(1, 1, 3.5);
        const QByteArray data_first = label(0, 0, S("13800138000")) + label(1, 0, S("无"));
        const QString name = date1904 ? S("名单1904.xls") : S("名单.xls");
        const QString path = input(name, xls_file(workbook_stream(globals, {{S("客户"), customers},
                                                                            {S("备注"), notes},
                                                                            {S("空"), QByteArray()},
                                                                            {S("首行数据"), data_first},
                                                                            {S("末尾空"), QByteArray()}})));
        JobOptions o = options({path});
        o.layout = ResultLayout::Annotated;
        const JobRun r = run(o);
        ASSERT_EQ(r.completion.outcome, JobOutcome::Completed) << r.logs.join('\n').toStdString();
        const QString result = out(QString(name).replace(S(".xls"), S("_归属地.xlsx")));
        EXPECT_EQ(r.logs_starting(S("原表加列：XLS 工作簿的结果保存为 XLSX 文件")).size(), 1)
            << r.logs.join('\n').toStdString();

        std::vector<QString> sheets;
        const Cells got = read_back(result, &sheets);
        EXPECT_EQ(sheets, (std::vector<QString>{S("客户"), S("备注"), S("空"), S("首行数据"), S("末尾空")}));
        const QString c = S("客户");
        Cells want = {
            {{c, 1, 1}, S("T:姓名")},
            {{c, 1, 2}, S("T:手机")},
            {{c, 1, 3}, S("T:日期")},
            {{c, 1, 4}, S("T:金额")},
            {{c, 1, 5}, S("T:有效")},
            {{c, 1, 6}, S("T:公式")},
            {{c, 2, 1}, S("T:张三")},
            {{c, 2, 2}, S("T:13800138000")},
            {{c, 2, 3}, S("W:2026-03-01 00:00:00")},
            {{c, 2, 4}, S("D:12.5")},
            {{c, 2, 5}, S("B:1")},
            {{c, 2, 6}, S("I:25")},
            {{c, 3, 1}, S("T:李四")},
            {{c, 3, 2}, S("T:13700000000 13800138000")},
            {{c, 3, 3}, S("W:2026-03-01 12:00:00")},
            {{c, 3, 4}, S("I:7")},
            {{c, 3, 5}, S("T:#N/A")},
            {{c, 3, 6}, S("B:1")},
            {{c, 4, 1}, S("T:王五")},
            {{c, 4, 3}, S("W:18:00:00")},
            {{c, 4, 6}, S("T:文字")},
            {{S("备注"), 1, 1}, S("T:备注")},
            {{S("备注"), 2, 2}, S("D:3.5")},
            {{S("首行数据"), 1, 1}, S("T:13800138000")},
            {{S("首行数据"), 1, 2}, S("T:13800138000")},
            {{S("首行数据"), 1, 8}, S("T:匹配成功")},
            {{S("首行数据"), 2, 1}, S("T:无")},
        };
        const QStringList captions = {
            S("号码"), S("省份"), S("城市"), S("区号"), S("运营商"), S("虚拟运营商 / 业务"), S("状态")};
        for (int i = 0; i < captions.size(); ++i)
            want[{c, 1, 7 + i}] = S("T:") + captions[i];
        want[{c, 2, 7}] = S("T:13800138000");
        want[{c, 2, 13}] = S("T:匹配成功");
        want[{c, 3, 7}] = S("T:13700000000；13800138000");
        want[{c, 3, 13}] = S("T:未收录；匹配成功");
        // The regions and carriers as the lookup gives them (their own tests hold their texts).
        for (const auto& [key, value] : got) {
            const int column = std::get<2>(key);
            if (std::get<0>(key) == c && std::get<1>(key) > 1 && column > 7 && column < 13) want[key] = value;
            if (std::get<0>(key) == S("首行数据") && column > 2 && column < 8) want[key] = value;
        }
        EXPECT_EQ(got, want);
        EXPECT_EQ(got.count({c, 2, 8}), 1u) << "the province of a matched number";
    }
}

// A web page's row after the rows that chose the phone column may reach further right than any of
// them: where the columns added after it would pass the last column (XFD), the input fails with the
// table's name, and the rows before stay in a sound "_部分" workbook.
TEST_F(AnnotateValuesTest, AWebPagesLaterRowWithoutRoomForTheColumnsFailsWithTheTablesName) {
    QByteArray page = "<html><body><table>";
    for (int r = 0; r < PHONE_COLUMN_SAMPLE_ROWS + 1; ++r)
        page += "<tr><td>13800138000</td></tr>";
    // 1 + 16 × 1000 + 382 columns, then one in the last column.
    page += "<tr><td>13800138000</td>";
    for (int i = 0; i < 16; ++i)
        page += "<td colspan=\"1000\"></td>";
    page += "<td colspan=\"382\"></td><td>尾</td></tr></table></body></html>";
    JobOptions o = options({input(S("宽页.html"), page)});
    o.layout = ResultLayout::Annotated;
    const JobRun r = run(o);
    const QStringList failed = r.logs_starting(S("文件处理失败："));
    ASSERT_EQ(failed.size(), 1) << r.logs.join('\n').toStdString();
    EXPECT_TRUE(failed[0].contains(S("工作表“表格1”已用到第 16384 列，右侧容不下 7 列结果")))
        << failed[0].toStdString();
    Cells got;
    ASSERT_NO_THROW(got = read_back(out(S("宽页_归属地_部分.xlsx"))));
    EXPECT_EQ(got.count({S("表格1"), qint64(PHONE_COLUMN_SAMPLE_ROWS) + 1, 1}), 1u);
    EXPECT_EQ(got.count({S("表格1"), qint64(PHONE_COLUMN_SAMPLE_ROWS) + 2, 1}), 0u)
        << "the wide row is not written";
}

// Results whose first row is data carry no captions: they are known by the added cells that end that
// row, and a workbook whose first sheet has no phone column by a later sheet's first row, so a rerun
// into the folder that is read passes them over (CSV, XLSX, the XLSX of an XLS),
// while a user's file of a result's name whose first row ends otherwise is still read.
TEST_F(AnnotateValuesTest, AnnotatedResultsWithoutAHeaderAreNoInputsOfARerun) {
    using namespace xls_builder;
    const QString folder = input_dir() + S("/名单");
    input(S("名单/首行.csv"), "13800138000,甲\n13900138000,乙\n");
    WorkbookLayout book;
    book.sheets = {{S("甲"),
                    "<sheetData><row r=\"1\"><c r=\"A1\"><v>13800138000</v></c></row>"
                    "<row r=\"2\"><c r=\"A2\"><v>13900138000</v></c></row></sheetData>"}};
    write_zip(folder + S("/首行.xlsx"), workbook_parts(book));
    // A sheet of notes first, copied without the columns: the list's sheet after it has them.
    WorkbookLayout notes_first;
    notes_first.sheets = {
        {S("说明"),
         "<sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>说明</t></is></c></row>"
         "</sheetData>"},
        {S("名单"),
         "<sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>手机</t></is></c></row>"
         "<row r=\"2\"><c r=\"A2\"><v>13800138000</v></c></row></sheetData>"}};
    write_zip(folder + S("/说明在前.xlsx"), workbook_parts(notes_first));
    input(S("名单/首行.xls"),
          xls_file(workbook_stream(QByteArray(), {{S("甲"), label(0, 0, S("13800138000"))}})));
    input(S("名单/客户_归属地.csv"), "a,b,c,d,e,f,13800138000\n");
    JobOptions o = options({folder});
    o.output = folder;
    o.layout = ResultLayout::Annotated;
    for (int run_no = 0; run_no < 3; ++run_no) {
        SCOPED_TRACE(run_no);
        const JobRun r = run(o);
        ASSERT_EQ(r.completion.outcome, JobOutcome::Completed) << r.logs.join('\n').toStdString();
        EXPECT_EQ(r.completion.stats.files, 5);
        EXPECT_EQ(r.logs_starting(S("已跳过保存目录中本程序写出的 %1 个结果文件").arg(5 * run_no)).size(),
                  run_no > 0 ? 1 : 0)
            << r.logs.join('\n').toStdString();
    }
    for (const char* name :
         {"首行_归属地.csv", "首行_归属地.xlsx", "首行_归属地_1.xlsx", "客户_归属地_归属地.csv"})
        EXPECT_TRUE(QFileInfo::exists(folder + S("/") + S(name))) << name;
    EXPECT_FALSE(QFileInfo::exists(folder + S("/首行_归属地_归属地.csv")));
    EXPECT_FALSE(QFileInfo::exists(folder + S("/首行_归属地_归属地.xlsx")));
    EXPECT_FALSE(QFileInfo::exists(folder + S("/说明在前_归属地_归属地.xlsx")));
}

}  // namespace
