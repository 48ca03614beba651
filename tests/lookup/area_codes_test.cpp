// The area-code table: codes by (province, city) as the prefix data names them, and an imported
// table's codes laid over the built-in ones, as a database built from that table carries them.
#include "lookup/area_codes.h"
#include "lookup/phone_database.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Each row is put to the built-in table, to the free function area_code and to the derived table.
// The first two must still give the old codes once the third exists, so with_codes has to leave
// the table it is called on unchanged.
TEST(AreaCodes, AnImportedTablesCodesReplaceAndAddToTheBuiltinOnesForTheirCitiesOnly) {
    const AreaCodeTable& builtin = AreaCodeTable::builtin();
    const AreaCodeTable imported = builtin.with_codes({
        {QStringLiteral("广东"), QStringLiteral("广州"), QStringLiteral("0200")},  // replaces 020
        {QStringLiteral("海南"), QStringLiteral("三沙"), QStringLiteral("0898")},  // a city the data lacks
        {QStringLiteral("辽宁"), QStringLiteral("沈阳"), QString()},               // no code: changes nothing
    });
    struct Case {
        const char* province;
        const char* city;
        const char* builtin;
        const char* imported;
    };
    // The two names are matched together and in order: a pair with one name empty, or with the
    // names swapped, gives an empty code.
    const Case cases[] = {
        {"广东", "广州", "020", "0200"},  {"海南", "三沙", "", "0898"}, {"辽宁", "沈阳", "024", "024"},
        {"广东", "深圳", "0755", "0755"}, {"广东", "", "", ""},         {"", "广州", "", ""},
        {"广州", "广东", "", ""},
    };
    for (const Case& c : cases) {
        const QString province = QString::fromUtf8(c.province);
        const QString city = QString::fromUtf8(c.city);
        SCOPED_TRACE(std::string(c.province) + " " + c.city);
        EXPECT_EQ(builtin.code(province, city), QString::fromUtf8(c.builtin));
        EXPECT_EQ(area_code(province, city), QString::fromUtf8(c.builtin));
        EXPECT_EQ(imported.code(province, city), QString::fromUtf8(c.imported));
    }
    // Three rows went in but the table grows by one: 广州 is overwritten in place, 沈阳 brings no
    // code, and 三沙 is new.
    EXPECT_EQ(imported.entries().size(), builtin.entries().size() + 1);
}

TEST(AreaCodes, ADatabaseAnswersWithTheBuiltinTableUntilItIsGivenItsOwn) {
    const PhoneDatabasePtr db = PhoneDatabase::builtin();
    // Addresses are compared, so an equal copy of the built-in table would not pass.
    EXPECT_EQ(&db->area_codes(), &AreaCodeTable::builtin());
    const LookupResult* r = db->lookup(QStringLiteral("13800138000"));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(db->area_codes().code(r->province, r->city), QStringLiteral("010"));

    // r was looked up before the tables are exchanged and is read again afterwards, so the
    // exchange must leave earlier lookup results in place.
    db->set_area_codes(std::make_shared<const AreaCodeTable>(
        AreaCodeTable::builtin().with_codes({{r->province, r->city, QStringLiteral("0101")}})));
    EXPECT_EQ(db->area_codes().code(r->province, r->city), QStringLiteral("0101"));
    EXPECT_EQ(area_code(r->province, r->city), QStringLiteral("010")) << "the built-in table stays as it is";
    db->set_area_codes(nullptr);
}

}  // namespace
