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
    return launch(new DatabaseWorker(mode, source, QString(), url_, this));
}

bool DatabaseController::apply(ImportPreviewPtr preview, ImportMode mode) {
    if (operation_) return false;
    auto* operation = new DatabaseWorker(DatabaseMode::Apply, QString(), QString(), url_, this);
    operation->set_prepared(std::move(preview), mode);
    return launch(operation);
}

bool DatabaseController::launch(DatabaseWorker* operation) {
    operation->set_source_page(source_page_);
    if (test_hook_) operation->set_test_hook(test_hook_);
    operation_ = operation;
    mode_ = operation->mode();
    connect(operation, &DatabaseWorker::loaded, this, [this](PhoneDatabasePtr loaded) {
        // The previous database is dropped; the results of earlier jobs do not depend on it.
        database_ = std::move(loaded);
        // A database chosen since the start stands in for the cache that was unusable then.
        if (mode_ != DatabaseMode::Load) {
            cache_error_.clear();
            cache_moved_to_.clear();
        }
        emit this->loaded(database_);
    });
    connect(operation, &DatabaseWorker::origin, this, [this](const QString& text) { origin_ = text; });
    connect(operation, &DatabaseWorker::log, this, &DatabaseController::log);
    connect(operation, &DatabaseWorker::failed, this, &DatabaseController::failed);
    connect(operation, &DatabaseWorker::cache_unusable, this,
            [this](const QString& error, const QString& moved_to) {
                cache_error_ = error;
                cache_moved_to_ = moved_to;
                emit cache_unusable(error, moved_to);
            });
    connect(operation, &DatabaseWorker::prepared, this, &DatabaseController::prepared);
    connect(operation, &DatabaseWorker::progress, this, &DatabaseController::progress);
    connect(operation, &QThread::finished, this, &DatabaseController::operation_finished);
    emit started(operation->mode());
    operation->start();
    return true;
}

void DatabaseController::cancel() {
    if (operation_) operation_->cancel = true;
}

void DatabaseController::abandon() {
    if (!operation_) return;
    DatabaseWorker* stuck = operation_;
    operation_ = nullptr;
    stuck->cancel = true;
    disconnect(stuck, nullptr, this, nullptr);
    // Without a parent it is never destroyed while it runs (that would end the process): it deletes
    // itself should it end while the event loop still turns, and is otherwise left to the process's
    // end.
    stuck->setParent(nullptr);
    connect(stuck, &QThread::finished, stuck, &QObject::deleteLater);
    if (stuck->isFinished()) stuck->deleteLater();
    abandoned_ = stuck;
}

void DatabaseController::operation_finished() {
    // Reports it already queued are delivered first.
    if (operation_) operation_->deleteLater();
    // Cleared before finished() goes out, so a handler of that signal can call start() again at
    // once: start() refuses as long as operation_ is set, even when the thread has already ended.
    operation_ = nullptr;
    emit finished();
}
