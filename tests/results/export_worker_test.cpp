// The filtered export: every matching row in storage order into one new file, and the endings
// "empty", "failed" and "stopped" with what each leaves in the folder.
#include "results/export_worker.h"
#include "input/cell_reader.h"
#include "input/xlsx_reader.h"
#include "store/list_columns.h"
#include "support/store_fixture.h"
#include "support/test_support.h"
#include "writers/summary_file.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <map>

namespace {

// Runs an export to its end and records its reports.
struct ExportRun {
    explicit ExportRun(ExportWorker& worker) : worker(worker) {
        QObject::connect(&worker, &ExportWorker::progress, &context,
                         [this](int percent, JobPhase phase) { progress.emplace_back(percent, phase); });
        QObject::connect(&worker, &ExportWorker::completed, &context,
                         [this](const ExportCompletion& c) { completions.push_back(c); });
        QObject::connect(&worker, &QThread::finished, &context, [this] { finished = true; });
    }
    // Starts the worker and waits for its end, which it reports in exactly one completion.
    ::testing::AssertionResult finish() {
        worker.start();
        if (!QTest::qWaitFor([this] { return finished && !completions.empty(); }, 120000))
            return ::testing::AssertionFailure() << "the export did not end";
        if (completions.size() != 1)
            return ::testing::AssertionFailure() << completions.size() << " completions";
        return ::testing::AssertionSuccess();
    }
    ExportWorker& worker;
    QObject context;
    std::vector<std::pair<int, JobPhase>> progress;
    std::vector<ExportCompletion> completions;
    bool finished = false;
};

// The data lines of an exported CSV file (the header checked and dropped).
QStringList csv_lines(const QString& path) {
    const QByteArray bytes = read_file(path);
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    QStringList lines = QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"));
    EXPECT_EQ(lines.takeLast(), QString());
    QStringList header;
    for (const ResultField& field : RESULT_FIELDS)
        header << QString::fromUtf8(field.header);
    EXPECT_EQ(lines.takeFirst(), header.join(QLatin1Char(',')));
    return lines;
}

QString csv_line(const ResultRow& row) {
    QStringList values;
    for (int column = 0; column < FIELD_COUNT; ++column)
        values << field_text(row, column);
    return values.join(QLatin1Char(','));
}

// A store of `rows` without the list's column table: the export reads it through the filter.
void write_rows(const QString& path, const std::vector<ResultRow>& rows) {
    Connection db = init_results(path);
    ResultInserter(db).insert(rows);
}

class ExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        large_ = large_store();
        out_ = dir_.filePath(QStringLiteral("导出"));
    }
    QTemporaryDir dir_;
    QString large_;
    QString out_;
};

TEST_F(ExportTest, AllMatchingRowsInStorageOrder) {
    Filters filters;
    filters.province = QStringLiteral("广东");
    filters.search = QStringLiteral("名单_1");
    ExportWorker worker(large_, filters, out_, OutputFormat::Csv);
    ExportRun run(worker);
    ASSERT_TRUE(run.finish());

    QStringList expected;
    for (int i = 0; i < LARGE_ROWS; ++i) {
        const ResultRow row = generated_row(i);
        if (row.province == filters.province && row.source.contains(filters.search))
            expected << csv_line(row);
    }
    const ExportCompletion& done = run.completions[0];
    EXPECT_EQ(done.outcome, ExportOutcome::Completed);
    EXPECT_EQ(done.count, expected.size());
    EXPECT_TRUE(done.error.isEmpty());
    const QString name = QFileInfo(done.path).fileName();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^筛选结果_\\d{8}_\\d{6}\\.csv$")).match(name).hasMatch())
        << name.toStdString();
    // No temporary file left; the summary beside the rows.
    const QString companion = QFileInfo(done.path).completeBaseName() + QStringLiteral("_统计.csv");
    EXPECT_EQ(QFileInfo(done.summary_path).fileName(), companion);
    EXPECT_EQ(folder_entries(out_), (QStringList{name, companion}));
    EXPECT_EQ(csv_lines(done.path), expected);

    ASSERT_FALSE(run.progress.empty());
    EXPECT_EQ(run.progress.back(), std::make_pair(99, JobPhase::Saving));
    for (std::size_t i = 0; i + 1 < run.progress.size(); ++i) {
        EXPECT_EQ(run.progress[i].second, JobPhase::Exporting);
        EXPECT_LE(run.progress[i].first, 99);
    }
}

