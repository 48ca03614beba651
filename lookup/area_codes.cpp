#include "lookup/area_codes.h"

#include <QStringList>

#include <algorithm>

// resources/area-codes.tsv as it was at build time (the build writes it into a generated source).
extern const char AREA_CODE_TABLE[];

namespace {

bool before(const AreaCode& a, QStringView province, QStringView city) {
    const int p = QStringView(a.province).compare(province);
    return p < 0 || (p == 0 && QStringView(a.city).compare(city) < 0);
}

void sort_entries(QVector<AreaCode>& entries) {
    std::sort(entries.begin(), entries.end(),
              [](const AreaCode& a, const AreaCode& b) { return before(a, b.province, b.city); });
}

// "province<TAB>city<TAB>code" lines; "#" lines are comments.
QVector<AreaCode> parse_table(const char* text) {
    QVector<AreaCode> entries;
    for (const QString& line : QString::fromUtf8(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.startsWith(QLatin1Char('#'))) continue;
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.size() == 3) entries.push_back({fields[0], fields[1], fields[2]});
    }
    sort_entries(entries);
    return entries;
}

}  // namespace

const AreaCodeTable& AreaCodeTable::builtin() {
    static const AreaCodeTable table = [] {
        AreaCodeTable t;
        t.entries_ = parse_table(AREA_CODE_TABLE);
        return t;
    }();
    return table;
}

AreaCodeTable AreaCodeTable::with_codes(const QVector<AreaCode>& codes) const {
    AreaCodeTable merged = *this;
    for (const AreaCode& given : codes) {
        if (given.code.isEmpty()) continue;
        const auto at = std::lower_bound(
            merged.entries_.begin(), merged.entries_.end(), given,
            [](const AreaCode& e, const AreaCode& g) { return before(e, g.province, g.city); });
        if (at != merged.entries_.end() && at->province == given.province && at->city == given.city)
            at->code = given.code;
        else
            merged.entries_.insert(at, given);
    }
    return merged;
}

const QString& AreaCodeTable::code(QStringView province, QStringView city) const {
    static const QString none;
    const auto at = std::lower_bound(entries_.begin(), entries_.end(), std::make_pair(province, city),
                                     [](const AreaCode& e, const std::pair<QStringView, QStringView>& k) {
                                         return before(e, k.first, k.second);
                                     });
    if (at == entries_.end() || at->province != province || at->city != city) return none;
    return at->code;
}

const QString& area_code(QStringView province, QStringView city) {
    return AreaCodeTable::builtin().code(province, city);
}
