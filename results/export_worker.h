#pragma once

#include "base/job_phase.h"
#include "base/named_values.h"
#include "base/worker_thread.h"
#include "results/split_export.h"
#include "store/results_store.h"
#include "writers/result_writer.h"

#include <QMetaType>
#include <QString>

#include <functional>

// How an export ended.
enum class ExportOutcome {
    Completed,  // every row of the selection saved
    Stopped,    // stopped before its end; the rows so far saved as a "_部分" file
    Empty,      // the filters select no row: no file
    Failed,     // ended by an error
};

// The names of an export's outcome: stored in records, shown as the window's state.
inline constexpr NamedValue<ExportOutcome> EXPORT_OUTCOMES[] = {
    {ExportOutcome::Completed, "completed", "导出完成"},
    {ExportOutcome::Stopped, "stopped", "已停止"},
    {ExportOutcome::Empty, "empty", "无结果"},
    {ExportOutcome::Failed, "failed", "导出失败"},
};

// The record an export ends with.
struct ExportCompletion {
    ExportOutcome outcome = ExportOutcome::Failed;
    // Rows in the saved file; 0 when no file was saved.
    qint64 count = 0;
    // Full path of the saved file; empty when none was saved.
    QString path;
    // The message for Empty and Failed; for Stopped the error that ended it, if any; for Completed
    // why the summary could not be saved, if it could not.
    QString error;
    // The companion summary file "…_统计.csv" of a completed CSV export; empty otherwise (a workbook
    // holds its summary as the sheet "统计").
    QString summary_path;
};

Q_DECLARE_METATYPE(ExportCompletion)

// "筛选结果_" and the local time "yyyyMMdd_HHmmss": the stem of an export file.
QString export_stem();

// What an export is asked for beside its filters, folder and format.
struct ExportOptions {
    // The file's stem, as the user named it; empty: export_stem(). A name that is taken gets "_1",
    // "_2", … as every result file does: an export never replaces a file.
    QString stem;
    // The rows in the result list's order: by this field, ties in storage order, or in storage order
    // when none; reversed when `descending`.
    SortKey sort;
    bool descending = false;
    // A completed CSV export writes its summary beside it as "…_统计.csv" (a workbook always holds it
    // as its sheet "统计").
    bool summary_file = true;
    // One file per group instead of one file: a new folder "<stem>_按省份" (split_export); the
    // completion's path is then the folder.
    SplitBy split = SplitBy::None;
};

// Writes every row of a results store that passes the filters, in the order `options` asks, into one
// new CSV or XLSX file in `directory`, with the summary of those rows: the workbook's second sheet
// "统计", or (when asked) the companion file "…_统计.csv" beside a CSV file. Reports progress at most every
// 0.15 s; a stop keeps the rows written so far as a "_部分" file, without a summary.
class ExportWorker : public WorkerThread {
    Q_OBJECT
public:
    ExportWorker(QString result_path, Filters filters, QString directory, OutputFormat output_format,
                 QObject* parent = nullptr);
    ~ExportWorker() override;

    const QString result_path;
    const Filters filters;
    const QString directory;
    const OutputFormat output_format;
    // Set before the worker starts.
    ExportOptions options;

    // Test seam: when set, called on the worker's thread each time the store looks at the cancel
    // flag while the rows are read (every 1000 steps of the reading statement), so a test can stop
    // the export in the middle of a read.
    std::function<void()> while_reading;

signals:
    void progress(int percent, JobPhase phase);
    void completed(const ExportCompletion& completion);

protected:
    void run() override;
};
