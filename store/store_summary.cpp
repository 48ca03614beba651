#include "store/store_summary.h"

#include "base/place_order.h"
#include "store/list_columns.h"
#include "store/store_query.h"

#include <QHash>

#include <algorithm>
#include <iterator>
#include <string>
#include <unordered_map>

namespace {

// The five columns a summary groups by.
constexpr char GROUP_COLUMNS[] = "province, city, carrier, virtual, status";
constexpr int GROUP_COLUMN_COUNT = 5;

using Group = RegionCount;

// Reads the five columns of the rows after `after_id` that pass the filters, in storage order, and
// adds a group for each distinct combination to `groups`; a row that repeats the one before only
// extends its run. No row is sorted.
void count_groups(Connection& db, const Filters& filters, qint64 after_id, std::vector<Group>& groups) {
    const auto [where, params] = filters_after(filters, after_id);
    Statement stmt =
        db.prepare(QStringLiteral("SELECT %1 FROM results%2").arg(QLatin1String(GROUP_COLUMNS), where));
    bind_texts(stmt, params);
    std::unordered_map<std::string, qint64> counts;
    std::string key;
    std::string run_key;
    qint64 run = 0;
    sqlite3_stmt* raw = stmt.get();
    while (stmt.step()) {
        key.clear();
        for (int column = 0; column < GROUP_COLUMN_COUNT; ++column) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(raw, column));
            if (text != nullptr)
                key.append(text, static_cast<std::size_t>(sqlite3_column_bytes(raw, column)));
            key += '\0';
        }
        if (run > 0 && key == run_key) {
            ++run;
            continue;
        }
        if (run > 0) counts[run_key] += run;
        run_key.swap(key);
        run = 1;
    }
    if (run > 0) counts[run_key] += run;

    groups.reserve(groups.size() + counts.size());
    for (const auto& [bytes, count] : counts) {
        QString parts[GROUP_COLUMN_COUNT];
        std::size_t start = 0;
        for (QString& part : parts) {
            const std::size_t end = bytes.find('\0', start);
            part = QString::fromUtf8(bytes.data() + start, static_cast<int>(end - start));
            start = end + 1;
        }
        groups.push_back({parts[0], parts[1], parts[2], parts[3], parts[4], count});
    }
}

bool text_less(const QString& a, const QString& b) {
    return a < b;
}

// Most rows first, ties by key (in the order `less` gives: places as people know them) and then
// detail, so that equal stores give equal tables.
void sort_entries(QVector<SummaryEntry>& entries, bool (*less)(const QString&, const QString&) = text_less) {
    std::sort(entries.begin(), entries.end(), [less](const SummaryEntry& a, const SummaryEntry& b) {
        if (a.count != b.count) return a.count > b.count;
        if (a.key != b.key) return less(a.key, b.key);
        return a.detail < b.detail;
    });
}

// Adds `count` to the entry (key, detail) of `index`, creating it.
void add(QVector<SummaryEntry>& entries, QHash<QString, int>& index, const QString& key,
         const QString& detail, qint64 count) {
    const QString id = key + QChar(0) + detail;
    auto found = index.find(id);
    if (found == index.end()) {
        found = index.insert(id, entries.size());
        entries.append({key, detail, 0});
    }
    entries[found.value()].count += count;
}

// The entry's key, or `none` for the rows without one.
QString key_or(const SummaryEntry& entry, const char* none) {
    return entry.key.isEmpty() ? QString::fromUtf8(none) : entry.key;
}

double share_of(qint64 count, qint64 total) {
    return total > 0 ? static_cast<double>(count) / static_cast<double>(total) : 0.0;
}

}  // namespace

QVector<SummaryEntry> StoreSummary::cities_of(const QString& province) const {
    QVector<SummaryEntry> found;
    for (const SummaryEntry& city : cities) {
        if (city.detail == province) found.append(city);
    }
    return found;
}

qint64 StoreSummary::province_count(const QString& province) const {
    for (const SummaryEntry& entry : provinces) {
        if (entry.key == province) return entry.count;
    }
    return 0;
}

