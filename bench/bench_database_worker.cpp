// Whole database operations as the window runs them: start-up loads (built-in data, local cache)
// and an import that validates and stores the file in the cache.
#include "database/database_worker.h"

#include <benchmark/benchmark.h>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// Produced on the first call and kept until the program ends, so the reference stays valid. No
// call falls inside a timed loop.
const QByteArray& builtin_bytes() {
    static const QByteArray bytes = PhoneDatabase::builtin_payload();
    return bytes;
}

// A short write aborts like a failed open, so no benchmark runs on a truncated file.
void write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) std::abort();
}

void run_operation(benchmark::State& state, DatabaseMode mode, const QString& source, const QString& cache) {
    int delivered = 0;
    for (auto _ : state) {
        DatabaseWorker worker(mode, source, cache);
        // Without a context object the lambda runs directly in the emitting thread and needs no
        // event loop here. The counter is read only after wait() has returned.
        QObject::connect(&worker, &DatabaseWorker::loaded, [&](const PhoneDatabasePtr&) { ++delivered; });
        worker.start();
        worker.wait();
    }
    // Each iteration must deliver exactly one database: 50 iterations with 49 deliveries are
    // reported as an error, not as a speed.
    if (delivered != state.iterations()) state.SkipWithError("an operation delivered no database");
    state.SetBytesProcessed(state.iterations() * builtin_bytes().size());
}

void BM_LoadBuiltIn(benchmark::State& state) {
    QTemporaryDir cache;
    run_operation(state, DatabaseMode::Load, QString(), cache.path());
}
// The work happens in the worker while this thread waits, so CPU time of this thread would miss
// it; wall time is used.
BENCHMARK(BM_LoadBuiltIn)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadFromCache(benchmark::State& state) {
    QTemporaryDir cache;
    const QByteArray& bytes = builtin_bytes();
    write(QDir(cache.path()).filePath(QStringLiteral("phone-v3.dat")), bytes);
    // The hash is taken from the very bytes written as phone-v3.dat, so the metadata agrees with
    // its payload.
    write(QDir(cache.path()).filePath(QStringLiteral("phone-v3.json")),
          cache_metadata(
              QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()),
              QStringLiteral("导入于 2024-01-02"), QStringLiteral("bench")));
    run_operation(state, DatabaseMode::Load, QString(), cache.path());
}
BENCHMARK(BM_LoadFromCache)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Import(benchmark::State& state) {
    QTemporaryDir cache;
    const QString source = QDir(cache.path()).filePath(QStringLiteral("chosen.dat"));
    write(source, builtin_bytes());
    // The cache folder lies beside the source file and is shared by the iterations of a run, so
    // later imports meet what earlier ones left.
    run_operation(state, DatabaseMode::Import, source, QDir(cache.path()).filePath(QStringLiteral("cache")));
}
BENCHMARK(BM_Import)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
