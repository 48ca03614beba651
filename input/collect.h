#pragma once

#include "base/errors.h"

#include <QString>
#include <QStringList>

// One row of a job's inputs table.
struct InputRow {
    QString path;
    QString path_key;
    QString relative;  // output sub-folder for the file's result, relative to the output folder
    qint64 size = 1;
};

inline const QString PASTED_PATH = QStringLiteral("粘贴号码");
inline const QString PASTED_KEY = QStringLiteral("@pasted");

// What collection needs from the scan job: the store's inputs table, the log, the error counter,
// the progress report and the cancel check.
class CollectSink {
public:
    virtual ~CollectSink() = default;
    // Inserts the row unless a row with the same path key exists; returns whether it was inserted.
    virtual bool insert_input(const InputRow& row) = 0;
    virtual void commit() = 0;
    virtual void log(const QString& message) = 0;
    virtual void count_error() = 0;
    // A progress report of 0 % with the state "扫描文件" (throttled by the job).
    virtual void scanning() = 0;
    // Throws Cancelled when the job's cancel flag is set.
    virtual void check() = 0;
};

struct CollectOptions {
    QStringList paths;  // absolute, validated by the window
    QString pasted;
    QString output;  // absolute output folder
    bool recursive = false;
    bool preserve = false;
};

struct CollectResult {
    int files = 0;          // inputs recorded, the pasted text counting as one
    qint64 total_size = 0;  // sum of their sizes
};

// Turns the job's paths into its ordered list of inputs: explicit files first, then each folder
// walked depth-first without following links (the output folder is not entered when it lies inside
// a walked folder), then the pasted text. Errors of single entries are logged and counted.
CollectResult collect_inputs(const CollectOptions& options, CollectSink& sink);
