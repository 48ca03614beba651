#pragma once

#include "base/worker_thread.h"
#include "database/database_worker.h"
#include "lookup/phone_database.h"

#include <QObject>
#include <QPointer>
#include <QString>

// The window's prefix database without a widget: the database in use and the one operation on it
// (load, update, import, reset) that runs at a time on a DatabaseWorker. Every report of the
// operation is passed on as this controller's signal; the window binds its controls to them.
class DatabaseController : public QObject {
    Q_OBJECT
public:
    // `url`: where updates are downloaded from (empty: the build set none); `source_page`: the
    // database project's page, kept in the local cache's metadata.
    DatabaseController(QString url, QString source_page, QObject* parent = nullptr);
    // An operation still running is asked to stop and waited for.
    ~DatabaseController() override;

    // Starts an operation; `source` is the file to import. False (and nothing starts) while one is
    // under way.
    bool start(DatabaseMode mode, const QString& source = QString());
    // Puts a prepared file in use by `mode` (an Apply operation); false while one is under way.
    bool apply(ImportPreviewPtr preview, ImportMode mode);
    // The running operation's thread until its end is handled (null otherwise).
    WorkerThread* operation() const { return operation_.data(); }
    // An operation's thread runs.
    bool running() const { return operation_ && operation_->isRunning(); }
    // Asks the running operation to stop; a stopped operation changes nothing.
    void cancel();
    // Asks the running operation to stop and waits for its thread.
    void cancel_and_wait();
    // The mode of the operation under way (meaningful while operation() is set).
    DatabaseMode mode() const { return mode_; }
    // Gives up on an operation that was asked to stop and still runs, stuck in the system (a file on
    // a network share that never answers): it is forgotten, reports nothing more, and its thread is
    // left to end by itself, if ever. The process may then end while it runs (see abandoned()).
    void abandon();
    // The thread of an abandoned operation that has not ended yet (null otherwise).
    WorkerThread* abandoned() const { return abandoned_.data(); }

    // What the last start-up load found wrong with the local cache (empty when it was sound or
    // absent): the error and where the damaged file was moved (empty when it stayed).
    const QString& cache_error() const { return cache_error_; }
    const QString& cache_moved_to() const { return cache_moved_to_; }

    // Test seam: the hook every later operation gets (DatabaseWorker::set_test_hook).
    void set_test_hook(DatabaseWorker::TestHook hook) { test_hook_ = std::move(hook); }

    // The database in use; none before the first load, or after a load that failed.
    const PhoneDatabasePtr& database() const { return database_; }
    // Puts `database` in use (none: as after a start-up load that failed).
    void set_database(PhoneDatabasePtr database) { database_ = std::move(database); }
    // Where the database in use came from beyond its label ("2027-01-04 导入，补充内置数据"); empty for
    // the built-in data and a JPHN file.
    const QString& origin() const { return origin_; }

    // Where updates are downloaded from (tests point it at a local server).
    const QString& url() const { return url_; }
    void set_url(const QString& url) { url_ = url; }

signals:
    // An operation started.
    void started(DatabaseMode mode);
    // A database was loaded and is now in use.
    void loaded(const PhoneDatabasePtr& database);
    void failed(const QString& message);
    void log(const QString& message);
    // The start-up load could not use the local cache (see cache_error).
    void cache_unusable(const QString& error, const QString& moved_to);
    // A chosen or downloaded file is ready for import: the window previews it and may apply it.
    void prepared(const ImportPreviewPtr& preview);
    // How far reading a prefix table has got, 0 to 1.
    void progress(double fraction);
    // The operation's thread ended and was forgotten.
    void finished();

private:
    void operation_finished();
    bool launch(DatabaseWorker* operation);

    QString url_;
    QString source_page_;
    PhoneDatabasePtr database_;
    QString origin_;
    QPointer<DatabaseWorker> operation_;
    DatabaseMode mode_ = DatabaseMode::Load;
    QPointer<DatabaseWorker> abandoned_;
    QString cache_error_;
    QString cache_moved_to_;
    DatabaseWorker::TestHook test_hook_;
};
