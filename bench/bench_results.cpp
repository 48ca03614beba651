// The result list and the export on a one-million-row store: pages of every filter and sort (first,
// middle and last, and the next page of a list already ordered), keyword pages, the summary by
// status, carrier, province and city, and an export of every row to CSV and XLSX.
// BENCH_STORE=<file> keeps the generated store in that file and reuses it on later runs.
#include "results/export_worker.h"
#include "results/query_worker.h"
#include "store/list_columns.h"
#include "store/results_store.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>

#include <random>

namespace {

constexpr int TOTAL_ROWS = 1000000;

// One shared store of typical rows: 34 regions, scattered numbers, a few sources.
class Store {
public:
    Store() : path_(dir_.filePath(QStringLiteral("results_1.sqlite"))) {
        const QString kept = qEnvironmentVariable("BENCH_STORE");
        if (!kept.isEmpty()) {
            path_ = kept;
            if (QFileInfo::exists(kept)) return;
        }
        const char* regions[][3] = {{"广东", "深圳", "中国移动"}, {"广东", "广州", "中国联通"},
                                    {"北京", "北京", "中国联通"}, {"浙江", "杭州", "中国电信"},
                                    {"四川", "成都", "中国移动"}, {"江苏", "南京", "中国移动"},
                                    {"湖北", "武汉", "中国电信"}, {"", "", ""}};
        // As a job leaves it: the column table written beside the rows, finished after the last row.
        Connection db = init_results(path_);
        ListColumnsWriter columns(db);
        ResultInserter inserter(db, &columns);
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
                row.status = row.province.isEmpty() ? RowStatus::Unlisted : RowStatus::Matched;
                row.source = QStringLiteral("/home/user/数据/客户名单_%1.xlsx").arg(n / 100000);
                row.sheet = QStringLiteral("Sheet1");
                row.row_no = n + 1;
                row.col_no = 2;
                row.raw = row.phone;
            }
            inserter.insert(batch);
        }
        columns.finish();
        db.exec("COMMIT");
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

// A request timed as the list makes it: cold (the first request of a filter and sort) without
// `order`, or another page of a list whose order `order` already holds.
void run_page(benchmark::State& state, QueryRequest request, ListOrder* order = nullptr) {
    request.path = store().path();
    const CancelFlag stop{false};
    if (order != nullptr) answer_query(request, stop, order);
    qint64 count = 0;
    for (auto _ : state) {
        const QueryAnswer answer = answer_query(request, stop, order);
        count = answer.count;
        benchmark::DoNotOptimize(answer.rows.data());
    }
    state.counters["matching"] = double(count);
}

// Every filter the list offers (one of each kind, a combination, keywords that match the number,
// the location, the source file and the brand) with every sort, at the first, the middle and the
// last page (500 rows, descending where the position is the middle, so that both directions run).
struct FilterCase {
    const char* name;
    Filters filters;
};

std::vector<FilterCase> filter_cases() {
    auto make = [](const char* name, auto set) {
        FilterCase c{name, Filters()};
        set(c.filters);
        return c;
    };
    return {
        make("none", [](Filters&) {}),
        make("province", [](Filters& f) { f.province = QStringLiteral("广东"); }),
        make("city", [](Filters& f) { f.city = QStringLiteral("北京"); }),
        make("carrier", [](Filters& f) { f.carrier = QStringLiteral("中国移动"); }),
        make("status", [](Filters& f) { f.status = RowStatus::Unlisted; }),
        make("province+carrier",
             [](Filters& f) {
                 f.province = QStringLiteral("广东");
                 f.carrier = QStringLiteral("中国联通");
             }),
        make("keyword_location", [](Filters& f) { f.search = QStringLiteral("深圳"); }),
        make("keyword_source", [](Filters& f) { f.search = QStringLiteral("客户名单_3"); }),
        make("keyword_phone", [](Filters& f) { f.search = QStringLiteral("1380"); }),
        make("keyword_brand", [](Filters& f) { f.search = QStringLiteral("小米"); }),
    };
}

void register_pages() {
    static const char* sorts[] = {"id",   "phone",  "location", "carrier", "virtual", "status", "province",
                                  "city", "source", "sheet",    "row_no",  "col_no",  "raw"};
    enum Position { FIRST, MIDDLE, LAST };
    static const char* position_names[] = {"first", "middle", "last"};
    for (const FilterCase& filter : filter_cases()) {
        for (const char* sort : sorts) {
            for (const Position position : {FIRST, MIDDLE, LAST}) {
                const std::string name =
                    std::string("Page/") + filter.name + "/" + sort + "/" + position_names[position];
                const Filters filters = filter.filters;
                benchmark::RegisterBenchmark(name.c_str(),
                                             [filters, sort, position](benchmark::State& state) {
                                                 QueryRequest request;
                                                 request.filters = filters;
                                                 request.sort = *sort_key_named(QLatin1String(sort));
                                                 request.size = 500;
                                                 request.descending = position == MIDDLE;
                                                 // Past the last page: the worker answers the last one.
                                                 request.page = position == FIRST ? 0 : 1 << 30;
                                                 if (position == MIDDLE) {
                                                     const CancelFlag stop{false};
                                                     request.path = store().path();
                                                     request.page = answer_query(request, stop).pages / 2;
                                                 }
                                                 run_page(state, request);
                                             })
                    ->Unit(benchmark::kMillisecond)
                    ->Iterations(3);
            }
            // Paging on: another page of the same filter and sort, in the middle of the list.
            const std::string name = std::string("NextPage/") + filter.name + "/" + sort;
            const Filters filters = filter.filters;
            benchmark::RegisterBenchmark(name.c_str(),
                                         [filters, sort](benchmark::State& state) {
                                             QueryRequest request;
                                             request.filters = filters;
                                             request.sort = *sort_key_named(QLatin1String(sort));
                                             request.size = 500;
                                             request.descending = true;
                                             ListOrder order;
                                             const CancelFlag stop{false};
                                             request.path = store().path();
                                             request.page = answer_query(request, stop, &order).pages / 2;
                                             run_page(state, request, &order);
                                         })
                ->Unit(benchmark::kMillisecond)
                ->Iterations(5);
        }
    }
}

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
            request.filters.status = RowStatus::Unlisted;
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
                            state.range(0) != 0 ? OutputFormat::Xlsx : OutputFormat::Csv);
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

// The rows of one filter to a CSV file; argument: 0 the province 广东 (about two rows in seven),
// 1 the keyword 深圳 (one row in eight), 2 the keyword 13800 (a few hundred rows). CPU is the
// process's, the export's thread included.
void BM_ExportFiltered(benchmark::State& state) {
    Filters filters;
    switch (state.range(0)) {
        case 0:
            filters.province = QStringLiteral("广东");
            break;
        case 1:
            filters.search = QStringLiteral("深圳");
            break;
        default:
            filters.search = QStringLiteral("13800");
            break;
    }
    qint64 rows = 0;
    for (auto _ : state) {
        QTemporaryDir out;
        ExportWorker worker(store().path(), filters, out.path(), OutputFormat::Csv);
        QObject::connect(
            &worker, &ExportWorker::completed, &worker,
            [&rows](const ExportCompletion& done) { rows = done.count; }, Qt::DirectConnection);
        worker.start();
        worker.wait();
    }
    state.counters["rows"] = double(rows);
}
BENCHMARK(BM_ExportFiltered)
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    store();
    register_pages();
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
