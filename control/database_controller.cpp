/*
 * Runs one operation at a time on a DatabaseWorker thread and replaces the database in use when
 * the worker reports a loaded one. operation_ serves as the lock: start() sets it, and
 * operation_finished() clears it on the thread's finished signal. Log and failure reports pass
 * straight through.
 */
#include "control/database_controller.h"

DatabaseController::DatabaseController(QString url, QString source_page, QObject* parent)
    : QObject(parent), url_(std::move(url)), source_page_(std::move(source_page)) {}

DatabaseController::~DatabaseController() {
    cancel_and_wait();
}

void DatabaseController::cancel_and_wait() {
    if (!operation_) return;
    operation_->cancel = true;
    operation_->wait();
}

bool DatabaseController::start(DatabaseMode mode, const QString& source) {
    if (operation_) return false;
    auto* operation = new DatabaseWorker(mode, source, QString(), url_, this);
    operation->set_source_page(source_page_);
    operation_ = operation;
    connect(operation, &DatabaseWorker::loaded, this, [this](PhoneDatabasePtr loaded) {
        // The previous database is dropped; the results of earlier jobs do not depend on it.
        database_ = std::move(loaded);
        emit this->loaded(database_);
    });
    connect(operation, &DatabaseWorker::log, this, &DatabaseController::log);
    connect(operation, &DatabaseWorker::failed, this, &DatabaseController::failed);
    connect(operation, &QThread::finished, this, &DatabaseController::operation_finished);
    emit started(mode);
    operation->start();
    return true;
}

void DatabaseController::cancel() {
    if (operation_) operation_->cancel = true;
}

void DatabaseController::operation_finished() {
    // Reports it already queued are delivered first.
    if (operation_) operation_->deleteLater();
    // Cleared before finished() goes out, so a handler of that signal can call start() again at
    // once: start() refuses as long as operation_ is set, even when the thread has already ended.
    operation_ = nullptr;
    emit finished();
}