// A finished job's store picks the filtered rows from its column table (here in chunks of 7 rows)
// and reads only those, or reads through the filter when they are many: the same file as the rows
// read through the filter, for dense and sparse selections, keywords in every searched field, and a
// selection that is empty.
TEST_F(ExportTest, ColumnTablePicksTheSameRowsAsTheFilter) {
    std::vector<ResultRow> rows = generated_rows(3000);
    rows[1].source = QStringLiteral("/DATA/Upper_ABC.csv");
    rows[2999].virtual_ = QStringLiteral("小米移动");
    for (std::size_t i = 0; i < rows.size(); i += 20) {
        rows[i].province = rows[i].location = QStringLiteral("西藏");
        rows[i].city = QStringLiteral("拉萨");
    }
    const QString listed = dir_.filePath(QStringLiteral("listed.sqlite"));
    {
        Connection db = init_results(listed);
        ListColumnsWriter columns(db, 7);
        ResultInserter inserter(db, &columns);
        db.exec("BEGIN");
        inserter.insert(rows);
        columns.finish();
        db.exec("COMMIT");
    }
    const QString plain = dir_.filePath(QStringLiteral("plain.sqlite"));
    write_rows(plain, rows);

    const auto with = [](void (*set)(Filters&)) {
        Filters f;
        set(f);
        return f;
    };
    const Filters cases[] = {
        with([](Filters& f) { f.province = QStringLiteral("广东"); }),
        with([](Filters& f) { f.city = QStringLiteral("北京"), f.carrier = QStringLiteral("中国电信"); }),
        with([](Filters& f) { f.search = QStringLiteral("abc"); }),
        with([](Filters& f) { f.search = QStringLiteral("小米"); }),
        with([](Filters& f) { f.search = QStringLiteral("1300"); }),
        with([](Filters& f) { f.search = QStringLiteral("杭州"), f.status = RowStatus::Matched; }),
        with([](Filters& f) { f.province = QStringLiteral("西藏"); }),
        with([](Filters& f) { f.province = QStringLiteral("青海"); }),
    };
    for (const Filters& filters : cases) {
        SCOPED_TRACE((filters.province + '|' + filters.city + '|' + filters.search).toStdString());
        QStringList expected;
        for (const ResultRow& row : rows) {
            if (passes_filters(row, filters)) expected << csv_line(row);
        }
        for (const QString& store : {listed, plain}) {
            SCOPED_TRACE(store.toStdString());
            QTemporaryDir out;
            ExportWorker worker(store, filters, out.path(), OutputFormat::Csv);
            ExportRun run(worker);
            ASSERT_TRUE(run.finish());
            const ExportCompletion& done = run.completions[0];
            EXPECT_EQ(done.count, expected.size());
            if (expected.isEmpty()) {
                EXPECT_EQ(done.outcome, ExportOutcome::Empty);
            } else {
                EXPECT_EQ(done.outcome, ExportOutcome::Completed);
                EXPECT_EQ(csv_lines(done.path), expected);
            }
        }
    }
}

TEST_F(ExportTest, WorkbookFormatFollowsTheRequest) {
    Filters filters;
    filters.city = QStringLiteral("杭州");
    ExportWorker worker(large_, filters, out_, OutputFormat::Xlsx);
    ExportRun run(worker);
    ASSERT_TRUE(run.finish());
    EXPECT_EQ(run.completions[0].outcome, ExportOutcome::Completed);
    EXPECT_EQ(run.completions[0].count, LARGE_ROWS / 6 + (LARGE_ROWS % 6 > 3 ? 1 : 0));
    EXPECT_TRUE(run.completions[0].path.endsWith(QStringLiteral(".xlsx")));
    EXPECT_TRUE(read_file(run.completions[0].path).startsWith("PK"));
}

