#pragma once

// Builders of legacy Excel files for tests and benchmarks: an OLE2 compound-file writer and BIFF8
// record helpers. Header-only and free of the test framework, so that benchmarks can use it too.

#include <QByteArray>
#include <QString>
#include <QtEndian>

#include <cstdint>
#include <cstring>
#include <vector>

namespace xls_builder {

inline QByteArray u8(unsigned v) {
    return QByteArray(1, static_cast<char>(v & 0xFF));
}
inline QByteArray u16(unsigned v) {
    char b[2];
    qToLittleEndian<std::uint16_t>(static_cast<std::uint16_t>(v), b);
    return QByteArray(b, 2);
}
inline QByteArray u32(std::uint32_t v) {
    char b[4];
    qToLittleEndian<std::uint32_t>(v, b);
    return QByteArray(b, 4);
}
inline QByteArray f64(double d) {
    std::uint64_t bits;
    std::memcpy(&bits, &d, 8);
    char b[8];
    qToLittleEndian<std::uint64_t>(bits, b);
    return QByteArray(b, 8);
}
// Overwrite bytes in place (through replace(): the compiler cannot prove raw writes into
// QByteArray's buffer safe and warns).
inline void put_u16(QByteArray& bytes, int offset, unsigned v) {
    bytes.replace(offset, 2, u16(v));
}
inline void put_u32(QByteArray& bytes, int offset, std::uint32_t v) {
    bytes.replace(offset, 4, u32(v));
}

// ---- Compound file ------------------------------------------------------------------------------

constexpr std::uint32_t FREE_SECTOR = 0xFFFFFFFF;
constexpr std::uint32_t END_OF_CHAIN = 0xFFFFFFFE;
constexpr std::uint32_t FAT_SECTOR = 0xFFFFFFFD;
constexpr std::uint32_t DIFAT_SECTOR = 0xFFFFFFFC;
constexpr std::uint32_t NO_ENTRY = 0xFFFFFFFF;
constexpr int SECTOR = 512;

struct CompoundStream {
    QString name;
    QByteArray data;
};

// Where the parts of a built compound file lie, for tests that damage them on purpose.
struct CompoundLayout {
    QByteArray bytes;
    std::vector<std::uint32_t> stream_starts;  // first sector (or mini sector) of each stream
    std::uint32_t directory_start = 0;
    std::vector<std::uint32_t> fat_sectors;

