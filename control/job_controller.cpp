/*
 * Starts scans and exports on worker threads and refuses a new one while either runs. Each started
 * worker is kept in a guarded pointer, its signals are forwarded, and its end leads to
 * thread_finished(), which forgets and deletes it. A scan also needs a store folder, so
 * make_store_folder() or set_store_folder() has to come before start_scan().
 */
#include "control/job_controller.h"

#include "base/errors.h"
#include "input/paths.h"
#include "job/job_checks.h"
#include "results/export_worker.h"

#include <QDir>

JobController::JobController(QObject* parent) : QObject(parent) {}

JobController::~JobController() {
    // The workers are created with this object as parent, and destroying a QThread that still runs
    // is fatal, so the thread must have ended before the base destructor deletes the children.
    cancel_and_wait();
}

void JobController::make_store_folder() {
    remove_stale_temp_folders();
    try {
        temp_folder_ = std::make_unique<TempFolder>();
        set_store_folder(temp_folder_->path());
    } catch (const AppError& error) {
        // The empty path is the mark start_scan() tests; it then rejects the scan with this
        // message.
        set_store_folder(QString(), error.message());
    }
}

void JobController::remove_store_folder() {
    if (temp_folder_) temp_folder_->remove();
}

void JobController::set_store_folder(const QString& folder, const QString& error) {
    store_folder_ = folder;
    store_folder_error_ = error;
}

bool JobController::start_scan(JobOptions options, const QString& inputs, const QString& output,
                               PhoneDatabasePtr database) {
    if (running() || !database) return false;
    try {
        prepare_job(options, parse_paths(inputs), output);
        if (store_folder_.isEmpty())
            throw JobRefused({JobRefusal::Kind::Other, QString(), 0, store_folder_error_});
    } catch (const JobRefused& refused) {
        emit rejected(refused.refusal());
        return false;
    } catch (const AppError& error) {
        emit rejected({JobRefusal::Kind::Other, QString(), 0, error.message()});
        return false;
    }
    // A new store for the new job; earlier stores stay in the folder until it is removed.
    store_path_ = QDir(store_folder_).filePath(store_file_name());
    emit scan_starting(options.output, store_path_);

    // Counted here because the next statement moves `options` away.
    const int pasted = pasted_lines(options.pasted);
    auto* scan = new ScanWorker(std::move(options), std::move(database), store_path_, this);
    connect(scan, &ScanWorker::log, this, &JobController::log);
    connect(scan, &ScanWorker::progress, this, &JobController::progress);
    connect(scan, &ScanWorker::stats_changed, this, &JobController::stats_changed);
    connect(scan, &ScanWorker::ready, this, &JobController::store_ready);
    connect(scan, &ScanWorker::completed, this, &JobController::scan_completed);
    scan_ = scan;
    watch(scan);
    // Emitted before start(), so it precedes the worker's own reports. The thread is not running
    // yet: a slot must use the argument, as running() still returns false.
    emit running_changed(true);
    emit log(start_line(pasted));
    scan->start();
    return true;
}

bool JobController::start_export(const QString& store, const Filters& filters, const QString& folder,
                                 OutputFormat format, const ExportOptions& options) {
    if (running()) return false;
    auto* exporter = new ExportWorker(store, filters, folder, format, this);
    exporter->options = options;
    connect(exporter, &ExportWorker::progress, this, &JobController::progress);
    connect(exporter, &ExportWorker::completed, this, &JobController::export_completed);
    export_ = exporter;
    watch(exporter);
    emit running_changed(true);
    exporter->start();
    return true;
}

bool JobController::stop() {
    bool asked = false;
    for (WorkerThread* thread : {scan_.data(), export_.data()}) {
        // A worker that has ended stays in its pointer until thread_finished() handles it, so the
        // pointer alone does not show a running job.
        if (!thread || !thread->isRunning()) continue;
        thread->cancel = true;
        asked = true;
    }
    return asked;
}

bool JobController::running() const {
    return (scan_ && scan_->isRunning()) || (export_ && export_->isRunning());
}

void JobController::cancel_and_wait() {
    for (WorkerThread* thread : {scan_.data(), export_.data()}) {
        if (!thread) continue;
        thread->cancel = true;
        thread->wait();
    }
}

void JobController::watch(WorkerThread* thread) {
    // `finished` comes from the worker's thread; the automatic connection queues it, so the
    // pointers change only in the controller's thread.
    connect(thread, &QThread::finished, this, &JobController::thread_finished);
}

void JobController::thread_finished() {
    QObject* ended = sender();
    if (!ended) return;
    // A new job can start before this slot handles the old one's end. If scan A ended and B
    // already sits in scan_, A's late signal matches neither pointer, B stays, and running_changed
    // below reports true.
    if (ended == scan_.data()) scan_ = nullptr;
    if (ended == export_.data()) export_ = nullptr;
    // Reports it already queued are delivered first.
    ended->deleteLater();
    emit running_changed(running());
}
