/*
 * Feeds prefix tables in many layouts through the import and checks that they end up as the same
 * data. The file makers build text, XLSX, XLS and indexed files that say the same three things;
 * the parameterized test writes each to a temporary folder, reads it with read_import_source,
 * turns it into a payload with import_result and looks up the numbers of EXPECTED. The later tests
 * go lower, driving TableBuilder, carrier_for_text and read_prefix_table directly for names,
 * carriers, bad rows, contradictions and cancelling. A new layout therefore needs one row in
 * LAYOUTS that says what EXPECTED says.
 */
#include "lookup/phone_database.h"
#include "prefixes/import_source.h"
#include "prefixes/table_builder.h"
#include "support/indexed_prefix_file.h"
#include "support/test_support.h"
#include "support/xls_builder.h"

#include <gtest/gtest.h>
#include <xlsxwriter.h>

#include <QTemporaryDir>
#include <QTextCodec>

#include <functional>
#include <map>

namespace {

#define S QStringLiteral

// What the tables below say, in every layout: three prefixes of blocks the built-in data has no
// region for, each with its place and carrier written the table's way.
struct Expected {
    QString phone;
    QString province;
    QString city;
    QString carrier;
    // Empty for a plain carrier. 1700002 has 中国电信 with the brand 虚拟运营商, whether a table writes
    // 虚拟运营商 alone or 电信虚拟运营商, because without a named carrier the block supplies it.
    QString brand;
};
const std::vector<Expected> EXPECTED = {
    {S("19900001234"), S("广东"), S("广州"), S("中国电信"), S("")},
    {S("16600011234"), S("湖北"), S("恩施土家族苗族自治州"), S("中国联通"), S("")},
    {S("17000021234"), S("北京"), S("北京"), S("中国电信"), S("虚拟运营商")},
};

QByteArray utf16_with_bom(const QString& text) {
    QByteArray out("\xFF\xFE", 2);
    // size() counts 16-bit units, hence the factor 2. The units go out in the machine's byte
    // order, which agrees with the FF FE mark on a little-endian machine.
    out.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    return out;
}

QByteArray gbk(const QString& text) {
    return QTextCodec::codecForName("GBK")->fromUnicode(text);
}

void write_xlsx(const QString& path) {
    // libxlsxwriter builds the workbook through this handle; the finished file exists only after
    // workbook_close.
    lxw_workbook* book = workbook_new(path.toUtf8().constData());
    // A first sheet without prefix rows is passed over.
    lxw_worksheet* notes = workbook_add_worksheet(book, "说明");
    worksheet_write_string(notes, 0, 0, "本表来自供应商，2026 年版", nullptr);
    lxw_worksheet* sheet = workbook_add_worksheet(book, "号段");
    const char* header[] = {"号段", "省份", "城市", "运营商", "区号"};
    for (int c = 0; c < 5; ++c)
        worksheet_write_string(sheet, 0, lxw_col_t(c), header[c], nullptr);
    const double prefixes[] = {1990000, 1660001, 1700002};
    // The empty city of 北京市 gives no cell at all, as libxlsxwriter ignores an empty string without
    // a format. The import must then take the province as the city too.
    const char* rows[][3] = {{"广东省", "广州市", "中国电信"},
                             {"湖北", "恩施土家族苗族自治州", "联通"},
                             {"北京市", "", "虚拟运营商"}};
    // Stored as numbers, the codes have lost their leading zero: 20 stands for 020, 718 for 0718
    // and 10 for 010. AreaCodesAreKeptPerCity checks that it comes back.
    const double codes[] = {20, 718, 10};
    for (int r = 0; r < 3; ++r) {
        worksheet_write_number(sheet, lxw_row_t(r + 1), 0, prefixes[r], nullptr);
        for (int c = 0; c < 3; ++c)
            worksheet_write_string(sheet, lxw_row_t(r + 1), lxw_col_t(c + 1), rows[r][c], nullptr);
        worksheet_write_number(sheet, lxw_row_t(r + 1), 4, codes[r], nullptr);
    }
    // A later sheet is not read once one had prefix rows.
    lxw_worksheet* later = workbook_add_worksheet(book, "旧表");
    worksheet_write_string(later, 0, 0, "号段", nullptr);
    worksheet_write_string(later, 0, 1, "省份", nullptr);
    // The prefix of the main sheet with another place: if this sheet were read as well, the two
    // rows would contradict each other.
    worksheet_write_number(later, 1, 0, 1990000, nullptr);
    worksheet_write_string(later, 1, 1, "西藏", nullptr);
    // Closing writes the file and frees the workbook, so book must not be used afterwards.
    // ASSERT_EQ needs a function returning void.
    ASSERT_EQ(workbook_close(book), LXW_NO_ERROR);
}

QByteArray xls_bytes() {
    using namespace xls_builder;
    // One place column instead of two, in three spellings: split by a space, joined without one,
    // and a municipality alone.
    return xls_file(workbook_stream(
        xf(0),
        {{S("Sheet1"), label(0, 0, S("号码段")) + label(0, 1, S("归属地")) + label(0, 2, S("号码类型")) +
                           number(1, 0, 1990000.0) + label(1, 1, S("广东 广州")) + label(1, 2, S("电信")) +
                           number(2, 0, 1660001.0) + label(2, 1, S("湖北省恩施土家族苗族自治州")) +
                           label(2, 2, S("中国联通")) + number(3, 0, 1700002.0) + label(3, 1, S("北京市")) +
                           label(3, 2, S("电信虚拟运营商"))}}));
}

QByteArray indexed_bytes() {
    using namespace indexed_prefix_file;
    // Layout here means the one from indexed_prefix_file. The struct of the same name below must
    // stay after this function: declared earlier in this namespace, it would hide the imported
    // one.
    Layout layout;
    layout.records = {"北京|北京|100000|010", "广东|广州|510000|020",
                      "湖北|恩施土家族苗族自治州|445000|0718"};
    // Each entry is prefix, record index and card type. They are in ascending prefix order, which
    // the reader requires; the records need no such order. Type 4 has to give 中国电信 with the brand
    // 虚拟运营商.
    layout.entries = {{1660001, 2, 2}, {1700002, 0, 4}, {1990000, 1, 3}};
    return build(layout);
}

struct Layout {
    const char* name;                   // the file's name: its extension chooses the reader
    std::function<QByteArray()> bytes;  // empty: `write` makes the file
    std::function<void(const QString&)> write;
    const char* format;
};

const QString HEADED =
    S("号段,省份,城市,运营商\n1990000,广东省,广州市,电信\n1660001,湖北省,恩施土家族苗族自治州,联通\n"
      "1700002,北京市,,虚拟运营商\n");

const Layout LAYOUTS[] = {
    {"headed.csv", [] { return HEADED.toUtf8(); }, {}, "CSV"},
    {"english-bom.txt",
     [] {
         // The mark touches the first header word, so it has to be removed before “Prefix” can be
         // recognised. The separator is a semicolon and the lines end in CRLF.
         return QByteArray("\xEF\xBB\xBF") +
                S("Prefix;Province;City;ISP\r\n1990000;广东;广州;China Telecom\r\n"
                  "1660001;湖北;恩施土家族苗族自治州;CUCC\r\n1700002;北京;北京;电信虚拟运营商\r\n")
                    .toUtf8();
     },
     {},
     "文本"},
    {"no-header.tsv",
     [] {
         // Without a header, only the content tells the columns apart: 020 and 510000 are digits
         // too, but not seven-digit prefixes.
         return S("1990000\t广东省\t广州市\t中国电信\t020\t510000\n"
                  "1660001\t湖北省\t恩施土家族苗族自治州\t中国联通\t0718\t445000\n"
                  "1700002\t北京市\t北京市\t虚拟运营商\t010\t100000\n")
             .toUtf8();
     },
     {},
     "TSV"},
    {"pipes.txt",
     [] {
         return S("手机号码前7位|归属地|卡类型\n1990000|广东 广州|电信\n1660001|湖北 "
                  "恩施土家族苗族自治州|联通\n"
                  "1700002|北京|虚拟运营商\n")
             .toUtf8();
     },
     {},
     "文本"},
    {"gbk.csv",
     [] {
         return gbk(
             S("前缀,地区,运营商\r\n1990000,广东省广州市,电信\r\n1660001,湖北省恩施土家族苗族自治州,联通\r\n"
               "1700002,北京市,虚拟运营商\r\n"));
     },
     {},
     "CSV"},
    {"utf16.txt",
     [] {
         return utf16_with_bom(
             S("号码段\t省\t市\t类型\r\n1990000\t广东\t广州\t电信\r\n"
               "1660001\t湖北\t恩施土家族苗族自治州\t联通\r\n1700002\t北京\t北京\t虚拟运营商\r\n"));
     },
     {},
     "文本"},
    {"no-header-combined.csv",
     [] {
         // Neither a header nor a separator inside the place: 广东广州 must be recognised as a place
         // and split after the province.
         return S("1990000,广东广州,电信\n1660001,湖北恩施土家族苗族自治州,联通\n1700002,北京市,虚拟运营商\n")
             .toUtf8();
     },
     {},
     "CSV"},
    {"vendor.xlsx", {}, write_xlsx, "XLSX"},
    {"vendor.xls", xls_bytes, {}, "XLS"},
    {"phone.dat", indexed_bytes, {}, "phone.dat 索引格式"},
};

class PrefixTableLayouts : public ::testing::TestWithParam<Layout> {
protected:
    // googletest makes a new fixture object for each parameter, so two layouts do not share a
    // folder.
    QTemporaryDir dir_;
};

// Every layout gives the same three prefixes with the same places and carriers, in the built-in
// data's form, once combined into a database.
TEST_P(PrefixTableLayouts, GiveTheSamePlacesAndCarriers) {
    const Layout& layout = GetParam();
    const QString path = dir_.filePath(QString::fromUtf8(layout.name));
    // An empty std::function tests false. A row with write makes its own file; the others must
    // have bytes, since calling an empty function throws.
    if (layout.write)
        layout.write(path);
    else
        write_file(path, layout.bytes());
    const ImportSource source = read_import_source(path);
    ASSERT_TRUE(source.table);
    EXPECT_EQ(source.table->format, QString::fromUtf8(layout.format));
    EXPECT_EQ(source.table->rows, 3);
    EXPECT_EQ(source.table->skipped_count, 0) << source.table->skipped.value(0).reason.toStdString();
    ASSERT_EQ(source.table->entries.size(), 3u);

    // Replace leaves the built-in data out, so the three numbers can be answered only by the
    // imported table.
    ImportResult result = import_result(source, *PhoneDatabase::builtin(), ImportMode::Replace);
    PhoneDatabase database(result.payload, S("导入"));
    EXPECT_EQ(database.count(), 3);
    for (const Expected& e : EXPECTED) {
        const LookupResult* found = database.lookup(e.phone);
        ASSERT_NE(found, nullptr) << e.phone.toStdString();
        EXPECT_EQ(found->province, e.province) << e.phone.toStdString();
        EXPECT_EQ(found->city, e.city) << e.phone.toStdString();
        EXPECT_EQ(found->carrier, e.carrier) << e.phone.toStdString();
        EXPECT_EQ(found->brand, e.brand) << e.phone.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, PrefixTableLayouts, ::testing::ValuesIn(LAYOUTS),
    [](const ::testing::TestParamInfo<Layout>& info) {
        // googletest names may hold only letters, digits and underscores: no-header.tsv becomes
        // no_header_tsv. Two file names that differ only in these characters would collide.
        QString name = QString::fromUtf8(info.param.name);
        name.replace(QLatin1Char('-'), QLatin1Char('_')).replace(QLatin1Char('.'), QLatin1Char('_'));
        return name.toStdString();
    });

// Area codes given by a table are kept per city; a number cell that lost its leading zero gets it
// back.
TEST(PrefixTable, AreaCodesAreKeptPerCity) {
    QTemporaryDir dir;
    const QString xlsx = dir.filePath(S("codes.xlsx"));
    write_xlsx(xlsx);
    const ImportResult from_xlsx =
        import_result(read_import_source(xlsx), *PhoneDatabase::builtin(), ImportMode::Supplement);
    EXPECT_EQ(AreaCodeTable().with_codes(from_xlsx.area_codes).code(S("广东"), S("广州")), S("020"));
    EXPECT_EQ(AreaCodeTable().with_codes(from_xlsx.area_codes).code(S("湖北"), S("恩施土家族苗族自治州")),
              S("0718"));
    EXPECT_EQ(AreaCodeTable().with_codes(from_xlsx.area_codes).code(S("北京"), S("北京")), S("010"));

    const QString dat = dir.filePath(S("phone.dat"));
    write_file(dat, indexed_bytes());
    const ImportResult from_dat =
        import_result(read_import_source(dat), *PhoneDatabase::builtin(), ImportMode::Supplement);
    EXPECT_EQ(AreaCodeTable().with_codes(from_dat.area_codes).code(S("广东"), S("广州")), S("020"));
}

// Names are brought to the built-in data's form by the generator's rule.
TEST(PrefixTable, NamesTakeTheBuiltInForm) {
    struct Case {
        QString province;  // empty: `city` is one combined place text
        QString city;
        QString want_province;
        QString want_city;
    } cases[] = {
        {S("广东省"), S("广州市"), S("广东"), S("广州")},
        {S("北京市"), S(""), S("北京"), S("北京")},
        {S("上海"), S("上海市"), S("上海"), S("上海")},
        {S("内蒙古自治区"), S("呼和浩特市"), S("内蒙古"), S("呼和浩特")},
        {S("广西壮族自治区"), S("南宁市"), S("广西"), S("南宁")},
        {S("新疆维吾尔自治区"), S("乌鲁木齐市"), S("新疆"), S("乌鲁木齐")},
        {S("湖北省"), S("恩施土家族苗族自治州"), S("湖北"), S("恩施土家族苗族自治州")},
        {S("广东"), S("广东省深圳市"), S("广东"), S("深圳")},
        {S(""), S("广东 广州"), S("广东"), S("广州")},
        {S(""), S("广东省广州市"), S("广东"), S("广州")},
        {S(""), S("广东广州"), S("广东"), S("广州")},
        {S(""), S("北京市"), S("北京"), S("北京")},
        {S(""), S("宁夏回族自治区银川市"), S("宁夏"), S("银川")},
        {S(""), S("黑龙江哈尔滨"), S("黑龙江"), S("哈尔滨")},
    };
    TableBuilder builder(S("t.csv"), S("CSV"), S("行"));
    // Each case gets its own prefix, since two places for one prefix would refuse the table. The
    // prefixes rise with the cases, which lets entry i be compared with case i.
    quint32 prefix = 1990000;
    for (const Case& c : cases) {
        const QString digits = QString::number(prefix++);
        if (c.province.isEmpty())
            builder.add_place(1, digits, c.city, QString(), QString());
        else
            builder.add(1, digits, c.province, c.city, QString(), QString());
    }
    const PrefixTable table = builder.finish();
    // A skipped case would leave fewer entries and shift the later ones, so the sizes must match
    // before indexing.
    ASSERT_EQ(table.entries.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& place = table.places[int(table.entries[i].place)];
        EXPECT_EQ(place.first, cases[i].want_province) << (cases[i].province + cases[i].city).toStdString();
        EXPECT_EQ(place.second, cases[i].want_city) << (cases[i].province + cases[i].city).toStdString();
    }
}

// Carrier words map onto the carrier table: the base carriers by their names, a brand by its exact
// text over its block's base, a virtual operator over the base it names or its block's.
TEST(PrefixTable, CarrierWordsMapOntoTheCarrierTable) {
    struct Case {
        const char* text;
        quint32 prefix;
        // Number in the carrier table: 1 移动, 2 联通, 3 电信, 4 广电; 0 when the text names none and the
        // block decides.
        int carrier;
        // The carrier beneath a brand, 0 when there is none. 虚拟运营商 on 1704000 gives 2 from the
        // block, 电信虚拟运营商 on the same prefix gives 3 from the text. 天音移动 is matched whole as brand
        // 6 and not as 移动.
        int base;
    } cases[] = {
        {"移动", 1990000, 1, 0},
        {"中国移动", 1990000, 1, 0},
        {"CMCC", 1990000, 1, 0},
        {"联通", 1990000, 2, 0},
        {"中国联通", 1990000, 2, 0},
        {"中国电信", 1990000, 3, 0},
        {"广电", 1920000, 4, 0},
        {"中国广电", 1920000, 4, 0},
        {"天音移动", 1703000, 6, 1},
        {"中国移动卫星电话", 1349000, 60, 1},
        {"虚拟运营商", 1704000, 27, 2},
        {"电信虚拟运营商", 1704000, 27, 3},
        {"移动虚拟运营商", 1990000, 27, 1},
        {"", 1990000, 0, 0},
        {"未知", 1990000, 0, 0},
    };
    for (const Case& c : cases) {
        const auto [carrier, base] = carrier_for_text(QString::fromUtf8(c.text), c.prefix);
        EXPECT_EQ(carrier, c.carrier) << c.text;
        EXPECT_EQ(base, c.base) << c.text;
    }
}

class PrefixTableRows : public ::testing::Test {
protected:
    QString table(const QString& name, const QString& text) {
        // The extension in name chooses the reader, and the name itself appears in refusal
        // messages.
        const QString path = dir_.filePath(name);
        write_file(path, text.toUtf8());
        return path;
    }
    QTemporaryDir dir_;
};

// A bad row is skipped with its line and reason; the import goes on. Duplicates with one place
// collapse.
TEST_F(PrefixTableRows, BadRowsAreSkippedWithTheirLineAndReason) {
    const PrefixTable t =
        read_prefix_table(table(S("rows.csv"), S("号段,省份,城市\n"
                                                 "1990000,广东,广州\n"      // 2 taken
                                                 "123,广东,广州\n"          // 3
                                                 "2000000,广东,广州\n"      // 4
                                                 "1540000,广东,广州\n"      // 5 not a mobile block
                                                 "1990001,,广州\n"          // 6 no province
                                                 "\n"                       // 7 blank: not a row
                                                 "1990000,广东省,广州市\n"  // 8 the same place again
                                                 ",广东,广州\n"             // 9
                                                 "1990002,广东,广州\n")));
    EXPECT_EQ(t.rows, 8);
    EXPECT_EQ(t.entries.size(), 2u);
    EXPECT_EQ(t.duplicates, 1);
    ASSERT_EQ(t.skipped_count, 5);
    const std::vector<std::pair<qint64, QString>> want = {
        {3, S("号段不是 7 位数字：“123”")},
        {4, S("2000000 不是有效的手机号段")},
        {5, S("1540000 不是有效的手机号段")},
        {6, S("缺少省份")},
        {9, S("缺少号段")},
    };
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(t.skipped[int(i)].line, want[i].first);
        EXPECT_EQ(t.skipped[int(i)].reason, want[i].second);
    }
}

TEST_F(PrefixTableRows, OnlyTheFirstTwentySkippedRowsAreKeptButAllAreCounted) {
    QString text = S("号段,省份\n");
    for (int i = 0; i < 30; ++i)
        text += S("bad%1,广东\n").arg(i);
    text += S("1990000,广东\n");
    const PrefixTable t = read_prefix_table(table(S("many.csv"), text));
    EXPECT_EQ(t.skipped_count, 30);
    ASSERT_EQ(t.skipped.size(), PrefixTable::SKIPPED_KEPT);
    EXPECT_EQ(t.skipped.last().line, 21);
    EXPECT_EQ(t.entries.size(), 1u);
}

// A table that names one prefix with two places contradicts itself: refused whole, both lines named.
TEST_F(PrefixTableRows, AContradictionRefusesTheTableNamingBothLines) {
    const QString path = table(S("both.csv"), S("号段,省份,城市\n1990000,广东,广州\n1990001,广东,广州\n"
                                                "1990000,广东,深圳\n"));
    try {
        read_prefix_table(path);
        FAIL() << "accepted";
    } catch (const AppError& e) {
        EXPECT_EQ(e.message(),
                  S("号段表前后矛盾：号段 1990000 在第 2 行为“广东 广州”，在第 4 行为“广东 深圳”。"
                    "请修正后再导入；未做任何更改。"));
    }
}

TEST_F(PrefixTableRows, ATableWithoutPrefixOrPlaceColumnsIsRefused) {
    for (const QString& text :
         {S("姓名,电话\n张三,13800138000\n"), S("号段,备注\n1990000,新号段\n"), S("")}) {
        try {
            read_prefix_table(table(S("none.csv"), text));
            ADD_FAILURE() << "accepted: " << text.toStdString();
        } catch (const AppError& e) {
            EXPECT_TRUE(e.message().startsWith(S("none.csv 中未找到号段列"))) << e.message().toStdString();
        }
    }
}

// Without a header, the columns are told by their content whatever their order; a first row that
// is data is not lost.
TEST_F(PrefixTableRows, ColumnsWithoutAHeaderAreFoundInAnyOrder) {
    const PrefixTable t = read_prefix_table(
        table(S("order.csv"), S("联通,湖北,恩施土家族苗族自治州,1660001\n电信,广东,广州,1990000\n")));
    ASSERT_EQ(t.entries.size(), 2u);
    EXPECT_EQ(t.rows, 2);
    EXPECT_EQ(t.entries[0].prefix, 1660001u);
    EXPECT_EQ(t.places[int(t.entries[0].place)], std::make_pair(S("湖北"), S("恩施土家族苗族自治州")));
    EXPECT_EQ(t.entries[0].carrier, 2);
    EXPECT_EQ(t.places[int(t.entries[1].place)], std::make_pair(S("广东"), S("广州")));
}

TEST_F(PrefixTableRows, CancellingStopsTheReading) {
    // The flag is set before reading starts, so the reader must look at it even in a table of
    // three rows.
    const CancelFlag cancel{true};
    EXPECT_THROW(read_prefix_table(table(S("c.csv"), HEADED), &cancel), Cancelled);
}

}  // namespace
