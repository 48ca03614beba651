#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

class QFile;

// Reader of OLE2 compound files (the container of legacy Office documents): header, sector
// allocation tables, directory and mini stream. The file is hostile input: every sector number is
// checked against the file, every chain is bounded and checked for loops, and no stream is read
// that claims more bytes than the file holds.
namespace ole2 {

// Whether the first bytes of a file carry the compound-file signature.
bool has_signature(const QByteArray& head);

// The error of a damaged or incomplete .xls file, with the detail of what is wrong.
[[noreturn]] void throw_damaged(const QString& detail);

class CompoundFile {
public:
    // Reads the header, the allocation tables and the directory of the compound file open in
    // `file`. Throws AppError when the structure is damaged.
    explicit CompoundFile(QFile& file);

    // Directory entry of the stream directly under the root storage whose name matches `name`
    // without regard to case, or -1.
    int find_stream(const QString& name) const;

    // The whole content of stream `entry` (from find_stream).
    std::vector<std::uint8_t> read_stream(int entry) const;

private:
    struct Entry {
        QString name;
        std::uint8_t type = 0;
        std::uint32_t left = 0, right = 0, child = 0;
        std::uint32_t start = 0;
        std::uint64_t size = 0;
    };

    void read_at(std::uint64_t offset, std::uint8_t* dest, std::uint64_t length) const;
    std::uint64_t sector_offset(std::uint32_t sector) const;
    // The sectors of a chain in `table` from `start`: exactly `count` of them, or up to the end
    // of the chain when `count` is unknown (-1). `limit` bounds the sector numbers.
    std::vector<std::uint32_t> chain(const std::vector<std::uint32_t>& table, std::uint32_t start,
                                     std::int64_t count, std::uint64_t limit) const;
    // Reads `size` bytes of the regular-sector chain starting at `start`.
    std::vector<std::uint8_t> read_chain(std::uint32_t start, std::uint64_t size) const;
    void read_fat();
    void read_directory();
    std::vector<std::uint8_t> read_mini_stream(const Entry& entry) const;

    QFile& file_;
    std::uint64_t file_size_ = 0;
    std::uint32_t sector_shift_ = 9;
    std::uint32_t sector_size_ = 512;
    std::uint32_t first_directory_ = 0;
    std::uint32_t first_mini_fat_ = 0;
    QByteArray header_;
    std::vector<std::uint32_t> fat_;
    std::vector<Entry> entries_;
};

}  // namespace ole2
