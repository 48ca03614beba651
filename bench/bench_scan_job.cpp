// A whole scan job in process, and the store floor for exactly the rows that job produced: the same
// rows inserted again into a fresh store in batches as the job's store thread does, one commit per
// batch, without and with the list's column table written beside them (argument 1; its last chunk
// and order by number included). BM_ListColumnsOfTheJobRows builds that table instead by reading
// the rows back, as a store does when a refused batch left its table behind. The XLSX
// result file alone for the same rows (BM_XlsxFileOfTheJobRows) is the yardstick for what the store
// adds to an XLSX job.
// The input is the file named by TRELLION_BENCH_INPUT, or /tmp/trellion-bench/numbers_1000000.txt,
// which bench/make_numbers.py makes when it is missing. With TRELLION_BENCH_STORE
// naming a kept store, BM_StoreFloorOfTheJobRows runs alone on that store's rows.
#include "job/scan_worker.h"
#include "store/list_columns.h"
#include "store/results_store.h"
#include "store/store_writer.h"
#include "writers/result_writer.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <cstdlib>
#include <ctime>

namespace {

// CPU seconds of the whole process (user and system, every thread): steadier than wall time when
// other work shares the machine.
double process_cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// A writing connection to an existing store, with the job's settings.
Connection writing_connection(const QString& path) {
    sqlite3* raw = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    Connection db(raw);
    db.exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA cache_size=-8192");
    return db;
}

// The input named by TRELLION_BENCH_INPUT, or the default one, which is made when it is missing.
QString input_path() {
    const char* env = std::getenv("TRELLION_BENCH_INPUT");
    if (env) return QString::fromLocal8Bit(env);
    const QString path = QStringLiteral("/tmp/trellion-bench/numbers_1000000.txt");
    if (!QFileInfo::exists(path)) {
        QDir().mkpath(QFileInfo(path).path());
        QProcess::execute(QStringLiteral("python3"),
                          {QStringLiteral(TRELLION_BENCH_SOURCE_DIR "/make_numbers.py"),
                           QStringLiteral("1000000"), path, QStringLiteral("txt")});
    }
    return path;
}

QTemporaryDir& work_dir() {
    static QTemporaryDir dir;
    return dir;
}

// The store of the last job run, kept for the floor measurement.
QString job_store() {
    return work_dir().filePath(QStringLiteral("job.sqlite"));
}

// The rows for the floor: those of the job run before it, or of the store named by
// TRELLION_BENCH_STORE (such as one kept by `trellion-batch --store`), to measure the floor alone.
QString floor_source() {
    const char* env = std::getenv("TRELLION_BENCH_STORE");
    return env ? QString::fromLocal8Bit(env) : job_store();
}

void BM_ScanJob(benchmark::State& state) {
    if (!QFileInfo::exists(input_path())) {
        state.SkipWithError("no input: TRELLION_BENCH_INPUT names no file, or python3 could not make one");
        return;
    }
    const PhoneDatabasePtr database = PhoneDatabase::builtin();
    qint64 rows = 0;
    double cpu = 0;
    for (auto _ : state) {
        QFile::remove(job_store());
        QTemporaryDir out;
        JobOptions options;
        options.paths = QStringList{input_path()};
        options.output = out.path();
        options.output_format = state.range(0) != 0 ? OutputFormat::Xlsx : OutputFormat::Csv;
        ScanWorker worker(options, database, job_store());
        const double cpu_start = process_cpu_seconds();
        worker.start();
        worker.wait();
        cpu = process_cpu_seconds() - cpu_start;
        rows = worker.stats().rows;
    }
    state.counters["rows"] = double(rows);
    state.counters["cpu_s"] = cpu;
    state.counters["rows_per_s"] =
        benchmark::Counter(double(rows), benchmark::Counter::kIsIterationInvariantRate);
}
// 0: CSV result file; 1: XLSX result file.
BENCHMARK(BM_ScanJob)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Wall and CPU seconds spent in the timed parts only.
struct Timed {
    double seconds = 0;
    double cpu = 0;
    template <class Work>
    void operator()(Work work) {
        const auto start = std::chrono::steady_clock::now();
        const double cpu_start = process_cpu_seconds();
        work();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpu += process_cpu_seconds() - cpu_start;
    }
};

// Feeds the rows of the job's store to `take`, one batch at a time; returns the rows fed.
template <class Take>
qint64 each_batch_of_the_job_rows(Take take) {
    Connection source = read_connection(floor_source());
    Statement select = source.prepare(
        QStringLiteral("SELECT %1 FROM results ORDER BY id").arg(QLatin1String(field_columns_sql())));
    std::vector<ResultRow> batch(StoreWriter::BATCH_ROWS);
    qint64 rows = 0;
    bool more = true;
    while (more) {
        std::size_t n = 0;
        while (n < batch.size() && (more = select.step()))
            read_result_row(select, 0, batch[n++]);
        take(batch.data(), n);
        rows += qint64(n);
    }
    return rows;
}

void BM_StoreFloorOfTheJobRows(benchmark::State& state) {
    if (!QFileInfo::exists(floor_source())) {
        state.SkipWithError("run BM_ScanJob first or set TRELLION_BENCH_STORE");
        return;
    }
    qint64 rows = 0;
    Timed timed;
    for (auto _ : state) {
        const QString path = work_dir().filePath(QStringLiteral("floor.sqlite"));
        QFile::remove(path);
        Connection db;
        std::unique_ptr<ListColumnsWriter> columns;
        std::unique_ptr<ResultInserter> inserter;
        timed([&] {
            db = init_results(path);
            if (state.range(0) != 0) columns = std::make_unique<ListColumnsWriter>(db);
            inserter = std::make_unique<ResultInserter>(db, columns.get());
        });
        rows = each_batch_of_the_job_rows(
            [&](const ResultRow* batch, std::size_t n) { timed([&] { inserter->insert(batch, n); }); });
        timed([&] {
            if (columns) {
                db.exec("BEGIN");
                columns->finish();
                db.exec("COMMIT");
            }
            inserter.reset();
            columns.reset();
            db.close();
        });
        state.SetIterationTime(timed.seconds);
    }
    state.counters["rows"] = double(rows);
    state.counters["cpu_s"] = timed.cpu;
    state.counters["rows_per_s"] =
        benchmark::Counter(double(rows), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_StoreFloorOfTheJobRows)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseManualTime();

// The list's column table alone, read back from the floor's store (run BM_StoreFloorOfTheJobRows
// first; any table there was is replaced).
void BM_ListColumnsOfTheJobRows(benchmark::State& state) {
    const QString path = work_dir().filePath(QStringLiteral("floor.sqlite"));
    if (!QFileInfo::exists(path)) {
        state.SkipWithError("run BM_StoreFloorOfTheJobRows first");
        return;
    }
    double cpu = 0;
    for (auto _ : state) {
        Connection db = writing_connection(path);
        const double cpu_start = process_cpu_seconds();
        db.exec("BEGIN");
        build_list_columns(db);
        db.exec("COMMIT");
        cpu = process_cpu_seconds() - cpu_start;
    }
    state.counters["cpu_s"] = cpu;
}
BENCHMARK(BM_ListColumnsOfTheJobRows)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The XLSX result file alone for the job's rows: only appending and finishing are timed.
void BM_XlsxFileOfTheJobRows(benchmark::State& state) {
    if (!QFileInfo::exists(floor_source())) {
        state.SkipWithError("run BM_ScanJob first or set TRELLION_BENCH_STORE");
        return;
    }
    Timed timed;
    for (auto _ : state) {
        QTemporaryDir out;
        ResultWriter writer(out.path(), QStringLiteral("numbers"), OutputFormat::Xlsx);
        each_batch_of_the_job_rows([&](const ResultRow* batch, std::size_t n) {
            timed([&] {
                for (std::size_t i = 0; i < n; ++i)
                    writer.append(batch[i]);
            });
        });
        timed([&] { writer.finish(false); });
        state.SetIterationTime(timed.seconds);
    }
    state.counters["cpu_s"] = timed.cpu;
}
BENCHMARK(BM_XlsxFileOfTheJobRows)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
