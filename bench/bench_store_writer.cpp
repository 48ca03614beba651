// The store floor of a job and the two result file formats: one million result rows inserted in
// batches of 1000 through one prepared statement (the results table, no index besides its ids), and
// written as CSV and as XLSX. bench_scan_job measures the floor of the very rows a job produced,
// with and without the list's column table.
#include "store/results_store.h"
#include "writers/result_writer.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QTemporaryDir>

#include <chrono>
#include <random>

namespace {

constexpr int TOTAL_ROWS = 1000000;
constexpr int BATCH = 1000;

// One batch of typical rows; `renumber` gives them fresh phone numbers in place (no allocation).
class RowSource {
public:
    RowSource() : batch_(BATCH) {
        const char* regions[][3] = {{"广东", "深圳", "中国移动"},
                                    {"北京", "北京", "中国联通"},
                                    {"浙江", "杭州", "中国电信"},
                                    {"四川", "成都", "中国移动"},
                                    {"", "", ""}};
        for (int i = 0; i < BATCH; ++i) {
            ResultRow& row = batch_[static_cast<std::size_t>(i)];
            const auto& region = regions[i % 5];
            row.phone = QStringLiteral("13800138000");
            row.province = QString::fromUtf8(region[0]);
            row.city = QString::fromUtf8(region[1]);
            row.carrier = QString::fromUtf8(region[2]);
            row.location = row.province.isEmpty() ? QString() : location_text(row.province, row.city);
            row.virtual_ = i % 50 == 0 ? QStringLiteral("小米移动") : QString();
            row.status = row.province.isEmpty() ? RowStatus::Unlisted : RowStatus::Matched;
            row.source = QStringLiteral("/home/user/数据/客户名单_2024.xlsx");
            row.sheet = QStringLiteral("Sheet1");
            row.col_no = 2;
            row.raw = QStringLiteral("+86 138 0013 8000");
        }
    }

    // Scattered numbers or ascending ones (a sorted list).
    const std::vector<ResultRow>& renumber(int first_row, bool ascending = false) {
        for (int i = 0; i < BATCH; ++i) {
            ResultRow& row = batch_[static_cast<std::size_t>(i)];
            QChar* digits = row.phone.data();
            std::uint64_t n = ascending ? static_cast<std::uint64_t>(first_row + i) : random_();
            for (int d = 10; d >= 3; --d, n /= 10)
                digits[d] = QChar(u'0' + static_cast<char16_t>(n % 10));
            row.row_no = first_row + i + 1;
        }
        return batch_;
    }

private:
    std::vector<ResultRow> batch_;
    std::mt19937_64 random_{20240501};
};

void BM_StoreInsert(benchmark::State& state) {
    for (auto _ : state) {
        QTemporaryDir dir;
        Connection db = init_results(dir.filePath(QStringLiteral("results_1.sqlite")));
        ResultInserter inserter(db);
        RowSource source;
        const bool ascending = state.range(0) != 0;
        for (int done = 0; done < TOTAL_ROWS; done += BATCH)
            inserter.insert(source.renumber(done, ascending));
        db.close();
    }
    state.counters["rows_per_s"] =
        benchmark::Counter(double(TOTAL_ROWS), benchmark::Counter::kIsIterationInvariantRate);
}
// Argument 0: scattered phone numbers; 1: ascending ones.
BENCHMARK(BM_StoreInsert)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void write_file_rows(benchmark::State& state, OutputFormat format) {
    double finish_seconds = 0;
    for (auto _ : state) {
        QTemporaryDir dir;
        ResultWriter writer(dir.path(), QStringLiteral("客户名单_2024_归属地"), format);
        RowSource source;
        for (int done = 0; done < TOTAL_ROWS; done += BATCH) {
            for (const ResultRow& row : source.renumber(done))
                writer.append(row);
        }
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(writer.finish());
        finish_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["rows_per_s"] =
        benchmark::Counter(double(TOTAL_ROWS), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["finish_s"] = finish_seconds;
}

void BM_CsvWrite(benchmark::State& state) {
    write_file_rows(state, OutputFormat::Csv);
}
BENCHMARK(BM_CsvWrite)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_XlsxWrite(benchmark::State& state) {
    write_file_rows(state, OutputFormat::Xlsx);
}
BENCHMARK(BM_XlsxWrite)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