// A sheet read back by the program's own readers: row -> column -> the value's text form.
using Grid = std::map<qint64, std::map<int, QString>>;

Grid read_grid(std::unique_ptr<CellReader> reader, const QString& sheet) {
    Grid grid;
    CellRecord record;
    while (reader->next(record)) {
        if (record.row_no > 0 && record.sheet == sheet && !record.value.is_none())
            grid[record.row_no][record.col_no] = record.value.text_form();
    }
    return grid;
}

// The lines of the table titled `title`: the names joined by "|" -> "count share", the share as a
// percentage with one decimal (a workbook holds the fraction itself).
std::map<QString, QString> table_lines(const Grid& grid, const QString& title) {
    std::map<QString, QString> lines;
    auto row = std::find_if(grid.begin(), grid.end(),
                            [&](const auto& r) { return r.second.count(1) && r.second.at(1) == title; });
    EXPECT_NE(row, grid.end()) << title.toStdString();
    if (row == grid.end()) return lines;
    const qint64 captions = row->first + 1;
    EXPECT_EQ(grid.at(captions).rbegin()->second, QStringLiteral("占比"));
    const int columns = grid.at(captions).rbegin()->first;
    for (qint64 r = captions + 1; grid.count(r); ++r) {
        const std::map<int, QString>& cells = grid.at(r);
        QStringList names;
        for (int c = 1; c <= columns - 2; ++c)
            names << (cells.count(c) ? cells.at(c) : QString());
        QString share = cells.at(columns);
        if (!share.endsWith(QLatin1Char('%'))) share = share_text(share.toDouble());
        lines[names.join(QLatin1Char('|'))] = cells.at(columns - 1) + QLatin1Char(' ') + share;
    }
    return lines;
}

QString line_value(qint64 count, qint64 whole) {
    return QString::number(count) + QLatin1Char(' ') + share_text(double(count) / double(whole));
}

// The summary of the exported rows, as the workbook's sheet "统计" and as the CSV companion file,
// read back and compared with counts worked out from the rows.
TEST_F(ExportTest, SummaryTravelsWithTheExportedRows) {
    const std::vector<ResultRow> rows = generated_rows(3000);
    const QString store = dir_.filePath(QStringLiteral("summary.sqlite"));
    write_store(store, rows);
    Filters filters;
    filters.province = QStringLiteral("广东");
    filters.search = QStringLiteral("名单");

    qint64 total = 0;
    std::map<QString, qint64> statuses, carriers, cities;
    for (const NamedValue<RowStatus>& status : ROW_STATUSES)
        statuses[status_text(status.value)] = 0;
    for (const ResultRow& row : rows) {
        if (!passes_filters(row, filters)) continue;
        ++total;
        ++statuses[status_text(row.status)];
        ++carriers[row.carrier + QLatin1Char('|') + row.virtual_];
        ++cities[row.province + QLatin1Char('|') + row.city];
    }
    ASSERT_EQ(total, 1000);
    std::map<QString, QString> expected_statuses, expected_carriers, expected_cities;
    for (const auto& [name, count] : statuses)
        expected_statuses[name] = line_value(count, total);
    for (const auto& [name, count] : carriers)
        expected_carriers[name] = line_value(count, total);
    for (const auto& [name, count] : cities)
        expected_cities[name] = line_value(count, total);  // one province: its share is the whole

    for (const OutputFormat format : {OutputFormat::Csv, OutputFormat::Xlsx}) {
        SCOPED_TRACE(stored_name(OUTPUT_FORMATS, format).toStdString());
        QTemporaryDir out;
        ExportWorker worker(store, filters, out.path(), format);
        ExportRun run(worker);
        ASSERT_TRUE(run.finish());
        const ExportCompletion& done = run.completions.at(0);
        ASSERT_EQ(done.outcome, ExportOutcome::Completed) << done.error.toStdString();
        EXPECT_TRUE(done.error.isEmpty()) << done.error.toStdString();
        Grid grid;
        if (format == OutputFormat::Xlsx) {
            EXPECT_TRUE(done.summary_path.isEmpty());
            EXPECT_EQ(folder_entries(out.path()), QStringList{QFileInfo(done.path).fileName()});
            grid = read_grid(open_xlsx_cells(done.path, 0, nullptr), QStringLiteral("统计"));
            EXPECT_EQ(read_grid(open_xlsx_cells(done.path, 0, nullptr), QStringLiteral("查询结果")).size(),
                      1001u);
        } else {
            EXPECT_EQ(folder_entries(out.path()).size(), 2);
            EXPECT_TRUE(read_file(done.summary_path).startsWith("\xEF\xBB\xBF"));
            grid = read_grid(iter_cells(done.summary_path), QString());
        }
        EXPECT_EQ(grid[1][1], QStringLiteral("筛选条件"));
        EXPECT_EQ(grid[1][2], QStringLiteral("省份：广东；关键词：名单"));
        EXPECT_EQ(grid[2][1], QStringLiteral("记录总数"));
        EXPECT_EQ(grid[2][2], QStringLiteral("1000"));
        EXPECT_EQ(table_lines(grid, QStringLiteral("按状态")), expected_statuses);
        EXPECT_EQ(table_lines(grid, QStringLiteral("按运营商（虚拟运营商单列）")), expected_carriers);
        EXPECT_EQ(table_lines(grid, QStringLiteral("按省份")),
                  (std::map<QString, QString>{{QStringLiteral("广东"), line_value(total, total)}}));
        EXPECT_EQ(table_lines(grid, QStringLiteral("按城市（占本省比例）")), expected_cities);
    }
}

