/*
 * Builds small JPHN v3 images in memory, alters them field by field, and checks which message the
 * PhoneDatabase constructor raises, or that it accepts the bytes. Images that load are then
 * queried for carrier, brand and city, and for whether numbers of one prefix share a single result
 * object. The last tests turn to the built-in database and compare it with the DB_ constants, then
 * run the build step that embeds it. Expected messages are spelled out in full, so a change of
 * wording in the loader has to be made here too.
 */
#include "lookup/phone_database.h"
#include "support/jphn_builder.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <functional>

namespace {

// Each of these three messages stands for a group of checks. A row that expects one of them shows
// that some check of the group fired, not which one, so its image should break as little else as
// possible.
const QString STRUCTURE = QStringLiteral("数据库结构或长度校验失败。");
const QString INDEX = QStringLiteral("数据库索引或运营商字典不正确。");
const QString SIZE = QStringLiteral("数据库大小不正确。");

// Names the publishing project only when the build sets one.
QString format_message() {
    if (QByteArray(DB_PROJECT).isEmpty()) return QStringLiteral("请选择 JPHN v3 格式的 phone.dat 文件。");
    return QStringLiteral("请选择 %1 的 JPHN v3 格式 phone.dat 文件。").arg(QString::fromUtf8(DB_PROJECT));
}

// The message of the error that building a database from `bytes` raises; empty when it succeeds.
QString build_error(const QByteArray& bytes, const CancelFlag* cancel = nullptr) {
    // Only AppError is turned into text. An exception of an unrelated type passes through and
    // fails the calling test instead of looking like a message.
    try {
        PhoneDatabase db(bytes, QStringLiteral("t"), cancel);
        return QString();
    } catch (const AppError& e) {
        return e.message();
    }
}

// The first 36 bytes of a valid image. Its offsets and lengths still describe an index and a
// dictionary that are no longer there, so it passes the size check and fails on structure.
QByteArray header_only() {
    QByteArray b = JphnBuilder().build().left(36);
    return b;
}

struct ValidationCase {
    // Shown when a case fails. The test's own name is made from the row's index instead, because
    // these texts hold spaces and punctuation that gtest does not accept in names.
    const char* name;
    // A function rather than finished bytes, so an image is built when its case runs and the 40
    // MiB ones are not kept in memory for the whole suite.
    std::function<QByteArray()> make;
    QString message;  // empty: accepted
};

// gtest finds this overload by the argument's type and uses it to print the parameter. Without it,
// a failure would show the raw bytes of the struct.
void PrintTo(const ValidationCase& c, std::ostream* os) {
    *os << c.name;
}

class Validation : public ::testing::TestWithParam<ValidationCase> {};

// An image may break several rules at once, and the one message compared here is that of the check
// that fires first. The rows therefore also fix the order of the checks.
TEST_P(Validation, FirstFailedCheckGivesItsMessage) {
    const ValidationCase& c = GetParam();
    EXPECT_EQ(build_error(c.make()), c.message) << c.name;
}

// Valid city ids run from 0 to city_count - 1, and city i is named 省i and 市i. The entries are
// written as given, unsorted and unchecked, so that rows can pass in bad ones. Their fields are
// prefix, city id, carrier id and base id, 4 + 4 + 2 + 2 = 12 bytes.
QByteArray with_entries(QVector<JphnEntry> entries, int city_count = 1) {
    JphnBuilder b;
    b.cities.clear();
    for (int i = 0; i < city_count; ++i)
        b.cities.append({QStringLiteral("省%1").arg(i), QStringLiteral("市%1").arg(i)});
    b.entries = std::move(entries);
    return b.build();
}

// Pads the bare header with zero bytes up to the wanted size, which must be at least 36. The
// header's own lengths are not adjusted, so an image that passes the size check fails next on
// structure, as the row of 41943040 = 40 x 1024 x 1024 bytes does.
QByteArray sized(int size) {
    QByteArray b = header_only();
    b.append(QByteArray(size - b.size(), '\0'));
    return b;
}

// Limits are tried from both sides: 35 bytes fail the size check while 36 get past it, and
// prefixes 1299999 and 2000000 are refused while 1300000 and 1999999 load. When a limit in the
// loader moves, both rows of its pair have to move with it.
INSTANTIATE_TEST_SUITE_P(
    Rules, Validation,
    ::testing::Values(
        ValidationCase{"valid", [] { return JphnBuilder().build(); }, QString()},
        ValidationCase{"35 bytes", [] { return header_only().left(35); }, SIZE},
        ValidationCase{"36 bytes: no room for an index", [] { return header_only(); }, STRUCTURE},
        ValidationCase{"40 MiB passes the size check", [] { return sized(41943040); }, STRUCTURE},
        ValidationCase{"40 MiB + 1", [] { return sized(41943041); }, SIZE},
        ValidationCase{"bad magic",
                       [] {
                           QByteArray b = JphnBuilder().build();
                           b[0] = 'X';
                           return b;
                       },
                       format_message()},
        ValidationCase{"version 2",
                       [] {
                           QByteArray b = JphnBuilder().build();
                           // The version is a two-byte field at offset 4, hence the width argument
                           // of 2. The two bytes after it are the reserved field that a later row
                           // fills.
                           patch_le(b, 4, 2, 2);
                           return b;
                       },
                       format_message()},
        ValidationCase{"reserved fields hold anything",
                       [] {
                           QByteArray b = JphnBuilder().build();
                           patch_le(b, 6, 0xBEEF, 2);
                           patch_le(b, 32, 0xDEADBEEF);
                           return b;
                       },
                       QString()},
        ValidationCase{"offset 40 with filler",
                       [] {
                           JphnBuilder b;
                           // Four bytes between the header and the index move the index to 40. The
                           // index may start later than 36, and what the gap holds does not
                           // matter.
                           b.filler = QByteArray(4, '\x7f');
                           return b.build();
                       },
                       QString()},
        ValidationCase{"offset below 36",
                       [] {
                           QByteArray b = JphnBuilder().build();
                           patch_le(b, 12, 32);
                           // The dictionary offset moves together with the index offset, 32 + 12 =
                           // 44, so the two parts still adjoin and the row does not fail merely
                           // because of a gap between them.
                           patch_le(b, 20, 32 + 12);
                           return b;
                       },
                       STRUCTURE},
        ValidationCase{"count 0", [] { return with_entries({}); }, STRUCTURE},
        ValidationCase{"length not count x 12",
                       [] {
                           QByteArray b = JphnBuilder().build();
                           // One entry takes 12 bytes, so an index length of 13 cannot match the
                           // entry count.
                           patch_le(b, 16, 13);
                           return b;
                       },
                       STRUCTURE},
        ValidationCase{"city_count 0",
                       [] {
                           QByteArray b = JphnBuilder().build();
                           patch_le(b, 28, 0);
                           return b;
                       },
                       STRUCTURE},
        ValidationCase{"trailing byte, dictionary_length unchanged",
                       [] { return JphnBuilder().build() + QByteArray(1, 'x'); }, STRUCTURE},
        ValidationCase{"trailing byte counted in dictionary_length",
                       [] {
                           QByteArray b = JphnBuilder().build();
                           // The dictionary starts after the 36-byte header and the single 12-byte
                           // entry, at 48, and runs to the end of the image.
                           const int dict_len = b.size() - (36 + 12);
                           b.append('x');
                           // With the added byte counted, the dictionary again ends where the file
                           // does and the structure check passes. The byte is noticed only once
                           // the cities are read and one byte is left over. In the row before, the
                           // length stayed as it was and the structure check caught it.
                           patch_le(b, 24, quint32(dict_len + 1));
                           return b;
                       },
                       QStringLiteral("数据库字典长度不一致。")},
        ValidationCase{"no room for a string length",
                       [] {
                           JphnBuilder b;
                           // The length is passed explicitly because the data begins with a zero
                           // byte, at which a plain C string would end.
                           b.raw_dictionary = QByteArray("\x00\x00\x00", 3);  // one empty string, then 1 byte
                           return b.build();
                       },
                       QStringLiteral("城市字典损坏。")},
        ValidationCase{"string runs past the end",
                       [] {
                           JphnBuilder b;
                           // An empty province, then a city that claims 9 bytes where 3 follow.
                           // The literal is split because a hex escape takes in all hex digits
                           // after it, and a, b and c are hex digits.
                           b.raw_dictionary = QByteArray(
                               "\x00\x00\x09\x00"
                               "abc",
                               7);
                           return b.build();
                       },
                       QStringLiteral("城市字典越界。")},
        ValidationCase{"invalid UTF-8 in a city",
                       [] {
                           JphnBuilder b;
                           // The byte c3 opens a two-byte character, but 28 cannot continue one.
                           // The lengths are right, so only the text check can fail.
                           b.raw_dictionary = QByteArray("\x00\x00\x02\x00\xc3\x28", 6);
                           return b.build();
                       },
                       QStringLiteral("城市字典含有无效的 UTF-8 文字。")},
        ValidationCase{"a city cut inside a character",
                       [] {
                           JphnBuilder b;
                           // The byte e5 opens a three-byte character and the string ends after
                           // two. A decoder that merely waits for more input would miss this, so
                           // the end of each string has to be checked as well.
                           b.raw_dictionary = QByteArray("\x00\x00\x02\x00\xe5\xb9", 6);
                           return b.build();
                       },
                       QStringLiteral("城市字典含有无效的 UTF-8 文字。")},
        ValidationCase{"duplicate prefix",
                       [] {
                           // Prefixes must rise strictly, so an exact repeat is refused even
                           // though both entries give the same answer.
                           return with_entries({{1380013, 0, 1, 0}, {1380013, 0, 1, 0}});
                       },
                       INDEX},
        ValidationCase{"descending prefixes",
                       [] {
                           return with_entries({{1380014, 0, 1, 0}, {1380013, 0, 1, 0}});
                       },
                       INDEX},
        ValidationCase{"prefix 1,299,999",
                       [] {
                           return with_entries({{1299999, 0, 1, 0}});
                       },
                       INDEX},
        ValidationCase{"prefix 2,000,000",
                       [] {
                           return with_entries({{2000000, 0, 1, 0}});
                       },
                       INDEX},
        ValidationCase{"prefixes 1,300,000 and 1,999,999",
                       [] {
                           // This row also holds the highest accepted carrier id, 64, and base id,
                           // 4. The rows below go one beyond each.
                           return with_entries({{1300000, 0, 1, 0}, {1999999, 0, 64, 4}});
                       },
                       QString()},
        ValidationCase{"carrier 0",
                       [] {
                           return with_entries({{1380013, 0, 0, 0}});
                       },
                       INDEX},
        ValidationCase{"carrier 65",
                       [] {
                           return with_entries({{1380013, 0, 65, 0}});
                       },
                       INDEX},
        ValidationCase{"base 5",
                       [] {
                           return with_entries({{1380013, 0, 27, 5}});
                       },
                       INDEX},
        ValidationCase{"city_id equal to city_count",
                       [] {
                           // Two cities have ids 0 and 1, so 2 is the first id out of range.
                           return with_entries({{1380013, 2, 1, 0}}, 2);
                       },
                       INDEX}),
    [](const ::testing::TestParamInfo<ValidationCase>& info) { return "case" + std::to_string(info.index); });

TEST(PhoneDatabaseBuild, CancelFlagStopsAtTheFirstEntryButHeaderErrorsComeFirst) {
    // The flag is set before the build starts. A good image then ends in Cancelled, while a bad
    // magic still gives its own message, so the header is checked before the flag is first looked
    // at.
    CancelFlag cancel{true};
    EXPECT_THROW(PhoneDatabase(JphnBuilder().build(), QStringLiteral("t"), &cancel), Cancelled);
    QByteArray bad = JphnBuilder().build();
    bad[0] = 'X';
    EXPECT_EQ(build_error(bad, &cancel), format_message());
}

TEST(PhoneDatabaseBuild, KeepsLabelCountAndCitiesInFileOrder) {
    JphnBuilder b;
    // Entries refer to cities by position. The nameless second city must therefore be kept, since
    // dropping or reordering cities would make the ids in the entries point elsewhere.
    b.cities = {{QStringLiteral("辽宁"), QStringLiteral("沈阳/铁岭/抚顺/本溪")}, {QString(), QString()}};
    b.entries = {{1300000, 1, 2, 0}, {1380013, 0, 1, 0}};
    PhoneDatabase db(b.build(), QStringLiteral("下载于 2026-01-02"));
    EXPECT_EQ(db.label(), QStringLiteral("下载于 2026-01-02"));
    EXPECT_EQ(db.count(), 2);
    ASSERT_EQ(db.cities().size(), 2);
    EXPECT_EQ(db.cities()[0].second, QStringLiteral("沈阳/铁岭/抚顺/本溪"));
    EXPECT_TRUE(db.cities()[1].first.isEmpty());
}

// A database of brand and base entries for the carrier rules.
PhoneDatabase carrier_database() {
    JphnBuilder b;
    b.cities = {{QStringLiteral("北京"), QStringLiteral("北京")},
                {QStringLiteral("湖北"), QStringLiteral("江汉")}};
    // Rows must stay in ascending order of prefix or the database refuses to load. A base id of 0
    // states no base carrier and leaves it to be inferred, whereas 1990000 states base 2.
    b.entries = {
        {1380013, 0, 1, 3},  // base carrier: base id ignored
        {1620000, 1, 27, 0}, {1650728, 1, 6, 0}, {1703000, 0, 27, 0}, {1710000, 0, 27, 0},
        {1740000, 0, 27, 0}, {1920000, 0, 4, 0}, {1990000, 1, 61, 2},
    };
    return PhoneDatabase(b.build(), QStringLiteral("t"));
}

// 19900001234 has the prefix 1990000, whose entry gives city 1, brand 61 and base 2, hence 中国联通
// with 电信增值业务. 17400001234 states no base and none can be inferred, so its carrier reads 基础运营商未知
// while city and brand are still given.
TEST(PhoneDatabaseLookup, CarrierAndBrandByTheEntryAndTheBaseInference) {
    PhoneDatabase db = carrier_database();
    struct Case {
        const char* phone;
        LookupResult expected;
    } cases[] = {
        {"13800138000", {"北京", "北京", "中国移动", ""}},
        {"16200001234", {"湖北", "江汉", "中国电信", "虚拟运营商"}},
        {"16507281234", {"湖北", "江汉", "中国移动", "天音移动"}},
        {"17030001234", {"北京", "北京", "中国移动", "虚拟运营商"}},
        {"17100001234", {"北京", "北京", "中国联通", "虚拟运营商"}},
        {"17400001234", {"北京", "北京", "基础运营商未知", "虚拟运营商"}},
        {"19200001234", {"北京", "北京", "中国广电", ""}},
        {"19900001234", {"湖北", "江汉", "中国联通", "电信增值业务"}},
    };
    for (const Case& c : cases) {
        const LookupResult* r = db.lookup(QString::fromLatin1(c.phone));
        ASSERT_NE(r, nullptr) << c.phone;
        EXPECT_EQ(*r, c.expected) << c.phone << " -> " << r->carrier.toStdString() << "/"
                                  << r->brand.toStdString();
    }
    EXPECT_EQ(db.lookup(QStringLiteral("13900139000")), nullptr);
}

// More distinct (city, carrier) pairs than a small table index holds: each prefix still answers its
// own.
TEST(PhoneDatabaseLookup, EveryOneOfManyDistinctResultsIsItsOwn) {
    // 1200 cities times 60 carriers make 72,000 distinct pairs, more than the 65,536 values of a
    // 16-bit index. Lowering either number below that product would leave the test passing without
    // testing this.
    constexpr int CITIES = 1200;
    constexpr int CARRIERS_USED = 60;  // brand ids 5..64
    JphnBuilder b;
    b.cities.clear();
    b.entries.clear();
    for (int c = 0; c < CITIES; ++c)
        b.cities.push_back({QStringLiteral("省%1").arg(c), QStringLiteral("市%1").arg(c)});
    // Entry i takes city i % 1200 and carrier 5 + i / 1200, so no pair repeats. For i = 65536 that
    // is prefix 1365536, city 736 and carrier 59.
    for (int i = 0; i < CITIES * CARRIERS_USED; ++i)
        b.entries.push_back({quint32(1300000 + i), quint32(i % CITIES), quint16(5 + i / CITIES), 1});
    PhoneDatabase db(b.build(), QStringLiteral("t"));
    // The samples sit at both ends and around 65535, where a 16-bit index would wrap or meet a
    // reserved value.
    for (const int i : {0, 1, 65533, 65534, 65535, 65536, CITIES * CARRIERS_USED - 1}) {
        const LookupResult* r = db.lookup(QString::number(1300000 + i) + QStringLiteral("0000"));
        ASSERT_NE(r, nullptr) << i;
        EXPECT_EQ(r->city, QStringLiteral("市%1").arg(i % CITIES)) << i;
        EXPECT_EQ(r->brand, QString::fromUtf8(CARRIERS[std::size_t(5 + i / CITIES)])) << i;
    }
    EXPECT_EQ(db.lookup(QString::number(1300000 + CITIES * CARRIERS_USED) + QStringLiteral("0000")), nullptr);
}

TEST(PhoneDatabaseLookup, DigitsOfOtherScriptsCountByTheirValue) {
    PhoneDatabase db = carrier_database();
    // Arabic-Indic digits after the ASCII prefix, and a digit outside the BMP (U+1D7CE is NFKC-folded
    // elsewhere, so use ADLAM DIGIT ZERO U+1E950, general category Nd).
    const LookupResult* arabic =
        db.lookup(QStringLiteral("138\u0660\u0660\u0661\u0663\u0668\u0660\u0660\u0660"));
    ASSERT_NE(arabic, nullptr);
    EXPECT_EQ(arabic->carrier, QStringLiteral("中国移动"));
    // The ADLAM digit takes two UTF-16 units, so the prefix has to be counted in digits: 1380, 0,
    // 13 gives 1380013. Cutting after seven units would leave only six digits.
    const QString adlam =
        QStringLiteral("1380") + QString::fromUcs4(U"\U0001E950") + QStringLiteral("13800000");
    ASSERT_NE(db.lookup(adlam), nullptr);
}

TEST(PhoneDatabaseLookup, NumbersOfOnePrefixShareOneKeptResult) {
    PhoneDatabase db = carrier_database();
    EXPECT_EQ(db.lookup(QStringLiteral("13900139000")), nullptr);
    EXPECT_EQ(db.lookup(QStringLiteral("13900139999")), nullptr);  // same absent prefix 1390013
    const LookupResult* first = db.lookup(QStringLiteral("13800138000"));
    ASSERT_NE(first, nullptr);
    // The pointers are compared, not the contents: both numbers have the prefix 1380013 and must
    // get the same object.
    EXPECT_EQ(db.lookup(QStringLiteral("13800138001")), first);
    // The two failed lookups above added nothing to the count.
    EXPECT_EQ(db.kept_results(), 1u);
}

// Every possible prefix, twice: the second pass hands out the very results of the first, whatever
// was looked up in between, and no prefix adds a result of its own.
TEST(PhoneDatabaseLookup, EveryPrefixAnswersTheSameOnEveryPass) {
    const PhoneDatabasePtr db = PhoneDatabase::builtin();
    auto phone = [](int prefix) { return QString::number(prefix) + QStringLiteral("0000"); };
    std::vector<const LookupResult*> first;
    for (int p = 1300000; p <= 1999999; ++p)
        first.push_back(db->lookup(phone(p)));
    const std::size_t kept = db->kept_results();
    EXPECT_LT(kept, 5000u) << "results are shared by the prefixes of a city and carrier";
    std::size_t found = 0;
    // The second pass runs backwards, so each prefix is asked for after different neighbours than
    // in the first.
    for (int p = 1999999; p >= 1300000; --p) {
        const LookupResult* again = db->lookup(phone(p));
        ASSERT_EQ(again, first[std::size_t(p - 1300000)]) << p;
        found += again != nullptr ? 1 : 0;
    }
    // Prefixes that gave a result are counted over the whole range, so an entry that cannot be
    // reached, or an answer for an absent prefix, changes the total.
    EXPECT_EQ(found, std::size_t(DB_ENTRY_COUNT));
    EXPECT_EQ(db->kept_results(), kept);
}

TEST(BuiltinDatabase, LoadsWithItsLabelAndKnownAnswers) {
    const PhoneDatabasePtr db = PhoneDatabase::builtin();
    EXPECT_EQ(db->label(), QString::fromUtf8(DB_DATE));
    EXPECT_EQ(db->count(), DB_ENTRY_COUNT);
    EXPECT_EQ(db->cities().size(), DB_CITY_COUNT);

    QSet<QString> provinces;
    for (const auto& c : db->cities()) {
        // The format itself allows empty names, as an earlier test shows; the built-in data must
        // have none.
        EXPECT_FALSE(c.first.isEmpty());
        EXPECT_FALSE(c.second.isEmpty());
        provinces.insert(c.first);
    }
    EXPECT_EQ(provinces.size(), 31);
    EXPECT_EQ(provinces.size(), DB_PROVINCE_COUNT);

    const LookupResult* beijing = db->lookup(QStringLiteral("13800138000"));
    ASSERT_NE(beijing, nullptr);
    // The parentheses keep the commas inside the braces from being read as separators of macro
    // arguments.
    EXPECT_EQ(*beijing, (LookupResult{"北京", "北京", "中国移动", ""}));
    // Satellite and brand ranges carry their base carrier from the allocation table.
    const LookupResult* satellite = db->lookup(QStringLiteral("13490001234"));
    ASSERT_NE(satellite, nullptr);
    EXPECT_EQ(satellite->carrier, QStringLiteral("中国移动"));
    EXPECT_EQ(satellite->brand, QStringLiteral("中国移动卫星电话"));
    const LookupResult* brand = db->lookup(QStringLiteral("17050001234"));
    ASSERT_NE(brand, nullptr);
    EXPECT_EQ(brand->carrier, QStringLiteral("中国移动"));
    EXPECT_EQ(brand->brand, QStringLiteral("虚拟运营商"));
    // A prefix that libphonenumber 9.0.35 added.
    const LookupResult* added = db->lookup(QStringLiteral("17695001234"));
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(*added, (LookupResult{"宁夏", "银川", "中国联通", ""}));
    // The source data holds no region for 19x prefixes: no result, no region guessed.
    EXPECT_EQ(db->lookup(QStringLiteral("19200001234")), nullptr);
    EXPECT_EQ(db->lookup(QStringLiteral("19999990000")), nullptr);
}

// The program carries the released file byte for byte, as the build checked it.
TEST(BuiltinDatabase, EmbeddedBytesAreTheCheckedFile) {
    const QByteArray payload = PhoneDatabase::builtin_payload();
    EXPECT_EQ(QCryptographicHash::hash(payload, QCryptographicHash::Sha256).toHex(), QByteArray(DB_SHA256));
    // payload is still alive here, so a second copy could not lie at the same address.
    EXPECT_EQ(payload.constData(), PhoneDatabase::builtin_payload().constData()) << "no copy per start";
}

// The build refuses data whose digest is not the one the info file records, and writes nothing.
TEST(BuiltinDatabase, BuildRefusesDataWithAnotherDigest) {
    SKIP_ON_WINDOWS("the build step runs on the building machine");
    QTemporaryDir dir;
    const QString output = dir.filePath(QStringLiteral("embedded.cpp"));
    QProcess build;
    // Error output is merged into the normal output, so that readAll below also sees what cmake
    // prints as an error.
    build.setProcessChannelMode(QProcess::MergedChannels);
    const QString source = QStringLiteral(TRELLION_SOURCE_DIR);
    const auto run = [&](const QByteArray& digest) {
        // cmake needs the -D definitions before -P, or the script would run without them.
        build.start(
            QStringLiteral("cmake"),
            {QStringLiteral("-DXZ=xz"), QStringLiteral("-DINPUT=%1/resources/phone-v3.dat.xz").arg(source),
             QStringLiteral("-DSHA256=") + QString::fromLatin1(digest),
             QStringLiteral("-DEMBED=%1/trellion_embed_database").arg(QStringLiteral(TRELLION_BINARY_DIR)),
             QStringLiteral("-DOUTPUT=") + output, QStringLiteral("-P"),
             source + QStringLiteral("/cmake/embed_database.cmake")});
        EXPECT_TRUE(build.waitForFinished(120000));
        return build.exitCode();
    };
    QByteArray wrong(DB_SHA256);
    // Changes the first digit to one that surely differs: 0 becomes 1, and anything else becomes
    // 0. The digest keeps its length and form, so only its value is wrong.
    wrong[0] = wrong[0] == '0' ? '1' : '0';
    EXPECT_NE(run(wrong), 0);
    EXPECT_TRUE(build.readAll().contains("SHA-256"));
    // This has to come before the second run, which writes the file.
    EXPECT_FALSE(QFileInfo::exists(output));
    // The same command with the right digest succeeds, which shows that the first run failed
    // because of the digest and not because of a missing tool or path.
    ASSERT_EQ(run(QByteArray(DB_SHA256)), 0) << build.readAll().constData();
    EXPECT_TRUE(QFileInfo::exists(output));
}

}  // namespace
