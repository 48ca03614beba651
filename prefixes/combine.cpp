/*
 * Merges an imported prefix table with the built-in database and measures what that changes.
 * combine_prefix_table indexes the built-in entries by prefix, builds one city dictionary, then
 * walks the prefix range upwards, choosing at most one entry per prefix and counting as it goes.
 * The marks it fills on the way go to count_coverage, which coverage_of uses as well, so figures
 * from both are comparable. Per-prefix arrays are indexed by prefix minus FIRST_PREFIX, so a
 * prefix outside 1300000 to 1999999 must not reach them.
 */
#include "prefixes/combine.h"

#include "lookup/allocation.h"
#include "lookup/jphn_file.h"
#include "lookup/number_rules.h"

#include <QMap>

#include <string>
#include <vector>

namespace {

constexpr quint32 FIRST_PREFIX = 1300000;
constexpr quint32 LAST_PREFIX = 1999999;
constexpr int PREFIXES = int(LAST_PREFIX - FIRST_PREFIX + 1);
constexpr int MAX_CITIES = 10000;

// Whether each prefix 1300000 … 1999999 passes the mobile-number rule; built once.
const std::vector<bool>& valid_prefixes() {
    static const std::vector<bool> valid = [] {
        std::vector<bool> v(PREFIXES, false);
        char digits[12];
        ushort number[11];
        for (int i = 0; i < PREFIXES; ++i) {
            // The rule judges whole numbers, so four zeros pad each prefix to eleven digits; the
            // twelfth char holds the terminator.
            std::snprintf(digits, sizeof digits, "%u0000", unsigned(FIRST_PREFIX) + unsigned(i));
            for (int k = 0; k < 11; ++k)
                number[k] = ushort(digits[k]);
            v[std::size_t(i)] = is_mobile(QStringView(reinterpret_cast<const QChar*>(number), 11));
        }
        return v;
    }();
    return valid;
}

// The coverage of per-prefix "has a region" marks.
Coverage count_coverage(const std::vector<bool>& has_region) {
    const std::vector<bool>& valid = valid_prefixes();
    Coverage c;
    for (int i = 0; i < PREFIXES; ++i) {
        // Skipping comes before any counting, so with_region cannot exceed valid even when a
        // database lists a prefix the rule rejects.
        if (!valid[std::size_t(i)]) continue;
        // For prefix 1651234 the three-digit index is 165 - 130 = 35 and the block index 3, which
        // is 16x.
        const int three = (int(FIRST_PREFIX) + i) / 10000 - 130;
        const int block = three / 10;
        const bool region = has_region[std::size_t(i)];
        ++c.valid;
        ++c.block_valid[std::size_t(block)];
        ++c.three_valid[std::size_t(three)];
        if (region) {
            ++c.with_region;
            ++c.block_with_region[std::size_t(block)];
            ++c.three_with_region[std::size_t(three)];
        }
    }
    return c;
}

// The carrier of a prefix's block by the allocation table: (carrier, base).
std::pair<int, int> block_carrier_ids(quint32 prefix) {
    const std::string digits = std::to_string(prefix);
    const Allocation* a = allocation_for(digits);
    if (!a) return {CARRIER_VIRTUAL, 0};
    return {a->carrier, a->base};
}

}  // namespace

QString place_text(const QString& province, const QString& city) {
    if (city.isEmpty() || city == province) return province;
    return province + QLatin1Char(' ') + city;
}

Coverage coverage_of(const PhoneDatabase& database) {
    std::vector<bool> has_region(PREFIXES, false);
    const auto& cities = database.cities();
    for (const JphnEntry& e : jphn_entries(database.payload())) {
        // An entry whose place has an empty province still exists in the database but does not
        // count as having a region.
        if (!cities[int(e.city_id)].first.isEmpty()) has_region[e.prefix - FIRST_PREFIX] = true;
    }
    return count_coverage(has_region);
}

