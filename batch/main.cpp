// trellion-batch: one scan job without a window, on the same engine as the window's start button.
#include "base/error_text.h"
#include "base/file_error.h"
#include "base/file_names.h"
#include "base/number_format.h"
#include "base/platform.h"
#include "base/sqlite_setup.h"
#include "base/temp_files.h"
#include "base/version.h"
#include "batch/options.h"
#include "database/database_worker.h"
#include "input/cell_reader.h"
#include "input/input_formats.h"
#include "input/paths.h"
#include "input/text_decoder.h"
#include "job/job_checks.h"
#include "job/scan_worker.h"
#include "prefixes/import_report.h"
#include "prefixes/import_source.h"
#include "results/export_worker.h"
#include "results/split_export.h"
#include "store/store_summary.h"
#include "writers/result_writer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>

namespace {

enum ExitStatus {
    EXIT_COMPLETED = 0,
    EXIT_ERRORS = 1,
    EXIT_FAILED = 2,
    EXIT_INTERRUPTED = 3,
    EXIT_STOPPED = 130
};

// Set by the first SIGINT or SIGTERM; the event loop passes it on to the job's cancel flag.
std::atomic<bool> stop_requested{false};
// Set once the job is about to start: before, there is nothing to save.
std::atomic<bool> job_started{false};

void write_err(const QString& text);

// Requests to stop (SIGINT, SIGTERM; on Windows Ctrl+C, Ctrl+Break, a closed console) arrive on a
// thread of their own, which can use any function. Before the job starts (while the database loads,
// which may wait on a file that never answers) the first ends the program at once. Afterwards the
// first asks the job to stop in order; the second ends the program at once, after removing every
// temporary file and folder of this process, with its own exit status.
void install_stop_handlers() {
    platform::watch_stop_requests([] {
        // Windows may deliver two requests on two threads at once.
        static std::atomic<int> count{0};
        if (!job_started.load()) {
            remove_registered_temporaries();
            write_err(log_line(QStringLiteral("已停止：尚未开始处理任何文件。")));
            std::_Exit(EXIT_STOPPED);
        }
        if (++count == 1) {
            stop_requested.store(true);
            return;
        }
        remove_registered_temporaries();
        write_err(log_line(QStringLiteral("已强制退出：当前文件的结果未保存，临时文件已删除。")));
        platform::restore_console();
        std::_Exit(EXIT_INTERRUPTED);
    });
}

void write_err(const QString& text) {
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

void print_log(const QString& message) {
    write_err(log_line(message));
}

struct Settings {
    JobOptions options;
    QString database;  // empty: the local cache or the built-in database
    ImportMode database_mode = ImportMode::Supplement;
    QString write_database;  // with `database`: write the combined database there and end
    QString store;           // empty: a temporary file
    bool json = false;
    bool summary = false;
    SplitBy split = SplitBy::None;  // after the job, its rows one file per group
};

QString choice(const QCommandLineParser& parser, const QString& name, const QStringList& allowed) {
    const QString value = parser.value(name);
    if (!allowed.contains(value))
        throw AppError(QStringLiteral("--%1 的值“%2”无效，可选：%3。")
                           .arg(name, value, allowed.join(QStringLiteral("、"))));
    return value;
}

// The named store is a new file: it is created here exclusively, so that no existing file (someone's
// database, an earlier job's store, an empty file) is ever written into; a log or journal of the same
// name would be taken into the new store, so those are refused as well. Throws AppError.
void claim_store(const QString& path) {
    const QString refused = QStringLiteral(
        "结果库文件已存在：%1\n--store 只创建新文件，不会写入已有文件；请指定一个不存在的文件名。");
    for (const char* suffix : {"-wal", "-journal", "-shm"}) {
        if (QFileInfo::exists(path + QLatin1String(suffix)) ||
            QFileInfo(path + QLatin1String(suffix)).isSymLink())
            throw AppError(refused.arg(path + QLatin1String(suffix)));
    }
    const platform::File created = platform::create_new(path);
    if (!created.is_open()) {
        if (errno == EEXIST) throw AppError(refused.arg(path));
        throw AppError(QStringLiteral("无法创建结果库 %1：%2").arg(path, errno_text(errno)));
    }
}

// A named store that the job never filled (it failed before, or its database did not load) is not
// left behind as an empty file.
struct StoreClaim {
    QString path;
    ~StoreClaim() {
        if (!path.isEmpty() && QFileInfo(path).isFile() && QFileInfo(path).size() == 0) QFile::remove(path);
    }
};

// Why the job did not start, in the words of a command line.
QString refusal_text(const JobRefusal& refusal) {
    using Kind = JobRefusal::Kind;
    const QString& path = refusal.path;
    switch (refusal.kind) {
        case Kind::NoInput:
            return QStringLiteral("请指定输入文件或文件夹，或用 --pasted-file 给出待查询号码。");
        case Kind::MissingPath:
            return QStringLiteral("输入路径不存在：%1").arg(path);
        case Kind::BrokenLink:
            return QStringLiteral(
                       "输入路径是一个链接，但它指向的位置无法到达（目标不存在，或链接循环指向自身）：%1")
                .arg(path);
        case Kind::NotRegularFile:
            return QStringLiteral(
                       "不是普通文件：%1（管道、设备等特殊文件不能作为输入；管道可用 --pasted-file 读取）")
                .arg(path);
        case Kind::UnsupportedFile:
            return QStringLiteral("不支持此文件格式：%1（可处理 %2）").arg(path, input_format_names());
        case Kind::NoOutput:
            return QStringLiteral("请用 -o 指定结果保存目录。");
        case Kind::OutputIsFile:
            return QStringLiteral("保存位置必须是目录，不能是文件：%1").arg(path);
        case Kind::OutputNotCreated:
        case Kind::OutputNotWritable:
        case Kind::Other:
            break;
    }
    return shared_refusal_text(refusal);
}

// Parses the arguments; nullopt after the help or the version was printed. Throws AppError for bad
// arguments, JobRefused when the job cannot start.
std::optional<Settings> parse(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    add_batch_options(parser);

    if (!parser.parse(arguments)) {
        const QStringList unknown = parser.unknownOptionNames();
        if (!unknown.isEmpty()) throw AppError(QStringLiteral("未知选项：%1").arg(unknown.first()));
        throw AppError(QStringLiteral("参数有误：%1").arg(parser.errorText()));
    }
    if (parser.isSet(QStringLiteral("help"))) {
        std::fputs(batch_help(input_format_names()).toUtf8().constData(), stdout);
        return std::nullopt;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        std::fputs(version_text(QStringLiteral("trellion-batch")).toUtf8().constData(), stdout);
        return std::nullopt;
    }

    Settings s;
    s.database = parser.value(QStringLiteral("database"));
    s.database_mode = *from_stored(
        IMPORT_MODES, choice(parser, QStringLiteral("database-mode"), stored_names(IMPORT_MODES)));
    s.json = parser.isSet(QStringLiteral("json"));
    if (parser.isSet(QStringLiteral("write-database"))) {
        // Building a database needs nothing of a job.
        if (s.database.isEmpty())
            throw AppError(QStringLiteral("--write-database 需要与 --database 一起使用。"));
        s.write_database = absolute_path(parser.value(QStringLiteral("write-database")));
        return s;
    }
    JobOptions& o = s.options;
    if (parser.isSet(QStringLiteral("pasted-file"))) {
        // Read during the job, as a stream (a pipe waits there, where a stop signal ends the wait).
        o.pasted_file = parser.value(QStringLiteral("pasted-file"));
        if (o.pasted_file != QLatin1String("-")) {
            const QFileInfo info(o.pasted_file);
            if (!info.exists()) throw AppError(QStringLiteral("粘贴文件不存在：%1").arg(o.pasted_file));
            if (info.isDir()) throw AppError(QStringLiteral("粘贴文件是一个文件夹：%1").arg(o.pasted_file));
            o.pasted_file = absolute_path(o.pasted_file);
        }
    }
    o.recursive = parser.isSet(QStringLiteral("recursive"));
    o.preserve = parser.isSet(QStringLiteral("preserve"));
    o.output_format =
        *from_stored(OUTPUT_FORMATS, choice(parser, QStringLiteral("format"), stored_names(OUTPUT_FORMATS)));
    o.encoding = *from_stored(ENCODINGS, choice(parser, QStringLiteral("encoding"), stored_names(ENCODINGS)));
    bool ok = false;
    o.column = parser.value(QStringLiteral("column")).toInt(&ok);
    if (!ok || o.column < 0 || o.column > MAX_COLUMNS)
        throw AppError(QStringLiteral("--column 必须是 0 到 %1 之间的整数。").arg(MAX_COLUMNS));
    o.dedup = *from_stored(DEDUP_MODES, choice(parser, QStringLiteral("dedup"), stored_names(DEDUP_MODES)));
    if (parser.isSet(QStringLiteral("split-by"))) {
        QStringList modes = stored_names(SPLIT_MODES);
        modes.removeAll(QStringLiteral("none"));
        s.split = *from_stored(SPLIT_MODES, choice(parser, QStringLiteral("split-by"), modes));
    }
    o.keep_invalid = !parser.isSet(QStringLiteral("drop-invalid"));
    if (parser.isSet(QStringLiteral("annotate"))) {
        // The user's table keeps every row: nothing is left out of it.
        if (o.dedup != Dedup::None || !o.keep_invalid)
            throw AppError(QStringLiteral(
                "--annotate 保留原表的每一行，不能与 --dedup file|all 或 --drop-invalid 同用。"));
        o.layout = ResultLayout::Annotated;
    }
    o.extraction = parser.isSet(QStringLiteral("strict")) ? ExtractionMode::WholeCell : ExtractionMode::Smart;
    s.store = parser.isSet(QStringLiteral("store")) ? absolute_path(parser.value(QStringLiteral("store")))
                                                    : QString();
    // A store that is removed at the end is never listed; its rows are written only for the summary
    // and the split export, the readers of a temporary store (de-duplication keeps its numbers apart from the
    // rows).
    s.summary = parser.isSet(QStringLiteral("summary"));
    o.list_columns = !s.store.isEmpty();
    o.store_discarded = s.store.isEmpty();
    o.store_rows = !s.store.isEmpty() || s.summary || s.split != SplitBy::None;

    // The same set-up and checks, in the same order, as the window's start button.
    prepare_job(o, parser.positionalArguments(), parser.value(QStringLiteral("output")));
    if (!s.store.isEmpty()) claim_store(s.store);
    return s;
}

// The chosen database file (a JPHN v3 file as it is; a prefix table or the binary layout combined
// with the built-in data by `mode`, its report on the error stream), or what the window loads: the
// local cache when sound, else the built-in database. Throws AppError.
PhoneDatabasePtr load_database(const QString& file, ImportMode mode) {
    if (!file.isEmpty()) {
        const ImportSource source = read_import_source(file);
        if (!source.table) return std::make_shared<PhoneDatabase>(source.jphn, source.name);
        ImportResult result = import_result(source, *PhoneDatabase::builtin(), mode);
        for (const QString& line : report_lines(*result.report))
            write_err(line);
        return std::make_shared<PhoneDatabase>(std::move(result.payload),
                                               QStringLiteral("导入：") + source.name);
    }
    DatabaseWorker loader;
    PhoneDatabasePtr database;
    QString failure;
    QObject::connect(&loader, &DatabaseWorker::loaded, [&](PhoneDatabasePtr d) { database = std::move(d); });
    QObject::connect(&loader, &DatabaseWorker::failed, [&](const QString& message) { failure = message; });
    QObject::connect(&loader, &DatabaseWorker::log, [](const QString& message) { print_log(message); });
    loader.start();
    loader.wait();
    if (!database) throw AppError(failure.isEmpty() ? QStringLiteral("归属地数据库加载失败。") : failure);
    return database;
}

// --write-database: the combined database, validated, written as a new file at `settings.write_database`
// (never over an existing one), the report on the error stream or, with --json, on standard output.
int write_database(const Settings& settings) {
    const QString& target = settings.write_database;
    // Claimed first, so that an existing file is refused before any work; removed again on failure.
    platform::File created = platform::create_new(target);
    if (!created.is_open()) {
        if (errno == EEXIST)
            throw AppError(QStringLiteral("文件已存在：%1\n--write-database 只创建新文件，不会覆盖已有文件。")
                               .arg(target));
        throw AppError(QStringLiteral("无法创建 %1：%2").arg(target, errno_text(errno)));
    }
    auto unclaim = qScopeGuard([&] {
        created.close();
        QFile::remove(target);
    });
    const ImportSource source = read_import_source(settings.database);
    ImportResult result = import_result(source, *PhoneDatabase::builtin(), settings.database_mode);
    // The same validation as every database the program loads.
    const PhoneDatabase database(result.payload, source.name);
    if (result.report) {
        if (settings.json) {
            const QByteArray text =
                QJsonDocument(report_json(*result.report)).toJson(QJsonDocument::Indented);
            std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
            std::fflush(stdout);
        } else {
            for (const QString& line : report_lines(*result.report))
                write_err(line);
        }
    }
    errno = 0;
    if (created.write(result.payload.constData(), std::size_t(result.payload.size())) !=
        std::size_t(result.payload.size()))
        throw AppError(QStringLiteral("无法写入 %1：%2").arg(target, errno_text(errno)));
    created.close();
    unclaim.dismiss();
    print_log(QStringLiteral("已写入数据库 %1：%2 个号段。").arg(target, grouped(database.count())));
    return EXIT_COMPLETED;
}

QJsonObject to_json(const ScanCompletion& c) {
    const ScanStats& s = c.stats;
    QJsonObject stats{{QStringLiteral("total"), double(s.total)},
                      {QStringLiteral("matched"), double(s.matched)},
                      {QStringLiteral("unknown"), double(s.unknown)},
                      {QStringLiteral("invalid"), double(s.invalid)},
                      {QStringLiteral("duplicates"), double(s.duplicates)},
                      {QStringLiteral("rows"), double(s.rows)},
                      {QStringLiteral("files"), s.files},
                      {QStringLiteral("done"), s.done},
                      {QStringLiteral("errors"), s.errors}};
    return {{QStringLiteral("outcome"), stored_name(JOB_OUTCOMES, c.outcome)},
            {QStringLiteral("error"), c.error},
            {QStringLiteral("stats"), stats},
            {QStringLiteral("elapsed"), c.elapsed},
            {QStringLiteral("outputs"), QJsonArray::fromStringList(c.outputs)}};
}

// A share rounded to four decimals: 0.123456 -> 0.1235.
double rounded_share(double share) {
    return std::round(share * 10000.0) / 10000.0;
}

// The summary in the completion record: the total and one array per table, each line with its names
// under the table's own keys, its count and its share (a city's share is of its province).
QJsonObject to_json(const StoreSummary& summary) {
    const auto lines = [&summary](const QVector<SummaryEntry>& entries, const char* key, const char* detail,
                                  bool of_province) {
        QJsonArray array;
        for (const SummaryEntry& entry : entries) {
            QJsonObject line{{QLatin1String(key), entry.key}};
            if (detail != nullptr) line.insert(QLatin1String(detail), entry.detail);
            const qint64 whole = of_province ? summary.province_count(entry.detail) : summary.total;
            line.insert(QStringLiteral("count"), double(entry.count));
            line.insert(QStringLiteral("share"),
                        rounded_share(whole > 0 ? double(entry.count) / double(whole) : 0.0));
            array.append(line);
        }
        return array;
    };
    return {{QStringLiteral("total"), double(summary.total)},
            {QStringLiteral("status"), lines(summary.statuses, "status", nullptr, false)},
            {QStringLiteral("carrier"), lines(summary.carriers, "carrier", "virtual", false)},
            {QStringLiteral("province"), lines(summary.provinces, "province", nullptr, false)},
            {QStringLiteral("city"), lines(summary.cities, "city", "province", true)}};
}

// The summary's tables in Chinese, one line per entry: "  广东 深圳：1,234（45.6%）".
void print_summary(const StoreSummary& summary) {
    write_err(QStringLiteral("统计：共 %1 条").arg(grouped(summary.total)));
    for (const SummaryTable& table : summary_tables(summary)) {
        write_err(table.title);
        for (const SummaryTable::Line& line : table.lines) {
            QStringList names = line.names;
            names.removeAll(QString());
            write_err(QStringLiteral("  %1：%2（%3）")
                          .arg(names.join(QLatin1Char(' ')), grouped(line.count), share_text(line.share)));
        }
    }
}

// The summary of every row of the store; none, with a log line, when the store cannot be read.
std::optional<StoreSummary> store_summary(const QString& store) {
    try {
        Connection db = read_connection(store);
        return summarize(db, Filters());
    } catch (const AppError& error) {
        print_log(QStringLiteral("无法统计结果：") + error.message());
        return std::nullopt;
    }
}

// The job's rows one file per group, in a new folder of the output folder; a failure is logged.
void split_rows(const QString& store, const Settings& settings) {
    try {
        Connection db = read_connection(store);
        const CancelFlag never(false);
        const SplitExport saved =
            split_export(db, Filters(), SortKey(), false, settings.split, settings.options.output,
                         export_stem(), settings.options.output_format, never, nullptr);
        print_log(QStringLiteral("已拆分导出 %1 条，%2 个文件：%3")
                      .arg(grouped(saved.rows))
                      .arg(saved.files)
                      .arg(QDir::toNativeSeparators(saved.folder)));
    } catch (const AppError& error) {
        print_log(QStringLiteral("拆分导出失败：") + error.message());
    }
}

int exit_status(JobOutcome outcome) {
    switch (outcome) {
        case JobOutcome::Completed:
            return EXIT_COMPLETED;
        case JobOutcome::Errors:
            return EXIT_ERRORS;
        case JobOutcome::Stopped:
            return EXIT_STOPPED;
        case JobOutcome::Failed:
            break;
    }
    return EXIT_FAILED;
}

int run_job(QCoreApplication& app, const Settings& settings, PhoneDatabasePtr database) {
    job_started.store(true);
    // The work folder holds the store (unless one was named) and the workbook library's scratch
    // files; those that killed runs left behind go first.
    remove_stale_temp_folders();
    TempFolder temp;
    const QString store =
        settings.store.isEmpty() ? QDir(temp.path()).filePath(store_file_name()) : settings.store;

    ScanWorker worker(settings.options, std::move(database), store);
    // The store goes away at exit unless it was named: then the rows of a file not saved are there.
    worker.save_failure_hint = settings.store.isEmpty()
                                   ? QStringLiteral("。")
                                   : QStringLiteral("；已查询记录保存在结果库 %1。").arg(settings.store);
    ScanCompletion completion;
    completion.outcome = JobOutcome::Failed;
    QObject::connect(&worker, &ScanWorker::log, &app, print_log);
    QObject::connect(&worker, &ScanWorker::completed, &app, [&](const ScanCompletion& c) { completion = c; });
    QObject::connect(&worker, &QThread::finished, &app, &QCoreApplication::quit);

    // No Qt call happens in the signal handler; the event loop looks at the flag instead.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        if (stop_requested.load() && !worker.cancel.load()) {
            worker.cancel = true;
            print_log(QStringLiteral("已请求停止，正在保存已处理结果，请稍候。"));
        }
    });
    poll.start(50);

    print_log(start_line());
    worker.start();
    app.exec();
    worker.wait();

    print_log(completion_line(completion));
    if (settings.split != SplitBy::None && completion.outcome != JobOutcome::Failed &&
        QFileInfo::exists(store))
        split_rows(store, settings);
    // A job that failed before its store existed has nothing to count.
    const std::optional<StoreSummary> summary =
        settings.summary && QFileInfo::exists(store) ? store_summary(store) : std::nullopt;
    if (summary && !settings.json) print_summary(*summary);
    if (settings.json) {
        QJsonObject record = to_json(completion);
        if (summary) record.insert(QStringLiteral("summary"), to_json(*summary));
        const QByteArray text = QJsonDocument(record).toJson(QJsonDocument::Indented);
        std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
        std::fflush(stdout);
    }
    return exit_status(completion.outcome);
}

}  // namespace

