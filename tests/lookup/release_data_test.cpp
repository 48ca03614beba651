// The built-in database and the number rules against the published files of the libphonenumber release
// the built-in data was generated from (the folder that resources/phone-v3.info names): every region of
// its geocoding file, every carrier of its carrier file, the mobile pattern of its CN metadata, and the
// area codes against the geocoding file's fixed-line keys.
#include "base/constants.h"
#include "lookup/area_codes.h"
#include "lookup/number_rules.h"
#include "lookup/phone_database.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

namespace {

const QString RELEASE_DIR = QStringLiteral(TRELLION_DB_DATA_DIR);
constexpr int FIRST_PREFIX = 1300000;
constexpr int LAST_PREFIX = 1999999;

QString read_text(const QString& name) {
    QFile file(RELEASE_DIR + QLatin1Char('/') + name);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << file.fileName().toStdString();
        return QString();
    }
    return QString::fromUtf8(file.readAll());
}

// The mobile keys of one of the release's "86<digits>|<text>" files (digits beginning with 13 to 19,
// at least `shortest` of them), with the longest key that a seven-digit prefix begins with as its
// answer, the way the library reads these files.
class KeyFile {
public:
    KeyFile(const QString& name, int shortest) {
        static const QRegularExpression key_line(QStringLiteral("^86(1[3-9][0-9]{0,5})\\|(.+)$"));
        for (const QString& row : read_text(name).split(QLatin1Char('\n'))) {
            const QRegularExpressionMatch m = key_line.match(row.trimmed());
            if (!m.hasMatch()) continue;
            const QString digits = m.captured(1);
            if (digits.size() < shortest) continue;
            texts_.insert(key(digits.toInt(), digits.size()), m.captured(2));
        }
    }

    int size() const { return int(texts_.size()); }

    // The answer for a seven-digit prefix and the key that gave it (0 when none); a null text when
    // no key covers the prefix.
    QString answer(int prefix, qint64* given_by = nullptr) const {
        int head = prefix;
        for (int digits = 7; digits >= 2; --digits, head /= 10) {
            const auto found = texts_.constFind(key(head, digits));
            if (found == texts_.constEnd()) continue;
            if (given_by) *given_by = found.key();
            return found.value();
        }
        if (given_by) *given_by = 0;
        return QString();
    }

private:
    static qint64 key(int head, int digits) { return qint64(head) * 10 + digits; }
    QHash<qint64, QString> texts_;
};

// One number of every seven-digit prefix in turn, written into one reused text.
class PrefixNumber {
public:
    const QString& operator()(int prefix) {
        for (int i = 6; i >= 0; --i, prefix /= 10)
            phone_[i] = QChar(u'0' + prefix % 10);
        return phone_;
    }

private:
    QString phone_ = QStringLiteral("13000000000");
};

// The ways the geocoding file writes a province and city: 北京市, 吉林省吉林市, 湖北省神农架林区,
// 广东省深圳市, 宁夏银川市, 新疆和田地区.
QStringList written_forms(const LookupResult& r) {
    const QString& p = r.province;
    const QString& c = r.city;
    QStringList forms = {p + QStringLiteral("省") + c, p + QStringLiteral("省") + c + QStringLiteral("市"),
                         p + c, p + c + QStringLiteral("市")};
    if (p == c) forms << p << p + QStringLiteral("市");
    return forms;
}

TEST(ReleaseData, EveryPrefixOfTheGeocodingFileHasItsRegionAndNoOtherPrefixHasOne) {
    // Mobile regions are written per prefix or merged up to a four-digit key; a shorter key is the
    // fixed-line area codes' form ("86173|北京市" would put the nationwide 173 block in Beijing).
    const KeyFile places(QStringLiteral("geocoding/zh/86.txt"), 4);
    ASSERT_GT(places.size(), 100000);
    const PhoneDatabasePtr db = PhoneDatabase::builtin();
    PrefixNumber phone_of;
    QSet<qint64> lines_used;
    QHash<const LookupResult*, QString> checked;  // a result and a description already compared
    QStringList wrong;
    QStringList unlisted;
    int covered = 0;
    for (int prefix = FIRST_PREFIX; prefix <= LAST_PREFIX; ++prefix) {
        qint64 line = 0;
        const QString description = places.answer(prefix, &line);
        const LookupResult* found = db->lookup(phone_of(prefix));
        if (description.isNull() || description == QStringLiteral("中国")) {
            if (found) unlisted << QString::number(prefix);
            continue;
        }
        lines_used.insert(line);
        ++covered;
        if (found && checked.value(found) == description) continue;
        if (!found || !written_forms(*found).contains(description))
            wrong << QString::number(prefix) + QLatin1Char(' ') + description;
        else
            checked.insert(found, description);
    }
    EXPECT_EQ(wrong.size(), 0) << wrong.mid(0, 20).join(QStringLiteral(", ")).toStdString();
    EXPECT_EQ(unlisted.size(), 0) << unlisted.mid(0, 20).join(QStringLiteral(", ")).toStdString();
    EXPECT_EQ(lines_used.size(), places.size()) << "every line of the file decides some prefix";
    EXPECT_EQ(covered, DB_ENTRY_COUNT);
    EXPECT_EQ(db->lookup(QStringLiteral("17301234567")), nullptr) << "173 has no region of its own";
}

