// The result list as a user meets it on a large job, timed (Release build, one input file):
//  1. while the job adds its rows, pages asked of the list's query service one after another (each
//     as soon as the one before answered, after a short pause): every row by id, the middle page of
//     a province sorted by number, a keyword, and the summary. Prints the slowest and the median
//     answer of each kind: each must come within 1 s while rows arrive;
//  2. once the job has ended, a seven-character keyword typed into the list's filter a key every
//     120 ms through the list's controller (which waits for a pause in the typing): the time from
//     the last key to the page of the whole keyword.
// Usage: list_timing <input file, e.g. /tmp/trellion-bench/numbers_1000000.txt>
#include "control/result_list_controller.h"
#include "job/scan_worker.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

namespace {

constexpr int PAUSE_MS = 200;          // between one answer and the next request while the job runs
constexpr int KEY_MS = 120;            // between two keys
constexpr char KEYWORD[] = "1380013";  // seven characters

struct Kind {
    const char* name;
    bool summary;
    QueryRequest request;
};

std::vector<Kind> kinds(const QString& store) {
    QueryRequest all;
    all.path = store;
    all.size = 200;
    all.page = 1000;  // clamped to the pages there are
    QueryRequest province = all;
    province.filters.province = QStringLiteral("广东");
    province.sort = Field::Phone;
    province.page = 100;
    QueryRequest keyword = all;
    keyword.filters.search = QStringLiteral("13800");
    keyword.page = 3;
    return {{"every row by id", false, all},
            {"province by number", false, province},
            {"keyword", false, keyword},
            {"summary", true, all}};
}

void print_times(const char* name, std::vector<double> ms) {
    if (ms.empty()) {
        std::printf("  %-22s no answer\n", name);
        return;
    }
    std::sort(ms.begin(), ms.end());
    std::printf("  %-22s %3zu answers, median %6.0f ms, slowest %6.0f ms\n", name, ms.size(),
                ms[ms.size() / 2], ms.back());
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: list_timing <input file>\n");
        return 2;
    }
    QTemporaryDir work;
    const QString store = work.filePath(QStringLiteral("results.sqlite"));
    JobOptions options;
    options.paths = QStringList{QString::fromLocal8Bit(argv[1])};
    options.output = work.filePath(QStringLiteral("out"));
    QDir().mkpath(options.output);
    ScanWorker job(options, PhoneDatabase::builtin(), store);

    // 1. Pages while the job runs, straight from the query service.
    QueryWorker service;
    service.start();
    const std::vector<Kind> asked = kinds(store);
    std::map<int, std::vector<double>> times;
    QElapsedTimer clock;
    std::size_t next = 0;
    qint64 number = 0;
    bool running = false;
    const auto ask = [&] {
        if (!running) return;
        const Kind& kind = asked[next % asked.size()];
        clock.start();
        if (kind.summary) {
            service.submit_summary({++number, store, kind.request.filters});
        } else {
            QueryRequest request = kind.request;
            request.request = ++number;
            service.submit(request);
        }
    };
    const auto answered = [&] {
        times[int(next % asked.size())].push_back(double(clock.nsecsElapsed()) / 1e6);
        ++next;
        QTimer::singleShot(PAUSE_MS, &app, ask);
    };
    QObject::connect(&service, &QueryWorker::result, &app, answered);
    QObject::connect(&service, &QueryWorker::summary_result, &app, answered);
    QObject::connect(&service, &QueryWorker::failed, &app, answered);
    QObject::connect(&service, &QueryWorker::summary_failed, &app, answered);
    QObject::connect(&job, &ScanWorker::ready, &app, [&] {
        running = true;
        QTimer::singleShot(PAUSE_MS, &app, ask);
    });
    QElapsedTimer job_clock;
    QObject::connect(&job, &ScanWorker::completed, &app, [&](const ScanCompletion& completion) {
        running = false;
        std::printf("job: %lld rows in %.2f s; while it ran:\n",
                    static_cast<long long>(completion.stats.rows), double(job_clock.nsecsElapsed()) / 1e9);
        for (std::size_t i = 0; i < asked.size(); ++i)
            print_times(asked[i].name, times[int(i)]);
        app.exit(0);
    });
    job_clock.start();
    job.start();
    app.exec();
    job.wait();
    service.shutdown();
    service.wait();

    // 2. A keyword typed quickly into the list's filter on the finished store.
    ResultListController list;
    list.new_store(store);
    list.store_ready();
    Filters filters;
    int typed = 0;
    QElapsedTimer since_last_key;
    const QString keyword = QString::fromLatin1(KEYWORD);
    QObject::connect(&list, &ResultListController::page_ready, &app, [&](const QueryAnswer& answer) {
        if (typed < keyword.size() || list.filters().search != keyword) return;
        std::printf(
            "keyword \"%s\" typed a key every %d ms: its page (%lld rows) %.0f ms after the last key\n",
            KEYWORD, KEY_MS, static_cast<long long>(answer.count),
            double(since_last_key.nsecsElapsed()) / 1e6);
        app.exit(0);
    });
    QTimer keys;
    QObject::connect(&keys, &QTimer::timeout, &app, [&] {
        filters.search = keyword.left(++typed);
        list.change_filters(filters, list.page_size());
        since_last_key.start();
        if (typed == keyword.size()) keys.stop();
    });
    // The first page of the finished store is on show before the typing starts.
    QTimer::singleShot(1000, &app, [&] { keys.start(KEY_MS); });
    QTimer::singleShot(60000, &app, [&] {
        std::printf("keyword: no page within 60 s\n");
        app.exit(1);
    });
    const int rc = app.exec();
    list.close();
    list.end_service(-1);
    return rc;
}
