// The job's controller without a window: the start checks and what they find, a scan from start to
// completion with its reports in order, stopping it, and a filtered export.
#include "control/job_controller.h"
#include "input/paths.h"
#include "results/export_worker.h"
#include "scan_pause.h"
#include "support/jphn.h"
#include "support/store_fixture.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <vector>

namespace {

// A controller whose stores go into a temporary folder, and what it reports, in order.
class JobControllerTest : public ::testing::Test {
protected:
    // Subscribes a recorder to the controller before each test. State changes are added to events_
    // as short tagged strings, so a test can compare one list to prove both which signals came and
    // in what order. Log lines and progress go to their own members, because their number would
    // make such exact comparisons unstable.
    void SetUp() override {
        // A fatal failure here keeps the test body from running, so no test works without its
        // folder.
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(QDir().mkpath(stores()));
        job_.set_store_folder(stores());
        QObject::connect(&job_, &JobController::rejected, &job_, [this](const JobRefusal& refusal) {
            events_ << QStringLiteral("rejected");
            refusals_.push_back(refusal);
        });
        QObject::connect(&job_, &JobController::scan_starting, &job_,
                         [this](const QString& output, const QString& store) {
                             events_ << QStringLiteral("starting:") + output;
                             starting_store_ = store;
                         });
        QObject::connect(&job_, &JobController::running_changed, &job_,
                         [this](bool running) { events_ << QStringLiteral("running:%1").arg(running); });
        QObject::connect(&job_, &JobController::log, &job_,
                         [this](const QString& message) { logs_ << message; });
        QObject::connect(&job_, &JobController::progress, &job_,
                         [this](int percent, JobPhase) { last_percent_ = percent; });
        QObject::connect(&job_, &JobController::store_ready, &job_,
                         [this] { events_ << QStringLiteral("ready"); });
        // The outcome becomes text through the JOB_OUTCOMES table, so a finished scan is recorded
        // as "completed:completed" and a stopped one as "completed:stopped". The whole completion
        // is kept as well, for checks on its fields.
        QObject::connect(
            &job_, &JobController::scan_completed, &job_, [this](const ScanCompletion& completion) {
                events_ << QStringLiteral("completed:") + stored_name(JOB_OUTCOMES, completion.outcome);
                scan_completion_ = completion;
            });
        QObject::connect(
            &job_, &JobController::export_completed, &job_, [this](const ExportCompletion& completion) {
                events_ << QStringLiteral("exported:") + stored_name(EXPORT_OUTCOMES, completion.outcome);
                export_completion_ = completion;
            });
    }

    QString stores() const { return dir_.filePath(QStringLiteral("stores")); }
    // Only names the folder. The export test creates it before it starts, while the scan test
    // starts without creating it.
    QString out() const { return dir_.filePath(QStringLiteral("结果")); }
    // Built on first use and then shared by the tests of the process, so the small database is
    // loaded only once.
    static PhoneDatabasePtr database() {
        static const PhoneDatabasePtr loaded =
            std::make_shared<PhoneDatabase>(small_jphn(), QStringLiteral("测试库"));
        return loaded;
    }
    static JobOptions pasted(const QString& text) {
        JobOptions options;
        options.pasted = text;
        return options;
    }
    // Waits until the job's thread has ended and been forgotten.
    bool wait_for_end() {
        // qWaitFor processes events while it waits, so signals queued from a job's thread can
        // reach the recorder. Both pointers are checked so that the same wait serves scans and
        // exports. After two minutes it gives up and returns false, which is why callers assert on
        // it.
        return QTest::qWaitFor([&] { return !job_.scan() && !job_.exporter(); }, 120000);
    }