    // Byte offset of regular sector `sector` and of FAT entry `index`.
    static int sector_offset(std::uint32_t sector) { return static_cast<int>((sector + 1) * SECTOR); }
    int fat_entry_offset(std::uint32_t index) const {
        return sector_offset(fat_sectors[index / (SECTOR / 4)]) + 4 * static_cast<int>(index % (SECTOR / 4));
    }
    // Byte offset of directory entry `entry` (the directory fits one sector for small files).
    int directory_entry_offset(int entry) const { return sector_offset(directory_start) + 128 * entry; }
};

// A version 3 compound file (512-byte sectors) with the given streams directly under the root;
// streams shorter than 4096 bytes go to the mini stream, as real writers do.
inline CompoundLayout build_compound(const std::vector<CompoundStream>& streams) {
    CompoundLayout layout;
    std::vector<QByteArray> sectors;
    std::vector<std::uint32_t> fat;
    auto allocate = [&](const QByteArray& data) -> std::uint32_t {
        if (data.isEmpty()) return END_OF_CHAIN;
        const auto start = static_cast<std::uint32_t>(sectors.size());
        for (int at = 0; at < data.size(); at += SECTOR) {
            QByteArray sector = data.mid(at, SECTOR);
            sector.append(QByteArray(SECTOR - sector.size(), '\0'));
            sectors.push_back(sector);
            fat.push_back(static_cast<std::uint32_t>(sectors.size()));
        }
        fat.back() = END_OF_CHAIN;
        return start;
    };

    QByteArray mini_data;
    std::vector<std::uint32_t> mini_fat;
    for (const CompoundStream& s : streams) {
        if (s.data.size() >= 4096) {
            layout.stream_starts.push_back(allocate(s.data));
            continue;
        }
        if (s.data.isEmpty()) {
            layout.stream_starts.push_back(END_OF_CHAIN);
            continue;
        }
        const auto start = static_cast<std::uint32_t>(mini_fat.size());
        layout.stream_starts.push_back(start);
        QByteArray padded = s.data;
        padded.append(QByteArray((64 - padded.size() % 64) % 64, '\0'));
        for (int at = 0; at < padded.size(); at += 64)
            mini_fat.push_back(static_cast<std::uint32_t>(mini_fat.size() + 1));
        mini_fat.back() = END_OF_CHAIN;
        mini_data.append(padded);
    }
    const std::uint32_t mini_start = allocate(mini_data);
    QByteArray mini_fat_bytes;
    for (std::uint32_t v : mini_fat)
        mini_fat_bytes.append(u32(v));
    while (mini_fat_bytes.size() % SECTOR != 0)
        mini_fat_bytes.append(u32(FREE_SECTOR));
    const std::uint32_t mini_fat_start = allocate(mini_fat_bytes);

    auto entry = [](const QString& name, int type, std::uint32_t child, std::uint32_t right,
                    std::uint32_t start, std::uint32_t size) {
        QByteArray e(128, '\0');
        for (int i = 0; i < name.size() && i < 31; ++i)
            put_u16(e, 2 * i, name[i].unicode());
        put_u16(e, 0x40, name.isEmpty() ? 0 : 2 * (name.size() + 1));
        e[0x42] = static_cast<char>(type);
        e[0x43] = 1;  // black
        put_u32(e, 0x44, NO_ENTRY);
        put_u32(e, 0x48, right);
        put_u32(e, 0x4C, child);
        put_u32(e, 0x74, start);
        put_u32(e, 0x78, size);
        return e;
    };
    // The root's children form a chain of right siblings: a valid, if unbalanced, tree.
    QByteArray directory = entry(QStringLiteral("Root Entry"), 5, streams.empty() ? NO_ENTRY : 1, NO_ENTRY,
                                 mini_start, static_cast<std::uint32_t>(mini_data.size()));
    for (std::size_t i = 0; i < streams.size(); ++i) {
        const std::uint32_t right = i + 1 < streams.size() ? static_cast<std::uint32_t>(i + 2) : NO_ENTRY;
        directory.append(entry(streams[i].name, 2, NO_ENTRY, right, layout.stream_starts[i],
                               static_cast<std::uint32_t>(streams[i].data.size())));
    }
    while (directory.size() % SECTOR != 0)
        directory.append(entry(QString(), 0, NO_ENTRY, NO_ENTRY, 0, 0));
    layout.directory_start = allocate(directory);

    // Enough FAT sectors for every sector including themselves and the DIFAT sectors.
    const auto data_sectors = static_cast<std::uint32_t>(sectors.size());
    std::uint32_t fat_count = 1, difat_count = 0;
    for (;;) {
        const std::uint32_t need_difat = fat_count > 109 ? (fat_count - 109 + 126) / 127 : 0;
        const std::uint32_t total = data_sectors + fat_count + need_difat;
        if (fat_count * (SECTOR / 4) >= total && need_difat == difat_count) break;
        difat_count = need_difat;
        if (fat_count * (SECTOR / 4) < total) ++fat_count;
    }
    for (std::uint32_t i = 0; i < fat_count; ++i) {
        layout.fat_sectors.push_back(static_cast<std::uint32_t>(sectors.size()));
        sectors.emplace_back(SECTOR, '\0');
        fat.push_back(FAT_SECTOR);
    }
    std::vector<std::uint32_t> difat_sectors;
    for (std::uint32_t i = 0; i < difat_count; ++i) {
        difat_sectors.push_back(static_cast<std::uint32_t>(sectors.size()));
        sectors.emplace_back(SECTOR, '\0');
        fat.push_back(DIFAT_SECTOR);
    }
    fat.resize(fat_count * (SECTOR / 4), FREE_SECTOR);
    for (std::uint32_t i = 0; i < fat_count; ++i)
        for (int k = 0; k < SECTOR / 4; ++k)
            put_u32(sectors[layout.fat_sectors[i]], 4 * k, fat[i * (SECTOR / 4) + k]);
    for (std::uint32_t d = 0; d < difat_count; ++d) {
        QByteArray& s = sectors[difat_sectors[d]];
        for (int k = 0; k < 127; ++k) {
            const std::uint32_t index = 109 + d * 127 + k;
            put_u32(s, 4 * k, index < fat_count ? layout.fat_sectors[index] : FREE_SECTOR);
        }
        put_u32(s, 4 * 127, d + 1 < difat_count ? difat_sectors[d + 1] : END_OF_CHAIN);
    }

    QByteArray header(SECTOR, '\0');
    header.replace(0, 8, QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8));
    put_u16(header, 0x18, 0x3E);
    put_u16(header, 0x1A, 3);
    put_u16(header, 0x1C, 0xFFFE);
    put_u16(header, 0x1E, 9);
    put_u16(header, 0x20, 6);
    put_u32(header, 0x2C, fat_count);
    put_u32(header, 0x30, layout.directory_start);
    put_u32(header, 0x38, 4096);
    put_u32(header, 0x3C, mini_fat.empty() ? END_OF_CHAIN : mini_fat_start);
    put_u32(header, 0x40, static_cast<std::uint32_t>(mini_fat_bytes.size() / SECTOR));
    put_u32(header, 0x44, difat_count ? difat_sectors[0] : END_OF_CHAIN);
    put_u32(header, 0x48, difat_count);
    for (int i = 0; i < 109; ++i)
        put_u32(header, 0x4C + 4 * i, i < static_cast<int>(fat_count) ? layout.fat_sectors[i] : FREE_SECTOR);