// A companion name already taken gets the next free name; nothing is replaced.
TEST_F(ExportTest, SummaryFileNeverReplacesAFile) {
    const QString store = dir_.filePath(QStringLiteral("few.sqlite"));
    write_store(store, generated_rows(12));
    QTemporaryDir out;
    const QString taken = out.filePath(QStringLiteral("筛选结果_统计.csv"));
    write_file(taken, "mine");
    const QString saved = out.filePath(QStringLiteral("筛选结果.csv"));
    write_file(saved, "rows");
    Connection db = read_connection(store);
    const QString path = write_summary_csv(saved, summary_sheet_rows(summarize(db, Filters()), Filters()));
    EXPECT_EQ(QFileInfo(path).fileName(), QStringLiteral("筛选结果_统计_1.csv"));
    EXPECT_EQ(read_file(taken), QByteArray("mine"));
    EXPECT_EQ(read_grid(iter_cells(path), QString())[2][2], QStringLiteral("12"));
}

TEST_F(ExportTest, EmptySelectionAndUnreadableStoreLeaveNoFile) {
    Filters nothing;
    nothing.province = QStringLiteral("西藏");
    struct Case {
        const char* name;
        QString store;
        Filters filters;
        ExportOutcome outcome;
    } cases[] = {
        {"empty", large_, nothing, ExportOutcome::Empty},
        {"missing store", dir_.filePath(QStringLiteral("missing.sqlite")), {}, ExportOutcome::Failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExportWorker worker(c.store, c.filters, out_, OutputFormat::Csv);
        ExportRun run(worker);
        ASSERT_TRUE(run.finish());
        EXPECT_EQ(run.completions[0].outcome, c.outcome);
        EXPECT_EQ(run.completions[0].count, 0);
        EXPECT_TRUE(run.completions[0].path.isEmpty());
        if (run.completions[0].outcome == ExportOutcome::Empty)
            EXPECT_EQ(run.completions[0].error, QStringLiteral("当前筛选条件没有结果。"));
        else
            EXPECT_TRUE(run.completions[0].error.contains(QStringLiteral("无法打开结果库")));
        EXPECT_TRUE(folder_entries(out_).isEmpty());
    }
    EXPECT_FALSE(QFile::exists(dir_.filePath(QStringLiteral("missing.sqlite"))));
}

TEST_F(ExportTest, StopBeforeTheFirstRow) {
    // A stop seen between rows keeps a header-only "_部分" file; a stop that cuts the first read
    // (the filtered count runs through many rows) leaves no file, and so does a stop while the rows
    // are picked from the column table. All are "stopped".
    const QString small = dir_.filePath(QStringLiteral("small.sqlite"));
    write_store(small, generated_rows(30));
    Filters matched;
    matched.status = RowStatus::Matched;
    struct Case {
        const char* name;
        QString store;
        Filters filters;
        bool file;
        QString error;  // a part of the error the export ends with
    } cases[] = {
        {"seen between rows", small, {}, true, QString()},
        {"read cut short", large_, matched, false, QStringLiteral("interrupt")},
        {"picking cut short", small, matched, false, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir out;
        ExportWorker worker(c.store, c.filters, out.path(), OutputFormat::Csv);
        worker.cancel = true;
        ExportRun run(worker);
        ASSERT_TRUE(run.finish());
        const ExportCompletion& done = run.completions[0];
        EXPECT_EQ(done.outcome, ExportOutcome::Stopped);
        EXPECT_EQ(done.count, 0);
        if (c.file) {
            EXPECT_TRUE(done.path.endsWith(QStringLiteral("_部分.csv"))) << done.path.toStdString();
            EXPECT_TRUE(done.error.isEmpty());
            EXPECT_EQ(csv_lines(done.path), QStringList());
            EXPECT_EQ(folder_entries(out.path()), QStringList{QFileInfo(done.path).fileName()});
        } else {
            EXPECT_TRUE(done.path.isEmpty());
            if (c.error.isEmpty())
                EXPECT_EQ(done.error, QString());
            else
                EXPECT_TRUE(done.error.contains(c.error)) << done.error.toStdString();
            EXPECT_TRUE(folder_entries(out.path()).isEmpty());
        }
    }
}

TEST_F(ExportTest, StopDuringTheExportKeepsTheRowsWritten) {
    ExportWorker worker(large_, Filters(), out_, OutputFormat::Csv);
    // Stop at the first progress report, on the worker's own thread.
    QObject::connect(
        &worker, &ExportWorker::progress, &worker, [&worker] { worker.cancel = true; }, Qt::DirectConnection);
    ExportRun run(worker);
    ASSERT_TRUE(run.finish());
    const ExportCompletion& done = run.completions[0];
    ASSERT_EQ(done.outcome, ExportOutcome::Stopped) << "the export ended before its first report";
    EXPECT_GT(done.count, 0);
    EXPECT_LT(done.count, LARGE_ROWS);
    EXPECT_TRUE(done.path.endsWith(QStringLiteral("_部分.csv")));
    const QStringList lines = csv_lines(done.path);
    ASSERT_EQ(lines.size(), done.count);
    for (int i : {0, static_cast<int>(done.count) - 1})
        EXPECT_EQ(lines[i], csv_line(generated_row(i)));
    EXPECT_EQ(run.progress.back().second, JobPhase::Saving);
    EXPECT_LT(run.progress.back().first, 99);
}

// A stop that cuts the very first read short, after the count and with the file begun: no file,
// and the outcome is a stop, not a failure. (The rows are read through the filter: the store has no
// column table.)
TEST_F(ExportTest, StopDuringTheFirstReadLeavesNoFile) {
    std::vector<ResultRow> rows = generated_rows(20000);
    rows.back().phone = QStringLiteral("19999999999");  // the only row the search finds, at the end
    const QString store = dir_.filePath(QStringLiteral("late.sqlite"));
    write_rows(store, rows);
    Filters last;
    last.search = QStringLiteral("19999999999");
    for (const OutputFormat format : {OutputFormat::Csv, OutputFormat::Xlsx}) {
        SCOPED_TRACE(stored_name(OUTPUT_FORMATS, format).toStdString());
        QTemporaryDir out;
        ExportWorker worker(store, last, out.path(), format);
        worker.while_reading = [&worker] { worker.cancel = true; };
        ExportRun run(worker);
        ASSERT_TRUE(run.finish());
        const ExportCompletion& done = run.completions[0];
        EXPECT_EQ(done.outcome, ExportOutcome::Stopped);
        EXPECT_EQ(done.count, 0);
        EXPECT_TRUE(done.path.isEmpty()) << done.path.toStdString();
        EXPECT_TRUE(done.error.contains(QStringLiteral("interrupt"))) << done.error.toStdString();
        EXPECT_TRUE(folder_entries(out.path()).isEmpty());
    }
}

// The result file's temporary file is taken away while the rows are read, after the writer has
// opened it: the export fails with the writer's reason, and no file, final or temporary, is left.
TEST_F(ExportTest, AWriterThatFailsAfterItOpenedLeavesNoFile) {
    SKIP_ON_WINDOWS("Windows 不能删除仍打开着的文件");
    const QString store = dir_.filePath(QStringLiteral("rows.sqlite"));
    write_store(store, generated_rows(3000));
    for (const OutputFormat format : {OutputFormat::Csv, OutputFormat::Xlsx}) {
        SCOPED_TRACE(stored_name(OUTPUT_FORMATS, format).toStdString());
        QTemporaryDir out;
        ExportWorker worker(store, Filters(), out.path(), format);
        bool taken = false;
        worker.while_reading = [&] {
            if (taken) return;
            const QDir folder(out.path());
            for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden))
                taken = QFile::remove(folder.filePath(name)) || taken;
        };
        ExportRun run(worker);
        ASSERT_TRUE(run.finish());
        ASSERT_TRUE(taken) << "the writer had no file while the rows were read";
        const ExportCompletion& done = run.completions[0];
        EXPECT_EQ(done.outcome, ExportOutcome::Failed);
        EXPECT_EQ(done.count, 0);
        EXPECT_TRUE(done.path.isEmpty()) << done.path.toStdString();
        EXPECT_TRUE(done.error.contains(QStringLiteral("临时文件已被移走或替换")))
            << done.error.toStdString();
        EXPECT_TRUE(folder_entries(out.path()).isEmpty());
    }
}

