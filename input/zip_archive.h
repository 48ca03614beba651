#pragma once

// A read-only ZIP archive (the container of XLSX workbooks) that treats its content as hostile:
// libzip ignores the sizes an entry declares, so we count what each entry inflates to ourselves and
// refuse an entry that grows past its byte cap, an archive that inflates past the total cap, and an
// entry whose inflated bytes outgrow the compressed bytes read from the file by more than the ratio
// cap (a zip bomb), long before it could fill memory or disk time.

#include "base/errors.h"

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

    // Reads up to `size` bytes into `buffer`; returns the number read, 0 at the end of the entry.
    qint64 read(char* buffer, qint64 size);
    const QString& name() const { return name_; }

private:
    friend class ZipArchive;
    ZipEntry(ZipArchive& archive, zip_file* file, QString name, qint64 max_bytes);

    ZipArchive& archive_;
    zip_file* file_;
    QString name_;
    qint64 max_bytes_;
    qint64 inflated_ = 0;
    qint64 compressed_start_;
};

class ZipArchive {
public:
    // Opens the archive at `path`; throws AppError when it is missing, unreadable or not a ZIP file.
    explicit ZipArchive(const QString& path, ZipLimits limits = ZipLimits());
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    // Whether an entry of that name exists (names compared without regard to case).
    bool contains(const QString& name) const;
    // The names of all entries, in the archive's order.
    QStringList entry_names() const;
    // Opens the entry `name` for reading at most `max_bytes` inflated bytes. Throws AppError when
    // the entry is missing or cannot be opened.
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
