// Place names in the order people know them: provinces as on every Chinese form, cities by pinyin
// from the program's own table, alike on every system.
#include "base/place_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

QStringList names(std::initializer_list<const char*> list) {
    QStringList out;
    for (const char* name : list)
        out << QString::fromUtf8(name);
    return out;
}

// Each list, shuffled, comes back in its order; repeats and empty names go.
TEST(PlaceOrder, ProvincesAdministrativelyAndCitiesByPinyin) {
    const struct {
        const char* what;
        bool (*less)(const QString&, const QString&);
        QStringList sorted;
    } cases[] = {
        {"every province, a long name among them, and other names after them", province_less,
         names({"北京",   "天津", "河北", "山西", "内蒙古自治区", "辽宁", "吉林", "黑龙江", "上海",
                "江苏",   "浙江", "安徽", "福建", "江西",         "山东", "河南", "湖北",   "湖南",
                "广东省", "广西", "海南", "重庆", "四川",         "贵州", "云南", "西藏",   "陕西",
                "甘肃",   "青海", "宁夏", "新疆", "澳门",         "台湾", "香港"})},
        // 长 and 重 as place names read them (cháng, chóng), 厦 as xià; 汕 shan < 韶 shao < 深 shen; 西 xi
        // before 厦 xia.
        {"cities", pinyin_less,
         names({"北京", "长沙", "成都", "重庆", "东莞", "广州", "哈尔滨", "齐齐哈尔", "汕头", "汕尾", "韶关",
                "深圳", "乌鲁木齐", "西安", "厦门", "银川", "郑州"})},
        // A character beyond the table after every one in it; a name before the longer one it begins.
        {"names beyond the table", pinyin_less, names({"阿", "阿坝", "中", "A", "𠀋"})},
    };
    std::mt19937 shuffle(7);
    for (const auto& c : cases) {
        QStringList mixed = c.sorted + c.sorted.mid(0, 3);
        mixed << QString();
        std::shuffle(mixed.begin(), mixed.end(), shuffle);
        EXPECT_EQ(sorted_places(mixed, c.less), c.sorted) << c.what;
    }
}

TEST(PlaceOrder, ProvinceRanksAndPinyinInitials) {
    EXPECT_EQ(province_rank(QStringLiteral("北京")), 0);
    EXPECT_EQ(province_rank(QStringLiteral("新疆维吾尔自治区")), 30);
    EXPECT_EQ(province_rank(QStringLiteral("香港")), -1);
    const struct {
        const char* character;
        char initial;
    } cases[] = {{"阿", 'a'}, {"八", 'b'}, {"长", 'c'}, {"广", 'g'}, {"嗯", 'n'},
                 {"厦", 'x'}, {"匝", 'z'}, {"座", 'z'}, {"A", 0},    {"〇", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(pinyin_initial(QString::fromUtf8(c.character)[0]), c.initial) << c.character;
    // The table holds every character of GB 2312 once.
    const QString table = QString::fromUtf8(PINYIN_ORDER);
    EXPECT_EQ(table.size(), 6763);
    QString unique = table;
    std::sort(unique.begin(), unique.end());
    EXPECT_EQ(std::unique(unique.begin(), unique.end()), unique.end());
}

}  // namespace
