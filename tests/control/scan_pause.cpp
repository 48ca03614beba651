/*
 * Stops a scan inside one of its own reports: the constructor waits for the job to announce a
 * scan, and a slot run in the scan's thread then blocks on a semaphore that release() fills.
 */
#include "scan_pause.h"

#include "job/scan_worker.h"

#include <QSemaphore>
#include <QTest>

#include <atomic>

struct ScanPause::Shared {
    std::atomic<bool> held{false};
    QSemaphore going_on;
};

ScanPause::ScanPause(JobController& job, int report) : shared_(std::make_shared<Shared>()) {
    // The scan is made and announced before it starts: its reports can be watched from the first.
    connection_ =
        QObject::connect(&job, &JobController::running_changed, &job, [&job, report, this](bool running) {
            auto* scan = qobject_cast<ScanWorker*>(job.scan());
            if (!running || !scan || scan->isRunning()) return;
            QObject::disconnect(connection_);
            scan->notify_seconds = 0;
            QObject::connect(
                scan, &ScanWorker::stats_changed, scan,
                [shared = shared_, report, reports = 0](const ScanStats&) mutable {
                    if (++reports != report) return;
                    // Set before the thread blocks, since nothing after acquire() runs until
                    // release().
                    shared->held = true;
                    shared->going_on.acquire();
                },
                Qt::DirectConnection);
        });
}

ScanPause::~ScanPause() {
    QObject::disconnect(connection_);
    release();
}

bool ScanPause::wait_until_held(int ms) {
    return QTest::qWaitFor([this] { return shared_->held.load(); }, ms);
}

void ScanPause::release() {
    // At most one permit is kept, so the destructor may follow an explicit release().
    if (shared_->going_on.available() == 0) shared_->going_on.release();
}