// Where the release's carrier file names a carrier, a valid number has that carrier, whether the
// built-in database lists its prefix or the number's block gives it ("未收录" rows).
TEST(ReleaseData, EveryValidNumberHasTheCarrierTheReleaseNames) {
    const KeyFile carriers(QStringLiteral("carrier/zh/86.txt"), 2);
    ASSERT_GT(carriers.size(), 50);
    const PhoneDatabasePtr db = PhoneDatabase::builtin();
    PrefixNumber phone_of;
    QStringList differing;
    int named = 0;
    for (int prefix = FIRST_PREFIX; prefix <= LAST_PREFIX; ++prefix) {
        const QString& phone = phone_of(prefix);
        if (!MOBILE_PATTERN.matches(phone)) continue;
        const QString carrier = carriers.answer(prefix);
        if (carrier.isNull()) continue;
        ++named;
        const LookupResult* listed = db->lookup(phone);
        const QString block = block_carrier(phone).carrier;
        if (block != carrier || (listed && listed->carrier != carrier))
            differing << QString::number(prefix) + QLatin1Char(' ') + carrier + QLatin1Char(' ') + block;
    }
    EXPECT_GT(named, 400000);
    EXPECT_EQ(differing.size(), 0) << differing.mid(0, 20).join(QStringLiteral(", ")).toStdString();
}

// The mobile-number rule accepts exactly the seven-digit prefixes that the mobile pattern of the
// release's CN metadata accepts.
TEST(ReleaseData, TheMobileRuleAndTheReleasesMobilePatternAcceptTheSamePrefixes) {
    const QRegularExpressionMatch mobile =
        QRegularExpression(QStringLiteral("<mobile>.*?<nationalNumberPattern>(.*?)</nationalNumberPattern>"),
                           QRegularExpression::DotMatchesEverythingOption)
            .match(read_text(QStringLiteral("PhoneNumberMetadata-CN.xml")));
    ASSERT_TRUE(mobile.hasMatch());
    const QString body = mobile.captured(1).remove(QRegularExpression(QStringLiteral("\\s")));
    const QRegularExpression pattern(QStringLiteral("\\A(?:") + body + QStringLiteral(")\\z"));
    ASSERT_TRUE(pattern.isValid()) << body.toStdString();
    PrefixNumber phone_of;
    QStringList differing;
    int accepted = 0;
    for (int prefix = FIRST_PREFIX; prefix <= LAST_PREFIX; ++prefix) {
        const QString& phone = phone_of(prefix);
        const bool ours = MOBILE_PATTERN.matches(phone);
        accepted += ours ? 1 : 0;
        if (ours != pattern.match(phone).hasMatch())
            differing << QString::number(prefix) +
                             (ours ? QStringLiteral(" ours") : QStringLiteral(" theirs"));
    }
    EXPECT_EQ(accepted, 521600);
    EXPECT_EQ(differing.size(), 0) << differing.mid(0, 20).join(QStringLiteral(", ")).toStdString();
}

// Every city of the built-in data has an area code, and each code is one that the release's fixed-line
// keys give to a place of the same province: the longest key that the code's digits begin with
// ("8633|河北省秦皇岛市" for 0335) names the city itself, or, for the few cities that share a
// neighbour's code or that the file spells otherwise, a city beside it.
TEST(ReleaseData, EveryBuiltinCityHasAnAreaCodeThatTheFixedLineKeysGiveItsProvince) {
    QHash<QString, QString> fixed_line;  // digits after "86" and "0" -> description
    static const QRegularExpression key_line(QStringLiteral("^86([0-9]{2,3})\\|(.+)$"));
    for (const QString& row : read_text(QStringLiteral("geocoding/zh/86.txt")).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = key_line.match(row.trimmed());
        if (m.hasMatch() && !QRegularExpression(QStringLiteral("^1[3-9]")).match(m.captured(1)).hasMatch())
            fixed_line.insert(m.captured(1), m.captured(2));
    }
    ASSERT_GT(fixed_line.size(), 300);
    static const QRegularExpression code_shape(QStringLiteral("^0(?:[12][0-9]|[3-9][0-9]{2})$"));
    const PhoneDatabasePtr db = PhoneDatabase::builtin();
    QStringList wrong;
    QStringList beside;  // cities whose code's line names another city
    for (const auto& [province, city] : db->cities()) {
        const QString& code = area_code(province, city);
        const QString place = province + QLatin1Char(' ') + city;
        if (!code_shape.match(code).hasMatch()) {
            wrong << place + QStringLiteral(": '") + code + QLatin1Char('\'');
            continue;
        }
        QString description;
        for (int digits = code.size() - 1; digits >= 2 && description.isNull(); --digits)
            description = fixed_line.value(code.mid(1, digits));
        if (!description.startsWith(province))
            wrong << place + QLatin1Char(' ') + code + QStringLiteral(": ") + description;
        else if (!description.contains(city.left(2)))
            beside << city;
    }
    EXPECT_EQ(wrong.size(), 0) << wrong.join(QStringLiteral(", ")).toStdString();
    beside.sort();
    EXPECT_EQ(beside.join(QLatin1Char(' ')),
              QStringLiteral("亳州 嘉峪关 崇左 来宾 株洲 潜江 神农架林区 贵港 贺州 金昌"));
    EXPECT_EQ(AreaCodeTable::builtin().entries().size(), db->cities().size())
        << "no code for a city the data lacks";
    EXPECT_EQ(area_code(QStringLiteral("北京"), QStringLiteral("北京")), QStringLiteral("010"));
    EXPECT_EQ(area_code(QStringLiteral("河北"), QStringLiteral("秦皇岛")), QStringLiteral("0335"));
    EXPECT_EQ(area_code(QStringLiteral("辽宁"), QStringLiteral("沈阳")), QStringLiteral("024"));
}

}  // namespace
