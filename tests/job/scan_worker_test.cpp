#include "scan_job_support.h"

#include "base/result_file.h"
#include "store/list_columns.h"
#include "support/test_support.h"
#include "support/workbook_builder.h"
#include "support/xlsx_probe.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QThread>

#include <algorithm>
#include <iostream>

namespace {

QString S(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// The texts of a result row in file order.
QStringList texts(const ResultRow& row) {
    // Gives a stored row the same shape as a record from csv_rows(), so file and store can be
    // compared with one ==.
    QStringList out;
    for (int c = 0; c < FIELD_COUNT; ++c)
        out.append(field_text(row, c));
    return out;
}

std::vector<QStringList> texts(const std::vector<ResultRow>& rows) {
    std::vector<QStringList> out;
    for (const ResultRow& row : rows)
        out.push_back(texts(row));
    return out;
}

// Builds an expected row in file order. The ninth text is fixed as empty and the eleventh as "1",
// so the helper only fits tests in which these two do not vary; raw is the text as found, phone
// the cleaned number.
QStringList row(const QString& phone, const char* location, const char* carrier, const char* brand,
                const char* status, const char* province, const char* city, const QString& source, int line,
                const QString& raw) {
    return {phone,
            S(location),
            S(carrier),
            S(brand),
            S(status),
            S(province),
            S(city),
            source,
            QString(),
            QString::number(line),
            QStringLiteral("1"),
            raw};
}

using ScanWorkerTest = ScanJobTest;

TEST_F(ScanWorkerTest, EveryKindOfCandidateReachesFileAndStore) {
    const QString a = input("名单.txt",
                            "号码\n13800138000\n电话：139-0013-9000；备用 17000131234\n15500000000\n"
                            "12345678901\n");
    const JobRun r = run(options({a}));

    ASSERT_EQ(r.completion.outcome, JobOutcome::Completed);
    const QString saved = out("名单_归属地.csv");
    EXPECT_EQ(r.completion.outputs, QStringList{saved});
    const std::vector<QStringList> expected = {
        row("13800138000", "北京", "中国移动", "", "匹配成功", "北京", "北京", a, 2, "13800138000"),
        row("13900139000", "广东 深圳", "中国电信", "", "匹配成功", "广东", "深圳", a, 3, "139-0013-9000"),
        row("17000131234", "广东 深圳", "中国联通", "小米移动", "匹配成功", "广东", "深圳", a, 3,
            "17000131234"),
        row("15500000000", "", "中国联通", "", "未收录", "", "", a, 4, "15500000000"),
        row("12345678901", "", "", "", "无效号码", "", "", a, 5, "12345678901"),
    };
    EXPECT_EQ(csv_rows(saved), expected);
    EXPECT_EQ(texts(store_rows(store_path())), expected);

    ScanStats stats;
    stats.total = 5;
    stats.matched = 3;
    stats.unknown = 1;
    stats.invalid = 1;
    stats.rows = 5;
    stats.files = 1;
    stats.done = 1;
    EXPECT_EQ(r.completion.stats, stats);
    EXPECT_EQ(r.ready, 1);
    EXPECT_EQ(
        r.logs,
        (QStringList{
            S("已找到 1 个输入；归属地库：测试库。"),
            S("扫描已完成；输出不覆盖原文件。目录内的独立输出子目录不会重复扫描，明确选择的文件仍会处理。"),
            S("正在处理：") + a, S("已保存：") + native(saved) + S("（5 条）")}));
    ASSERT_FALSE(r.progress.isEmpty());
    EXPECT_EQ(r.progress.first(), std::make_pair(0, JobPhase::Scanning));
    EXPECT_TRUE(std::any_of(r.progress.begin(), r.progress.end(),
                            [](const auto& p) { return p.second == JobPhase::Saving; }));
    EXPECT_EQ(file_names(output_dir()), QStringList{S("名单_归属地.csv")}) << "no temporary file is left";
}

// A valid number whose prefix is not in the database keeps "未收录" and no region, and carries the
// carrier of its number block; a listed prefix keeps the database's carrier (the test database puts
// 1390013 at 中国电信, the allocation table would say 中国移动). The list's carrier filter finds them.
TEST_F(ScanWorkerTest, UnlistedRowsCarryTheCarrierOfTheirBlockAndNoRegion) {
    const QString a = input("a.txt", "19912345678\n19212345678\n13900139000\n19200001111\n17031234567\n");
    const JobRun r = run(options({a}));
    ASSERT_EQ(r.completion.outcome, JobOutcome::Completed);
    const std::vector<QStringList> expected = {
        row("19912345678", "", "中国电信", "", "未收录", "", "", a, 1, "19912345678"),
        row("19212345678", "", "中国广电", "", "未收录", "", "", a, 2, "19212345678"),
        row("13900139000", "广东 深圳", "中国电信", "", "匹配成功", "广东", "深圳", a, 3, "13900139000"),
        row("19200001111", "", "中国广电", "", "未收录", "", "", a, 4, "19200001111"),
        row("17031234567", "", "中国移动", "虚拟运营商", "未收录", "", "", a, 5, "17031234567"),
    };
    EXPECT_EQ(csv_rows(out("a_归属地.csv")), expected);
    EXPECT_EQ(texts(store_rows(store_path())), expected);
    EXPECT_EQ(r.completion.stats.unknown, 4);
    EXPECT_EQ(r.completion.stats.matched, 1);

    // The rows that pass the list's filters, as the store selects them.
    auto phones = [&](const char* carrier, std::optional<RowStatus> status) {
        Filters filters;
        filters.carrier = S(carrier);
        filters.status = status;
        const auto [where, values] = filter_sql(filters);
        Connection db = read_connection(store_path());
        Statement stmt = db.prepare(QStringLiteral("SELECT phone FROM results%1 ORDER BY id").arg(where));
        bind_texts(stmt, values);
        QStringList found;
        while (stmt.step())
            found << stmt.column_text(0);
        return found;
    };
    EXPECT_EQ(phones("中国广电", std::nullopt), (QStringList{"19212345678", "19200001111"}));
    EXPECT_EQ(phones("中国电信", RowStatus::Unlisted), QStringList{"19912345678"});
    EXPECT_EQ(phones("中国电信", std::nullopt), (QStringList{"19912345678", "13900139000"}));
}

TEST_F(ScanWorkerTest, XlsxResultFileHoldsTheRowsOfTheStore) {
    JobOptions o = options({input("a.txt", "13800138000\n电话 12345678901\n15500000000\n")});
    o.output_format = OutputFormat::Xlsx;
    const JobRun r = run(o);
    ASSERT_EQ(r.completion.outcome, JobOutcome::Completed);
    EXPECT_EQ(r.completion.outputs, QStringList{out("a_归属地.xlsx")});
    // Sheet rows count from 1 and the header takes row 1, so three results end at row 4 and stored
    // row i is found at i + 2.
    const ProbeBook book = probe_xlsx(out("a_归属地.xlsx"));
    ASSERT_TRUE(book.ok);
    ASSERT_EQ(book.sheets.size(), 1u);
    const ProbeSheet& sheet = book.sheets[0];
    const std::vector<QStringList> stored = texts(store_rows(store_path()));
    // Must be an ASSERT, since the loop below indexes three stored rows.
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(sheet.last_row(), 4);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(sheet.row_texts(i + 2), stored[size_t(i)]) << i;
}

TEST_F(ScanWorkerTest, OptionsDecideWhichCandidatesBecomeRows) {
    // Smart extraction finds one number in each of the first two lines and nothing in the third,
    // so the total is 2. The whole-cell check takes all three lines, drops the space inside them
    // and finds none valid: even the first fails, because 客户 is part of its cell. Dropping invalid
    // candidates changes the rows, not the total.
    const QByteArray content = "客户 13800138000\n12345678901\n电话 abc\n";
    struct Case {
        bool keep_invalid;
        bool strict;
        QStringList phones;
        qint64 total, invalid;
    } cases[] = {
        {true, false, {"13800138000", "12345678901"}, 2, 1},
        {false, false, {"13800138000"}, 2, 1},
        // Whole-cell check: every non-empty line is one candidate, the words too.
        {true, true, {S("客户13800138000"), "12345678901", S("电话abc")}, 3, 3},
        {false, true, {}, 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "keep_invalid " << c.keep_invalid << " strict " << c.strict);
        // A fresh folder for each case keeps the plain name a_归属地.csv free. In a shared folder the
        // next result would get a numbered name, and the check would read the file of the first
        // case.
        QTemporaryDir folder;
        JobOptions o = options({input("a.txt", content)});
        o.output = folder.path();
        o.keep_invalid = c.keep_invalid;
        o.extraction = c.strict ? ExtractionMode::WholeCell : ExtractionMode::Smart;
        const JobRun r = run(o);
        ASSERT_EQ(r.completion.outcome, JobOutcome::Completed);
        QStringList phones;
        for (const QStringList& fields : csv_rows(folder.filePath("a_归属地.csv")))
            phones.append(fields[0]);
        EXPECT_EQ(phones, c.phones);
        EXPECT_EQ(r.completion.stats.total, c.total);
        EXPECT_EQ(r.completion.stats.invalid, c.invalid);
        EXPECT_EQ(r.completion.stats.rows, c.phones.size());
        // Invalid candidates that were dropped still count as seen: no warning about missing candidates.
        EXPECT_TRUE(r.logs_starting(S("未识别到号码候选")).isEmpty());
    }
}

TEST_F(ScanWorkerTest, DeduplicationScopes) {
    // The number twice in one cell, then in the second input; pasted text comes last.
    const QString a = input("a.txt", "13800138000 13800138000\n13900139000\n");
    const QString b = input("b.txt", "13800138000\n");
    const QString pasted = QStringLiteral("13900139000\n13900139000\n");
    // The six candidates are A A B in a.txt, A in b.txt and B B in the pasted text. Per file, one
    // A and one pasted B are duplicates, leaving 2 + 1 + 1 rows. Over the whole job only the first
    // A and the first B stay, so 1 + 1 + 2 = 4 are duplicates. Rows and duplicates add up to 6 in
    // all three cases.
    struct Case {
        Dedup dedup;
        int rows_a, rows_b, rows_pasted;
        qint64 duplicates;
    } cases[] = {
        {Dedup::None, 3, 1, 2, 0},
        {Dedup::PerFile, 2, 1, 1, 2},
        {Dedup::WholeJob, 2, 0, 0, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(stored_name(DEDUP_MODES, c.dedup).toStdString());
        QTemporaryDir folder;
        JobOptions o = options({a, b}, pasted);
        o.output = folder.path();
        o.dedup = c.dedup;
        const JobRun r = run(o);
        ASSERT_EQ(r.completion.outcome, JobOutcome::Completed);
        // An input whose numbers are all duplicates still gets its file with the header;
        // csv_rows() would report a failure if it were missing.
        EXPECT_EQ(int(csv_rows(folder.filePath("a_归属地.csv")).size()), c.rows_a);
        EXPECT_EQ(int(csv_rows(folder.filePath("b_归属地.csv")).size()), c.rows_b);
        EXPECT_EQ(int(csv_rows(folder.filePath("粘贴号码_归属地.csv")).size()), c.rows_pasted);
        EXPECT_EQ(r.completion.stats.total, 6);
        EXPECT_EQ(r.completion.stats.duplicates, c.duplicates);
        EXPECT_EQ(r.completion.stats.rows, c.rows_a + c.rows_b + c.rows_pasted);
        // Duplicates are left out of the store just as they are left out of the files.
        EXPECT_EQ(qint64(store_rows(store_path()).size()), r.completion.stats.rows);
    }
}

TEST_F(ScanWorkerTest, PastedTextAloneIsOneInput) {
    const QString pasted = QStringLiteral("张三 13800138000\r\n李四 13900139000");
    JobOptions o = options({}, pasted);
    o.output_format = OutputFormat::Csv;
    const JobRun r = run(o);
    ASSERT_EQ(r.completion.outcome, JobOutcome::Completed);
    EXPECT_TRUE(r.logged(S("已找到 1 个输入；归属地库：测试库。")));
    EXPECT_TRUE(r.logged(S("正在处理：粘贴号码")));
    const QString saved = out("粘贴号码_归属地.csv");
    EXPECT_EQ(r.completion.outputs, QStringList{saved});
    const std::vector<QStringList> rows = csv_rows(saved);
    ASSERT_EQ(rows.size(), 2u);
    // Field 7 is the source. Pasted text has no path, so its display name stands there and also
    // forms the name of the result file.
    for (const QStringList& fields : rows)
        EXPECT_EQ(fields[7], S("粘贴号码"));
    EXPECT_EQ(rows[1][9], "2");
    EXPECT_EQ(texts(store_rows(store_path())), rows);
}

TEST_F(ScanWorkerTest, InputWithoutCandidatesGetsHeaderOnlyFileAndWarning) {
    // "%2" in the name must reach the log lines as written.
    const QString a = input("空%2.csv", "姓名,备注\n张三,无\n");
    const JobRun r = run(options({a}));
    ASSERT_EQ(r.completion.outcome, JobOutcome::Completed);
    // Finding nothing is not an error: the outcome is Completed and the file is still written,
    // with its header alone.
    EXPECT_TRUE(csv_rows(out("空%2_归属地.csv")).empty());
    // Joined with + here, because the "%2" in the path would be taken as a placeholder by a second
    // arg() call.
    EXPECT_TRUE(r.logged(S("未识别到号码候选：") + a + S("；请检查号码列、输入内容或识别模式。")));
    EXPECT_TRUE(r.logged(S("已保存：") + native(out("空%2_归属地.csv")) + S("（0 条）")));
}

TEST_F(ScanWorkerTest, ProgressFollowsInputSizes) {
    // Sizes 100 and 300 bytes: after the first input 1 + 96 × 100 / 400 = 25, after both 97.
    const QString a = input("a.txt", QByteArray(88, ' ') + "13800138000\n");
    const QString b = input("b.txt", QByteArray(288, ' ') + "13900139000\n");
    const JobRun r = run(options({a, b}));
    ASSERT_EQ(r.completion.outcome, JobOutcome::Completed);
    EXPECT_TRUE(r.progress.contains(std::make_pair(25, JobPhase::Processing)));
}

TEST_F(ScanWorkerTest, NotifyIsThrottledNeverGoesDownAndStaysBelowHundred) {
    ScanWorker worker(options({}), test_database(), store_path());
    QSignalSpy progress(&worker, &ScanWorker::progress);
    QSignalSpy stats(&worker, &ScanWorker::stats_changed);
    // An interval that no machine, however slow, passes between two calls; then one that every
    // call has passed.
    worker.notify_seconds = 3600;
    worker.notify(50.9, JobPhase::Processing);  // the first report is never held back; truncated
    worker.notify(60, JobPhase::Processing);    // within the interval: held back
    worker.notify(40, JobPhase::Saving, true);
    worker.notify(250, JobPhase::Processing, true);
    worker.notify_seconds = 0;
    worker.notify(10, JobPhase::Processing);
    ASSERT_EQ(progress.size(), 4);
    const int expected[] = {50, 50, 99, 99};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(progress[i][0].toInt(), expected[i]) << i;
    EXPECT_EQ(progress[1][1].value<JobPhase>(), JobPhase::Saving);
    EXPECT_EQ(stats.size(), 4);
}

TEST_F(ScanWorkerTest, NothingToProcessFailsTheJob) {
    QDir().mkpath(input_dir() + "/empty");
    input("empty/notes.docx", "13800138000\n");
    const JobRun r = run(options({input_dir() + "/empty"}, QStringLiteral(" \n\t ")));
    const QString message =
        S("没有找到可处理文件。支持 "
          "TXT、CSV、TSV、LOG、VCF、XLSX、XLSM、XLS、ET、HTM、HTML，也可使用“粘贴号码”。");
    EXPECT_EQ(r.completion.outcome, JobOutcome::Failed);
    EXPECT_EQ(r.completion.error, message);
    EXPECT_EQ(r.logs, QStringList{S("任务失败：") + message});
    EXPECT_EQ(r.ready, 1);
    EXPECT_EQ(r.completion.stats, ScanStats());
    EXPECT_TRUE(file_names(output_dir()).isEmpty());
}

TEST_F(ScanWorkerTest, StoreThatCannotBeCreatedFailsTheJob) {
    // The types must be registered before the spies are made, since a spy keeps the ScanCompletion
    // argument as a QVariant.
    ScanWorker::register_types();
    JobRun r;
    {
        // The store's folder does not exist.
        ScanWorker worker(options({input("a.txt", "13800138000\n")}), test_database(),
                          tmp.path() + "/missing/results.sqlite");
        // run() cannot be used here, as it passes store_path() and expects statistics to have been
        // reported.
        QSignalSpy ready(&worker, &ScanWorker::ready);
        QSignalSpy completed(&worker, &ScanWorker::completed);
        QSignalSpy logs(&worker, &ScanWorker::log);
        worker.start();
        ASSERT_TRUE(worker.wait(60000));
        // wait() blocks the test thread without handling events, so anything queued for it
        // meanwhile is delivered here, before the counts are checked.
        QCoreApplication::processEvents();
        EXPECT_EQ(ready.size(), 0);
        ASSERT_EQ(completed.size(), 1);
        const ScanCompletion c = completed[0][0].value<ScanCompletion>();
        EXPECT_EQ(c.outcome, JobOutcome::Failed);
        // The reason comes from below the worker, so its wording is not fixed here; the log line
        // must repeat it exactly.
        EXPECT_FALSE(c.error.isEmpty());
        ASSERT_EQ(logs.size(), 1);
        EXPECT_EQ(logs[0][0].toString(), S("任务失败：") + c.error);
    }
    EXPECT_TRUE(file_names(output_dir()).isEmpty());
}

// A workbook damaged after it was saved: its rows read so far are kept only as a partial file, the
// input fails with the reason, and the job ends with errors, never as a complete result.
TEST_F(ScanWorkerTest, DamagedWorkbookIsNoCompleteResult) {
    WorkbookLayout book;
    QByteArray rows;
    for (int r = 1; r <= 30; ++r)
        rows += "<row r=\"" + QByteArray::number(r) + "\"><c><v>" + QByteArray::number(13800050000LL + r) +
                "</v></c></row>";
    book.sheets.push_back({"客户", "<sheetData>" + rows + "</sheetData>"});
    const QString path = input(S("客户.xlsx"), QByteArray());
    ASSERT_FALSE(write_damaged_workbook(path, book, false).isEmpty());
    const JobRun r = run(options({path}));
    EXPECT_EQ(r.completion.outcome, JobOutcome::Errors);
    EXPECT_EQ(r.completion.stats.errors, 1);
    EXPECT_EQ(r.logs_starting(S("文件处理失败：%1 · 文件已损坏（校验失败）：").arg(path)).size(), 1)
        << r.logs.join('\n').toStdString();
    EXPECT_EQ(file_names(output_dir()), QStringList{S("客户_归属地_部分.csv")});
    EXPECT_EQ(csv_rows(out(S("客户_归属地_部分.csv"))).size(), 30u);
}

// A store whose rows nobody reads keeps the inputs only; the files get every row, and
// de-duplication across the job's files still holds (its numbers are kept apart from the rows).
TEST_F(ScanWorkerTest, StoreWithoutReadersKeepsNoRows) {
    const QString a = input("a.txt", "13800138000\n13900139000\n");
    const QString b = input("b.txt", "13800138000\n17000131234\n");
    for (const bool rows : {true, false}) {
        SCOPED_TRACE(rows);
        JobOptions o = options({a, b});
        o.dedup = Dedup::WholeJob;
        o.store_rows = rows;
        o.output = output_dir() + (rows ? "/with" : "/without");
        const JobRun r = run(o);
        EXPECT_EQ(r.completion.outcome, JobOutcome::Completed);
        EXPECT_EQ(r.completion.stats.rows, 3);
        EXPECT_EQ(r.completion.stats.duplicates, 1);
        EXPECT_EQ(store_rows(store_path()).size(), rows ? 3u : 0u);
        EXPECT_EQ(csv_rows(o.output + "/a_归属地.csv").size(), 2u);
        EXPECT_EQ(csv_rows(o.output + "/b_归属地.csv").size(), 1u);
    }
}

TEST_F(ScanWorkerTest, StopDuringTheThirdOfFiveInputs) {
    QStringList paths;
    for (int i = 1; i <= 5; ++i)
        paths.append(input(QStringLiteral("%1.txt").arg(i), "13800138000\n13900139000\n"));
    // The log line for the third input is emitted before any of its rows are produced. Setting
    // cancel at that moment therefore makes the stop point exact: two whole files and a partial
    // one without rows.
    const JobRun r = run(options(paths), [&](ScanWorker& worker) {
        QObject::connect(
            &worker, &ScanWorker::log, &worker,
            [&worker, third = paths[2]](const QString& line) {
                if (line == QStringLiteral("正在处理：") + third) worker.cancel = true;
            },
            Qt::DirectConnection);
    });
    EXPECT_EQ(r.completion.outcome, JobOutcome::Stopped);
    EXPECT_EQ(file_names(output_dir()), (QStringList{"1_归属地.csv", "2_归属地.csv", "3_归属地_部分.csv"}));
    EXPECT_EQ(csv_rows(out("1_归属地.csv")).size(), 2u);
    EXPECT_EQ(csv_rows(out("2_归属地.csv")).size(), 2u);
    EXPECT_TRUE(csv_rows(out("3_归属地_部分.csv")).empty());
    // The input that was cut short counts as done as well, while files keeps the number of inputs
    // found. The 4 rows are two from each finished input.
    EXPECT_EQ(r.completion.stats.done, 3);
    EXPECT_EQ(r.completion.stats.files, 5);
    EXPECT_EQ(r.completion.stats.rows, 4);
    EXPECT_EQ(store_rows(store_path()).size(), 4u);
    EXPECT_EQ(r.completion.outputs,
              (QStringList{out("1_归属地.csv"), out("2_归属地.csv"), out("3_归属地_部分.csv")}));
    EXPECT_TRUE(r.logged(S("已保存部分结果：%1（0 条）").arg(native(out("3_归属地_部分.csv")))));
    EXPECT_TRUE(r.logs_starting(S("正在处理：") + paths[3]).isEmpty());
    EXPECT_TRUE(r.logs_starting(S("未识别到号码候选")).isEmpty()) << "a stopped input is not warned about";
}

TEST_F(ScanWorkerTest, StopWhileReadingKeepsTheRowsProducedSoFar) {
    // The stop comes with the 1000th report while the long input is read: every cell is reported,
    // so the stop lands in the middle of the file however fast it is read.
    QByteArray lines;
    for (int i = 0; i < 100000; ++i)
        lines += "13800138000\n";
    const QString a = input("long.txt", lines);
    qint64 reported = -1;  // the rows the report that stopped the job counted
    const JobRun r = run(options({a}), [&reported](ScanWorker& worker) {
        worker.notify_seconds = 0;
        QObject::connect(
            &worker, &ScanWorker::stats_changed, &worker,
            [&worker, &reported, reports = 0](const ScanStats& stats) mutable {
                if (++reports == 1000) {
                    reported = stats.rows;
                    worker.cancel = true;
                }
            },
            Qt::DirectConnection);
    });
    EXPECT_EQ(r.completion.outcome, JobOutcome::Stopped);
    ASSERT_EQ(file_names(output_dir()), QStringList{S("long_归属地_部分.csv")});
    const qint64 rows = r.completion.stats.rows;
    EXPECT_GT(reported, 0);
    EXPECT_GE(rows, reported);
    EXPECT_LT(rows, 100000);
    EXPECT_EQ(qint64(csv_rows(out("long_归属地_部分.csv")).size()), rows);
    EXPECT_EQ(qint64(store_rows(store_path()).size()), rows);
    EXPECT_EQ(r.completion.stats.done, 1);
}

// The list's column table is complete once the rows are in, for finished and for stopped jobs
// alike; the batch command, which keeps no store, asks for none.
TEST_F(ScanWorkerTest, ListColumnsFollowTheLastRow) {
    const QString a = input("a.txt", "13800138000\n13900139000\n");
    struct Case {
        const char* name;
        bool list_columns;
        bool stop;
    } cases[] = {{"finished", true, false}, {"stopped", true, true}, {"no list", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JobOptions o = options({a});
        o.list_columns = c.list_columns;
        // Cancel is set before the thread starts, the earliest stop there can be, and the column
        // table must be complete even then.
        const JobRun r = run(o, [&](ScanWorker& worker) {
            if (c.stop) worker.cancel = true;
        });
        EXPECT_EQ(r.completion.outcome, c.stop ? JobOutcome::Stopped : JobOutcome::Completed);
        Connection reader = read_connection(store_path());
        const qint64 rows = qint64(store_rows(store_path()).size());
        // open() gives null when it finds no usable table, so the result must be non-null exactly
        // in the cases that asked for one. The row count is read from the store because it differs
        // between the cases.
        EXPECT_EQ(ListColumns::open(reader, rows) != nullptr, c.list_columns);
    }
}

TEST_F(ScanWorkerTest, StopThatArrivesAfterTheLastInputStillStops) {
    const QString a = input("a.txt", "13800138000\n");
    const QString b = input("b.txt", "13900139000\n");
    // The line about the saved b.txt result comes after its file is complete. No input is left to
    // interrupt, so neither file carries _部分, yet the outcome must be Stopped and not Completed.
    const JobRun r = run(options({a, b}), [&](ScanWorker& worker) {
        QObject::connect(
            &worker, &ScanWorker::log, &worker,
            [&worker, last = native(out("b_归属地.csv"))](const QString& line) {
                if (line.startsWith(QStringLiteral("已保存：") + last)) worker.cancel = true;
            },
            Qt::DirectConnection);
    });
    EXPECT_EQ(r.completion.outcome, JobOutcome::Stopped);
    EXPECT_EQ(r.completion.stats.done, 2);
    EXPECT_EQ(file_names(output_dir()), (QStringList{"a_归属地.csv", "b_归属地.csv"}));
}

TEST_F(ScanWorkerTest, StopDuringCollectionProcessesNothing) {
    const QString a = input("a.txt", "13800138000\n");
    const JobRun r = run(options({a}), [](ScanWorker& worker) {
        QObject::connect(
            &worker, &ScanWorker::progress, &worker, [&worker](int, JobPhase) { worker.cancel = true; },
            Qt::DirectConnection);
    });
    EXPECT_EQ(r.completion.outcome, JobOutcome::Stopped);
    EXPECT_EQ(r.completion.stats.files, 0);
    EXPECT_EQ(r.completion.stats.done, 0);
    EXPECT_TRUE(r.logs.isEmpty());
    EXPECT_TRUE(file_names(output_dir()).isEmpty());
}

TEST_F(ScanWorkerTest, FolderThatCannotBeListedGivesErrorsOutcome) {
    const QString root = input_dir() + "/root";
    input("root/a.txt", "13800138000\n");
    input("root/gone/b.txt", "13900139000\n");
    JobOptions o = options({root});
    o.recursive = true;
    // Once the root has been listed (its report comes first), the sub-folder vanishes before its turn.
    const JobRun r = run(o, [&](ScanWorker& worker) {
        QObject::connect(
            &worker, &ScanWorker::progress, &worker,
            [gone = root + "/gone", calls = 0](int, JobPhase) mutable {
                if (++calls == 2) QDir(gone).removeRecursively();
            },
            Qt::DirectConnection);
    });
    EXPECT_EQ(r.completion.outcome, JobOutcome::Errors);
    EXPECT_EQ(r.completion.stats.errors, 1);
    EXPECT_EQ(r.completion.stats.files, 1);
    EXPECT_EQ(r.logs_starting(S("无法扫描目录：") + native(root + "/gone") + " · ").size(), 1);
    EXPECT_EQ(csv_rows(out("a_归属地.csv")).size(), 1u);
}

TEST_F(ScanWorkerTest, InputThatFailsMidReadKeepsItsRowsAndTheJobGoesOn) {
    // The quote opened on the third line is never closed, so reading fails there. The two numbers
    // before it are already rows and stay; 15500000000 lies inside the open quote and gives none.
    const QString bad = input("bad.csv", "13800138000\n13900139000\n\"13800138001\n15500000000\n");
    const QString good = input("good.txt", "13800138000\n");
    const JobRun r = run(options({bad, good}));
    EXPECT_EQ(r.completion.outcome, JobOutcome::Errors);
    EXPECT_EQ(r.completion.stats.errors, 1);
    EXPECT_EQ(r.completion.stats.done, 2);
    const QStringList failures = r.logs_starting(S("文件处理失败：") + bad + S(" · "));
    ASSERT_EQ(failures.size(), 1);
    // The text of the reason is not fixed here, so only its presence is checked, by length.
    EXPECT_GT(failures[0].size(), (S("文件处理失败：") + bad + S(" · ")).size()) << "the reason is given";
    EXPECT_EQ(csv_rows(out("bad_归属地_部分.csv")).size(), 2u);
    EXPECT_TRUE(r.logged(S("已保存部分结果：%1（2 条）").arg(native(out("bad_归属地_部分.csv")))));
    EXPECT_EQ(csv_rows(out("good_归属地.csv")).size(), 1u);
    // Two rows from the failed input and one from the good one; a read error does not take back
    // what is in the store.
    EXPECT_EQ(store_rows(store_path()).size(), 3u);
    EXPECT_TRUE(r.logs_starting(S("未识别到号码候选")).isEmpty());
}

// A CSV result file that cannot be written while its input is read (no file may grow past a limit):
// its rows are encoded and written on a thread of their own, and the failure reaches the job at a
// later row. The input then fails with the writer's reason, the file cannot be saved as partial
// either, nothing is left under a final name or as a temporary, and the store keeps the rows.
TEST_F(ScanWorkerTest, ResultFileThatCannotBeWrittenFailsItsInput) {
    SKIP_ON_WINDOWS("Windows 没有文件大小上限，写入失败无法这样造出");
    QByteArray numbers;
    for (int i = 0; i < 40000; ++i)
        numbers += QByteArray::number(13800000000LL + i) + '\n';
    const QString a = input("a.txt", numbers);
    JobOptions o = options({a});
    // The store stays far below the limit: its inputs only, without a log.
    o.store_rows = false;
    o.list_columns = false;
    o.store_discarded = true;
    JobRun r;
    {
        const FileSizeLimit limit(1024 * 1024);
        r = run(o);
    }
    EXPECT_EQ(r.completion.outcome, JobOutcome::Errors);
    EXPECT_EQ(r.completion.stats.errors, 1);
    EXPECT_EQ(r.completion.stats.done, 1);
    const QStringList failed = r.logs_starting(S("文件处理失败：") + a + S(" · 写入结果文件失败"));
    EXPECT_EQ(failed.size(), 1) << r.logs.join('\n').toStdString();
    EXPECT_EQ(r.logs_starting(S("保存失败：") + a + S(" · ")).size(), 1) << r.logs.join('\n').toStdString();
    EXPECT_TRUE(r.completion.outputs.isEmpty());
    EXPECT_EQ(r.completion.saved_files, 0);
    EXPECT_TRUE(file_names(output_dir()).isEmpty()) << file_names(output_dir()).join(' ').toStdString();
}

TEST_F(ScanWorkerTest, ResultFileThatCannotBeSavedLeavesItsRowsInTheStore) {
    SKIP_ON_WINDOWS("Windows 上不能删除含有打开中文件的文件夹，这样造不出保存失败");
    // With the structure preserved, a.txt's result goes to out/sub. Just before it is saved, out/sub
    // is replaced by a plain file, so no name can be reserved there (folder permissions would not
    // stop root). The message joins the writer's reason and the caller's hint with one full stop,
    // also where both end or begin with one (the batch command's hint is a bare "。").
    const struct {
        OutputFormat format;
        QString hint;  // empty: the default
        QString ending;
    } cases[] = {{OutputFormat::Csv, QString(), S("；已查询记录仍可从列表导出。")},
                 {OutputFormat::Xlsx, S("。"), S("。")},
                 {OutputFormat::Xlsx, QString(), S("；已查询记录仍可从列表导出。")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(stored_name(OUTPUT_FORMATS, c.format).toStdString() + c.hint.toStdString());
        QDir(input_dir()).removeRecursively();
        QDir(output_dir()).removeRecursively();
        const QString root = input_dir() + "/root";
        const QString a = input("root/sub/a.txt", "13800138000\n13900139000\n");
        const QString b = input("root/b.txt", "15500000000\n");
        JobOptions o = options({root});
        o.recursive = true;
        o.preserve = true;
        o.output_format = c.format;
        const QString extension = c.format == OutputFormat::Xlsx ? S(".xlsx") : S(".csv");
        const JobRun r = run(o, [&](ScanWorker& worker) {
            if (!c.hint.isEmpty()) worker.save_failure_hint = c.hint;
            auto current = std::make_shared<QString>();
            QObject::connect(
                &worker, &ScanWorker::log, &worker,
                [current](const QString& line) {
                    if (line.startsWith(QStringLiteral("正在处理："))) *current = line;
                },
                Qt::DirectConnection);
            QObject::connect(
                &worker, &ScanWorker::progress, &worker,
                [current, a, sub = out("sub")](int, JobPhase state) {
                    if (state == JobPhase::Saving && *current == QStringLiteral("正在处理：") + a) {
                        QDir(sub).removeRecursively();
                        write_file(sub, "not a folder");
                    }
                },
                Qt::DirectConnection);
        });
        EXPECT_EQ(r.completion.outcome, JobOutcome::Errors);
        EXPECT_EQ(r.completion.stats.errors, 1);
        EXPECT_EQ(r.completion.stats.done, 2);
        const QString prefix = S("保存失败：") + a + S(" · ");
        const QStringList failures = r.logs_starting(prefix);
        ASSERT_EQ(failures.size(), 1);
        EXPECT_TRUE(failures[0].endsWith(c.ending)) << failures[0].toStdString();
        EXPECT_FALSE(failures[0].contains(S("。。"))) << failures[0].toStdString();
        EXPECT_EQ(r.completion.outputs, QStringList{out("b_归属地" + extension)});
        EXPECT_EQ(file_names(output_dir()), (QStringList{"b_归属地" + extension, "sub"}));
        EXPECT_EQ(r.completion.stats.rows, 3);
        EXPECT_EQ(store_rows(store_path()).size(), 3u) << "rows of the unsaved file stay in the store";
    }
}

TEST_F(ScanWorkerTest, OutputsKeepTheFirstThirtySavedPaths) {
    QStringList paths;
    // The number is padded to two digits, giving f00.txt to f31.txt.
    for (int i = 0; i < 32; ++i)
        paths.append(input(QStringLiteral("f%1.txt").arg(i, 2, 10, QLatin1Char('0')), "13800138000\n"));
    const JobRun r = run(options(paths));
    ASSERT_EQ(r.completion.outcome, JobOutcome::Completed);
    QStringList expected;
    // f00 to f29 are listed. The last two results are saved as well, so the folder holds 32 files,
    // but their paths are not in outputs.
    for (int i = 0; i < 30; ++i)
        expected.append(out(QStringLiteral("f%1_归属地.csv").arg(i, 2, 10, QLatin1Char('0'))));
    EXPECT_EQ(r.completion.outputs, expected);
    EXPECT_EQ(file_names(output_dir()).size(), 32);
    EXPECT_EQ(r.completion.stats.done, 32);
}

}  // namespace

namespace {

// Saving into the folder that is read: the result files of earlier jobs there are passed over, in
// both formats and with their "_部分" and "_N" names, while a user's files with such names but their
// own content, and a result file named explicitly, are still read.
TEST_F(ScanWorkerTest, ResultsOfEarlierJobsInTheOutputFolderAreNoInputs) {
    for (const OutputFormat format : {OutputFormat::Csv, OutputFormat::Xlsx}) {
        const QString extension = format == OutputFormat::Xlsx ? S(".xlsx") : S(".csv");
        SCOPED_TRACE(extension.toStdString());
        // mid(1) drops the dot, so the formats work in separate folders, mixcsv and mixxlsx, and
        // do not see each other's results.
        const QString mix = input_dir() + "/mix" + extension.mid(1);
        input(QFileInfo(mix).fileName() + "/good.txt", "13800138000\n");
        // The user's own files: numbers under result-like names.
        input(QFileInfo(mix).fileName() + S("/客户_归属地.csv"), "13900139000\n");
        // Under .xlsx this text cannot be opened as a workbook, which is why the Xlsx jobs end
        // with Errors. Under .csv it is read like any other text.
        input(QFileInfo(mix).fileName() + S("/客户_归属地_部分_1") + extension, "not a workbook 13900139000");
        JobOptions o = options({mix});
        o.output = mix;
        o.output_format = format;
        // Each run leaves three results in the folder it reads, so runs 0, 1 and 2 must skip 0, 3
        // and 6 files, and the first logs no such line. Were results read as inputs, files would
        // grow beyond 3.
        for (int run_no = 0; run_no < 3; ++run_no) {
            SCOPED_TRACE(run_no);
            const JobRun r = run(o);
            ASSERT_EQ(r.completion.outcome,
                      format == OutputFormat::Xlsx ? JobOutcome::Errors : JobOutcome::Completed)
                << r.logs.join('\n').toStdString();
            EXPECT_EQ(r.completion.stats.files, 3);
            EXPECT_EQ(r.logs_starting(S("已跳过保存目录中本程序写出的 %1 个结果文件").arg(3 * run_no)).size(),
                      run_no > 0 ? 1 : 0);
        }
        const QString suffix = S("_归属地") + extension;
        // mid(4) cuts off "good" and leaves "", "_1" or "_2", the endings that three runs into one
        // folder give to the result of good.txt.
        for (const QString& name : {S("good"), S("good_1"), S("good_2")})
            EXPECT_TRUE(QFileInfo::exists(mix + S("/good_归属地") + name.mid(4) + extension))
                << name.toStdString();
        // Such names could only come from reading a result again. 客户_归属地.csv is the user's own
        // file, so its result rightly has the suffix twice; a third would be wrong.
        EXPECT_FALSE(QFileInfo::exists(mix + S("/good_归属地_归属地") + extension));
        EXPECT_FALSE(QFileInfo::exists(mix + S("/客户_归属地_归属地_归属地") + extension));

        // Named explicitly, a result file is an input like any other.
        o.paths = QStringList{mix + S("/good_归属地") + extension};
        // This name was absent a moment ago, so finding it afterwards proves that this run read
        // the result file.
        const JobRun named = run(o);
        EXPECT_EQ(named.completion.stats.files, 1);
        EXPECT_TRUE(QFileInfo::exists(mix + S("/good_归属地_归属地") + extension));
    }
}

// An input's name long enough to be cut: its results keep "_归属地" (the stem is cut, never the
// suffix), so reruns into the folder that is read pass them over and read the input alone, however
// often they run.
TEST_F(ScanWorkerTest, ResultsOfLongNamedInputsStayRecognisedOnRerun) {
    const struct {
        const char* what;
        QString stem;
    } cases[] = {
        {"past the character limit", QString(160, QLatin1Char('a'))},
        {"past the byte limit", QString(80, QChar(0x540D))},  // 240 bytes of "名"
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString folder =
            input_dir() + S("/") +
            QString::fromLatin1(c.what).left(12).replace(QLatin1Char(' '), QLatin1Char('_'));
        input(QFileInfo(folder).fileName() + S("/") + c.stem + S(".txt"), "13800138000\n13900139000\n");
        if (!folder_keeps_name(folder, final_name(result_stem(c.stem), false, 2, S(".csv")))) {
            std::cout << CUT_NAMES_REASON << "\n";
            continue;
        }
        JobOptions o = options({folder});
        o.output = folder;
        for (int run_no = 0; run_no < 3; ++run_no) {
            SCOPED_TRACE(run_no);
            const JobRun r = run(o);
            ASSERT_EQ(r.completion.outcome, JobOutcome::Completed) << r.logs.join('\n').toStdString();
            EXPECT_EQ(r.completion.stats.files, 1);
            EXPECT_EQ(r.completion.stats.rows, 2);
            ASSERT_EQ(r.completion.outputs.size(), 1);
            const QString name = QFileInfo(r.completion.outputs[0]).fileName();
            EXPECT_TRUE(name.endsWith(run_no == 0 ? S("_归属地.csv") : S("_归属地_%1.csv").arg(run_no)))
                << name.toStdString();
            EXPECT_TRUE(c.stem.startsWith(name.left(name.indexOf(S("_归属地")))));
        }
    }
}

// A sink that asks for whole rows: each row of an input as the sink sees it, its cells' values and
// the numbers of its result rows.
class RowsSink : public ResultSink {
public:
    explicit RowsSink(QStringList& rows) : rows_(rows) {}
    bool wants_whole_rows() const override { return true; }
    void begin_input(const SinkInput& input) override {
        rows_ << S("begin ") + input.stem + S(" ") + (input.format ? S(input.format->name) : S("-"));
        open_ = true;
    }
    void row(const ResultRow& row) override { rows_in_input_ << row.phone; }
    void end_row(const InputRowView& row) override {
        QStringList cells;
        for (const CellRecord& cell : row.cells)
            cells << cell.sheet + QString::number(cell.row_no) + S(":") + cell.value.text_form().trimmed();
        QStringList phones;
        for (const ResultRow& result : row.results)
            phones << result.phone;
        rows_ << cells.join(S(",")) + S(" -> ") + phones.join(S(","));
    }
    bool is_open() const override { return open_; }
    std::vector<SavedFile> finish_input(bool partial) override {
        rows_ << S("finish%1 %2").arg(partial ? S(" partial") : QString()).arg(rows_in_input_.size());
        rows_in_input_.clear();
        open_ = false;
        return {};
    }
    void abort_input() noexcept override { open_ = false; }

private:
    QStringList& rows_;
    QStringList rows_in_input_;
    bool open_ = false;
};

// The job hands a sink that asks for them the whole rows of each input: a text line, a CSV record,
// a worksheet row (not the end-of-sheet record), each once, after its last cell, with its result rows.
TEST_F(ScanWorkerTest, ASinkSeesEveryWholeInputRowWithItsResults) {
    const QString text = input("lines.txt", "13800138000 13900139000\nnone\n13700001111\n");
    const QString csv = input("table.csv", "名字,13800138000\n13900139000,x\n");
    const QString xlsx = input_dir() + S("/book.xlsx");
    WorkbookLayout book;
    book.sheets = {{S("甲"),
                    "<sheetData><row r=\"1\"><c r=\"A1\"><v>13800138000</v></c>"
                    "<c r=\"B1\" t=\"inlineStr\"><is><t>a</t></is></c></row>"
                    "<row r=\"3\"><c r=\"B3\"><v>13900139000</v></c></row></sheetData>"},
                   {S("乙"), "<sheetData><row r=\"2\"><c r=\"A2\"><v>1</v></c></row></sheetData>"}};
    write_zip(xlsx, workbook_parts(book));
    QStringList rows;
    JobOptions o = options({text, csv, xlsx});
    o.pasted = S("13800138000\n");
    const JobRun r =
        run(o, [&rows](ScanWorker& worker) { worker.add_sink(std::make_unique<RowsSink>(rows)); });
    ASSERT_EQ(r.completion.outcome, JobOutcome::Completed) << r.logs.join('\n').toStdString();
    EXPECT_EQ(rows, (QStringList{
                        S("begin lines TXT"),
                        S("1:13800138000 13900139000 -> 13800138000,13900139000"),
                        S("2:none -> "),
                        S("3:13700001111 -> 13700001111"),
                        S("finish 3"),
                        S("begin table CSV"),
                        S("1:名字,1:13800138000 -> 13800138000"),
                        S("2:13900139000,2:x -> 13900139000"),
                        S("finish 2"),
                        S("begin book XLSX"),
                        S("甲1:13800138000,甲1:a -> 13800138000"),
                        S("甲3:13900139000 -> 13900139000"),
                        S("乙2:1 -> "),
                        S("finish 2"),
                        S("begin 粘贴号码 -"),
                        S("1:13800138000 -> 13800138000"),
                        S("finish 1"),
                    }));
}

// A workbook's date cell is a candidate only in the whole-cell check, and a sink of whole rows sees
// it in either mode; a number in a date format past the calendar stays a number, here a phone.
TEST_F(ScanWorkerTest, WorkbookDatesAreCandidatesOnlyInTheWholeCellCheck) {
    WorkbookLayout book;
    book.cell_formats = "<xf numFmtId=\"0\"/><xf numFmtId=\"14\"/>";
    book.sheets = {{S("甲"),
                    "<sheetData><row r=\"1\"><c r=\"A1\" s=\"1\"><v>45356</v></c>"
                    "<c r=\"B1\" s=\"1\"><v>13800138000</v></c><c r=\"C1\"><v>13900139000</v></c></row>"
                    "</sheetData>"}};
    const QString xlsx = input_dir() + S("/dates.xlsx");
    write_zip(xlsx, workbook_parts(book));
    for (const bool strict : {false, true}) {
        SCOPED_TRACE(strict ? "whole-cell check" : "smart");
        QTemporaryDir folder;
        JobOptions o = options({xlsx});
        o.output = folder.path();
        o.keep_invalid = true;
        o.extraction = strict ? ExtractionMode::WholeCell : ExtractionMode::Smart;
        QStringList phones;
        const JobRun r = run(o);
        ASSERT_EQ(r.completion.outcome, JobOutcome::Completed);
        for (const QStringList& fields : csv_rows(folder.filePath("dates_归属地.csv")))
            phones << fields[0] + S("@") + fields[10];
        const QStringList found = {S("13800138000@2"), S("13900139000@3")};
        EXPECT_EQ(phones, strict ? QStringList{S("2024030500:00:00@1")} + found : found);
    }
    QStringList rows;
    QTemporaryDir folder;
    JobOptions o = options({xlsx});
    o.output = folder.path();
    const JobRun r =
        run(o, [&rows](ScanWorker& worker) { worker.add_sink(std::make_unique<RowsSink>(rows)); });
    ASSERT_EQ(r.completion.outcome, JobOutcome::Completed);
    EXPECT_EQ(rows, (QStringList{S("begin dates XLSX"),
                                 S("甲1:2024-03-05 00:00:00,甲1:13800138000,甲1:13900139000 -> "
                                   "13800138000,13900139000"),
                                 S("finish 2")}));
}

}  // namespace

namespace {

// 原表加列 stopped in the middle of a sheet: the copy is "_部分" and holds the rows up to where the
// job stopped, each with its added cells; the rows after it are absent, and so are the rows of the
// sheet not reached, whose other parts stay.
TEST_F(ScanWorkerTest, AStoppedAnnotatedWorkbookHoldsTheRowsUpToTheStop) {
    constexpr int ROWS = 20000;
    QByteArray first = "<sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>手机</t></is></c></row>";
    for (int r = 2; r <= ROWS; ++r)
        first += "<row r=\"" + QByteArray::number(r) + "\"><c r=\"A" + QByteArray::number(r) + "\"><v>" +
                 QByteArray::number(13800000000LL + r) + "</v></c></row>";
    first += "</sheetData><mergeCells count=\"1\"><mergeCell ref=\"B1:C1\"/></mergeCells>";
    const QString path = input("big.xlsx", "");
    write_zip(path, workbook_parts({{{S("一"), first},
                                     {S("二"),
                                      "<sheetData><row r=\"1\"><c r=\"A1\"><v>13800138000</v></c></row>"
                                      "</sheetData>"}},
                                    {},
                                    {},
                                    {},
                                    {}}));
    JobOptions o = options({path});
    o.layout = ResultLayout::Annotated;
    const JobRun r = run(o, [](ScanWorker& worker) {
        worker.notify_seconds = 0;
        QObject::connect(
            &worker, &ScanWorker::stats_changed, &worker,
            [&worker, reports = 0](const ScanStats&) mutable {
                if (++reports == 3000) worker.cancel = true;
            },
            Qt::DirectConnection);
    });
    EXPECT_EQ(r.completion.outcome, JobOutcome::Stopped);
    ASSERT_EQ(file_names(output_dir()), QStringList{S("big_归属地_部分.xlsx")});
    const qint64 rows = r.completion.stats.rows;
    ASSERT_GT(rows, 1000);
    ASSERT_LT(rows, ROWS - 1);

    qint64 last = 0;
    qint64 numbers = 0;
    std::map<QString, int> cells_of_sheet;
    auto reader = iter_cells(out(S("big_归属地_部分.xlsx")));
    CellRecord record;
    while (reader->next(record)) {
        if (record.row_no == 0) continue;
        ++cells_of_sheet[record.sheet];
        if (record.sheet != S("一")) continue;
        if (record.col_no == 1) {
            EXPECT_EQ(record.row_no, last + 1) << "rows are kept in order, none left out";
            last = record.row_no;
        } else if (record.col_no == 4) {  // after the merged range B1:C1
            ++numbers;
            EXPECT_EQ(record.value.text_form(),
                      record.row_no == 1 ? S("号码") : QString::number(13800000000LL + record.row_no));
        }
    }
    // The row being read when the job stopped has its number in the store but is not in the file.
    EXPECT_TRUE(last == rows + 1 || last == rows) << last << " rows for " << rows << " numbers";
    EXPECT_EQ(cells_of_sheet[S("二")], 0) << "the sheet not reached keeps no rows";
    EXPECT_EQ(numbers, last) << "every row kept has its added cells";
}

}  // namespace
