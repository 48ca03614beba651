#pragma once

#include "base/errors.h"
#include "store/results_store.h"

#include <QString>
#include <QStringList>
#include <QVector>

// The summary of the rows that pass the result list's filters: how many there are by status, by
// carrier (the virtual-operator brands apart from their base carrier's own numbers), by province and
// by city within each province. Counted in the store by GROUP BY, in one pass over the rows.

struct SummaryEntry {
    // The status word, the carrier text, the province or the city, exactly as the rows hold it (empty
    // for rows without a carrier or a region).
    QString key;
    // Carriers: the virtual-operator brand (empty: the carrier's own numbers). Cities: the province.
    QString detail;
    qint64 count = 0;

    bool operator==(const SummaryEntry& o) const {
        return key == o.key && detail == o.detail && count == o.count;
    }
};

struct StoreSummary {
    // Rows that pass the filters.
    qint64 total = 0;
    // The three status words in their fixed order (zero counts too), then any other word.
    QVector<SummaryEntry> statuses;
    // Each (carrier, brand) pair, most rows first; ties by carrier, then brand.
    QVector<SummaryEntry> carriers;
    // Each province, the empty one (no region) included, most rows first; ties by name.
    QVector<SummaryEntry> provinces;
    // Each (province, city) with a province: grouped by province in the order of `provinces`, most
    // rows first within one province; ties by name.
    QVector<SummaryEntry> cities;

    // The cities of one province, in the order above.
    QVector<SummaryEntry> cities_of(const QString& province) const;
    // The rows of one province; 0 when it has none.
    qint64 province_count(const QString& province) const;
};

// Counts the rows of `results` that pass `filters`. Throws AppError; while the connection's progress
// handler says stop, the statement fails with the library's interrupt error.
StoreSummary summarize(Connection& db, const Filters& filters, const CancelFlag& stop = CancelFlag(false));

// The shown name of a summary entry: the status word; a carrier, with its brand as
// "中国电信 · 虚拟运营商"; a province or a city. Empty keys read "无运营商" and "无归属地".
QString status_label(const SummaryEntry& entry);
QString carrier_label(const SummaryEntry& entry);
QString province_label(const SummaryEntry& entry);
QString city_label(const SummaryEntry& entry);

// A share as a percentage with one decimal: 0.1234 -> "12.3%".
QString share_text(double share);

// One table of the summary as files and the command line write it: its title, the captions of its
// name columns, and per line the names, the count and the share (city shares are of their province).
struct SummaryTable {
    QString title;
    QStringList columns;
    struct Line {
        QStringList names;
        qint64 count = 0;
        double share = 0;
    };
    QVector<Line> lines;
};

// The four tables, in the order status, carrier, province, city.
QVector<SummaryTable> summary_tables(const StoreSummary& summary);

// The caption of the count and share columns that follow the name columns.
inline constexpr char SUMMARY_COUNT_CAPTION[] = "数量";
inline constexpr char SUMMARY_SHARE_CAPTION[] = "占比";
