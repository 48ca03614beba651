// The result list and the export on a one-million-row store: a page with a province filter and a
// sort, a page of a keyword search, the summary by status, carrier, province and city, and an export
// of every row to CSV.
#include "results/export_worker.h"
#include "results/query_worker.h"
#include "store/results_store.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <random>

namespace {

constexpr int TOTAL_ROWS = 1000000;

// One shared store of typical rows: 34 regions, scattered numbers, a few sources.
class Store {
public:
    Store() : path_(dir_.filePath(QStringLiteral("results_1.sqlite"))) {
        const char* regions[][3] = {{"广东", "深圳", "中国移动"}, {"广东", "广州", "中国联通"},
                                    {"北京", "北京", "中国联通"}, {"浙江", "杭州", "中国电信"},
                                    {"四川", "成都", "中国移动"}, {"江苏", "南京", "中国移动"},
                                    {"湖北", "武汉", "中国电信"}, {"", "", ""}};
        // As a job leaves it: rows first, the list's indexes built after the last row.
        Connection db = init_results(path_, false);
        ResultInserter inserter(db);
        std::mt19937_64 random(20240501);
        std::vector<ResultRow> batch(1000);
        db.exec("BEGIN");
        for (int first = 0; first < TOTAL_ROWS; first += 1000) {
            for (int i = 0; i < 1000; ++i) {
                ResultRow& row = batch[static_cast<std::size_t>(i)];
                const int n = first + i;
                const auto& region = regions[random() % 8];
                row.phone = QString::number(13000000000ULL + random() % 7000000000ULL);
                row.province = QString::fromUtf8(region[0]);
                row.city = QString::fromUtf8(region[1]);
                row.carrier = QString::fromUtf8(region[2]);
                row.location = row.province.isEmpty() ? QString() : location_text(row.province, row.city);
                row.virtual_ = n % 50 == 0 ? QStringLiteral("小米移动") : QString();
                row.status = QString::fromUtf8(row.province.isEmpty() ? STATUS_UNLISTED : STATUS_MATCHED);
                row.source = QStringLiteral("/home/user/数据/客户名单_%1.xlsx").arg(n / 100000);
                row.sheet = QStringLiteral("Sheet1");
                row.row_no = n + 1;
                row.col_no = 2;
                row.raw = row.phone;
            }
            inserter.insert(batch);
        }
        db.exec("COMMIT");
        create_list_indexes(db);
    }
    const QString& path() const { return path_; }

private:
    QTemporaryDir dir_;
    QString path_;
};

const Store& store() {
    static const Store instance;
    return instance;
}

void run_page(benchmark::State& state, QueryRequest request) {
    request.path = store().path();
    const CancelFlag stop{false};
    qint64 count = 0;
    for (auto _ : state) {
        const QueryAnswer answer = answer_query(request, stop);
        count = answer.count;
        benchmark::DoNotOptimize(answer.rows.data());
    }
    state.counters["matching"] = double(count);
}

// Province 广东 (a quarter of the rows, 501 pages), sorted by number; argument: the page.
void BM_ProvincePageSorted(benchmark::State& state) {
    QueryRequest request;
    request.filters.province = QStringLiteral("广东");
    request.sort = QStringLiteral("phone");
    request.descending = true;
    request.size = 500;
    request.page = state.range(0);
    run_page(state, request);
}
BENCHMARK(BM_ProvincePageSorted)
    ->Arg(0)
    ->Arg(10)
    ->Arg(100)
    ->Arg(500)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Province 广东 sorted by source (no index serves that order).
void BM_ProvincePageSortedBySource(benchmark::State& state) {
    QueryRequest request;
    request.filters.province = QStringLiteral("广东");
    request.sort = QStringLiteral("source");
    request.size = 1000;
    run_page(state, request);
}
BENCHMARK(BM_ProvincePageSortedBySource)->Unit(benchmark::kMillisecond)->UseRealTime();

// A keyword that matches in the location column, in storage order and sorted by number.
void BM_KeywordPage(benchmark::State& state) {
    QueryRequest request;
    request.filters.search = QStringLiteral("深圳");
    request.size = 500;
    request.sort = state.range(0) != 0 ? QStringLiteral("phone") : QStringLiteral("id");
    run_page(state, request);
}
BENCHMARK(BM_KeywordPage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole unfiltered store in storage order, first page.
void BM_UnfilteredPage(benchmark::State& state) {
    QueryRequest request;
    request.size = 1000;
    run_page(state, request);
}
BENCHMARK(BM_UnfilteredPage)->Unit(benchmark::kMillisecond)->UseRealTime();

// The summary of the rows that pass one filter; argument: 0 none, 1 province 广东, 2 status 未收录,
// 3 carrier 中国移动, 4 province, city and carrier, 5 the keyword 深圳.
void BM_Summary(benchmark::State& state) {
    SummaryRequest request;
    request.path = store().path();
    switch (state.range(0)) {
        case 1:
            request.filters.province = QStringLiteral("广东");
            break;
        case 2:
            request.filters.status = QString::fromUtf8(STATUS_UNLISTED);
            break;
        case 3:
            request.filters.carrier = QStringLiteral("中国移动");
            break;
        case 4:
            request.filters.province = QStringLiteral("广东");
            request.filters.city = QStringLiteral("深圳");
            request.filters.carrier = QStringLiteral("中国移动");
            break;
        case 5:
            request.filters.search = QStringLiteral("深圳");
            break;
        default:
            break;
    }
    const CancelFlag stop{false};
    qint64 total = 0;
    for (auto _ : state) {
        const SummaryAnswer answer = answer_summary(request, stop);
        total = answer.summary.total;
        benchmark::DoNotOptimize(answer.summary.cities.data());
    }
    state.counters["matching"] = double(total);
}
BENCHMARK(BM_Summary)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every row to a CSV (argument 0) or XLSX (1) file.
void BM_ExportAll(benchmark::State& state) {
    qint64 rows = 0;
    for (auto _ : state) {
        QTemporaryDir out;
        ExportWorker worker(store().path(), Filters(), out.path(),
                            state.range(0) != 0 ? QStringLiteral("xlsx") : QStringLiteral("csv"));
        QObject::connect(
            &worker, &ExportWorker::completed, &worker,
            [&rows](const ExportCompletion& done) { rows = done.count; }, Qt::DirectConnection);
        worker.start();
        worker.wait();
    }
    state.counters["rows_per_s"] =
        benchmark::Counter(double(rows), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ExportAll)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    store();
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
