/*
 * Checks the rows of a prefix table one by one and gathers them into a PrefixTable. add and
 * add_place parse texts, add_resolved takes a prefix and carrier already worked out, and each
 * passes its accepted rows to take, which settles repeats and contradictions. Places are stored
 * once and entries refer to them by position; caches keyed by the raw text save resolving the same
 * names and carriers for each row. finish sorts the entries and moves the table out, so it must be
 * the last call.
 */
#include "prefixes/table_builder.h"

#include "lookup/allocation.h"
#include "lookup/number_rules.h"
#include "lookup/phone_database.h"
#include "lookup/place_names.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

constexpr quint32 FIRST_PREFIX = 1300000;
constexpr quint32 LAST_PREFIX = 1999999;
// Longest province or city text taken, in characters: the built-in data's longest is 11.
constexpr int MAX_NAME_CHARS = 64;

bool is_blank(QStringView s) {
    for (QChar c : s) {
        if (!c.isSpace()) return false;
    }
    return true;
}

// The block's base carrier for a brand named in a table: the allocation line's base, or its own
// carrier when the block is a base carrier's.
int block_base(quint32 prefix) {
    const std::string digits = std::to_string(prefix);
    const Allocation* a = allocation_for(digits);
    if (!a) return 0;
    return a->base != 0 ? a->base : (a->carrier <= CARRIER_BROADNET ? a->carrier : 0);
}

// An area code as the data writes it: "0" and two or three digits. A number cell that lost its
// leading zero (20 for 020) gets it back. Empty for anything else.
QString area_code_text(QStringView text) {
    // "20" becomes "020", "755" becomes "0755" and "10.0" becomes "010". An empty text turns into
    // a lone "0" and fails the length test, so it stays empty.
    QString digits = text.trimmed().toString();
    if (digits.endsWith(QLatin1String(".0"))) digits.chop(2);
    for (QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return QString();
    }
    if (!digits.startsWith(QLatin1Char('0'))) digits.prepend(QLatin1Char('0'));
    return digits.size() >= 3 && digits.size() <= 4 ? digits : QString();
}

// What a carrier text names: (carrier id, base id), the base -1 where it is the block's; (0, 0) for
// nothing.
std::pair<int, int> carrier_word(const QString& raw) {
    const QString text = raw.trimmed();
    if (text.isEmpty()) return {0, 0};
    // Exact names come before the searches below, so that a name which merely contains a carrier's
    // word keeps its own id.
    for (int id = 5; id < int(CARRIERS.size()); ++id) {
        if (text == QString::fromUtf8(CARRIERS[std::size_t(id)])) return {id, -1};
    }
    const QString lower = text.toLower();
    int named = 0;
    if (text.contains(QStringLiteral("移动")) || lower.contains(QLatin1String("cmcc")) ||
        lower.contains(QLatin1String("mobile")))
        named = CARRIER_MOBILE;
    else if (text.contains(QStringLiteral("联通")) || lower.contains(QLatin1String("cucc")) ||
             lower.contains(QLatin1String("unicom")))
        named = CARRIER_UNICOM;
    else if (text.contains(QStringLiteral("电信")) || lower.contains(QLatin1String("ctcc")) ||
             lower.contains(QLatin1String("telecom")))
        named = CARRIER_TELECOM;
    else if (text.contains(QStringLiteral("广电")) || lower.contains(QLatin1String("cbn")) ||
             lower.contains(QLatin1String("broadnet")))
        named = CARRIER_BROADNET;
    // "电信虚拟运营商" gives the virtual carrier over 电信; "虚拟运营商" names no base, so -1 leaves it to the
    // block.
    if (text.contains(QStringLiteral("虚拟")) || lower.contains(QLatin1String("mvno")))
        return {CARRIER_VIRTUAL, named != 0 ? named : -1};
    return {named, 0};
}

std::pair<int, int> with_block_base(std::pair<int, int> carrier, quint32 prefix) {
    if (carrier.second < 0) carrier.second = block_base(prefix);
    return carrier;
}

}  // namespace

std::pair<int, int> carrier_for_text(const QString& text, quint32 prefix) {
    return with_block_base(carrier_word(text), prefix);
}

std::pair<int, int> TableBuilder::carrier_of(QStringView text, quint32 prefix) {
    if (text.isEmpty()) return {0, 0};
    key_.resize(0);
    key_.append(text.data(), int(text.size()));
    auto found = carriers_.constFind(key_);
    // The cache holds the answer before the block's base is filled in, because that depends on the
    // prefix and the text does not.
    if (found == carriers_.constEnd()) found = carriers_.insert(key_, carrier_word(key_));
    return with_block_base(*found, prefix);
}

