#pragma once

#include "base/named_values.h"
#include "base/result_file.h"
#include "input/text_decoder.h"
#include "lookup/number_rules.h"

#include <QString>
#include <QStringList>

// Which valid numbers de-duplication drops: none, those seen before in the same input, or those
// seen before anywhere in the job. Invalid candidates are never dropped.
enum class Dedup { None, PerFile, WholeJob };

// Its names: stored in settings and typed on the command line, shown in the window.
inline constexpr NamedValue<Dedup> DEDUP_MODES[] = {
    {Dedup::None, "none", "保留全部"},
    {Dedup::PerFile, "file", "每文件去重"},
    {Dedup::WholeJob, "all", "全任务去重"},
};

// What an input's result file is: the list of its results (号码清单), or the input itself with the result
// columns added (原表加列, job/annotate_sink.h).
enum class ResultLayout { List, Annotated };

// Its names: stored in settings, shown in the window.
inline constexpr NamedValue<ResultLayout> RESULT_LAYOUTS[] = {
    {ResultLayout::List, "list", "号码清单"},
    {ResultLayout::Annotated, "annotate", "原表加列"},
};

// The settings of one scan job, filled by job control (or the batch command) and not changed while
// the job runs.
struct JobOptions {
    QStringList paths;  // input paths: absolute, no two with the same key
    QString pasted;     // the pasted text; may be empty
    // The pasted input read as a stream from this file ("-": standard input) instead of `pasted`;
    // empty for none.
    QString pasted_file;
    QString output;  // the absolute output folder
    bool recursive = false;
    bool preserve = false;  // set only together with `recursive`
    OutputFormat output_format = OutputFormat::Csv;
    // 原表加列 reads every column of each row (the job's column is then the phone column only) and
    // never drops a row: it goes with Dedup::None and keep_invalid (prepare_job refuses the others).
    ResultLayout layout = ResultLayout::List;
    Encoding encoding = Encoding::Auto;
    int column = 0;  // 0: every column; N >= 1: only the N-th
    Dedup dedup = Dedup::None;
    bool keep_invalid = true;
    ExtractionMode extraction = ExtractionMode::Smart;
    // The result list reads the store: write its column table beside the rows. The batch command
    // needs none when it keeps no store.
    bool list_columns = true;
    // The store is removed once the job is over (the batch command's temporary store): nothing is
    // spent on copying its write-ahead log into its file.
    bool store_discarded = false;
    // Someone reads the store's rows (the result list, a summary, a kept store): write them. The
    // batch command without --store and --summary needs its store only for the inputs.
    bool store_rows = true;
};
