#pragma once

// Prefix tables: files with one row per seven-digit prefix and its place (a vendor's table, a
// user's corrections), read by the program's own readers and decoders, and the 9-byte-index binary
// layout of many free prefix files. What comes out is the table's accepted prefixes with their
// places in the built-in data's form (lookup/place_names), the rows skipped and why, and the area
// codes the table gives for its cities. Combining it with the built-in data is prefixes/combine.

#include "base/errors.h"

#include <QString>
#include <QVector>

#include <functional>
#include <utility>
#include <vector>

// A row that was not taken, with its line (text files), sheet row (workbooks) or index entry
// number (the binary layout), and why.
struct SkippedRow {
    qint64 line = 0;
    QString reason;
};

// One accepted prefix. `carrier` is a position in CARRIERS, 0 when the table names none (the
// block's carrier is used); `base` the base carrier behind a brand, 0 for a base carrier.
struct TableEntry {
    quint32 prefix = 0;
    quint32 place = 0;  // position in PrefixTable::places
    quint16 carrier = 0;
    quint16 base = 0;
    qint32 line = 0;
};

struct PrefixTable {
    static constexpr int SKIPPED_KEPT = 20;

    QString source;         // the file's name, without its folder
    QString format;         // how it was read: "CSV"、"文本"、"XLSX"、"XLS"、"phone.dat 索引格式"
    QString line_word;      // what its line numbers count: "行" or "条索引"
    qint64 rows = 0;        // data rows read (blank rows and the header not counted)
    qint64 duplicates = 0;  // rows that repeated an earlier row's prefix with the same place
    qint64 skipped_count = 0;
    QVector<SkippedRow> skipped;                  // the first SKIPPED_KEPT
    QVector<std::pair<QString, QString>> places;  // distinct (province, city)
    QVector<QString> area_codes;                  // per place: the table's area code, or empty
    std::vector<TableEntry> entries;              // sorted by prefix, one per prefix
};

// Called with how far reading has got, 0 to 1.
using ProgressFn = std::function<void(double)>;

// Reads the prefix table at `path`: ".xlsx", ".xlsm" and ".xls" workbooks (the first sheet with
// prefix rows), anything else as delimited text (",", ";", tab or "|"; ".tsv" always tab) in UTF-8,
// GB18030 or UTF-16, detected. Columns are found by their header, else by their content in the
// first 100 rows. Throws AppError when no prefix column is found, when the table names one prefix
// with two places (both lines are named), or when the file cannot be read; Cancelled when `cancel`
// is seen set.
PrefixTable read_prefix_table(const QString& path, const CancelFlag* cancel = nullptr,
                              const ProgressFn& progress = {});

// The binary layout: a 4-byte version text, the little-endian offset of the index, from byte 8
// records "province|city|postcode|areacode" each ended by a 0 byte, from the offset to the end index
// entries of 9 bytes (prefix, record offset, card type). `bytes` is the whole file; every offset is
// checked against it. Throws AppError for a damaged file or a self-contradicting index.
PrefixTable read_indexed_prefix_file(const QByteArray& bytes, const QString& source,
                                     const CancelFlag* cancel = nullptr, const ProgressFn& progress = {});

// True when `head` (at least the file's first 8 bytes) starts like the binary layout: four ASCII
// digits of a version and an index offset inside the file of `size` bytes, followed by whole
// 9-byte entries.
bool looks_indexed_prefix_file(const QByteArray& head, qint64 size);

// The carrier that a table's carrier text names for `prefix`: (carrier id, base id), or (0, 0) for
// none. 移动/中国移动/CMCC -> 中国移动, likewise 联通, 电信, 广电; a brand of CARRIERS by its exact
// text -> that brand over its block's base carrier; "虚拟运营商", "电信虚拟运营商" … -> 虚拟运营商
// over the named base or the block's.
std::pair<int, int> carrier_for_text(const QString& text, quint32 prefix);
