#pragma once

#include <QString>
#include <QStringView>
#include <QVector>

// Area codes (区号) by city. The built-in table comes from the fixed-line keys of the libphonenumber
// release that the built-in prefix data comes from: tools/phone_db_generator.cpp writes it as
// resources/area-codes.tsv, which the build compiles in. A prefix table that the user imports may give
// codes of its own for its cities; `with_codes` lays them over the built-in ones, and the database
// built from that table carries the result (PhoneDatabase::area_codes).

struct AreaCode {
    QString province;
    QString city;
    QString code;  // "010", "0335"
};

class AreaCodeTable {
public:
    AreaCodeTable() = default;

    // The table compiled into the program, one code for each (province, city) of the built-in data.
    static const AreaCodeTable& builtin();

    // This table with `codes` in the place of its own for their cities; cities it lacks are added. An
    // entry with an empty code changes nothing.
    AreaCodeTable with_codes(const QVector<AreaCode>& codes) const;

    // The code of a city as the prefix data names it (province and city of a lookup result), or an
    // empty text when the table has none. Allocates nothing.
    const QString& code(QStringView province, QStringView city) const;

    // Every entry, ordered by province, then city.
    const QVector<AreaCode>& entries() const { return entries_; }

private:
    QVector<AreaCode> entries_;
};

// The built-in table's code of a city; empty when it has none.
const QString& area_code(QStringView province, QStringView city);
