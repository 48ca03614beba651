#pragma once

#include "base/job_phase.h"
#include "base/named_values.h"
#include "base/worker_thread.h"
#include "input/reader_support.h"
#include "job/job_options.h"
#include "job/result_sink.h"
#include "lookup/number_rules.h"
#include "lookup/phone_database.h"
#include "store/results_store.h"
#include "store/store_writer.h"

#include <QHash>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

struct CellRecord;

// The job's statistics. For every candidate fully handled, total = matched + unknown + invalid +
// duplicates, and rows = matched + unknown + the kept invalid candidates.
struct ScanStats {
    qint64 total = 0;       // candidates seen, before de-duplication
    qint64 matched = 0;     // rows "匹配成功"
    qint64 unknown = 0;     // rows "未收录"
    qint64 invalid = 0;     // candidates failing the mobile-number rule, kept or not
    qint64 duplicates = 0;  // valid candidates dropped by de-duplication
    qint64 rows = 0;        // result rows produced
    int files = 0;          // inputs collected, the pasted text counting as one
    int done = 0;           // inputs finished: saved, failed or stopped
    int errors = 0;         // inaccessible paths, inputs failed while read, files not saved

    bool operator==(const ScanStats& o) const;
    bool operator!=(const ScanStats& o) const { return !(*this == o); }
};

// How a job ended.
enum class JobOutcome {
    Completed,  // every input processed without an error
    Errors,     // every input processed; some paths, inputs or result files failed
    Stopped,    // stopped before its end
    Failed,     // ended by an error
};

// The names of an outcome: stored in the batch command's JSON record, shown to the user.
inline constexpr NamedValue<JobOutcome> JOB_OUTCOMES[] = {
    {JobOutcome::Completed, "completed", "已完成"},
    {JobOutcome::Errors, "errors", "完成有错误"},
    {JobOutcome::Stopped, "stopped", "已停止"},
    {JobOutcome::Failed, "failed", "任务失败"},
};

// The record a job ends with.
struct ScanCompletion {
    JobOutcome outcome = JobOutcome::Failed;
    QString error;          // the message that ended a failed job; empty otherwise
    ScanStats stats;        // final copy
    double elapsed = 0;     // seconds from the start of the job to its completion
    QStringList outputs;    // the first MAX_OUTPUTS result files saved, in order of saving
    int saved_files = 0;    // result files saved, partial ones included
    qint64 saved_rows = 0;  // rows in those files
};

Q_DECLARE_METATYPE(ScanStats)
Q_DECLARE_METATYPE(ScanCompletion)

// Runs one scan job on its own thread: creates the results store, collects the inputs, reads every
// input cell by cell, recognises and classifies the candidates, de-duplicates valid numbers when
// asked, looks them up, writes one result file per input and feeds every row into the store. It
// reports through signals only (queued to the receiver's thread); the only thing another thread
// touches is `cancel`. One worker runs one job once.
class ScanWorker : public WorkerThread {
    Q_OBJECT
public:
    static constexpr double NOTIFY_SECONDS = 0.12;  // shortest time between throttled reports
    static constexpr int MAX_OUTPUTS = 30;          // saved paths kept in the completion record

    ScanWorker(JobOptions options, PhoneDatabasePtr database, QString result_path, QObject* parent = nullptr);
    ~ScanWorker() override;

    const JobOptions& options() const { return options_; }
    const QString& result_path() const { return result_path_; }
    // The worker's own statistics; read them only once the thread has finished.
    const ScanStats& stats() const { return stats_; }

    // Follows the log line of a result file that could not be saved: where its rows can still be
    // had. Set before the thread starts.
    QString save_failure_hint = QStringLiteral("；已查询记录仍可从列表导出。");
    // The shortest time between throttled reports. Set before the thread starts; a test that acts on
    // the reports sets 0, so that every cell is reported however fast the input is read.
    double notify_seconds = NOTIFY_SECONDS;

    // Adds a sink beside those the options ask for (sinks_for); before the thread starts.
    void add_sink(std::unique_ptr<ResultSink> sink) { extra_sinks_.push_back(std::move(sink)); }

    // Throws Cancelled when the cancel flag is set.
    void check() const { check_cancel(&cancel); }

    // The throttled report: at most every notify_seconds unless `force`; the percentage reported
    // never goes down and never exceeds 99.
    void notify(double percent, JobPhase phase, bool force = false);

    // Fills the store's inputs table from the options, counts and logs inaccessible paths, sets
    // `files` and returns the total size of the inputs in bytes.
    qint64 collect(StoreWriter& store);

    // Registers the records that the signals carry across threads.
    static void register_types();

signals:
    void log(const QString& message);
    void progress(int percent, JobPhase phase);
    void stats_changed(const ScanStats& stats);
    void ready();
    void completed(const ScanCompletion& completion);

protected:
    void run() override;

private:
    using Input = StoredInput;

    void run_job(QStringList& outputs, JobOutcome& outcome);
    void process_input(const Input& input, qint64 done_size, qint64 total_size, QStringList& outputs,
                       JobOutcome& outcome);
    void read_input(const Input& input, const QString& folder, double base, double scale);
    bool handle_candidate(const CellRecord& record);
    // Whole rows, for the sinks that ask for them: the record joins its row, after the row before
    // it has been handed over.
    void gather(const CellRecord& record);
    void end_row();
    const QString& location_of(const LookupResult& result);

    JobOptions options_;
    PhoneDatabasePtr database_;
    // What collection found at each input's path, by its key: the readers hold the file to it.
    QHash<QString, CollectedFile> collected_;
    QString result_path_;
    ScanStats stats_;
    double last_notify_;
    int percent_ = 0;

    // Job state, valid while run() works.
    std::unique_ptr<StoreWriter> store_;
    ResultSinks sinks_;
    ResultSinks extra_sinks_;
    bool whole_rows_ = false;  // a sink wants whole rows
    std::vector<CellRecord> row_cells_;
    std::vector<ResultRow> row_results_;
    bool dedup_ = false;
    QString source_;  // the current input's `source` field
    int saved_files_ = 0;
    qint64 saved_rows_ = 0;

    // Reused per cell and per candidate.
    CandidateExtractor extractor_;
    Candidate candidate_;
    struct PairHash {
        std::size_t operator()(const std::pair<const void*, const void*>& key) const {
            return std::hash<const void*>()(key.first) * 31U ^ std::hash<const void*>()(key.second);
        }
    };
    std::unordered_map<std::pair<const void*, const void*>, QString, PairHash> locations_;
    std::vector<const QString*> result_locations_;  // by the result's index, into locations_
};
