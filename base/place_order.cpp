#include "base/place_order.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace {

// The provinces of the mainland in the order of the national administrative division codes.
const char* const PROVINCES[] = {"北京", "天津", "河北", "山西", "内蒙古", "辽宁", "吉林", "黑龙江",
                                 "上海", "江苏", "浙江", "安徽", "福建",   "江西", "山东", "河南",
                                 "湖北", "湖南", "广东", "广西", "海南",   "重庆", "四川", "贵州",
                                 "云南", "西藏", "陕西", "甘肃", "青海",   "宁夏", "新疆"};

constexpr char16_t FIRST = 0x4E00;
constexpr char16_t LAST = 0x9FFF;
// No place in the table: after every character that has one.
constexpr std::uint16_t UNRANKED = 0xFFFF;

// The place of each character of U+4E00 … U+9FFF in PINYIN_ORDER.
const std::array<std::uint16_t, LAST - FIRST + 1>& ranks() {
    static const auto table = [] {
        std::array<std::uint16_t, LAST - FIRST + 1> built;
        built.fill(UNRANKED);
        const QString order = QString::fromUtf8(PINYIN_ORDER);
        for (int i = 0; i < order.size(); ++i) {
            const char16_t c = order[i].unicode();
            if (c >= FIRST && c <= LAST) built[c - FIRST] = static_cast<std::uint16_t>(i);
        }
        return built;
    }();
    return table;
}

// A character's key: its pinyin place, or after all of them by code point.
std::uint32_t key(char16_t c) {
    if (c >= FIRST && c <= LAST) {
        const std::uint16_t rank = ranks()[c - FIRST];
        if (rank != UNRANKED) return rank;
    }
    return 0x10000u + c;
}

}  // namespace

char pinyin_initial(QChar c) {
    // The first character of each initial in the table, and the initials (no i, u, v begin a reading).
    static const QString FIRSTS = QStringLiteral("阿八嚓耷婀发旮哈丌咔垃妈嗯喔趴七蚺仨他挖夕丫匝");
    static const char INITIALS[] = "abcdefghjklmnopqrstwxyz";
    const std::uint32_t rank = key(c.unicode());
    if (rank >= 0x10000u) return 0;
    char initial = 0;
    for (int i = 0; i < FIRSTS.size() && key(FIRSTS[i].unicode()) <= rank; ++i)
        initial = INITIALS[i];
    return initial;
}

int province_rank(const QString& province) {
    for (int i = 0; i < int(std::size(PROVINCES)); ++i) {
        const QString name = QString::fromUtf8(PROVINCES[i]);
        // A long name ("广东省", "内蒙古自治区") begins with the short one; no short name begins another.
        if (province.startsWith(name)) return i;
    }
    return -1;
}

bool pinyin_less(const QString& a, const QString& b) {
    const int common = std::min(a.size(), b.size());
    for (int i = 0; i < common; ++i) {
        const std::uint32_t x = key(a[i].unicode());
        const std::uint32_t y = key(b[i].unicode());
        if (x != y) return x < y;
    }
    return a.size() < b.size();
}

bool province_less(const QString& a, const QString& b) {
    // Unranked (-1) names go after the ranked ones.
    const unsigned x = static_cast<unsigned>(province_rank(a));
    const unsigned y = static_cast<unsigned>(province_rank(b));
    if (x != y) return x < y;
    return pinyin_less(a, b);
}

QStringList sorted_places(QStringList names, bool (*less)(const QString&, const QString&)) {
    names.removeAll(QString());
    std::sort(names.begin(), names.end(), less);
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}