CombinedDatabase combine_prefix_table(const PrefixTable& table, const PhoneDatabase& builtin, ImportMode mode,
                                      const CancelFlag* cancel) {
    CombinedDatabase out;
    ImportReport& r = out.report;
    r.mode = mode;
    r.source = table.source;
    r.format = table.format;
    r.line_word = table.line_word;
    r.rows = table.rows;
    r.accepted = qint64(table.entries.size());
    r.duplicates = table.duplicates;
    r.skipped_count = table.skipped_count;
    r.skipped = table.skipped;

    // The built-in entry of each prefix (1 + its position), 0 for none.
    const std::vector<JphnEntry> base = jphn_entries(builtin.payload());
    const auto& base_cities = builtin.cities();
    std::vector<qint32> base_slot(PREFIXES, 0);
    std::vector<bool> before(PREFIXES, false);
    for (std::size_t i = 0; i < base.size(); ++i) {
        const quint32 at = base[i].prefix - FIRST_PREFIX;
        base_slot[at] = qint32(i + 1);
        // Stays false for an entry with an empty province, so "has an entry" (base_slot) and "has
        // a region" (before) are separate facts below.
        before[at] = !base_cities[int(base[i].city_id)].first.isEmpty();
    }
    check_cancel(cancel);

    // The combined city dictionary: in supplement mode the built-in cities first, in their order,
    // then the table's new ones in the order they first appear.
    QVector<std::pair<QString, QString>> cities;
    QHash<std::pair<QString, QString>, quint32> city_ids;
    if (mode == ImportMode::Supplement) {
        for (const auto& c : base_cities) {
            // A repeated pair keeps its first id for lookups but is still appended, so positions
            // stay equal to the built-in city ids. Built-in entries are later copied with their
            // city_id unchanged and depend on this.
            if (!city_ids.contains(c)) city_ids.insert(c, quint32(cities.size()));
            cities.push_back(c);
        }
    }
    // Translates the table's place numbers into ids of the combined dictionary. With 300 distinct
    // built-in cities, the first unknown place gets id 300 in supplement mode; in replace mode
    // numbering starts at 0.
    std::vector<quint32> table_city(std::size_t(table.places.size()));
    for (int p = 0; p < table.places.size(); ++p) {
        auto found = city_ids.constFind(table.places[p]);
        if (found == city_ids.constEnd()) {
            found = city_ids.insert(table.places[p], quint32(cities.size()));
            cities.push_back(table.places[p]);
        }
        table_city[std::size_t(p)] = *found;
        // Collected whether or not the built-in dictionary already has the place.
        if (!table.area_codes[p].isEmpty())
            out.area_codes.push_back({table.places[p].first, table.places[p].second, table.area_codes[p]});
    }
    if (cities.size() > MAX_CITIES)
        throw AppError(QStringLiteral("号段表的地区过多（%1 个，最多 %2 个），无法建成号段数据库。")
                           .arg(cities.size())
                           .arg(MAX_CITIES));

    std::vector<JphnEntry> entries;
    entries.reserve(base.size() + table.entries.size());
    std::vector<bool> after(PREFIXES, false);
    std::size_t t = 0;
    const auto take_table = [&](const TableEntry& e, const JphnEntry* old) {
        JphnEntry out_entry{e.prefix, table_city[e.place], e.carrier, e.base};
        // The built-in entry is passed in for both modes, so a replacing import also borrows its
        // carrier and base when the table gives none.
        if (e.carrier == 0) {
            // The table names no carrier: the built-in entry's, else the block's.
            if (old) {
                out_entry.carrier_id = old->carrier_id;
                out_entry.base_id = old->base_id;
            } else {
                const auto [carrier, block_base] = block_carrier_ids(e.prefix);
                out_entry.carrier_id = quint16(carrier);
                out_entry.base_id = quint16(block_base);
            }
        }
        after[e.prefix - FIRST_PREFIX] = true;
        const quint32 at = e.prefix - FIRST_PREFIX;
        if (!before[at]) {
            ++r.added;
        } else {
            // before is set only where base_slot is, so old is not null on this branch.
            const auto& was = base_cities[int(old->city_id)];
            const auto& now = table.places[int(e.place)];
            if (was == now) {
                ++r.same;
            } else {
                ++r.changed;
                // The walk goes upwards, so the changes kept are those with the lowest prefixes;
                // changed goes on counting past the limit.
                if (r.changes.size() < ImportReport::CHANGES_KEPT)
                    r.changes.push_back(
                        {e.prefix, place_text(was.first, was.second), place_text(now.first, now.second)});
            }
        }
        entries.push_back(out_entry);
    };
    // A merge with a single cursor: t advances only on a match, so table.entries must be
    // ascending, without repeats and within the range. One entry out of place would hold back all
    // that follow it. The output is ascending for the same reason.
    for (quint32 prefix = FIRST_PREFIX; prefix <= LAST_PREFIX; ++prefix) {
        if ((prefix & 0xFFFF) == 0) check_cancel(cancel);
        const quint32 at = prefix - FIRST_PREFIX;
        const JphnEntry* old = base_slot[at] != 0 ? &base[std::size_t(base_slot[at] - 1)] : nullptr;
        if (t < table.entries.size() && table.entries[t].prefix == prefix) {
            take_table(table.entries[t++], old);
        } else if (old && mode == ImportMode::Supplement) {
            entries.push_back(*old);
            // The entry is kept even without a region, so its mark is copied, not set to true.
            after[at] = before[at];
        }
    }
    r.prefixes = int(entries.size());
    r.before = count_coverage(before);
    r.after = count_coverage(after);
    // An empty table is enough to get here in replace mode; in supplement mode the built-in data
    // must be empty too.
    if (entries.empty()) throw AppError(QStringLiteral("号段表中没有可导入的号段。"));
    out.payload = write_jphn(entries, cities);
    return out;
}