TableBuilder::TableBuilder(QString source, QString format, QString line_word)
    : slot_(LAST_PREFIX - FIRST_PREFIX + 1, 0) {
    table_.source = std::move(source);
    table_.format = std::move(format);
    table_.line_word = std::move(line_word);
}

// Returns 0 for anything that is not a mobile prefix, which no valid prefix can equal. To reuse
// the rules for whole numbers, the prefix is filled up with four zeros: 1300000 is tested as
// 13000000000.
quint32 TableBuilder::parse_prefix(QStringView text) {
    text = text.trimmed();
    if (text.size() != 7) return 0;
    quint32 prefix = 0;
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return 0;
        prefix = prefix * 10 + quint32(c.unicode() - '0');
    }
    if (prefix < FIRST_PREFIX || prefix > LAST_PREFIX) return 0;
    ushort number[11];
    for (int i = 0; i < 7; ++i)
        number[i] = text[i].unicode();
    for (int i = 7; i < 11; ++i)
        number[i] = '0';
    return is_mobile(QStringView(reinterpret_cast<const QChar*>(number), 11)) ? prefix : 0;
}

void TableBuilder::skip(qint64 line, const QString& reason) {
    ++table_.skipped_count;
    if (table_.skipped.size() < PrefixTable::SKIPPED_KEPT) table_.skipped.push_back({line, reason});
}

// The position of a place, added when it is new. -1 means no province and -2 a name that is too
// long; take turns both into reasons for skipping. `area_codes` grows together with `places`, as
// both are indexed by the same position.
int TableBuilder::intern(QString province, QString city) {
    if (province.isEmpty()) return -1;
    if (province.size() > MAX_NAME_CHARS || city.size() > MAX_NAME_CHARS) return -2;
    // A municipality's own city is the municipality.
    if (city.isEmpty() && split_place(province)) city = province;
    auto key = std::make_pair(std::move(province), std::move(city));
    auto found = places_.constFind(key);
    if (found != places_.constEnd()) return *found;
    const int place = table_.places.size();
    table_.places.push_back(key);
    table_.area_codes.push_back(QString());
    places_.insert(std::move(key), place);
    return place;
}

int TableBuilder::place_of(QStringView province, QStringView city) {
    key_.resize(0);
    key_.append(province.data(), int(province.size()));
    // The separator keeps "ab" with "c" apart from "a" with "bc", and both apart from the combined
    // texts that place_of_text stores in the same cache.
    key_.append(QChar(0x1f));
    key_.append(city.data(), int(city.size()));
    auto found = raw_places_.constFind(key_);
    if (found != raw_places_.constEnd()) return *found;
    const QString p = province_name(province.toString());
    QString c = city.trimmed().toString();
    if (!c.isEmpty()) {
        // A city written with its province ("广东省广州市") is the city part alone.
        const auto [leading, length] = leading_province(c);
        // Cut only when something remains after the province, so a city that is just the
        // province's name does not become empty. A city that city_name does not know is kept as
        // written.
        if (length > 0 && leading == p && length < c.size()) c = c.mid(length);
        const QString named = city_name(c);
        if (!named.isEmpty()) c = named;
    }
    const int place = intern(p, c);
    raw_places_.insert(key_, place);
    return place;
}

// Splits a combined place, trying the surest sign first: a space ("广东 广州"), then split_place, then
// a province at the beginning with the rest as the city. A text that fits none of these is taken
// as a province alone.
int TableBuilder::place_of_text(QStringView text) {
    key_.resize(0);
    key_.append(text.data(), int(text.size()));
    auto found = raw_places_.constFind(key_);
    if (found != raw_places_.constEnd()) return *found;
    const QString whole = text.trimmed().toString();
    int place = -1;
    static const QRegularExpression space(QStringLiteral("\\s+"));
    const int gap = whole.indexOf(space);
    if (gap > 0) {
        place = place_of(QStringView(whole).left(gap), QStringView(whole).mid(gap).trimmed());
    } else if (const auto split = split_place(whole)) {
        place = intern(split->first, split->second);
    } else {
        const auto [province, length] = leading_province(whole);
        if (length > 0) {
            const QString rest = whole.mid(length);
            const QString city = rest.isEmpty() ? QString() : city_name(rest);
            place = intern(province, city.isEmpty() ? rest : city);
        } else {
            place = intern(province_name(whole), QString());
        }
    }
    // The key is made anew from `text`: place_of, called above for a text with a space, has
    // overwritten key_ with its own.
    raw_places_.insert(text.toString(), place);
    return place;
}

