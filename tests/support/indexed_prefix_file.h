#pragma once

// Builds files in the 9-byte-index binary layout for tests and benchmarks: a 4-byte version text,
// the little-endian offset of the index, the records "province|city|postcode|areacode" each ended
// by a 0 byte, then 9-byte index entries (prefix, record offset, card type). Header-only.

#include <QByteArray>
#include <QString>
#include <QtEndian>

#include <cstdint>
#include <vector>

namespace indexed_prefix_file {

struct Entry {
    std::uint32_t prefix;
    int record;  // position in the records list
    std::uint8_t type;
};

struct Layout {
    QByteArray version = "2502";
    std::vector<QByteArray> records;  // raw record bytes without their 0 byte
    std::vector<Entry> entries;
};

inline void put_u32(QByteArray& out, std::uint32_t v) {
    char b[4];
    qToLittleEndian<std::uint32_t>(v, b);
    out.append(b, 4);
}

// The file; the offsets of the records are recorded in `record_offsets` when given.
inline QByteArray build(const Layout& layout, std::vector<std::uint32_t>* record_offsets = nullptr) {
    QByteArray out = layout.version.left(4);
    put_u32(out, 0);
    std::vector<std::uint32_t> at;
    for (const QByteArray& r : layout.records) {
        at.push_back(std::uint32_t(out.size()));
        out.append(r);
        out.append('\0');
    }
    const std::uint32_t index = std::uint32_t(out.size());
    QByteArray offset;
    put_u32(offset, index);
    out.replace(4, 4, offset);
    for (const Entry& e : layout.entries) {
        put_u32(out, e.prefix);
        put_u32(out, e.record >= 0 && std::size_t(e.record) < at.size() ? at[std::size_t(e.record)]
                                                                        : std::uint32_t(-e.record));
        out.append(char(e.type));
    }
    if (record_offsets) *record_offsets = at;
    return out;
}

}  // namespace indexed_prefix_file