// The summary cannot be counted (the store's column table lost the texts of its statuses): the rows
// are saved all the same, without a summary, and the completion says why.
TEST_F(ExportTest, ASummaryThatFailsLeavesTheRowsSavedAndSaysWhy) {
    const std::vector<ResultRow> rows = generated_rows(3000);
    const QString store = dir_.filePath(QStringLiteral("damaged.sqlite"));
    write_store(store, rows);
    {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(store).constData(), &raw, SQLITE_OPEN_READWRITE, nullptr),
                  SQLITE_OK);
        Connection db(raw);
        Statement damage = db.prepare("DELETE FROM list_texts WHERE field = ?");
        damage.bind_int64(1, column_of(Field::Status));
        damage.step();
        ASSERT_GT(sqlite3_changes(raw), 0);
    }
    for (const OutputFormat format : {OutputFormat::Csv, OutputFormat::Xlsx}) {
        SCOPED_TRACE(stored_name(OUTPUT_FORMATS, format).toStdString());
        QTemporaryDir out;
        ExportWorker worker(store, Filters(), out.path(), format);
        ExportRun run(worker);
        ASSERT_TRUE(run.finish());
        const ExportCompletion& done = run.completions[0];
        EXPECT_EQ(done.outcome, ExportOutcome::Completed);
        EXPECT_EQ(done.count, 3000);
        EXPECT_TRUE(done.error.startsWith(QStringLiteral("统计表未能生成："))) << done.error.toStdString();
        EXPECT_TRUE(done.summary_path.isEmpty());
        EXPECT_EQ(folder_entries(out.path()), QStringList{QFileInfo(done.path).fileName()});
        if (format == OutputFormat::Csv) {
            EXPECT_EQ(csv_lines(done.path).size(), 3000);
        } else {
            EXPECT_EQ(read_grid(open_xlsx_cells(done.path, 0, nullptr), QStringLiteral("查询结果")).size(),
                      3001u);
            EXPECT_TRUE(read_grid(open_xlsx_cells(done.path, 0, nullptr), QStringLiteral("统计")).empty());
        }
    }
}

}  // namespace
