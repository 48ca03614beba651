#include "lookup/jphn_file.h"

namespace {

void put_u16(QByteArray& out, unsigned v) {
    out.append(static_cast<char>(v & 0xff));
    out.append(static_cast<char>((v >> 8) & 0xff));
}

void put_u32(QByteArray& out, quint32 v) {
    for (int i = 0; i < 4; ++i)
        out.append(static_cast<char>((v >> (8 * i)) & 0xff));
}

quint32 get_u32(const uchar* p) {
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

quint16 get_u16(const uchar* p) {
    return quint16(p[0] | p[1] << 8);
}

}  // namespace

QByteArray write_jphn(const std::vector<JphnEntry>& entries,
                      const QVector<std::pair<QString, QString>>& cities) {
    QByteArray dictionary;
    for (const auto& c : cities) {
        for (const QString* s : {&c.first, &c.second}) {
            const QByteArray utf8 = s->toUtf8();
            put_u16(dictionary, static_cast<unsigned>(utf8.size()));
            dictionary.append(utf8);
        }
    }
    const quint32 count = static_cast<quint32>(entries.size());
    const quint32 offset = 36;
    const quint32 length = count * 12;
    QByteArray file;
    file.reserve(int(offset + length) + dictionary.size());
    file.append("JPHN", 4);
    put_u16(file, 3);
    put_u16(file, 0);
    put_u32(file, count);
    put_u32(file, offset);
    put_u32(file, length);
    put_u32(file, offset + length);
    put_u32(file, static_cast<quint32>(dictionary.size()));
    put_u32(file, static_cast<quint32>(cities.size()));
    put_u32(file, 0);
    for (const JphnEntry& e : entries) {
        put_u32(file, e.prefix);
        put_u32(file, e.city_id);
        put_u16(file, e.carrier_id);
        put_u16(file, e.base_id);
    }
    file.append(dictionary);
    return file;
}

std::vector<JphnEntry> jphn_entries(const QByteArray& payload) {
    const auto* bytes = reinterpret_cast<const uchar*>(payload.constData());
    const quint32 count = get_u32(bytes + 8);
    const quint32 offset = get_u32(bytes + 12);
    std::vector<JphnEntry> entries(count);
    for (quint32 i = 0; i < count; ++i) {
        const uchar* e = bytes + offset + std::size_t(i) * 12;
        entries[i] = {get_u32(e), get_u32(e + 4), get_u16(e + 8), get_u16(e + 10)};
    }
    return entries;
}
