#pragma once

#include "database/database_worker.h"

#include <QObject>
#include <QStringList>

// Starts a database worker and records what it reports, in the order the signals arrive on this
// thread: "log:<text>", "loaded:<label>", "prepared:<file name>", "failed:<message>",
// "unusable:<name the damaged cache was moved to, or nothing>", "finished".
class DatabaseWorkerRun {
public:
    explicit DatabaseWorkerRun(DatabaseWorker& worker);
    ~DatabaseWorkerRun();

    // Runs this thread's event loop until the worker's thread has finished; false on time-out.
    bool wait(int timeout_ms = 120000);

    QStringList events;
    PhoneDatabasePtr database;
    ImportPreviewPtr preview;
    bool finished = false;

private:
    DatabaseWorker& worker_;
    QObject context_;
};
