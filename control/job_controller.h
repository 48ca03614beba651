#pragma once

#include "base/temp_files.h"
#include "base/worker_thread.h"
#include "job/job_checks.h"
#include "job/scan_worker.h"
#include "lookup/phone_database.h"
#include "results/export_worker.h"
#include "store/results_store.h"
#include "writers/result_writer.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

struct ExportCompletion;

// The window's background job without a widget: the checks before a scan starts, the one scan or
// filtered export that runs at a time, stopping it, and its completion. Every report of the running
// worker is passed on as this controller's signal; the window binds its controls to them.
class JobController : public QObject {
    Q_OBJECT
public:
    explicit JobController(QObject* parent = nullptr);
    // A job still running is asked to stop and waited for.
    ~JobController() override;

    // Makes the folder of this run's results stores: a new temporary folder, after those that killed
    // runs left behind are removed. When it cannot be made, a scan fails its start checks saying why.
    void make_store_folder();
    // Removes the folder made by make_store_folder with every store in it; file-system errors are
    // ignored (what cannot be removed stays).
    void remove_store_folder();
    // The folder new results stores go in, or, when none could be made, the message that says why (a
    // scan then fails its start checks with it).
    void set_store_folder(const QString& folder, const QString& error = QString());
    // The folder new results stores go in; empty when there is none.
    const QString& store_folder() const { return store_folder_; }

    // Sets the job up (prepare_job: the input paths read from `inputs` as the input box holds them,
    // the pasted text of `options`, the output folder from `output`), checks that the store folder
    // exists, and starts a scan with `database`. A failed check emits `rejected` with what it found
    // and starts nothing. Returns whether the scan started; nothing starts while a job runs or
    // without a database.
    bool start_scan(JobOptions options, const QString& inputs, const QString& output,
                    PhoneDatabasePtr database);
    // Starts exporting the rows of `store` that pass `filters` into `folder` as `format`, named and
    // ordered as `options` asks; false (and nothing starts) while a job runs.
    bool start_export(const QString& store, const Filters& filters, const QString& folder,
                      OutputFormat format, const ExportOptions& options = {});
    // Asks the running job to stop; false when none runs.
    bool stop();
    // A scan or an export runs.
    bool running() const;

    // The running scan's and export's threads until their ends are handled (null otherwise).
    WorkerThread* scan() const { return scan_.data(); }
    WorkerThread* exporter() const { return export_.data(); }
    // The store of the newest scan.
    const QString& store_path() const { return store_path_; }

    // Asks the running job to stop and waits for its thread.
    void cancel_and_wait();

    // Test seam: `thread` stands for a running scan; the controller neither starts, watches nor
    // deletes it.
    void stand_in_scan(WorkerThread* thread) { scan_ = thread; }

signals:
    // The checks before a scan failed: what they found.
    void rejected(const JobRefusal& refusal);
    // A scan passed its checks and is about to start: its normalised output folder and its new store.
    void scan_starting(const QString& output, const QString& store);
    // The running state changed: a job started, or one's thread ended (running() tells whether
    // another still runs).
    void running_changed(bool running);
    void log(const QString& message);
    void progress(int percent, JobPhase phase);
    void stats_changed(const ScanStats& stats);
    // The scan's store exists: the list may ask for rows.
    void store_ready();
    void scan_completed(const ScanCompletion& completion);
    void export_completed(const ExportCompletion& completion);

private:
    // Watches the end of `thread`'s run: it is forgotten, deleted once its reports are delivered,
    // and the running state is reported again.
    void watch(WorkerThread* thread);
    void thread_finished();

    std::unique_ptr<TempFolder> temp_folder_;  // made by make_store_folder
    QString store_folder_;
    QString store_folder_error_;
    QString store_path_;
    QPointer<WorkerThread> scan_;
    QPointer<WorkerThread> export_;
};
