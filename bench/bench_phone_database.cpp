// Built-in database decode + validation, lookups over few and over many distinct prefixes, and the
// carrier of a number block for numbers whose prefix the database lacks.
#include "lookup/phone_database.h"

#include <benchmark/benchmark.h>

#include <QStringList>
#include <vector>

namespace {

void BM_BuiltinLoad(benchmark::State& state) {
    for (auto _ : state) {
        auto db = PhoneDatabase::builtin();
        benchmark::DoNotOptimize(db.get());
    }
}
BENCHMARK(BM_BuiltinLoad)->Unit(benchmark::kMillisecond);

std::vector<QString> phones(int distinct, int stride) {
    std::vector<QString> out;
    out.reserve(size_t(distinct));
    for (int i = 0; i < distinct; ++i)
        out.push_back(QString::number(1300000 + (i * stride) % 700000) + QStringLiteral("1234"));
    return out;
}

void run_lookups(benchmark::State& state, const std::vector<QString>& numbers) {
    auto db = PhoneDatabase::builtin();
    size_t i = 0;
    for (const QString& p : numbers)
        db->lookup(p);  // warm
    for (auto _ : state) {
        benchmark::DoNotOptimize(db->lookup(numbers[i]));
        if (++i == numbers.size()) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}

// 20,000 distinct prefixes: their index entries stay in the processor's caches.
void BM_LookupCached(benchmark::State& state) {
    run_lookups(state, phones(20000, 7));
}
BENCHMARK(BM_LookupCached);

// 200,000 distinct prefixes cycled: index entries come from memory.
void BM_LookupUncached(benchmark::State& state) {
    run_lookups(state, phones(200000, 3));
}
BENCHMARK(BM_LookupUncached);

// The block carrier of an unlisted number, as the scan job takes it for every "未收录" row.
void BM_BlockCarrier(benchmark::State& state) {
    const std::vector<QString> numbers = phones(200000, 3);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(&block_carrier(numbers[i]));
        if (++i == numbers.size()) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BlockCarrier);

}  // namespace

BENCHMARK_MAIN();
