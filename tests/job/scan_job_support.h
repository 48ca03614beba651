#pragma once

// Running real scan jobs in tests: a small prefix database, a fixture with input and output folders,
// and a recorder of everything a worker reports, which checks on the way the rules that hold for
// every job (the statistics add up, the progress never goes down and never reaches 100, the final
// statistics and the completion record come last).

#include "job/scan_worker.h"
#include "store/results_store.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <QTemporaryDir>
#include <QVector>

#include <functional>
#include <utility>
#include <vector>

// 1380013 北京/北京 中国移动; 1390013 广东/深圳 中国电信; 1700013 广东/深圳 小米移动 on 中国联通.
// Labelled "测试库".
PhoneDatabasePtr test_database();

// What one job reported, in the order it arrived on the test thread.
struct JobRun {
    QStringList logs;
    QVector<std::pair<int, JobPhase>> progress;
    QVector<ScanStats> stats;
    int ready = 0;
    int completed = 0;
    ScanCompletion completion;

    bool logged(const QString& line) const { return logs.contains(line); }
    // The log lines that start with `prefix`.
    QStringList logs_starting(const QString& prefix) const;
};

// The rows of a CSV result file after its header, each as 12 texts; checks the byte-order mark and
// the header on the way.
std::vector<QStringList> csv_rows(const QString& path);

// The result rows of a store, in id order.
std::vector<ResultRow> store_rows(const QString& store);

// The file names in `folder` (hidden ones too), sorted.
QStringList file_names(const QString& folder);

class ScanJobTest : public ::testing::Test {
protected:
    void SetUp() override;

    // Writes `content` to the input folder under `name` (sub-folders created) and returns the path
    // in the system's separators, as the job shows it; `out` likewise.
    QString input(const QString& name, const QByteArray& content);
    QString input_dir() const { return tmp.path() + QStringLiteral("/in"); }
    QString output_dir() const { return tmp.path() + QStringLiteral("/out"); }
    QString out(const QString& name) const { return native(output_dir() + QLatin1Char('/') + name); }
    // The store of the last job run (each run gets a new one).
    QString store_path() const { return tmp.path() + QStringLiteral("/results_%1.sqlite").arg(jobs); }

    JobOptions options(const QStringList& paths, const QString& pasted = QString()) const;

    // Runs one job to its end. `hook` may connect to the worker (directly, on the worker's thread)
    // before it starts.
    JobRun run(const JobOptions& options, const std::function<void(ScanWorker&)>& hook = {});

    QTemporaryDir tmp;
    int jobs = 0;
};
