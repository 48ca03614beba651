// The carrier of a number's block: by the allocation table when the loaded database does not hold
// the prefix, and the same answer from a database built from that table (as the built-in one is).
#include "lookup/allocation.h"
#include "lookup/number_rules.h"
#include "lookup/phone_database.h"
#include "support/jphn_builder.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <algorithm>

namespace {

struct BlockCase {
    const char* phone;
    const char* carrier;
    const char* brand;
};

// One number per block family; each prefix (first seven digits) is distinct.
const BlockCase BLOCKS[] = {
    {"13012345678", "中国联通", ""},           {"13312345678", "中国电信", ""},
    {"13412345678", "中国移动", ""},           {"13490001234", "中国移动", "中国移动卫星电话"},
    {"13812345678", "中国移动", ""},           {"14512345678", "中国联通", ""},
    {"14712345678", "中国移动", ""},           {"15012345678", "中国移动", ""},
    {"15312345678", "中国电信", ""},           {"15512345678", "中国联通", ""},
    {"16101234567", "中国广电", ""},           {"16109234567", "中国广电", ""},
    {"16212345678", "中国电信", "虚拟运营商"}, {"16512345678", "中国移动", "虚拟运营商"},
    {"16612345678", "中国联通", ""},           {"16712345678", "中国联通", "虚拟运营商"},
    {"17001234567", "中国电信", "虚拟运营商"}, {"17021234567", "中国电信", "虚拟运营商"},
    {"17031234567", "中国移动", "虚拟运营商"}, {"17041234567", "中国联通", "虚拟运营商"},
    {"17051234567", "中国移动", "虚拟运营商"}, {"17061234567", "中国移动", "虚拟运营商"},
    {"17071234567", "中国联通", "虚拟运营商"}, {"17091234567", "中国联通", "虚拟运营商"},
    {"17112345678", "中国联通", "虚拟运营商"}, {"17212345678", "中国移动", ""},
    {"17312345678", "中国电信", ""},           {"17400123456", "中国电信", ""},
    {"17405123456", "中国电信", ""},           {"17512345678", "中国联通", ""},
    {"17612345678", "中国联通", ""},           {"17712345678", "中国电信", ""},
    {"17812345678", "中国移动", ""},           {"18012345678", "中国电信", ""},
    {"18512345678", "中国联通", ""},           {"18712345678", "中国移动", ""},
    {"18912345678", "中国电信", ""},           {"19012345678", "中国电信", ""},
    {"19112345678", "中国电信", ""},           {"19212345678", "中国广电", ""},
    {"19312345678", "中国电信", ""},           {"19512345678", "中国移动", ""},
    {"19612345678", "中国联通", ""},           {"19712345678", "中国移动", ""},
    {"19812345678", "中国移动", ""},           {"19912345678", "中国电信", ""},
};

int prefix_of(const char* phone) {
    return QString::fromLatin1(phone).left(7).toInt();
}

// A database that lists every prefix of BLOCKS, each entry's carrier from the allocation table the
// way the built-in database's generator takes it, all in 北京.
PhoneDatabase database_of_blocks() {
    JphnBuilder b;
    b.entries.clear();
    for (const BlockCase& c : BLOCKS) {
        const Allocation* line = allocation_for(c.phone);
        if (!line) ADD_FAILURE() << "no allocation line for " << c.phone;
        b.entries.append({quint32(prefix_of(c.phone)), 0, quint16(line ? line->carrier : 1),
                          quint16(line ? line->base : 0)});
    }
    std::sort(b.entries.begin(), b.entries.end(),
              [](const JphnEntry& x, const JphnEntry& y) { return x.prefix < y.prefix; });
    return PhoneDatabase(b.build(), QStringLiteral("t"));
}

TEST(BlockCarrier, EveryBlockFamilyHasItsCarrierInTheDatabaseAndOutsideIt) {
    PhoneDatabase listed = database_of_blocks();
    PhoneDatabase other(JphnBuilder().build(), QStringLiteral("t"));  // only 1380013
    for (const BlockCase& c : BLOCKS) {
        SCOPED_TRACE(c.phone);
        const QString phone = QString::fromLatin1(c.phone);
        ASSERT_TRUE(MOBILE_PATTERN.matches(phone));
        const LookupResult expected_listed{QStringLiteral("北京"), QStringLiteral("北京"),
                                           QString::fromUtf8(c.carrier), QString::fromUtf8(c.brand)};
        const LookupResult* found = listed.lookup(phone);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(*found, expected_listed);

        const LookupResult expected_block{QString(), QString(), QString::fromUtf8(c.carrier),
                                          QString::fromUtf8(c.brand)};
        EXPECT_EQ(other.lookup(phone), nullptr);
        EXPECT_EQ(block_carrier(phone), expected_block);
    }
}

TEST(BlockCarrier, LongestLeadingDigitsWin) {
    struct Case {
        const char* digits;
        const char* leading;  // nullptr: no line
    } cases[] = {
        {"1349000", "1349"}, {"1348000", "134"}, {"1740512", "17405"}, {"1740612", nullptr},
        {"1700123", "1700"}, {"1710123", "171"}, {"1610012", "161"},   {"1234567", nullptr},
        {"13", nullptr},     {"", nullptr},
    };
    for (const Case& c : cases) {
        const Allocation* line = allocation_for(c.digits);
        if (!c.leading) {
            EXPECT_EQ(line, nullptr) << c.digits;
        } else {
            ASSERT_NE(line, nullptr) << c.digits;
            EXPECT_STREQ(line->leading, c.leading) << c.digits;
        }
    }
}

TEST(BlockCarrier, DigitsOfOtherScriptsCountByTheirValue) {
    // 134 followed by ARABIC-INDIC DIGIT NINE: the satellite block 1349, like the lookup's key.
    const QString phone = QStringLiteral("134\u0669\u0660\u0660\u0660\u0661\u0662\u0663\u0664");
    ASSERT_TRUE(MOBILE_PATTERN.matches(phone));
    EXPECT_EQ(block_carrier(phone).brand, QStringLiteral("中国移动卫星电话"));
    EXPECT_EQ(block_carrier(phone).carrier, QStringLiteral("中国移动"));
}

// Every valid number has a base carrier. Both the mobile-number rule and the block depend on the first
// five digits only, so walking every five-digit start covers every valid number.
TEST(BlockCarrier, EveryValidNumberHasABaseCarrier) {
    const QStringList carriers = {QStringLiteral("中国移动"), QStringLiteral("中国联通"),
                                  QStringLiteral("中国电信"), QStringLiteral("中国广电")};
    int valid = 0;
    QStringList unknown_blocks;
    for (int start = 10000; start <= 19999; ++start) {
        const QString phone = QString::number(start) + QStringLiteral("000000");
        if (!MOBILE_PATTERN.matches(phone)) continue;
        ++valid;
        const LookupResult& block = block_carrier(phone);
        EXPECT_TRUE(block.province.isEmpty() && block.city.isEmpty()) << start;
        if (!carriers.contains(block.carrier)) unknown_blocks << QString::number(start);
    }
    EXPECT_EQ(valid, 5216);  // 521,600 seven-digit prefixes
    EXPECT_EQ(unknown_blocks, QStringList());
}

}  // namespace
