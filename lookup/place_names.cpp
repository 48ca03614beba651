/*
 * Reduces Chinese place texts to one short form, so that names from different sources can be
 * compared as plain strings. split_place takes a whole description apart and hands what follows
 * the province to city_name. province_name shortens a province text that stands alone and relies
 * on leading_province, which reports how many characters the name and its title take. Matching is
 * by literal text, against fixed name lists that are built on first use and only read afterwards.
 */
#include "lookup/place_names.h"

#include <QStringList>

namespace {

const QStringList& municipalities() {
    static const QStringList names = {QStringLiteral("北京"), QStringLiteral("上海"), QStringLiteral("天津"),
                                      QStringLiteral("重庆")};
    return names;
}

const QStringList& autonomous_regions() {
    static const QStringList names = {QStringLiteral("内蒙古"), QStringLiteral("广西"),
                                      QStringLiteral("宁夏"), QStringLiteral("新疆"), QStringLiteral("西藏")};
    return names;
}

// The other provinces of the mainland, whose full name is the short one and "省".
const QStringList& provinces() {
    static const QStringList names = {
        QStringLiteral("河北"),   QStringLiteral("山西"), QStringLiteral("辽宁"), QStringLiteral("吉林"),
        QStringLiteral("黑龙江"), QStringLiteral("江苏"), QStringLiteral("浙江"), QStringLiteral("安徽"),
        QStringLiteral("福建"),   QStringLiteral("江西"), QStringLiteral("山东"), QStringLiteral("河南"),
        QStringLiteral("湖北"),   QStringLiteral("湖南"), QStringLiteral("广东"), QStringLiteral("海南"),
        QStringLiteral("四川"),   QStringLiteral("贵州"), QStringLiteral("云南"), QStringLiteral("陕西"),
        QStringLiteral("甘肃"),   QStringLiteral("青海")};
    return names;
}

}  // namespace

// An empty part splits into one empty piece, so it gives an empty result too, which split_place
// takes as no city.
QString city_name(const QString& part) {
    QStringList cities;
    for (QString piece : part.split(QStringLiteral("、"))) {
        if (piece.isEmpty()) return QString();
        const bool whole = piece.endsWith(QStringLiteral("自治州")) ||
                           piece.endsWith(QStringLiteral("地区")) || piece.endsWith(QStringLiteral("盟")) ||
                           piece.endsWith(QStringLiteral("林区"));
        // The length check keeps a two-character name whole: "沙市" stays, while "广州市" becomes "广州".
        if (!whole && piece.size() >= 3 && piece.endsWith(QStringLiteral("市"))) piece.chop(1);
        cities << piece;
    }
    return cities.join(QLatin1Char('/'));
}

std::optional<std::pair<QString, QString>> split_place(const QString& description) {
    // Equality, not a prefix test: "北京市朝阳区" does not match here and, having no 省, ends without a
    // result.
    for (const QString& m : municipalities()) {
        if (description == m || description == m + QStringLiteral("市")) return std::make_pair(m, m);
    }
    QString province;
    QString rest;
    for (const QString& r : autonomous_regions()) {
        if (description.startsWith(r)) {
            province = r;
            rest = description.mid(r.size());
            const int autonomous = rest.indexOf(QStringLiteral("自治区"));
            if (autonomous >= 0) rest = rest.mid(autonomous + 3);
            break;
        }
    }
    if (province.isEmpty()) {
        const int sheng = description.indexOf(QStringLiteral("省"));
        // Zero is refused as well as -1, since a text that starts with 省 would give an empty
        // province.
        if (sheng <= 0) return std::nullopt;
        province = description.left(sheng);
        rest = description.mid(sheng + 1);
    }
    if (rest.isEmpty()) return std::nullopt;
    QString city = city_name(rest);
    if (city.isEmpty()) return std::nullopt;
    return std::make_pair(province, city);
}

std::pair<QString, int> leading_province(const QString& text) {
    for (const QString& m : municipalities()) {
        if (text.startsWith(m)) {
            const bool shi = text.midRef(m.size()).startsWith(QStringLiteral("市"));
            return {m, int(m.size()) + (shi ? 1 : 0)};
        }
    }
    for (const QString& r : autonomous_regions()) {
        if (text.startsWith(r)) {
            const int autonomous = text.indexOf(QStringLiteral("自治区"), r.size());
            // Only a title that follows at once ("广西壮族自治区"), never one further on.
            const bool titled = autonomous >= 0 && autonomous <= r.size() + 3;
            // In "新疆维吾尔自治区" the title starts at 5, the furthest accepted, and 8 characters are
            // taken; a bare "新疆" takes 2.
            return {r, titled ? autonomous + 3 : int(r.size())};
        }
    }
    for (const QString& p : provinces()) {
        if (text.startsWith(p)) {
            const bool sheng = text.midRef(p.size()).startsWith(QStringLiteral("省"));
            return {p, int(p.size()) + (sheng ? 1 : 0)};
        }
    }
    return {QString(), 0};
}

QString province_name(const QString& text) {
    const QString trimmed = text.trimmed();
    const auto [province, length] = leading_province(trimmed);
    // The short form is used only when it accounts for the whole text: "广东省广州市" takes 3 of 6
    // characters and comes back unchanged. An empty text matches with length 0 and stays empty.
    if (length == trimmed.size()) return province;
    if (trimmed.size() > 1 && trimmed.endsWith(QStringLiteral("省"))) return trimmed.left(trimmed.size() - 1);
    return trimmed;
}
