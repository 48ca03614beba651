#pragma once

// The JPHN v3 layout written and read entry by entry: the generator of the built-in database and
// the combining of an imported prefix table write their files here, and both read a built
// database's index back through `jphn_entries`. QtCore only: the generator compiles this file on its
// own.

#include <QByteArray>
#include <QString>
#include <QVector>

#include <utility>
#include <vector>

// One index entry: the prefix, its place in the city dictionary, its carrier id and the base carrier
// behind a brand (0 for a base carrier's own range).
struct JphnEntry {
    quint32 prefix = 0;
    quint32 city_id = 0;
    quint16 carrier_id = 0;
    quint16 base_id = 0;
};

// A JPHN v3 file: header (offset 36, reserved fields 0), the entries as given (the caller sorts them
// by prefix) and the city dictionary of (province, city) pairs. Nothing is validated here: building
// a PhoneDatabase from the bytes does that.
QByteArray write_jphn(const std::vector<JphnEntry>& entries,
                      const QVector<std::pair<QString, QString>>& cities);

// The index entries of a JPHN v3 file that passed validation (a built PhoneDatabase's payload), in
// file order.
std::vector<JphnEntry> jphn_entries(const QByteArray& payload);
