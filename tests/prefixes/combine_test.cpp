/*
 * Merges a small prefix table into a small base database and checks both the merged data and the
 * report on it. combine_prefix_table returns a payload, area codes and a report; the payload is
 * opened again as a PhoneDatabase, so expect_answers tests what a caller would look up. Both
 * import modes run on the same input, which makes their differing counts comparable. The expected
 * figures for that input follow from the entries of small_builtin and small_table, so editing
 * either shifts numbers in several tests. The coverage test uses the real built-in data instead.
 */
#include "prefixes/combine.h"
#include "prefixes/import_report.h"
#include "prefixes/table_builder.h"
#include "support/jphn_builder.h"

#include <gtest/gtest.h>

#include <QJsonArray>

namespace {

#define S QStringLiteral

// A small stand-in for the built-in data: 1300000 and 1300001 in 山东 济南 (联通), 1380013 in 北京.
std::unique_ptr<PhoneDatabase> small_builtin() {
    JphnBuilder b;
    b.cities = {{S("北京"), S("北京")}, {S("山东"), S("济南")}};
    // The second number of an entry is the index into cities above: 1 is 济南, 0 is 北京. The third is
    // the carrier, 2 for 联通 and 1 for 移动.
    b.entries = {{1300000, 1, 2, 0}, {1300001, 1, 2, 0}, {1380013, 0, 1, 0}};
    return std::make_unique<PhoneDatabase>(b.build(), S("小"));
}

// The table: one region changed (1300000), one the same (1380013), two added (1990000 with a
// carrier, 1660001 without).
PrefixTable small_table() {
    TableBuilder t(S("t.csv"), S("CSV"), S("行"));
    t.count_row();
    t.add(2, S("1300000"), S("上海"), S("上海"), QString(), QString());
    t.count_row();
    t.add(3, S("1380013"), S("北京"), S("北京"), S("移动"), QString());
    t.count_row();
    t.add(4, S("1990000"), S("广东"), S("广州"), S("电信"), S("020"));
    t.count_row();
    t.add(5, S("1660001"), S("湖北"), S("武汉"), QString(), QString());
    t.count_row();
    t.add(6, S("bad"), S("湖北"), S("武汉"), QString(), QString());
    return t.finish();
}

struct Answer {
    const char* phone;
    const char* province;  // nullptr: no result
    const char* city;
    const char* carrier;
};

void expect_answers(PhoneDatabase& db, const std::vector<Answer>& answers) {
    for (const Answer& a : answers) {
        const LookupResult* r = db.lookup(QString::fromUtf8(a.phone));
        if (!a.province) {
            EXPECT_EQ(r, nullptr) << a.phone;
            continue;
        }
        // ASSERT_NE leaves only this helper, not the test that called it: the remaining answers go
        // unchecked while the caller runs on. It also keeps a null r from being dereferenced
        // below.
        ASSERT_NE(r, nullptr) << a.phone;
        EXPECT_EQ(r->province, QString::fromUtf8(a.province)) << a.phone;
        EXPECT_EQ(r->city, QString::fromUtf8(a.city)) << a.phone;
        EXPECT_EQ(r->carrier, QString::fromUtf8(a.carrier)) << a.phone;
    }
}

TEST(Combine, SupplementKeepsTheBuiltInDataAndLetsTheTableWin) {
    const auto builtin = small_builtin();
    CombinedDatabase c = combine_prefix_table(small_table(), *builtin, ImportMode::Supplement);
    PhoneDatabase db(c.payload, S("合并"));
    EXPECT_EQ(db.count(), 5);
    expect_answers(
        db, {
                {"13000001234", "上海", "上海", "中国联通"},  // the table's place, the built-in carrier
                {"13000011234", "山东", "济南", "中国联通"},  // not in the table: kept
                {"13800138000", "北京", "北京", "中国移动"},
                {"19900001234", "广东", "广州", "中国电信"},
                {"16600011234", "湖北", "武汉", "中国联通"},  // no carrier given: the block's
            });
    const ImportReport& r = c.report;
    EXPECT_EQ(r.rows, 5);
    EXPECT_EQ(r.accepted, 4);
    EXPECT_EQ(r.skipped_count, 1);
    // Three built-in prefixes plus the two the table adds; 1300000 and 1380013 are in both and
    // count once.
    EXPECT_EQ(r.prefixes, 5);
    EXPECT_EQ(r.added, 2);
    EXPECT_EQ(r.changed, 1);
    EXPECT_EQ(r.same, 1);
    // Agreement is same / (same + changed), here 1 / (1 + 1); added prefixes have nothing to be
    // compared with and stay out.
    EXPECT_DOUBLE_EQ(r.agreement(), 0.5);
    ASSERT_EQ(r.changes.size(), 1);
    EXPECT_EQ(r.changes[0].prefix, 1300000u);
    EXPECT_EQ(r.changes[0].before, S("山东 济南"));
    EXPECT_EQ(r.changes[0].after, S("上海"));
    EXPECT_EQ(r.before.with_region, 3);
    EXPECT_EQ(r.after.with_region, 5);
    EXPECT_EQ(r.before.valid, 521600);
    // Per block: 13x kept its three, 16x and 19x gained one each.
    EXPECT_EQ(r.after.block_with_region[0], 3);
    // Blocks are indexed by the number's second digit minus 3, so 16x is 3 and 19x is 6.
    EXPECT_EQ(r.after.block_with_region[3], 1);
    EXPECT_EQ(r.after.block_with_region[6], 1);
    EXPECT_EQ(r.after.block_valid[3], 41000);
    EXPECT_EQ(AreaCodeTable().with_codes(c.area_codes).code(S("广东"), S("广州")), S("020"));
}

TEST(Combine, ReplaceKeepsOnlyTheTable) {
    const auto builtin = small_builtin();
    CombinedDatabase c = combine_prefix_table(small_table(), *builtin, ImportMode::Replace);
    PhoneDatabase db(c.payload, S("替换"));
    // 1300001 is the built-in prefix the table does not name; it is dropped, which leaves the
    // table's four and gives no result for 13000011234.
    EXPECT_EQ(db.count(), 4);
    expect_answers(db, {
                           {"13000001234", "上海", "上海", "中国联通"},
                           {"13000011234", nullptr, nullptr, nullptr},
                           {"19900001234", "广东", "广州", "中国电信"},
                       });
    // Added and changed are still counted against the built-in data.
    EXPECT_EQ(c.report.added, 2);
    EXPECT_EQ(c.report.changed, 1);
    EXPECT_EQ(c.report.after.with_region, 4);
    EXPECT_EQ(c.report.mode, ImportMode::Replace);
}

TEST(Combine, OnlyTheFirstTenChangesAreListed) {
    JphnBuilder b;
    b.cities = {{S("山东"), S("济南")}};
    b.entries.clear();
    TableBuilder t(S("t.csv"), S("CSV"), S("行"));
    for (quint32 p = 1300000; p < 1300015; ++p) {
        // Five of the fifteen prefixes are multiples of 3 (1300002, 1300005, 1300008, 1300011,
        // 1300014) and keep 济南; the other ten move to 青岛, so the agreement is 5 / 15.
        b.entries.push_back({p, 0, 2, 0});
        t.add(int(p - 1299999), QString::number(p), S("山东"), p % 3 == 0 ? S("济南") : S("青岛"), QString(),
              QString());
    }
    PhoneDatabase builtin(b.build(), S("小"));
    const CombinedDatabase c = combine_prefix_table(t.finish(), builtin, ImportMode::Supplement);
    EXPECT_EQ(c.report.changed, 10);
    EXPECT_EQ(c.report.same, 5);
    EXPECT_EQ(c.report.changes.size(), ImportReport::CHANGES_KEPT);
    EXPECT_DOUBLE_EQ(c.report.agreement(), 5.0 / 15.0);
}

// The built-in data's coverage is the figure the database dialog shows.
TEST(Combine, TheBuiltInDataCoversItsRegionsOfTheValidPrefixes) {
    const Coverage c = coverage_of(*PhoneDatabase::builtin());
    EXPECT_EQ(c.valid, 521600);
    EXPECT_EQ(c.with_region, PhoneDatabase::builtin()->count());
    EXPECT_EQ(coverage_line(c), S("有地区的号段：321,117 / 521,600（61.6%）"));
    // Whole blocks without regions are named; 13x and 15x are nearly complete and are not.
    const QString missing = missing_blocks_line(c);
    EXPECT_TRUE(missing.startsWith(S("无地区的号段：161、162、165、166、167"))) << missing.toStdString();
    EXPECT_TRUE(missing.contains(S("199"))) << missing.toStdString();
    EXPECT_FALSE(missing.contains(S("138"))) << missing.toStdString();
}

TEST(Combine, TheReportReadsInLinesAndAsJson) {
    const auto builtin = small_builtin();
    const CombinedDatabase c = combine_prefix_table(small_table(), *builtin, ImportMode::Supplement);
    const QStringList lines = report_lines(c.report);
    // Only the first two lines are tied to a position; the others are sought anywhere in the list,
    // so sections may move without breaking the test.
    EXPECT_EQ(lines[0], S("号段表：t.csv（CSV）"));
    EXPECT_EQ(lines[1], S("读取 5 行，接受 4 个号段，跳过 1 行，重复 0 行（地区相同，已合并）。"));
    EXPECT_TRUE(lines.contains(S("  第 6 行：号段不是 7 位数字：“bad”")));
    EXPECT_TRUE(lines.contains(S("  16x：0 → 1 / 41,000")));
    EXPECT_TRUE(lines.contains(S("  1300000：山东 济南 → 上海")));
    EXPECT_TRUE(lines.contains(S("与内置数据一致：50.0%（两者都有地区的 2 个号段）")));

    const QJsonObject json = report_json(c.report);
    for (const char* key : {"rows", "accepted", "skipped", "prefixes", "added", "changed", "agree"})
        EXPECT_TRUE(json.contains(QLatin1String(key))) << key;
    EXPECT_EQ(json.value(S("rows")).toInt(), 5);
    EXPECT_EQ(json.value(S("prefixes")).toInt(), 5);
    // The JSON carries the plain ratio 0.5, where the text line shows 50.0%.
    EXPECT_EQ(json.value(S("agree")).toDouble(), 0.5);
    const QJsonArray skipped = json.value(S("skipped")).toArray();
    ASSERT_EQ(skipped.size(), 1);
    EXPECT_EQ(skipped[0].toObject().value(S("line")).toInt(), 6);
    EXPECT_EQ(json.value(S("after"))
                  .toObject()
                  .value(S("blocks"))
                  .toObject()
                  .value(S("19x"))
                  .toObject()
                  .value(S("total"))
                  .toInt(),
              1);
}

}  // namespace
