#pragma once

#include "base/errors.h"
#include "base/named_values.h"
#include "base/result_fields.h"
#include "base/result_file.h"
#include "base/sqlite_handle.h"
#include "store/results_store.h"

#include <QString>

#include <functional>

// How an export is split into files: not at all, or one file per province, per city, per carrier
// (a virtual-operator brand apart from its base carrier's own numbers) or per status.
enum class SplitBy { None, Province, City, Carrier, Status };

// Its names: typed on the command line (--split-by), shown in the window and in the folder's name.
inline constexpr NamedValue<SplitBy> SPLIT_MODES[] = {
    {SplitBy::None, "none", "不拆分"},     {SplitBy::Province, "province", "按省份"},
    {SplitBy::City, "city", "按城市"},     {SplitBy::Carrier, "carrier", "按运营商"},
    {SplitBy::Status, "status", "按状态"},
};

// The group of a row as the list and the summary show it: "广东", "广东 广州" (the province alone when
// the city is the province), "中国联通 · 小米移动", "匹配成功"; "无归属地" and "无运营商" for empty ones.
QString group_name(SplitBy split, const ResultRow& row);

// A file name's stem that both file systems take, made of a group's name: the characters Windows
// forbids in names (and control characters) become "_", a name Windows keeps for a device gets "_"
// after it, and it is cut and stripped as every result name (fit_stem).
QString safe_file_stem(const QString& name);

// What a split export saved.
struct SplitExport {
    QString folder;   // the new folder; empty when none was made
    qint64 rows = 0;  // rows in its files
    int files = 0;    // group files saved
    bool partial = false;
};

// Writes the rows of `db` that pass `filters` into a new folder "<stem>_按省份" (the next free name,
// "_1", "_2" …, never an existing folder) in `directory`, one file per group in `format`, each with
// the header and its rows in the list's order (`sort`, `descending`, as the export's), and the file
// "统计" listing each group's file and rows, in the same format ("统计.csv", "统计.xlsx"). `progress` hears
// the rows written so far. When `stop` is seen between rows, the file being written is saved as "_部分" and
// no more files follow. Throws AppError; the files saved before stay.
SplitExport split_export(Connection& db, const Filters& filters, SortKey sort, bool descending, SplitBy split,
                         const QString& directory, const QString& stem, OutputFormat format,
                         const CancelFlag& stop, const std::function<void(qint64)>& progress);
