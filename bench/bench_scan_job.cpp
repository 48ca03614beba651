// A whole scan job in process, and the store floor for exactly the rows that job produced: the same
// rows inserted again into a fresh store in batches of 1000, one commit per batch, as the job does.
// The input comes from bench/make_numbers.py (default /tmp/trellion-bench/numbers_1000000.txt, or
// the file named by TRELLION_BENCH_INPUT); bench/time_batch.sh creates it. With TRELLION_BENCH_STORE
// naming a kept store, BM_StoreFloorOfTheJobRows runs alone on that store's rows.
#include "job/results_store.h"
#include "job/scan_worker.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFileInfo>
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

QString input_path() {
    const char* env = std::getenv("TRELLION_BENCH_INPUT");
    return QString::fromLocal8Bit(env ? env : "/tmp/trellion-bench/numbers_1000000.txt");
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
        state.SkipWithError("no input: run bench/time_batch.sh first or set TRELLION_BENCH_INPUT");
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
        options.output_format = QString::fromLatin1(state.range(0) != 0 ? "xlsx" : "csv");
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

void BM_StoreFloorOfTheJobRows(benchmark::State& state) {
    if (!QFileInfo::exists(floor_source())) {
        state.SkipWithError("run BM_ScanJob first or set TRELLION_BENCH_STORE");
        return;
    }
    qint64 rows = 0;
    double cpu = 0;
    for (auto _ : state) {
        const QString path = work_dir().filePath(QStringLiteral("floor.sqlite"));
        QFile::remove(path);
        Connection source = read_connection(floor_source());
        Statement select = source.prepare(
            QStringLiteral("SELECT %1 FROM results ORDER BY id").arg(QLatin1String(field_columns_sql())));
        std::vector<ResultRow> batch(ScanWorker::FLUSH_ROWS);
        double seconds = 0;
        const auto start = std::chrono::steady_clock::now();
        double cpu_start = process_cpu_seconds();
        Connection db = init_results(path);
        ResultInserter inserter(db);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpu += process_cpu_seconds() - cpu_start;
        bool more = true;
        while (more) {
            std::size_t n = 0;
            while (n < batch.size() && (more = select.step()))
                read_result_row(select, 0, batch[n++]);
            const auto t0 = std::chrono::steady_clock::now();
            cpu_start = process_cpu_seconds();
            inserter.insert(batch.data(), n);
            seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            cpu += process_cpu_seconds() - cpu_start;
            rows += qint64(n);
        }
        const auto t1 = std::chrono::steady_clock::now();
        cpu_start = process_cpu_seconds();
        db.close();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
        cpu += process_cpu_seconds() - cpu_start;
        state.SetIterationTime(seconds);
    }
    state.counters["rows"] = double(rows);
    state.counters["cpu_s"] = cpu;
    state.counters["rows_per_s"] =
        benchmark::Counter(double(rows), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_StoreFloorOfTheJobRows)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