    // Declared before job_ and therefore destroyed after it: the folder is removed only once the
    // controller that writes into it is gone.
    QTemporaryDir dir_;
    JobController job_;
    QStringList events_;
    std::vector<JobRefusal> refusals_;
    QStringList logs_;
    QString starting_store_;
    int last_percent_ = -1;
    ScanCompletion scan_completion_;
    ExportCompletion export_completion_;
};

TEST_F(JobControllerTest, EachFailedStartCheckIsRejectedWithWhatItFoundAndStartsNothing) {
    using Kind = JobRefusal::Kind;
    // This file really exists, so the refusal must come from its type and not from a missing path.
    const QString doc = dir_.filePath(QStringLiteral("名单.doc"));
    write_file(doc, "13800138000");
    const QString missing = dir_.filePath(QStringLiteral("无此文件.txt"));
    const QString a_file = dir_.filePath(QStringLiteral("文件"));
    write_file(a_file, "x");
    // Each row is meant to fail one check. Pasted text of only a space and a newline counts as no
    // input, and an output of only spaces and quotes counts as no output. The quoted a_file must
    // come back in path without its quotes.
    const struct {
        QString inputs;
        QString pasted;
        QString output;
        QString store_error;  // set: the store folder could not be made
        Kind kind;
        QString path;
        QString detail;
    } cases[] = {
        {QString(), QStringLiteral(" \n"), out(), QString(), Kind::NoInput, QString(), QString()},
        // Both checks of one path run before the next path is looked at.
        {format_paths({doc, missing}), QString(), out(), QString(), Kind::UnsupportedFile, doc, QString()},
        {format_paths({missing}), QString(), out(), QString(), Kind::MissingPath, missing, QString()},
        {QString(), QStringLiteral("13800138000"), QStringLiteral(" \"\" "), QString(), Kind::NoOutput,
         QString(), QString()},
        {QString(), QStringLiteral("13800138000"), QStringLiteral("\"") + a_file + QStringLiteral("\""),
         QString(), Kind::OutputIsFile, a_file, QString()},
        {QString(), QStringLiteral("13800138000"), out(), QStringLiteral("无法创建临时目录：磁盘已满"),
         Kind::Other, QString(), QStringLiteral("无法创建临时目录：磁盘已满")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.inputs.toStdString() + " " + c.output.toStdString());
        // The recorder keeps adding to its lists, so both are emptied for each case; otherwise the
        // exact comparisons below would see earlier refusals.
        events_.clear();
        refusals_.clear();
        // A case with a store error passes an empty folder together with the message, and expects
        // that message back unchanged in detail.
        job_.set_store_folder(c.store_error.isEmpty() ? stores() : QString(), c.store_error);
        EXPECT_FALSE(job_.start_scan(pasted(c.pasted), c.inputs, c.output, database()));
        // The list must match exactly, so a refused start may not announce a scan or a change of
        // running first.
        EXPECT_EQ(events_, QStringList{QStringLiteral("rejected")});
        ASSERT_EQ(refusals_.size(), 1u);
        EXPECT_EQ(refusals_[0].kind, c.kind);
        EXPECT_EQ(refusals_[0].path, native(c.path));
        EXPECT_EQ(refusals_[0].detail, c.detail);
        EXPECT_FALSE(job_.running());
        EXPECT_FALSE(job_.scan());
    }
    // None of the refused starts may leave a store file behind.
    EXPECT_TRUE(QDir(stores()).isEmpty());

    // Without a database there is nothing to check against: nothing happens at all.
    events_.clear();
    // The last case left the controller with a store error. A usable folder is set again so that
    // the null database is the only reason left to refuse.
    job_.set_store_folder(stores());
    EXPECT_FALSE(job_.start_scan(pasted(QStringLiteral("13800138000")), QString(), out(), nullptr));
    EXPECT_TRUE(events_.isEmpty());
    EXPECT_FALSE(job_.running());
}

#ifndef _WIN32
// A link named directly that leads nowhere reachable is said to be one, not a missing path.
TEST_F(JobControllerTest, ALinkThatLeadsNowhereIsRefusedAsSuch) {
    // The first link points to itself and the second to a file that is never created. An existence
    // check that follows links reports both as absent, so the link itself has to be examined to
    // tell them from a missing path.
    const QString loop = dir_.filePath(QStringLiteral("圈.txt"));
    const QString dangling = dir_.filePath(QStringLiteral("断.txt"));
    ASSERT_TRUE(QFile::link(loop, loop));
    ASSERT_TRUE(QFile::link(dir_.filePath(QStringLiteral("无.txt")), dangling));
    for (const QString& link : {loop, dangling}) {
        SCOPED_TRACE(link.toStdString());
        refusals_.clear();
        job_.set_store_folder(stores());
        EXPECT_FALSE(job_.start_scan(pasted(QString()), format_paths({link}), out(), database()));
        ASSERT_EQ(refusals_.size(), 1u);
        EXPECT_EQ(refusals_[0].kind, JobRefusal::Kind::BrokenLink);
        EXPECT_EQ(refusals_[0].path, native(link));
    }
}
#endif

TEST_F(JobControllerTest, AScanReportsInOrderUntilItsCompletion) {
    // The output is wrapped in spaces and quotes, yet the events below expect the bare folder: the
    // controller has to clean the text before using it.
    ASSERT_TRUE(job_.start_scan(pasted(QStringLiteral("13800138000\n13900000000")), QString(),
                                QStringLiteral(" \"") + out() + QStringLiteral("\" "), database()));
    EXPECT_TRUE(job_.running());
    ASSERT_TRUE(job_.scan());
    // The first line names the pasted lines that go with the job.
    EXPECT_EQ(logs_.value(0), start_line(2));
    EXPECT_EQ(start_line(2),
              QStringLiteral("开始新任务（含粘贴号码 2 行）；上一次已保存的结果文件保持不变。"));
    // One job at a time: neither another scan nor an export starts beside it.
    EXPECT_FALSE(job_.start_scan(pasted(QStringLiteral("13800138000")), QString(), out(), database()));
    // Both refusals while busy are told only by the return value. The event list checked below has
    // no "rejected" entry, unlike a start that fails its checks.
    EXPECT_FALSE(job_.start_export(job_.store_path(), {}, out(), OutputFormat::Csv));
    ASSERT_TRUE(wait_for_end());

    // The scan is announced before running turns on, and its completion arrives before running
    // turns off.
    EXPECT_EQ(events_, (QStringList{QStringLiteral("starting:") + native(out()), QStringLiteral("running:1"),
                                    QStringLiteral("ready"), QStringLiteral("completed:completed"),
                                    QStringLiteral("running:0")}));
    EXPECT_FALSE(job_.running());
    // The store path stays available after the scan has ended and must be the one announced at its
    // start.
    EXPECT_EQ(starting_store_, job_.store_path());
    EXPECT_EQ(QFileInfo(job_.store_path()).absolutePath(), stores());
    EXPECT_TRUE(QFileInfo(job_.store_path()).fileName().startsWith(QStringLiteral("results_")));
    EXPECT_TRUE(QFileInfo::exists(job_.store_path()));
    EXPECT_EQ(scan_completion_.stats.rows, 2);
    EXPECT_EQ(scan_completion_.saved_files, 1);
    ASSERT_EQ(scan_completion_.outputs.size(), 1);
    EXPECT_EQ(QFileInfo(scan_completion_.outputs[0]).absolutePath(), out());
    // Nothing ran: stopping asks nothing.
    EXPECT_FALSE(job_.stop());
}

TEST_F(JobControllerTest, AStoppedScanEndsAsStopped) {
    QByteArray many;
    // Writes 13800000000 to 13800399999, one number per line. The LL suffix matters because these
    // values do not fit in 32 bits.
    for (int i = 0; i < 400000; ++i)
        many += QByteArray::number(13800000000LL + i) + '\n';
    const QString input = dir_.filePath(QStringLiteral("大.txt"));
    write_file(input, many);
    // The stop comes while the file is read, however fast the machine reads it.
    ScanPause pause(job_);
    // The pause is set up on the controller before this start, so that it is in place when reading
    // begins.
    ASSERT_TRUE(job_.start_scan(JobOptions(), format_paths({input}), out(), database()));
    ASSERT_TRUE(pause.wait_until_held());
    EXPECT_TRUE(job_.stop());
    pause.release();
    // stop() only asks: the scan still exists with its cancel flag set, and its end is awaited
    // afterwards.
    EXPECT_TRUE(job_.scan()->cancel);
    ASSERT_TRUE(wait_for_end());
    EXPECT_EQ(scan_completion_.outcome, JobOutcome::Stopped);
    // Only the last two entries are compared, which leaves open what was reported before the stop
    // took effect.
    EXPECT_EQ(events_.mid(events_.size() - 2),
              (QStringList{QStringLiteral("completed:stopped"), QStringLiteral("running:0")}));
    EXPECT_FALSE(job_.stop());
}

TEST_F(JobControllerTest, AnExportRunsAloneAndReportsItsCompletion) {
    const QString store = dir_.filePath(QStringLiteral("results.sqlite"));
    // Of the 600 generated rows, the province filter matches 200, the count expected at the end.
    write_generated_store(store, 600);
    Filters matched;
    matched.province = QStringLiteral("广东");
    ASSERT_TRUE(QDir().mkpath(out()));
    ASSERT_TRUE(job_.start_export(store, matched, out(), OutputFormat::Csv));
    EXPECT_TRUE(job_.running());
    EXPECT_TRUE(job_.exporter());
    EXPECT_FALSE(job_.start_scan(pasted(QStringLiteral("13800138000")), QString(), out(), database()));
    ASSERT_TRUE(wait_for_end());
    // An export reports neither a "starting" nor a "ready" entry, and the scan refused beside it
    // leaves no trace here.
    EXPECT_EQ(events_, (QStringList{QStringLiteral("running:1"), QStringLiteral("exported:completed"),
                                    QStringLiteral("running:0")}));
    EXPECT_EQ(export_completion_.count, 200);
    EXPECT_EQ(QFileInfo(export_completion_.path).absolutePath(), out());
}

}  // namespace
