/*
 * Runs a real ScanWorker against a tiny database and reads back what the job left behind: CSV
 * files, store rows and file names. A test writes its inputs, builds options and calls run(),
 * which records the worker's signals and returns them. The store path depends on the job counter,
 * so a test reads a job's store before it starts the next run. Apart from the set-up, the checks
 * here are non-fatal: a broken rule fails the test but the run still returns its record.
 */
#include "scan_job_support.h"

#include "support/jphn_builder.h"
#include "support/test_support.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

PhoneDatabasePtr test_database() {
    // Built on the first call and then shared by the jobs of the test program.
    static const PhoneDatabasePtr database = [] {
        JphnBuilder builder;
        builder.cities = {{QStringLiteral("北京"), QStringLiteral("北京")},
                          {QStringLiteral("广东"), QStringLiteral("深圳")}};
        // The second number is an index into the cities above: 0 gives 北京, 1 gives 深圳. Reordering
        // the cities would move the prefixes.
        builder.entries = {{1380013, 0, 1, 0}, {1390013, 1, 3, 0}, {1700013, 1, 7, 2}};
        return std::make_shared<PhoneDatabase>(builder.build(), QStringLiteral("测试库"));
    }();
    return database;
}

QStringList JobRun::logs_starting(const QString& prefix) const {
    QStringList found;
    for (const QString& line : logs)
        if (line.startsWith(prefix)) found.append(line);
    return found;
}

namespace {

// Splits RFC 4180 records; enough for the files our own writer produces.
std::vector<QStringList> parse_csv(const QString& text) {
    std::vector<QStringList> records;
    QStringList record;
    QString field;
    bool quoted = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            // Inside quotes a doubled quote stands for one: "a""b" reads as a"b. The second is
            // skipped, or it would close the field.
            if (c == QLatin1Char('"') && i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
                field += c;
                ++i;
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            record.append(field);
            field.clear();
        } else if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')) {
            // Only a CR LF outside quotes ends a record; a lone CR or LF stays in the field.
            record.append(field);
            field.clear();
            records.push_back(record);
            record.clear();
            ++i;
        } else {
            field += c;
        }
    }
    // Each CR LF empties both, so text left here was never ended; it is reported and not returned.
    EXPECT_TRUE(field.isEmpty() && record.isEmpty()) << "the last record lacks its CR LF";
    return records;
}

}  // namespace

std::vector<QStringList> csv_rows(const QString& path) {
    const QByteArray bytes = read_file(path);
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF")) << path.toStdString();
    std::vector<QStringList> records = parse_csv(QString::fromUtf8(bytes.mid(3)));
    // Returning here keeps front() and erase() off an empty vector.
    if (records.empty()) {
        ADD_FAILURE() << "no header in " << path.toStdString();
        return records;
    }
    QStringList headers;
    for (const ResultField& field : RESULT_FIELDS)
        headers.append(QString::fromUtf8(field.header));
    EXPECT_EQ(records.front(), headers);
    records.erase(records.begin());
    return records;
}

std::vector<ResultRow> store_rows(const QString& store) {
    std::vector<ResultRow> rows;
    // Declared before the statement, so it is destroyed after it.
    Connection db = read_connection(store);
    Statement stmt = db.prepare(
        QStringLiteral("SELECT %1 FROM results ORDER BY id").arg(QLatin1String(field_columns_sql())));
    while (stmt.step()) {
        ResultRow row;
        read_result_row(stmt, 0, row);
        rows.push_back(row);
    }
    return rows;
}