    layout.bytes.reserve(SECTOR * static_cast<int>(sectors.size() + 1));
    layout.bytes.append(header);
    for (const QByteArray& s : sectors)
        layout.bytes.append(s);
    return layout;
}

// ---- BIFF8 records ------------------------------------------------------------------------------

inline QByteArray record(std::uint16_t type, const QByteArray& payload) {
    return u16(type) + u16(static_cast<unsigned>(payload.size())) + payload;
}

// The characters of a string, one byte each when every character fits, else UTF-16.
inline QByteArray chars(const QString& s, bool* wide) {
    *wide = false;
    for (QChar c : s)
        *wide |= c.unicode() > 0xFF;
    QByteArray out;
    for (QChar c : s)
        out.append(*wide ? u16(c.unicode()) : u8(c.unicode()));
    return out;
}
// XLUnicodeString: 16-bit count, option byte, characters.
inline QByteArray unicode_string(const QString& s) {
    bool wide;
    const QByteArray c = chars(s, &wide);
    return u16(static_cast<unsigned>(s.size())) + u8(wide ? 1 : 0) + c;
}

inline QByteArray bof(unsigned kind) {
    return record(0x0809, u16(0x0600) + u16(kind) + u16(0x0DBB) + u16(0x07CC) + u32(0) + u32(6));
}
inline QByteArray eof() {
    return record(0x000A, QByteArray());
}
inline QByteArray xf(unsigned format) {
    return record(0x00E0, u16(0) + u16(format) + QByteArray(16, '\0'));
}
inline QByteArray format(unsigned id, const QString& code) {
    return record(0x041E, u16(id) + unicode_string(code));
}
// A shared string table that fits one record.
inline QByteArray sst(const std::vector<QString>& strings) {
    QByteArray p =
        u32(static_cast<std::uint32_t>(strings.size())) + u32(static_cast<std::uint32_t>(strings.size()));
    for (const QString& s : strings)
        p.append(unicode_string(s));
    return record(0x00FC, p);
}
inline QByteArray cell_head(unsigned row, unsigned col, unsigned xf_index) {
    return u16(row) + u16(col) + u16(xf_index);
}
inline QByteArray number(unsigned row, unsigned col, double v, unsigned xf_index = 15) {
    return record(0x0203, cell_head(row, col, xf_index) + f64(v));
}
inline QByteArray rk_int(unsigned row, unsigned col, std::int32_t v, unsigned xf_index = 15) {
    return record(0x027E, cell_head(row, col, xf_index) + u32((static_cast<std::uint32_t>(v) << 2) | 2));
}
inline QByteArray labelsst(unsigned row, unsigned col, std::uint32_t index, unsigned xf_index = 15) {
    return record(0x00FD, cell_head(row, col, xf_index) + u32(index));
}
inline QByteArray label(unsigned row, unsigned col, const QString& s) {
    return record(0x0204, cell_head(row, col, 15) + unicode_string(s));
}
inline QByteArray blank(unsigned row, unsigned col) {
    return record(0x0201, cell_head(row, col, 15));
}
inline QByteArray boolerr(unsigned row, unsigned col, unsigned value, bool error) {
    return record(0x0205, cell_head(row, col, 15) + u8(value) + u8(error ? 1 : 0));
}
// A formula cell with an 8-byte cached result and a one-token formula.
inline QByteArray formula(unsigned row, unsigned col, const QByteArray& result, unsigned xf_index = 15) {
    return record(0x0006, cell_head(row, col, xf_index) + result + u16(0) + u32(0) + u16(1) + u8(0x17));
}
inline QByteArray formula_number(unsigned row, unsigned col, double v, unsigned xf_index = 15) {
    return formula(row, col, f64(v), xf_index);
}
// Cached non-number results: 0 text (a STRING record follows), 1 boolean, 2 error, 3 empty text.
inline QByteArray formula_special(unsigned row, unsigned col, unsigned type, unsigned value = 0) {
    return formula(row, col, u8(type) + u8(0) + u8(value) + u8(0) + u16(0) + u16(0xFFFF));
}
inline QByteArray string_record(const QString& s) {
    return record(0x0207, unicode_string(s));
}