namespace {

// The groups of the filtered rows, a combination possibly listed more than once (the callers add
// them up).
std::vector<Group> groups_of(Connection& db, const Filters& filters, const CancelFlag& stop) {
    Statement max_id = db.prepare("SELECT coalesce(max(id), 0) FROM results");
    max_id.step();
    const qint64 rows = max_id.column_int64(0);
    // The column table answers for the rows it covers from a few bytes a row: every row of a finished
    // job, the full chunks written so far of a running one. The rows after those are read.
    std::vector<Group> groups;
    qint64 covered = 0;
    if (const auto columns = ListColumns::open_written(db, rows)) {
        groups = columns->region_counts(filters, stop);
        covered = columns->rows();
    }
    if (covered < rows) count_groups(db, filters, covered, groups);
    return groups;
}

}  // namespace

StoreSummary summarize(Connection& db, const Filters& filters, const CancelFlag& stop) {
    // One read transaction: the maximum id and the rows counted are of the same commit.
    std::vector<Group> groups;
    {
        Transaction snapshot(db);
        groups = groups_of(db, filters, stop);
        snapshot.commit();
    }

    StoreSummary summary;
    QHash<QString, int> statuses, carriers, provinces, cities;
    for (const NamedValue<RowStatus>& status : ROW_STATUSES)
        add(summary.statuses, statuses, status_text(status.value), QString(), 0);
    for (const Group& group : groups) {
        summary.total += group.count;
        add(summary.statuses, statuses, group.status, QString(), group.count);
        add(summary.carriers, carriers, group.carrier, group.brand, group.count);
        add(summary.provinces, provinces, group.province, QString(), group.count);
        if (!group.province.isEmpty()) add(summary.cities, cities, group.city, group.province, group.count);
    }
    // The status words keep their order; any other word follows them.
    std::sort(summary.statuses.begin() + std::size(ROW_STATUSES), summary.statuses.end(),
              [](const SummaryEntry& a, const SummaryEntry& b) { return a.key < b.key; });
    sort_entries(summary.carriers);
    sort_entries(summary.provinces, province_less);
    sort_entries(summary.cities, pinyin_less);
    QHash<QString, int> province_rank;
    for (int i = 0; i < summary.provinces.size(); ++i)
        province_rank.insert(summary.provinces[i].key, i);
    std::stable_sort(summary.cities.begin(), summary.cities.end(),
                     [&](const SummaryEntry& a, const SummaryEntry& b) {
                         return province_rank.value(a.detail) < province_rank.value(b.detail);
                     });
    return summary;
}

QString status_label(const SummaryEntry& entry) {
    return entry.key;
}

QString carrier_label(const SummaryEntry& entry) {
    const QString carrier = key_or(entry, "无运营商");
    return entry.detail.isEmpty() ? carrier : carrier + QStringLiteral(" · ") + entry.detail;
}

QString province_label(const SummaryEntry& entry) {
    return key_or(entry, "无归属地");
}

QString city_label(const SummaryEntry& entry) {
    return key_or(entry, "无归属地");
}

QString share_text(double share) {
    return QString::number(share * 100.0, 'f', 1) + QLatin1Char('%');
}

QVector<SummaryTable> summary_tables(const StoreSummary& summary) {
    QVector<SummaryTable> tables(4);
    SummaryTable& status = tables[0];
    status.title = QStringLiteral("按状态");
    status.columns = QStringList{field_header(Field::Status)};
    for (const SummaryEntry& entry : summary.statuses)
        status.lines.append({{status_label(entry)}, entry.count, share_of(entry.count, summary.total)});

    SummaryTable& carrier = tables[1];
    carrier.title = QStringLiteral("按运营商（虚拟运营商单列）");
    carrier.columns = QStringList{field_header(Field::Carrier), field_header(Field::Virtual)};
    for (const SummaryEntry& entry : summary.carriers) {
        carrier.lines.append(
            {{key_or(entry, "无运营商"), entry.detail}, entry.count, share_of(entry.count, summary.total)});
    }

    SummaryTable& province = tables[2];
    province.title = QStringLiteral("按省份");
    province.columns = QStringList{field_header(Field::Province)};
    for (const SummaryEntry& entry : summary.provinces)
        province.lines.append({{province_label(entry)}, entry.count, share_of(entry.count, summary.total)});

    SummaryTable& city = tables[3];
    city.title = QStringLiteral("按城市（占本省比例）");
    city.columns = QStringList{field_header(Field::Province), field_header(Field::City)};
    for (const SummaryEntry& entry : summary.cities) {
        city.lines.append({{entry.detail, city_label(entry)},
                           entry.count,
                           share_of(entry.count, summary.province_count(entry.detail))});
    }
    return tables;
}