QStringList file_names(const QString& folder) {
    // Hidden and system entries count, so a leftover temporary file breaks a test that compares
    // the whole list. Sub-folders are not listed.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

void ScanJobTest::SetUp() {
    // A fatal failure in the set-up keeps the test body from running.
    ASSERT_TRUE(tmp.isValid());
    ASSERT_TRUE(QDir().mkpath(input_dir()));
    ASSERT_TRUE(QDir().mkpath(output_dir()));
}

QString ScanJobTest::input(const QString& name, const QByteArray& content) {
    const QString path = input_dir() + QLatin1Char('/') + name;
    QDir().mkpath(QFileInfo(path).path());
    write_file(path, content);
    // In the system's separators, as the job shows the paths of its inputs.
    return native(path);
}

JobOptions ScanJobTest::options(const QStringList& paths, const QString& pasted) const {
    JobOptions o;
    o.paths = paths;
    o.pasted = pasted;
    o.output = output_dir();
    return o;
}

JobRun ScanJobTest::run(const JobOptions& options, const std::function<void(ScanWorker&)>& hook) {
    JobRun r;
    // Raised before the worker is built, so the first run uses results_1.sqlite and store_path()
    // names that same store afterwards.
    ++jobs;
    // Lives on the test thread, so signals emitted on the worker's thread are queued to it and the
    // recorder needs no lock.
    QObject receiver;
    ScanWorker worker(options, test_database(), store_path());
    QObject::connect(&worker, &ScanWorker::log, &receiver, [&](const QString& m) { r.logs.append(m); });
    QObject::connect(&worker, &ScanWorker::progress, &receiver, [&](int percent, JobPhase phase) {
        EXPECT_LT(percent, 100) << stored_name(JOB_PHASES, phase).toStdString();
        if (!r.progress.isEmpty()) {
            EXPECT_GE(percent, r.progress.last().first) << "progress went down";
        }
        EXPECT_EQ(r.completed, 0);
        r.progress.append({percent, phase});
    });
    QObject::connect(&worker, &ScanWorker::stats_changed, &receiver, [&](const ScanStats& s) {
        // Each candidate falls into exactly one class, for example 5 = 3 + 1 + 1 + 0.
        EXPECT_EQ(s.total, s.matched + s.unknown + s.invalid + s.duplicates);
        EXPECT_EQ(r.completed, 0);
        r.stats.append(s);
    });
    QObject::connect(&worker, &ScanWorker::ready, &receiver, [&] { ++r.ready; });
    QObject::connect(&worker, &ScanWorker::completed, &receiver, [&](const ScanCompletion& c) {
        ++r.completed;
        r.completion = c;
    });
    // Runs before the start, so fields it sets, even cancel, are in place when the thread begins.
    if (hook) hook(worker);

    QEventLoop loop;
    // Connected before start(), so a quick job cannot be missed. The quit is queued behind the
    // signals emitted earlier, which are therefore recorded before the loop ends.
    QObject::connect(&worker, &QThread::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(240000, &loop, &QEventLoop::quit);
    worker.start();
    loop.exec();
    EXPECT_TRUE(worker.isFinished()) << "the job did not end in time";
    // A QThread must not be destroyed while it runs, so this waits even after the time limit ended
    // the loop.
    worker.wait();

    EXPECT_EQ(r.completed, 1);
    EXPECT_LE(r.ready, 1);
    EXPECT_FALSE(r.stats.isEmpty());
    if (!r.stats.isEmpty()) {
        EXPECT_EQ(r.stats.last(), r.completion.stats) << "final statistics come last";
    }
    EXPECT_LE(r.completion.outputs.size(), ScanWorker::MAX_OUTPUTS);
    EXPECT_GE(r.completion.elapsed, 0.0);
    EXPECT_EQ(r.completion.error.isEmpty(), r.completion.outcome != JobOutcome::Failed);
    // A stopped job may leave inputs undone, such as 3 of 5, so these rules hold only for jobs
    // that ran through.
    if (r.completion.outcome == JobOutcome::Completed || r.completion.outcome == JobOutcome::Errors) {
        EXPECT_EQ(r.completion.stats.done, r.completion.stats.files);
        EXPECT_FALSE(r.progress.isEmpty());
        if (!r.progress.isEmpty()) {
            // Processing ends at 1 + 96 × (bytes done / all bytes), which is 97 once every input
            // is read.
            EXPECT_EQ(r.progress.last(), std::make_pair(97, JobPhase::Processing));
        }
    }
    return r;
}
