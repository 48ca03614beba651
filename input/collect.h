#pragma once

#include "base/errors.h"
#include "input/reader_support.h"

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
    // What was found at the path of a file row just inserted, which the readers hold the file to
    // when they open it (ExpectCollected).
    virtual void found_file(const InputRow& row, const CollectedFile& found) {
        static_cast<void>(row);
        static_cast<void>(found);
    }
    virtual void commit() = 0;
    virtual void log(const QString& message) = 0;
    virtual void count_error() = 0;
    // A progress report of 0 % in the phase of scanning (throttled by the job).
    virtual void scanning() = 0;
    // Throws Cancelled when the job's cancel flag is set.
    virtual void check() = 0;
};

struct CollectOptions {
    QStringList paths;  // absolute, validated by the window
    QString pasted;
    QString pasted_file;  // the pasted input as a stream from this file ("-": standard input)
    QString output;       // absolute output folder
    bool recursive = false;
    bool preserve = false;
};

struct CollectResult {
    int files = 0;          // inputs recorded, the pasted text counting as one
    qint64 total_size = 0;  // sum of their sizes
};

// Whether `path` is a result file that this program wrote: its name is one the scan job gives
// (has_result_name, base/result_file.h)
// ("…_归属地.csv", "…_归属地_部分_2.xlsx") and its content begins as a result file does (CSV: the
// byte-order mark and the header record; XLSX: the first worksheet "查询结果" whose first row is the
// header row). A user's file with such a name but other content is not one.
bool is_result_file(const QString& path);

// Turns the job's paths into its ordered list of inputs: explicit files first, then each folder
// walked depth-first without following links (the output folder is not entered when it lies inside
// a walked folder, and result files of earlier jobs found in it are passed over), then the pasted
// text. Errors of single entries are logged and counted.
CollectResult collect_inputs(const CollectOptions& options, CollectSink& sink);
