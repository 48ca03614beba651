// The rules every form of "原表加列" shares (captions, the phone column, joined candidates) and the
// CSV form, which keeps each record field for field.
#include "writers/annotation.h"
#include "writers/annotated_csv.h"

#include <gtest/gtest.h>

namespace {

// Checks the shared rules directly on their functions, without workbooks: header_captions names
// the added columns, choose_phone_column picks a column from its counts, AnnotationRow gathers the
// candidates of one cell, and AnnotatedCsvEncoder turns fields and added texts into bytes in
// memory. The encoder gets the fields of a record first; end_record then closes it.
TEST(Annotation, ACaptionTheHeaderAlreadyHasIsMarkedAsOurs) {
    const AnnotationTexts plain = header_captions({QStringLiteral("姓名"), QStringLiteral("手机")});
    EXPECT_EQ(QStringList(plain.begin(), plain.end()).join(QLatin1Char('|')),
              QStringLiteral("号码|省份|城市|区号|运营商|虚拟运营商 / 业务|状态"));
    // Header texts are compared without the spaces around them, and as a whole: " 号码 " is taken,
    // "状态x" is not.
    const AnnotationTexts taken =
        header_captions({QStringLiteral(" 号码 "), QStringLiteral("城市"), QStringLiteral("状态x")});
    EXPECT_EQ(QStringList(taken.begin(), taken.end()).join(QLatin1Char('|')),
              QStringLiteral("号码（查询）|省份|城市（查询）|区号|运营商|虚拟运营商 / 业务|状态"));
}

TEST(Annotation, ThePhoneColumnHasTheMostValidNumbersAndTheLeftmostWinsATie) {
    struct Case {
        std::vector<int> valid;
        int column;
    };
    // The result counts from 1, and 0 means that no column has a valid number.
    const Case cases[] = {
        {{}, 0}, {{0, 0, 0}, 0}, {{0, 3, 1}, 2}, {{2, 5, 5}, 2}, {{4, 0, 4}, 1}, {{0, 0, 1}, 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(choose_phone_column(c.valid), c.column) << ::testing::PrintToString(c.valid);
}

TEST(Annotation, SeveralCandidatesOfOneCellAreJoinedColumnByColumnInTheOrderFound) {
    AnnotationRow row;
    EXPECT_TRUE(row.empty());
    row.add({"13800138000", "北京", "北京", "010", "中国移动", "", "匹配成功"});
    row.add({"1234", "", "", "", "", "", "无效号码"});
    EXPECT_FALSE(row.empty());
    EXPECT_EQ(row.texts()[0], QStringLiteral("13800138000；1234"));
    // An empty text keeps its place, so the second candidate lines up in every column.
    EXPECT_EQ(row.texts()[1], QStringLiteral("北京；"));
    EXPECT_EQ(row.texts()[6], QStringLiteral("匹配成功；无效号码"));
    row.clear();
    EXPECT_TRUE(row.empty());
    EXPECT_EQ(row.texts()[0], QString());
}

TEST(Annotation, CsvRecordsKeepTheirFieldsAndDelimiterAndOnlyAnnotatedOnesArePadded) {
    AnnotatedCsvEncoder csv(QLatin1Char(';'));
    const AnnotationTexts added = {"13800138000", "北京", "北京", "010", "中国移动", "", "匹配成功"};
    for (const char* f : {"张三", "13800138000"})
        csv.field(QString::fromUtf8(f));
    // The record has two fields and is filled up to three, so the added texts start in the fourth.
    csv.end_record(3, &added);
    csv.end_record(3, nullptr);  // a blank line stays blank
    for (const char* f : {"a;b", "say \"hi\"", "two\r\nlines", "=1+1"})
        csv.field(QString::fromUtf8(f));
    const AnnotationTexts none{};
    // Empty texts add neither fields nor delimiters.
    csv.end_record(3, &none);
    EXPECT_EQ(csv.bytes(),
              "\xEF\xBB\xBF"
              "张三;13800138000;;13800138000;北京;北京;010;中国移动;;匹配成功\r\n"
              "\r\n"
              "\"a;b\";\"say \"\"hi\"\"\";\"two\r\nlines\";=1+1\r\n");
}

}  // namespace