struct Sheet {
    QString name;
    QByteArray cells;         // the records between the sheet's BOF and EOF
    unsigned type = 0;        // 0 worksheet, 1 macro sheet, 2 chart
    unsigned visibility = 0;  // 0 visible, 1 hidden, 2 very hidden
    unsigned bof_kind = 0x0010;
};

// A BIFF8 workbook stream: BOF, `globals` (XF, FORMAT, SST and the like), one BOUNDSHEET per
// sheet, EOF, then every sheet's own BOF, records and EOF.
inline QByteArray workbook_stream(const QByteArray& globals, const std::vector<Sheet>& sheets) {
    auto boundsheet = [](std::uint32_t offset, const Sheet& s) {
        bool wide;
        const QByteArray c = chars(s.name, &wide);
        return record(0x0085, u32(offset) + u8(s.visibility) + u8(s.type) +
                                  u8(static_cast<unsigned>(s.name.size())) + u8(wide ? 1 : 0) + c);
    };
    QByteArray head = bof(0x0005) + globals;
    int size = head.size() + eof().size();
    for (const Sheet& s : sheets)
        size += boundsheet(0, s).size();
    QByteArray bounds, bodies;
    for (const Sheet& s : sheets) {
        bounds.append(boundsheet(static_cast<std::uint32_t>(size + bodies.size()), s));
        bodies.append(bof(s.bof_kind) + s.cells + eof());
    }
    return head + bounds + eof() + bodies;
}

inline QByteArray xls_file(const QByteArray& stream) {
    return build_compound({{QStringLiteral("Workbook"), stream}}).bytes;
}

}  // namespace xls_builder