QString TableBuilder::place_text(quint32 place) const {
    const auto& p = table_.places[int(place)];
    return p.first == p.second || p.second.isEmpty() ? p.first : p.first + QLatin1Char(' ') + p.second;
}

// The one way into `entries`. A prefix seen before with the same place is counted as a duplicate
// and its first row stands, carrier included; with another place the whole read ends in an error
// that names both lines.
void TableBuilder::take(qint64 line, quint32 prefix, int place, int carrier, int base,
                        QStringView area_code) {
    if (place == -1) return skip(line, QStringLiteral("缺少省份"));
    if (place == -2) return skip(line, QStringLiteral("地区名称过长（超过 %1 个字）").arg(MAX_NAME_CHARS));
    // The first usable code for a place stays. This comes before the test for repeats, so a
    // duplicate row can still supply a code that the earlier row lacked.
    if (!area_code.isEmpty() && table_.area_codes[place].isEmpty())
        table_.area_codes[place] = area_code_text(area_code);
    // The subtraction relies on `prefix` having passed parse_prefix, which keeps it within the
    // range of the slots.
    qint32& slot = slot_[prefix - FIRST_PREFIX];
    if (slot != 0) {
        const TableEntry& earlier = table_.entries[std::size_t(slot - 1)];
        if (earlier.place == quint32(place)) {
            ++table_.duplicates;
            return;
        }
        throw AppError(QStringLiteral("号段表前后矛盾：号段 %1 在第 %2 %3为“%4”，在第 %5 %3为“%6”。"
                                      "请修正后再导入；未做任何更改。")
                           .arg(prefix)
                           .arg(earlier.line)
                           .arg(table_.line_word, place_text(earlier.place))
                           .arg(line)
                           .arg(place_text(quint32(place))));
    }
    table_.entries.push_back({prefix, quint32(place), quint16(carrier), quint16(base), qint32(line)});
    // Set after the entry is appended, so the new size is its position plus one. Entries must
    // therefore keep their order until finish.
    slot = qint32(table_.entries.size());
}

void TableBuilder::add_resolved(qint64 line, quint32 prefix, QStringView province, QStringView city,
                                int carrier, int base, QStringView area_code) {
    take(line, prefix, place_of(province, city), carrier, base, area_code);
}

namespace {

// Called only once parse_prefix has refused the text, so seven digits that get this far, such as
// 1200000, lie outside the mobile prefixes. At most 20 characters of other texts are quoted, to
// keep the reason short.
QString prefix_problem(QStringView text) {
    const QStringView t = text.trimmed();
    if (t.isEmpty()) return QStringLiteral("缺少号段");
    bool digits = t.size() == 7;
    for (QChar c : t)
        digits &= c >= QLatin1Char('0') && c <= QLatin1Char('9');
    if (!digits) return QStringLiteral("号段不是 7 位数字：“%1”").arg(t.left(20).toString());
    return QStringLiteral("%1 不是有效的手机号段").arg(t.toString());
}

}  // namespace

void TableBuilder::add(qint64 line, QStringView prefix_text, QStringView province, QStringView city,
                       QStringView carrier_text, QStringView area_code) {
    const quint32 prefix = parse_prefix(prefix_text);
    if (prefix == 0) return skip(line, prefix_problem(prefix_text));
    const int place = is_blank(province) ? -1 : place_of(province, city);
    const std::pair<int, int> carrier = carrier_of(carrier_text, prefix);
    take(line, prefix, place, carrier.first, carrier.second, area_code);
}

void TableBuilder::add_place(qint64 line, QStringView prefix_text, QStringView place_text_,
                             QStringView carrier, QStringView area_code) {
    const quint32 prefix = parse_prefix(prefix_text);
    if (prefix == 0) return skip(line, prefix_problem(prefix_text));
    if (is_blank(place_text_)) return skip(line, QStringLiteral("缺少省份"));
    const int place = place_of_text(place_text_);
    // take gives the reason for a place that could not be used; the carrier no longer matters, so
    // it is not looked up.
    if (place < 0) return take(line, prefix, place, 0, 0, area_code);
    const std::pair<int, int> resolved = carrier_of(carrier, prefix);
    take(line, prefix, place, resolved.first, resolved.second, area_code);
}

PrefixTable TableBuilder::finish() {
    // Sorting moves the entries away from the positions in `slot_`, so no row may be added from
    // here on.
    std::sort(table_.entries.begin(), table_.entries.end(),
              [](const TableEntry& a, const TableEntry& b) { return a.prefix < b.prefix; });
    return std::move(table_);
}
