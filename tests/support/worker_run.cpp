/*
 * Turns a worker's signals into an ordered list of text events. context_ is the receiver of every
 * connection, so signals from the worker's thread are queued to the thread that created this
 * object and recorded there once its event loop runs.
 */
#include "support/worker_run.h"

#include <QFileInfo>
#include <QTest>

DatabaseWorkerRun::DatabaseWorkerRun(DatabaseWorker& worker) : worker_(worker) {
    QObject::connect(&worker, &DatabaseWorker::log, &context_,
                     [this](const QString& text) { events << QStringLiteral("log:") + text; });
    QObject::connect(&worker, &DatabaseWorker::loaded, &context_, [this](const PhoneDatabasePtr& db) {
        events << QStringLiteral("loaded:") + db->label();
        database = db;
    });
    QObject::connect(&worker, &DatabaseWorker::failed, &context_,
                     [this](const QString& text) { events << QStringLiteral("failed:") + text; });
    QObject::connect(&worker, &DatabaseWorker::cache_unusable, &context_,
                     [this](const QString&, const QString& moved_to) {
                         events << QStringLiteral("unusable:") + QFileInfo(moved_to).fileName();
                     });
    QObject::connect(&worker, &DatabaseWorker::prepared, &context_, [this](const ImportPreviewPtr& ready) {
        events << QStringLiteral("prepared:") + ready->source_name;
        preview = ready;
    });
    QObject::connect(&worker, &QThread::finished, &context_, [this] {
        events << QStringLiteral("finished");
        finished = true;
    });
    // Started last, so that no signal can be emitted before its connection exists.
    worker.start();
}

DatabaseWorkerRun::~DatabaseWorkerRun() {
    // Ask for the stop before blocking; the join comes before context_ and the recorded fields are
    // destroyed.
    worker_.cancel = true;
    worker_.wait();
}

bool DatabaseWorkerRun::wait(int timeout_ms) {
    return QTest::qWaitFor([this] { return finished; }, timeout_ms);
}
