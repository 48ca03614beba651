/*
 * Turns a compound file into byte streams that can be looked up by name. The constructor reads the
 * header, then the allocation table, then the directory, which is itself a chain in that table.
 * Afterwards find_stream gives an index into the directory entries, and read_stream follows that
 * entry's chain, either through regular sectors or, for short streams, through the mini stream
 * owned by the root entry. Reads after the header go through read_at, and damage found on the way
 * ends in throw_damaged. The object keeps only a reference to the QFile, which must stay open
 * while streams are read.
 */
#include "input/ole2_file.h"

#include "base/errors.h"
#include "base/file_error.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace ole2 {
namespace {

constexpr char SIGNATURE[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
constexpr std::uint32_t HEADER_SIZE = 512;
// Numbers above this one are markers, such as the two below, and never name a sector; chain()
// rejects them as links.
constexpr std::uint32_t MAX_REGULAR_SECTOR = 0xFFFFFFFA;
constexpr std::uint32_t END_OF_CHAIN = 0xFFFFFFFE;
constexpr std::uint32_t FREE_SECTOR = 0xFFFFFFFF;
// The same value as FREE_SECTOR, but used for directory links: no sibling or child on that side.
constexpr std::uint32_t NO_ENTRY = 0xFFFFFFFF;
constexpr std::uint32_t ENTRY_SIZE = 128;
constexpr std::uint32_t MINI_SECTOR_SIZE = 64;
// Streams shorter than this lie in the mini stream; one of exactly 4096 bytes already uses regular
// sectors.
constexpr std::uint64_t MINI_STREAM_CUTOFF = 4096;
constexpr std::uint8_t TYPE_STREAM = 2;
constexpr std::uint8_t TYPE_ROOT = 5;
// The header holds the first 109 entries of the list of allocation-table sectors.
constexpr int HEADER_DIFAT_ENTRIES = 109;

std::uint16_t le16(const void* p) {
    return qFromLittleEndian<std::uint16_t>(p);
}
std::uint32_t le32(const void* p) {
    return qFromLittleEndian<std::uint32_t>(p);
}
std::uint64_t le64(const void* p) {
    return qFromLittleEndian<std::uint64_t>(p);
}

// Division rounded up: 4097 bytes in 512-byte sectors give 9, and 0 bytes give 0.
std::uint64_t div_up(std::uint64_t a, std::uint64_t b) {
    return (a + b - 1) / b;
}

// Sectors that begin inside the file; the last one may be cut short where a stream ends.
std::uint64_t sectors_in_file(std::uint64_t file_size, std::uint32_t sector_size) {
    // The first sector-sized block is the header and does not count: with 512-byte sectors a file
    // of 1536 bytes has 2 sectors, one of 1537 bytes has 3.
    return file_size > sector_size ? div_up(file_size - sector_size, sector_size) : 0;
}

}  // namespace

// The length is given as 8 because the array also holds the literal's terminating null.
bool has_signature(const QByteArray& head) {
    return head.size() >= 8 && std::memcmp(head.constData(), SIGNATURE, 8) == 0;
}

void throw_damaged(const QString& detail) {
    throw AppError(QStringLiteral("无法读取该 .xls 文件：文件已损坏或不完整（%1）。").arg(detail));
}

CompoundFile::CompoundFile(QFile& file) : file_(file) {
    file_size_ = static_cast<std::uint64_t>(std::max<qint64>(file_.size(), 0));
    if (!file_.seek(0)) throw_damaged(QStringLiteral("无法定位到文件头"));
    header_ = file_.read(HEADER_SIZE);
    if (header_.size() < static_cast<int>(HEADER_SIZE)) throw_damaged(QStringLiteral("文件头不完整"));
    if (!has_signature(header_)) throw_damaged(QStringLiteral("缺少复合文档标志"));
    const char* h = header_.constData();
    sector_shift_ = le16(h + 0x1E);
    // Shift 9 means 512-byte sectors and shift 12 means 4096-byte ones; buffer sizes and the table
    // arithmetic below depend on one of these two.
    if (sector_shift_ != 9 && sector_shift_ != 12) throw_damaged(QStringLiteral("扇区大小无效"));
    sector_size_ = 1u << sector_shift_;
    // 2 to the power 6 is 64, the value that MINI_SECTOR_SIZE fixes for the rest of the code.
    if (le16(h + 0x20) != 6) throw_damaged(QStringLiteral("小扇区大小无效"));
    first_directory_ = le32(h + 0x30);
    first_mini_fat_ = le32(h + 0x3C);
    // The order matters: read_directory follows its chain through fat_, which read_fat fills.
    read_fat();
    read_directory();
}

void CompoundFile::read_at(std::uint64_t offset, std::uint8_t* dest, std::uint64_t length) const {
    // Written as a subtraction so that a huge `offset + length` cannot wrap around and pass the
    // test.
    if (offset > file_size_ || length > file_size_ - offset)
        throw_damaged(QStringLiteral("所需的数据位于文件末尾之后，文件可能被截断"));
    if (!file_.seek(static_cast<qint64>(offset)) ||
        file_.read(reinterpret_cast<char*>(dest), static_cast<qint64>(length)) != static_cast<qint64>(length))
        throw_damaged(QStringLiteral("读取文件时出错：%1").arg(file_error_text(file_, errno)));
}

// The added 1 skips the header block, so sector 0 starts at byte 512 or 4096. The number is
// widened before the shift because the offset can exceed 32 bits.
std::uint64_t CompoundFile::sector_offset(std::uint32_t sector) const {
    return (static_cast<std::uint64_t>(sector) + 1) << sector_shift_;
}

// Each table slot holds the number of the sector that follows. With a known `count` the walk stops
// once it has that many and does not look at the last link; a count of 0 returns an empty list
// without examining `start`.
std::vector<std::uint32_t> CompoundFile::chain(const std::vector<std::uint32_t>& table, std::uint32_t start,
                                               std::int64_t count, std::uint64_t limit) const {
    std::vector<std::uint32_t> sectors;
    if (count > 0) sectors.reserve(static_cast<std::size_t>(count));
    std::vector<bool> seen(table.size());
    std::uint32_t sector = start;
    while (count < 0 || static_cast<std::int64_t>(sectors.size()) < count) {
        if (sector == END_OF_CHAIN && count < 0) break;
        if (sector == END_OF_CHAIN || sector == FREE_SECTOR)
            throw_damaged(QStringLiteral("数据的扇区链提前结束"));
        // Must come before `seen` and `table` are indexed. The test against `limit` is separate
        // because the table is made of whole sectors and can have more slots than the file has
        // sectors.
        if (sector > MAX_REGULAR_SECTOR || sector >= table.size())
            throw_damaged(QStringLiteral("扇区编号超出文件范围"));
        if (sector >= limit) throw_damaged(QStringLiteral("所需的数据位于文件末尾之后，文件可能被截断"));
        // A repeated sector means a loop; without this test an open-ended walk (count -1) would
        // never finish.
        if (seen[sector]) throw_damaged(QStringLiteral("扇区分配表中出现循环链"));
        seen[sector] = true;
        sectors.push_back(sector);
        sector = table[sector];
    }
    return sectors;
}

void CompoundFile::read_fat() {
    const char* h = header_.constData();
    const std::uint64_t limit = sectors_in_file(file_size_, sector_size_);
    const std::uint32_t fat_sectors = le32(h + 0x2C);
    // Each table sector takes up a sector of the file, so a larger count cannot be true. The test
    // also bounds the allocations below.
    if (fat_sectors == 0 || fat_sectors > limit) throw_damaged(QStringLiteral("扇区分配表的大小与文件不符"));

    // Where the allocation table lies: first in the header, then in a chain of list sectors.
    std::vector<std::uint32_t> fat_ids;
    fat_ids.reserve(fat_sectors);
    for (int i = 0; i < HEADER_DIFAT_ENTRIES && fat_ids.size() < fat_sectors; ++i)
        fat_ids.push_back(le32(h + 0x4C + 4 * i));
    // The last slot of a list sector links to the next list sector: 512 bytes hold 127 table
    // sector numbers and one link.
    const std::uint32_t per_sector = sector_size_ / 4 - 1;
    std::vector<std::uint8_t> buffer(sector_size_);
    std::vector<bool> seen(static_cast<std::size_t>(limit));
    std::uint32_t list_sector = le32(h + 0x44);
    while (fat_ids.size() < fat_sectors) {
        if (list_sector >= limit) throw_damaged(QStringLiteral("扇区分配表不完整"));
        if (seen[list_sector]) throw_damaged(QStringLiteral("扇区分配表的索引中出现循环链"));
        seen[list_sector] = true;
        read_at(sector_offset(list_sector), buffer.data(), sector_size_);
        for (std::uint32_t i = 0; i < per_sector && fat_ids.size() < fat_sectors; ++i)
            fat_ids.push_back(le32(buffer.data() + 4 * i));
        list_sector = le32(buffer.data() + 4 * per_sector);
    }

    // The slot's position is the number of the sector it describes. With 128 slots per table
    // sector, sector 300 is described by slot 44 of the third one (2 * 128 + 44).
    const std::uint32_t per_fat_sector = sector_size_ / 4;
    fat_.resize(static_cast<std::size_t>(fat_sectors) * per_fat_sector);
    for (std::uint32_t i = 0; i < fat_sectors; ++i) {
        if (fat_ids[i] >= limit) throw_damaged(QStringLiteral("扇区编号超出文件范围"));
        read_at(sector_offset(fat_ids[i]), buffer.data(), sector_size_);
        for (std::uint32_t k = 0; k < per_fat_sector; ++k)
            fat_[static_cast<std::size_t>(i) * per_fat_sector + k] = le32(buffer.data() + 4 * k);
    }
}

void CompoundFile::read_directory() {
    const std::uint64_t limit = sectors_in_file(file_size_, sector_size_);
    const std::vector<std::uint32_t> sectors = chain(fat_, first_directory_, -1, limit);
    if (sectors.empty()) throw_damaged(QStringLiteral("目录为空"));
    std::vector<std::uint8_t> buffer(sector_size_);
    const std::uint32_t per_sector = sector_size_ / ENTRY_SIZE;
    entries_.reserve(sectors.size() * per_sector);
    for (std::uint32_t sector : sectors) {
        read_at(sector_offset(sector), buffer.data(), sector_size_);
        for (std::uint32_t k = 0; k < per_sector; ++k) {
            const std::uint8_t* p = buffer.data() + k * ENTRY_SIZE;
            Entry e;
            // The stored length is in bytes and includes the terminating null: 18 bytes give the 8
            // characters of "Workbook". The cap of 64 keeps the loop within the name field.
            const int name_bytes = std::min<int>(le16(p + 0x40), 64);
            const int chars = name_bytes >= 2 ? name_bytes / 2 - 1 : 0;
            e.name.resize(chars);
            for (int c = 0; c < chars; ++c)
                e.name[c] = QChar(le16(p + 2 * c));
            e.type = p[0x42];
            e.left = le32(p + 0x44);
            e.right = le32(p + 0x48);
            e.child = le32(p + 0x4C);
            e.start = le32(p + 0x74);
            // Version 3 files may leave garbage in the high half of the size.
            e.size = sector_shift_ == 9 ? le32(p + 0x78) : le64(p + 0x78);
            entries_.push_back(std::move(e));
        }
    }
    // Entry 0 has to be the root, because find_stream starts from its child and read_mini_stream
    // uses its chain as the container.
    if (entries_.front().type != TYPE_ROOT) throw_damaged(QStringLiteral("根目录项无效"));
}

// Walks the sibling tree below the root with an explicit stack. It visits both sides instead of
// relying on the tree's sort order, and it does not follow the `child` of the entries it meets, so
// streams in nested storages are not found.
int CompoundFile::find_stream(const QString& name) const {
    std::vector<bool> seen(entries_.size());
    std::vector<std::uint32_t> pending{entries_.front().child};
    while (!pending.empty()) {
        const std::uint32_t id = pending.back();
        pending.pop_back();
        if (id == NO_ENTRY) continue;
        if (id >= entries_.size()) throw_damaged(QStringLiteral("目录项编号超出目录范围"));
        // An entry reached twice counts as damage, which also limits the walk to one visit per
        // entry.
        if (seen[id]) throw_damaged(QStringLiteral("目录中出现循环"));
        seen[id] = true;
        const Entry& e = entries_[id];
        if (e.type == TYPE_STREAM && e.name.compare(name, Qt::CaseInsensitive) == 0)
            return static_cast<int>(id);
        pending.push_back(e.left);
        pending.push_back(e.right);
    }
    return -1;
}

std::vector<std::uint8_t> CompoundFile::read_chain(std::uint32_t start, std::uint64_t size) const {
    // Tested before `data` is allocated, so a false size cannot demand more memory than the file's
    // own length.
    if (size > file_size_) throw_damaged(QStringLiteral("数据流长度超出文件大小"));
    const std::uint64_t count = div_up(size, sector_size_);
    const std::vector<std::uint32_t> sectors =
        chain(fat_, start, static_cast<std::int64_t>(count), sectors_in_file(file_size_, sector_size_));
    std::vector<std::uint8_t> data(static_cast<std::size_t>(size));
    // Sectors that follow each other in the file are read in one call.
    for (std::size_t i = 0; i < sectors.size();) {
        // Extends the run [i, j] while the sector numbers are consecutive: 7, 8, 9, 20 become one
        // read of three sectors and one of a single sector.
        std::size_t j = i;
        while (j + 1 < sectors.size() && sectors[j + 1] == sectors[j] + 1)
            ++j;
        const std::uint64_t begin = static_cast<std::uint64_t>(i) * sector_size_;
        // The final run is cut to the stream's size: 1000 bytes in two adjacent 512-byte sectors
        // read 1000, not 1024. This lets the last sector be incomplete at the end of the file.
        const std::uint64_t length = std::min<std::uint64_t>((j - i + 1) * sector_size_, size - begin);
        read_at(sector_offset(sectors[i]), data.data() + begin, length);
        i = j + 1;
    }
    return data;
}

// Two levels are involved: the container and the mini table are read through regular sectors, then
// the mini table links the 64-byte pieces inside the container. Both are read anew on each call.
std::vector<std::uint8_t> CompoundFile::read_mini_stream(const Entry& entry) const {
    const Entry& root = entries_.front();
    const std::vector<std::uint8_t> container = read_chain(root.start, root.size);

    const std::uint64_t limit = sectors_in_file(file_size_, sector_size_);
    // The length of the mini table is not known here, so the chain is followed to its end marker;
    // a start equal to that marker gives an empty table.
    const std::vector<std::uint32_t> mini_fat_sectors = chain(fat_, first_mini_fat_, -1, limit);
    std::vector<std::uint32_t> mini_fat(mini_fat_sectors.size() * (sector_size_ / 4));
    std::vector<std::uint8_t> buffer(sector_size_);
    std::size_t at = 0;
    for (std::uint32_t sector : mini_fat_sectors) {
        read_at(sector_offset(sector), buffer.data(), sector_size_);
        for (std::uint32_t k = 0; k < sector_size_ / 4; ++k)
            mini_fat[at++] = le32(buffer.data() + 4 * k);
    }

    const std::vector<std::uint32_t> sectors =
        chain(mini_fat, entry.start, static_cast<std::int64_t>(div_up(entry.size, MINI_SECTOR_SIZE)),
              div_up(container.size(), MINI_SECTOR_SIZE));
    std::vector<std::uint8_t> data(static_cast<std::size_t>(entry.size));
    for (std::size_t i = 0; i < sectors.size(); ++i) {
        const std::uint64_t begin = static_cast<std::uint64_t>(i) * MINI_SECTOR_SIZE;
        const std::uint64_t length = std::min<std::uint64_t>(MINI_SECTOR_SIZE, entry.size - begin);
        const std::uint64_t source = static_cast<std::uint64_t>(sectors[i]) * MINI_SECTOR_SIZE;
        // The chain limit counts a partial last piece as a whole one. A container of 100 bytes has
        // 2 mini sectors, but the second holds only 36 bytes.
        if (source + length > container.size()) throw_damaged(QStringLiteral("小扇区超出小数据流范围"));
        std::memcpy(data.data() + begin, container.data() + source, static_cast<std::size_t>(length));
    }
    return data;
}

std::vector<std::uint8_t> CompoundFile::read_stream(int entry) const {
    // A -1 from find_stream turns into a huge index here and at() throws std::out_of_range, so
    // callers must test for it first.
    const Entry& e = entries_.at(static_cast<std::size_t>(entry));
    if (e.size > file_size_) throw_damaged(QStringLiteral("数据流长度超出文件大小"));
    if (e.size < MINI_STREAM_CUTOFF) return read_mini_stream(e);
    return read_chain(e.start, e.size);
}

}  // namespace ole2