int main(int argc, char** argv) {
    set_up_sqlite();
    // Before the arguments are read: a file named in bytes that are not UTF-8 is found and read.
    install_file_name_codec();
    // Before any thread starts, so that every thread inherits the blocked stop signals.
    install_stop_handlers();
    platform::use_utf8_console();
    QCoreApplication app(argc, argv);
    // The same names as the window, so that both use one application data folder (the database cache).
    QCoreApplication::setOrganizationName(QString::fromLatin1(ORGANIZATION_NAME));
    QCoreApplication::setApplicationName(QString::fromLatin1(APPLICATION_NAME));

    std::optional<Settings> settings;
    StoreClaim claim;
    try {
        settings = parse(QCoreApplication::arguments());
        if (!settings) return EXIT_COMPLETED;
        claim.path = settings->store;
    } catch (const JobRefused& refused) {
        write_err(refusal_text(refused.refusal()));
        write_err(QStringLiteral("使用 --help 查看用法。"));
        return EXIT_FAILED;
    } catch (const AppError& e) {
        write_err(e.message());
        write_err(QStringLiteral("使用 --help 查看用法。"));
        return EXIT_FAILED;
    }
    if (!settings->write_database.isEmpty()) {
        try {
            return write_database(*settings);
        } catch (const std::exception& e) {
            write_err(error_text(e));
            return EXIT_FAILED;
        }
    }
    try {
        PhoneDatabasePtr database = load_database(settings->database, settings->database_mode);
        return run_job(app, *settings, std::move(database));
    } catch (const Cancelled&) {
        return EXIT_STOPPED;
    } catch (const std::exception& e) {
        print_log(error_text(e));
        return EXIT_FAILED;
    }
}
