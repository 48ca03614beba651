#pragma once

// The rules every reader of a prefix table applies to its rows (prefixes/prefix_table.h): which
// prefix is acceptable, the places in the built-in data's form, duplicates collapsed, a prefix with
// two places refused, skipped rows counted with the first ones kept.

#include "prefixes/prefix_table.h"

#include <QHash>
#include <QStringView>

class TableBuilder {
public:
    TableBuilder(QString source, QString format, QString line_word);

    // The prefix of `text` (seven ASCII digits, white space around them allowed) that the
    // mobile-number rule accepts, or 0.
    static quint32 parse_prefix(QStringView text);

    // One data row with a prefix text and a place already split into province and city texts (as
    // the table wrote them); `carrier` is the table's carrier text. Skips the row (with its reason)
    // or takes it; throws AppError when it contradicts an earlier row.
    void add(qint64 line, QStringView prefix, QStringView province, QStringView city, QStringView carrier,
             QStringView area_code);
    // The same with one text naming the whole place ("广东 广州", "广东省广州市", "北京市").
    void add_place(qint64 line, QStringView prefix, QStringView place, QStringView carrier,
                   QStringView area_code);
    // A row whose prefix is already a number and whose carrier is resolved (carrier 0: the block's).
    void add_resolved(qint64 line, quint32 prefix, QStringView province, QStringView city, int carrier,
                      int base, QStringView area_code);

    void skip(qint64 line, const QString& reason);
    void count_row() { ++table_.rows; }

    PrefixTable finish();

private:
    // The place of a (province, city) pair as written, -1 when it has no province; longer names
    // than a city dictionary entry can hold are refused too (-2).
    int place_of(QStringView province, QStringView city);
    int place_of_text(QStringView place);
    int intern(QString province, QString city);
    std::pair<int, int> carrier_of(QStringView text, quint32 prefix);
    void take(qint64 line, quint32 prefix, int place, int carrier, int base, QStringView area_code);
    QString place_text(quint32 place) const;

    PrefixTable table_;
    QHash<QString, int> raw_places_;  // "province\x1fcity" or the combined text as written -> place
    QHash<std::pair<QString, QString>, int> places_;
    QHash<QString, std::pair<int, int>> carriers_;  // carrier text -> (carrier, base; -1: the block's)
    std::vector<qint32> slot_;                      // per prefix 1300000.., 1 + its entry, 0 none
    QString key_;
};
