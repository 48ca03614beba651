#pragma once

// A read-only ZIP archive (the container of XLSX workbooks) that treats its content as hostile:
// libzip ignores the sizes an entry declares, so we count what each entry inflates to ourselves and
// refuse an entry that grows past its byte cap, an archive that inflates past the total cap, and an
// entry whose inflated bytes outgrow the compressed bytes read from the file by more than the ratio
// cap (a zip bomb), long before it could fill memory or disk time. Each entry's CRC-32 and size are
// checked against the archive's directory as it is read: at the end of the entry a checksum or size
// that differs fails the entry (a damaged file must never pass for a sound one). An entry that grows
// past what it declares meets the caps above first, whose message says more.

#include "base/errors.h"
#include "base/platform.h"

#include <QFile>
#include <QString>
#include <QStringList>

#include <memory>

struct zip;
struct zip_file;

// What one workbook may inflate to.
struct ZipLimits {
    qint64 total_bytes = 16LL << 30;       // all entries together
    qint64 ratio = 250;                    // inflated bytes per compressed byte, at most
    qint64 ratio_grace_bytes = 4LL << 20;  // the ratio is checked once an entry has inflated this much
};

class ZipArchive;

// One entry being read. Reading fails with AppError on corrupt data and when a cap is passed.
class ZipEntry {
public:
    ~ZipEntry();
    ZipEntry(const ZipEntry&) = delete;
    ZipEntry& operator=(const ZipEntry&) = delete;

    // Reads up to `size` bytes into `buffer`; returns the number read, 0 at the end of the entry,
    // which is returned only once the entry's checksum and size have been found right.
    qint64 read(char* buffer, qint64 size);
    // Reads the rest of the entry, unused, so that its checksum is checked: the entry is then known
    // to be whole.
    void read_to_end();
    const QString& name() const { return name_; }

private:
    friend class ZipArchive;
    struct Inflater;
    ZipEntry(ZipArchive& archive, zip_file* file, QString name, qint64 max_bytes, quint32 crc,
             qint64 declared_size, bool raw_deflate);
    [[noreturn]] void fail_check() const;
    qint64 inflate(char* buffer, qint64 size);
    qint64 read_file(char* buffer, qint64 size);

    ZipArchive& archive_;
    zip_file* file_;
    QString name_;
    qint64 max_bytes_;
    qint64 inflated_ = 0;
    qint64 compressed_ = 0;  // bytes taken from the file for this entry (several may be read by turns)
    quint32 expected_crc_;
    qint64 declared_size_;
    quint32 crc_ = 0;                     // of the bytes read so far
    std::unique_ptr<Inflater> inflater_;  // a deflated entry is inflated here, not by libzip
};

class ZipArchive {
public:
    // Opens the archive at `path`; throws AppError when it is missing, unreadable or not a ZIP file.
    explicit ZipArchive(const QString& path, ZipLimits limits = ZipLimits());
    // A second reader of the archive that `same` has open, for another thread (one archive is read
    // by one thread at a time): opened at `path` again and refused unless it is the very same file.
    ZipArchive(const QString& path, const ZipArchive& same);
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    // Whether an entry of that name exists (names compared without regard to case).
    bool contains(const QString& name) const;
    // The names of all entries, in the archive's order.
    QStringList entry_names() const;
    // Opens the entry `name` for reading at most `max_bytes` inflated bytes. Throws AppError when
    // the entry is missing or cannot be opened. Several entries may be open and read by turns, on
    // one thread at a time.
    std::unique_ptr<ZipEntry> open(const QString& name, qint64 max_bytes);

    struct Source;

private:
    friend class ZipEntry;
    qint64 locate(const QString& name) const;

    std::unique_ptr<Source> source_;
    zip* zip_ = nullptr;
    ZipLimits limits_;
    qint64 total_inflated_ = 0;
};
