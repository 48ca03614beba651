/*
 * Writes by hand a file of a 36-byte header, one 12-byte index entry and a dictionary of two
 * texts, all integers little-endian.
 */
#include "support/jphn.h"

#include <QtEndian>

namespace {

void put32(QByteArray& out, quint32 v) {
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}
void put16(QByteArray& out, quint16 v) {
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}
// The length in front counts UTF-8 bytes, not characters: "北京" gets 6.
void put_text(QByteArray& out, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    put16(out, static_cast<quint16>(utf8.size()));
    out += utf8;
}

}  // namespace

QByteArray small_jphn(int prefix, const QString& province, const QString& city, int carrier_id) {
    // Built first, because the header holds its size.
    QByteArray dictionary;
    put_text(dictionary, province);
    put_text(dictionary, city);

    QByteArray out("JPHN");
    put16(out, 3);
    put16(out, 0);
    put32(out, 1);   // count
    put32(out, 36);  // offset
    put32(out, 12);  // length
    // The dictionary follows the header and the single entry: 36 + 12.
    put32(out, 48);  // dictionary
    put32(out, static_cast<quint32>(dictionary.size()));
    put32(out, 1);  // city_count
    put32(out, 0);
    put32(out, static_cast<quint32>(prefix));
    put32(out, 0);  // city_id
    put16(out, static_cast<quint16>(carrier_id));
    put16(out, 0);  // base_id
    out += dictionary;
    return out;
}
