/*
 * Lays out header, filler, index and dictionary in one buffer and works the offsets out from their
 * sizes. Tests then spoil single numbers in the finished bytes with patch_le().
 */
#include "support/jphn_builder.h"

namespace {
// Lowest byte first: 1380013 (0x150EAD) in four bytes becomes AD 0E 15 00.
void put(QByteArray& out, quint32 v, int width) {
    for (int i = 0; i < width; ++i)
        out.append(char((v >> (8 * i)) & 0xff));
}
}  // namespace

void patch_le(QByteArray& bytes, int offset, quint32 value, int width) {
    for (int i = 0; i < width; ++i)
        bytes[offset + i] = char((value >> (8 * i)) & 0xff);
}

QByteArray JphnBuilder::dictionary() const {
    if (!raw_dictionary.isEmpty()) return raw_dictionary;
    QByteArray d;
    for (const auto& c : cities) {
        for (const QString& s : {c.first, c.second}) {
            const QByteArray u = s.toUtf8();
            put(d, quint32(u.size()), 2);
            d.append(u);
        }
    }
    return d;
}

QByteArray JphnBuilder::build() const {
    const QByteArray dict = dictionary();
    // With 4 filler bytes and one entry the index starts at 40 and the dictionary at 52.
    const quint32 offset = 36 + quint32(filler.size());
    const quint32 length = quint32(entries.size()) * 12;
    QByteArray out("JPHN");
    put(out, 3, 2);
    put(out, 0, 2);
    put(out, quint32(entries.size()), 4);
    put(out, offset, 4);
    put(out, length, 4);
    put(out, offset + length, 4);
    put(out, quint32(dict.size()), 4);
    // Counts `cities` even when raw_dictionary replaces their encoding.
    put(out, quint32(cities.size()), 4);
    put(out, 0, 4);
    out.append(filler);
    for (const JphnEntry& e : entries) {
        put(out, e.prefix, 4);
        put(out, e.city_id, 4);
        put(out, e.carrier_id, 2);
        put(out, e.base_id, 2);
    }
    out.append(dict);
    return out;
}
