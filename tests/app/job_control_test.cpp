/*
 * Drives jobs through the main window as a user would: it fills the path fields and option
 * controls, calls start_job(), and checks what the window shows while the job runs and after it
 * ends. The fixture opens a window with its database loaded and gives it temporary input and
 * output folders. Checks placed straight after start_job() or stop_job() see the window before the
 * event loop turns; wait_for_job() then runs the loop until the job's scan object is gone. Message
 * boxes are collected in answers_.messages, and settings are read back through settings_store().
 * The results are judged by the labels, the log lines and the files in the output folder.
 */
#include "app/arrow_widgets.h"
#include "app/pane_splitter.h"
#include "app/path_edit.h"
#include "control/job_controller.h"
#include "control/result_list_controller.h"
#include "control/scan_pause.h"
#include "input/paths.h"
#include "job/scan_worker.h"
#include "support/test_support.h"
#include "window_fixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTest>

#include <unistd.h>

namespace {

// Holds one window and two temporary folders. GoogleTest builds a new fixture object per test, so
// no files or control settings in these members carry over from one test to the next.
class JobControlTest : public WindowTest {
protected:
    // A failed assertion here ends SetUp() and skips the test body, but TearDown() still runs,
    // possibly with no window.
    void SetUp() override {
        WindowTest::SetUp();
        ASSERT_TRUE(in_.isValid() && out_.isValid());
        window_ = open_window();
        // Starting a job needs the offline database, which loads in the background after the
        // window opens.
        ASSERT_TRUE(wait_for_database(*window_));
    }
    // Ends a job that a failed assertion may have left running before the window goes, so a later
    // test does not meet its worker. The null check covers a SetUp() that stopped early.
    void TearDown() override {
        if (window_) {
            window_->stop_job();
            // Both conditions are needed: the scan object must be gone and the window must have
            // left its busy state. The wait turns the event loop, through which the worker's end
            // reaches the window.
            EXPECT_TRUE(QTest::qWaitFor([&] { return !window_->busy() && !window_->job().scan(); }, 60000));
        }
        // The window goes before the base fixture is taken down and before the temporary folders,
        // which are removed later with the fixture object.
        window_.reset();
        WindowTest::TearDown();
    }
    // Returns true once scan() is null, which is how the controller shows that no job is left, or
    // false after two minutes. Read anything that is needed from the scan object before calling
    // this.
    bool wait_for_job() {
        return QTest::qWaitFor([&] { return !window_->job().scan(); }, 120000);
    }

    // Declared before the window, so they outlive it: members are destroyed in reverse order.
    QTemporaryDir in_, out_;
    std::unique_ptr<MainWindow> window_;
};

// Feeds start_job() one bad input after another and expects one warning and no job. Where a row
// holds two faults, the expected text shows which check comes first.
TEST_F(JobControlTest, EachStartCheckStopsWithItsMessageInOrder) {
    const QString doc = in_.filePath(QStringLiteral("名单.doc"));
    // The upper-case suffix must be accepted: the row pairing this file with the missing one
    // expects the complaint about the missing path, not about the format.
    const QString csv = in_.filePath(QStringLiteral("名单.CSV"));
    const QString missing = in_.filePath(QStringLiteral("无此文件.txt"));
    write_file(doc, "13800138000");
    write_file(csv, "13800138000");
    // A plain file where a folder is expected, for the last row.
    const QString a_file = out_.filePath(QStringLiteral("文件"));
    write_file(a_file, "x");
    // A marker value. A refused start must leave it alone, so the output folder is remembered only
    // for a job that passes the checks.
    settings_store().setValue(QStringLiteral("output"), QStringLiteral("之前"));
    // The rows also cover trimming. Pasted text of blanks, a line break and a tab counts as
    // nothing pasted. An output of two quotes between spaces is stripped down to an empty path, so
    // the folder is asked for. The quoted path in the last row is unquoted first and then found to
    // be a file.
    const struct {
        QString input;
        QString pasted;
        QString output;
        QString message;
    } cases[] = {
        {QString(), QStringLiteral(" \n\t"), out_.path(),
         QStringLiteral("请选择文件或文件夹，或点击“粘贴号码”输入待查询号码。")},
        // Both checks of one path run before the next path is looked at.
        {format_paths({doc, missing}), QString(), out_.path(),
         QStringLiteral("不支持此文件格式：\n") + native(doc) +
             QStringLiteral("\n请选择 TXT、CSV、TSV、LOG、VCF、HTM、HTML 或 Excel 文件。")},
        {format_paths({csv, missing}), QString(), out_.path(),
         QStringLiteral("输入路径不存在：\n") + native(missing)},
        {format_paths({csv}), QString(), QStringLiteral("  \"\"  "), QStringLiteral("请设置结果保存目录。")},
        {QString(), QStringLiteral("13800138000"), QStringLiteral("\"") + a_file + QStringLiteral("\""),
         QStringLiteral("保存位置必须是目录，不能是文件。")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        // The list keeps growing across starts; clearing it lets the count below speak for this
        // row alone.
        answers_.messages.clear();
        part<PathEdit>(*window_, "input_edit")->setText(c.input);
        window_->set_pasted(c.pasted);
        part<PathEdit>(*window_, "output_edit")->setText(c.output);
        window_->start_job();
        // No wait is needed: the checks run and the message is shown before start_job() returns.
        ASSERT_EQ(answers_.messages.size(), 1);
        EXPECT_EQ(answers_.messages[0].icon, QMessageBox::Warning);
        EXPECT_EQ(answers_.messages[0].title, QStringLiteral("请检查输入"));
        EXPECT_EQ(answers_.messages[0].text, c.message);
        EXPECT_FALSE(window_->busy());
        EXPECT_EQ(settings_store().value(QStringLiteral("output")).toString(), QStringLiteral("之前"));
    }
}

// The folder exists and is a folder, so the path checks pass and it is the trial write that must
// refuse the start.
TEST_F(JobControlTest, AReadOnlyOutputFolderFailsTheWriteTest) {
    SKIP_ON_WINDOWS("Windows 的目录权限是访问控制列表，测试无法收回写入权限");
    const PermissionsBindRoot bound;
    const QString locked = out_.filePath(QStringLiteral("只读"));
    ASSERT_TRUE(QDir().mkpath(locked));
    // Read and execute without write: the folder can be listed and entered, but no file can be
    // created in it.
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner);
    window_->set_pasted(QStringLiteral("13800138000"));
    part<PathEdit>(*window_, "output_edit")->setText(locked);
    window_->start_job();
    // Write permission comes back before the first assertion that could leave the test, so the
    // folder is not left locked for the clean-up.
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ASSERT_EQ(answers_.messages.size(), 1);
    EXPECT_EQ(answers_.messages[0].title, QStringLiteral("请检查输入"));
    // The folder the user chose and the reason in the user's words, with what to do.
    EXPECT_EQ(answers_.messages[0].text, QStringLiteral("保存目录不可写入 %1：没有访问权限（代码 EACCES）。"
                                                        "请换一个位置，或请管理员开放该位置的权限。")
                                             .arg(QDir::toNativeSeparators(locked)));
    // The refused start leaves no trial file behind and saves no output setting, which was empty
    // before.
    EXPECT_TRUE(folder_entries(locked).isEmpty());
    EXPECT_TRUE(settings_store().value(QStringLiteral("output")).toString().isEmpty());
}

// Follows one job from start to finish. The file gives three numbers and the pasted text one, so
// there are four candidates from two sources.
TEST_F(JobControlTest, AJobRunsToCompletionFromTheWindow) {
    write_file(in_.filePath(QStringLiteral("名单.txt")), "13800138000\n13800138000\n19200001234\n");
    part<PathEdit>(*window_, "input_edit")->setText(in_.path());
    window_->set_pasted(QStringLiteral("13912345678"));
    // The spaces and quotes around the path must be stripped. Further down, both the saved setting
    // and the field itself hold the bare path.
    part<PathEdit>(*window_, "output_edit")
        ->setText(QStringLiteral(" \"") + out_.filePath(QStringLiteral("结果")) + QStringLiteral("\" "));
    window_->start_job();
    EXPECT_TRUE(answers_.messages.isEmpty());
    EXPECT_TRUE(window_->busy());
    EXPECT_EQ(part<QPushButton>(*window_, "start_button")->text(), QStringLiteral("处理中"));
    EXPECT_FALSE(part<QPushButton>(*window_, "start_button")->isEnabled());
    EXPECT_TRUE(part<QPushButton>(*window_, "stop_button")->isEnabled());
    // job_controls() is the set of controls locked for the length of a job; the same set is
    // checked again at the end for being released.
    for (QWidget* locked : window_->job_controls())
        EXPECT_FALSE(locked->isEnabled());
    // The result list already points at the new job's store while the job runs, and that store
    // lies in the window's own work folder, not in the user's output folder.
    const QString store = window_->list().store_path();
    EXPECT_TRUE(QFileInfo(store).fileName().startsWith(QStringLiteral("results_")));
    EXPECT_EQ(QFileInfo(store).absolutePath(), window_->job().store_folder());
    ASSERT_TRUE(wait_for_job());

    EXPECT_EQ(part<QLabel>(*window_, "status_label")->text(), QStringLiteral("已完成"));
    EXPECT_EQ(part<QProgressBar>(*window_, "progress_bar")->value(), 100);
    // 13800138000 counts twice because nothing is deduplicated by default; with 13912345678 that
    // makes 3 found. 19200001234 has no entry, which makes the 1 not listed. The pasted text
    // counts as a source of its own beside the file, hence 2/2.
    EXPECT_EQ(part<QLabel>(*window_, "stats_label")->text(),
              QStringLiteral("成功 3 · 未收录 1 · 无效 0 · 去重 0 · 文件 2/2"));
    EXPECT_EQ(
        part<QLabel>(*window_, "stats_label")->toolTip(),
        QStringLiteral("成功 3 · 未收录 1 · 无效 0 · 去重 0 · 文件 2/2；候选号码 4，已输出 4，错误 0。"));
    const QStringList lines = log_lines(*window_);
    EXPECT_TRUE(
        lines.contains(QStringLiteral("开始新任务（含粘贴号码 1 行）；上一次已保存的结果文件保持不变。")));
    // The running time varies, so the pattern fixes just its form, such as 0.42, and the count of
    // 4 saved records.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^已完成，用时 \\d+\\.\\d\\d 秒；保存 4 条查询记录。$"))
                    .match(lines.last())
                    .hasMatch())
        << lines.last().toStdString();
    EXPECT_TRUE(window_->list().store_is_ready());
    EXPECT_EQ(settings_store().value(QStringLiteral("output")).toString(),
              native(out_.filePath(QStringLiteral("结果"))));
    EXPECT_EQ(part<PathEdit>(*window_, "output_edit")->text(), native(out_.filePath(QStringLiteral("结果"))));
    // The test did not create this folder, so finding entries in it also shows that the job makes
    // a missing output folder.
    EXPECT_EQ(folder_entries(out_.filePath(QStringLiteral("结果"))).size(), 2);
    EXPECT_EQ(part<QPushButton>(*window_, "start_button")->text(), QStringLiteral("开始"));
    EXPECT_TRUE(part<QPushButton>(*window_, "start_button")->isEnabled());
    EXPECT_FALSE(part<QPushButton>(*window_, "stop_button")->isEnabled());
    for (QWidget* unlocked : window_->job_controls())
        EXPECT_TRUE(unlocked->isEnabled());
}

// Sets the controls, starts a job and reads the options back from its worker, then checks that the
// saved file and the counts agree with them.
TEST_F(JobControlTest, TheChosenOptionsReachTheJob) {
    // Line one has a number inside other text, line two a number that is not valid. The smart mode
    // finds the first and rejects the second, giving 1 found and 1 invalid; the whole-cell mode
    // rejects both.
    write_file(in_.filePath(QStringLiteral("名单.txt")), "客户 13800138000\n12345678901\n");
    part<PathEdit>(*window_, "input_edit")->setText(in_.path());
    // The controls as the window opens, then every choice away from its default.
    const struct {
        // The positions to choose in the combo boxes and the value for the spin box. The enum
        // values further down are what these positions must turn into, so reordering the entries
        // of a combo box breaks the match.
        int format, encoding, column, dedup, mode;
        bool keep_invalid, recursive, preserve;
        OutputFormat output_format;
        Encoding encoding_value;
        Dedup dedup_mode;
        ExtractionMode extraction;
        const char* suffix;
        // The second row drops invalid numbers from the output, yet they still count as 2 in the
        // statistics.
        const char* stats;
    } cases[] = {
        {0, 0, 0, 0, 0, true, false, false, OutputFormat::Csv, Encoding::Auto, Dedup::None,
         ExtractionMode::Smart, "csv", "成功 1 · 未收录 0 · 无效 1 · 去重 0 · 文件 1/1"},
        // The whole-cell check takes each line whole: both are invalid.
        {1, 1, 1, 2, 1, false, true, true, OutputFormat::Xlsx, Encoding::Utf8Sig, Dedup::WholeJob,
         ExtractionMode::WholeCell, "xlsx", "成功 0 · 未收录 0 · 无效 2 · 去重 0 · 文件 1/1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.suffix);
        // A new folder per round, so that the file search at the end does not pick up the previous
        // round's result.
        QTemporaryDir out;
        part<PathEdit>(*window_, "output_edit")->setText(out.path());
        part<ArrowComboBox>(*window_, "format_combo")->setCurrentIndex(c.format);
        part<ArrowComboBox>(*window_, "encoding_combo")->setCurrentIndex(c.encoding);
        part<ArrowSpinBox>(*window_, "column_spin")->setValue(c.column);
        part<ArrowComboBox>(*window_, "dedup_combo")->setCurrentIndex(c.dedup);
        part<ArrowComboBox>(*window_, "mode_combo")->setCurrentIndex(c.mode);
        part<QCheckBox>(*window_, "keep_invalid")->setChecked(c.keep_invalid);
        part<QCheckBox>(*window_, "recursive")->setChecked(c.recursive);
        part<QCheckBox>(*window_, "preserve")->setChecked(c.preserve);
        window_->start_job();
        // Has to be read before the wait, because scan() is null once the job has ended. The event
        // loop does not turn between the start and the last option check, so the controller cannot
        // handle the job's end in between.
        const auto* scan = qobject_cast<const ScanWorker*>(window_->job().scan());
        ASSERT_NE(scan, nullptr);
        const JobOptions& o = scan->options();
        EXPECT_EQ(o.output_format, c.output_format);
        EXPECT_EQ(o.encoding, c.encoding_value);
        EXPECT_EQ(o.column, c.column);
        EXPECT_EQ(o.dedup, c.dedup_mode);
        EXPECT_EQ(o.extraction, c.extraction);
        EXPECT_EQ(o.keep_invalid, c.keep_invalid);
        EXPECT_EQ(o.recursive, c.recursive);
        EXPECT_EQ(o.preserve, c.preserve);
        ASSERT_TRUE(wait_for_job());
        EXPECT_EQ(part<QLabel>(*window_, "stats_label")->text(), QString::fromUtf8(c.stats));
        QStringList saved;
        for (QDirIterator it(out.path(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
            saved << QFileInfo(it.next()).suffix();
        // Comparing whole lists demands exactly one saved file. The second round must write its
        // workbook even though it found no number.
        EXPECT_EQ(saved, QStringList{QLatin1String(c.suffix)});
    }
}

// Stops a job midway and expects what was done so far to be saved under a marked name.
TEST_F(JobControlTest, StoppingKeepsThePartialFileAndTheBar) {
    // 400,000 lines of 12 bytes, about 4.8 MB, from 13800000000 to 13800399999. The start value
    // does not fit in 32 bits, hence the LL suffix.
    QByteArray many;
    for (int i = 0; i < 400000; ++i)
        many += QByteArray::number(13800000000LL + i) + '\n';
    write_file(in_.filePath(QStringLiteral("大.txt")), many);
    part<PathEdit>(*window_, "input_edit")->setText(in_.filePath(QStringLiteral("大.txt")));
    part<PathEdit>(*window_, "output_edit")->setText(out_.path());
    // The stop comes while the file is read, however fast the machine reads it.
    ScanPause pause(window_->job());
    // The pause is set up before the start, so that the scan cannot run past the point where it is
    // held.
    window_->start_job();
    ASSERT_TRUE(pause.wait_until_held());
    // The stop is requested while the scan is held and the hold is released afterwards. In the
    // other order the scan could finish first and the job would count as completed.
    window_->stop_job();
    pause.release();
    // The event loop has not turned since stop_job(), so these checks see the stopping state
    // however quickly the worker ends.
    EXPECT_EQ(part<QLabel>(*window_, "status_label")->text(), QStringLiteral("停止中"));
    EXPECT_EQ(part<QPushButton>(*window_, "stop_button")->text(), QStringLiteral("停止中"));
    EXPECT_FALSE(part<QPushButton>(*window_, "stop_button")->isEnabled());
    EXPECT_EQ(log_lines(*window_).last(), QStringLiteral("已请求停止，正在保存已处理结果，请稍候。"));
    ASSERT_TRUE(wait_for_job());
    EXPECT_EQ(part<QLabel>(*window_, "status_label")->text(), QStringLiteral("已停止"));
    // Strictly between the two ends: the bar stays where the stop caught it, neither reset to 0
    // nor filled to 100.
    EXPECT_GT(part<QProgressBar>(*window_, "progress_bar")->value(), 0);
    EXPECT_LT(part<QProgressBar>(*window_, "progress_bar")->value(), 100);
    const QStringList saved = folder_entries(out_.path());
    ASSERT_EQ(saved.size(), 1);
    // The name marks the file as partial, so it cannot be taken for a complete result.
    EXPECT_TRUE(saved[0].contains(QStringLiteral("_部分"))) << saved[0].toStdString();
    EXPECT_TRUE(log_lines(*window_).last().startsWith(QStringLiteral("已停止，用时 ")));
    EXPECT_EQ(part<QPushButton>(*window_, "stop_button")->text(), QStringLiteral("停止"));
}

}  // namespace

namespace {

// After a job, its outcome in one line beside the progress bar: where the files went, with
// "打开目录"; or that some inputs failed, with "查看日志" and the log opened by itself.
TEST_F(JobControlTest, TheOutcomeLineSaysWhereTheFilesWentOrThatSomeFailed) {
    window_->resize(1120, 820);
    QApplication::processEvents();
    auto* splitter = part<PaneSplitter>(*window_, "splitter");
    // Folds the log away first. A job that succeeds must leave it folded, so its opening later can
    // be put down to the failed file.
    splitter->set_lower_height(0);
    ASSERT_TRUE(splitter->folded());
    auto* outcome = part<QLabel>(*window_, "outcome_label");
    auto* action = part<QPushButton>(*window_, "outcome_button");
    EXPECT_TRUE(outcome->isHidden());

    write_file(in_.filePath(QStringLiteral("名单.csv")), "13800138000\n");
    part<PathEdit>(*window_, "input_edit")->setText(in_.path());
    part<PathEdit>(*window_, "output_edit")->setText(out_.path());
    window_->start_job();
    ASSERT_TRUE(wait_for_job());
    EXPECT_FALSE(outcome->isHidden());
    EXPECT_EQ(outcome->text(), QStringLiteral("已保存 1 个结果文件（%1）").arg(native(out_.path())));
    EXPECT_EQ(action->text(), QStringLiteral("打开目录"));
    EXPECT_TRUE(splitter->folded());

    // A damaged workbook beside it: the job ends with an error.
    write_file(in_.filePath(QStringLiteral("坏.xlsx")), "not a workbook");
    // The next start waits for the start button itself, not just for the end of the scan.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return part<QPushButton>(*window_, "start_button")->isEnabled(); }, 30000));
    window_->start_job();
    ASSERT_TRUE(wait_for_job());
    // Just the ending is compared, since the good file is still in the input folder and the text
    // before the ending may tell of it.
    EXPECT_TRUE(outcome->text().endsWith(QStringLiteral("1 个文件处理失败，查看日志")))
        << outcome->text().toStdString();
    EXPECT_EQ(action->text(), QStringLiteral("查看日志"));
    EXPECT_FALSE(splitter->folded());

    // A new job clears the line until it ends.
    QFile::remove(in_.filePath(QStringLiteral("坏.xlsx")));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return part<QPushButton>(*window_, "start_button")->isEnabled(); }, 30000));
    window_->start_job();
    // Checked before the event loop turns, so the line is cleared by the start itself and not by
    // the job's progress.
    EXPECT_TRUE(outcome->isHidden());
    ASSERT_TRUE(wait_for_job());
}

TEST_F(JobControlTest, TheTableWithColumnsAddedKeepsEveryRowFromTheWindow) {
    // The second row repeats a number and the third holds an invalid one: the two kinds of row
    // that the choices below would drop from a plain list.
    write_file(in_.filePath(QStringLiteral("客户.csv")),
               "姓名,手机\n张三,13800138000\n李四,13800138000\n王五,12345678901\n");
    part<PathEdit>(*window_, "input_edit")->setText(in_.path());
    part<PathEdit>(*window_, "output_edit")->setText(out_.path());
    auto* dedup = part<ArrowComboBox>(*window_, "dedup_combo");
    auto* keep_invalid = part<QCheckBox>(*window_, "keep_invalid");
    auto* layout = part<ArrowComboBox>(*window_, "layout_combo");
    // Choices that would drop rows, then 原表加列: they stand disabled and say why, and the job keeps
    // every row whatever they hold.
    dedup->setCurrentIndex(2);
    keep_invalid->setChecked(false);
    // Kept from before the layout changes, to check at the end that the original tooltips come
    // back.
    const QString dedup_tip = dedup->toolTip();
    const QString keep_tip = keep_invalid->toolTip();
    // Looked up by its visible text, so the order of the entries does not matter here.
    layout->setCurrentIndex(layout->findText(QStringLiteral("原表加列")));
    const QString why = QStringLiteral("“原表加列”保留原表的每一行：不去重，也保留无效号码。");
    // The list type is spelled out because the two pointers have different classes, from which no
    // common element type would be deduced.
    for (QWidget* overridden : std::initializer_list<QWidget*>{dedup, keep_invalid}) {
        EXPECT_FALSE(overridden->isEnabled()) << overridden->objectName().toStdString();
        EXPECT_EQ(overridden->toolTip(), why);
    }
    window_->start_job();
    const auto* scan = qobject_cast<const ScanWorker*>(window_->job().scan());
    ASSERT_NE(scan, nullptr);
    // The worker gets no deduplication and keeps invalid numbers, although the disabled controls
    // still hold the opposite choices.
    EXPECT_EQ(scan->options().layout, ResultLayout::Annotated);
    EXPECT_EQ(scan->options().dedup, Dedup::None);
    EXPECT_TRUE(scan->options().keep_invalid);
    EXPECT_FALSE(layout->isEnabled());
    ASSERT_TRUE(wait_for_job());
    EXPECT_EQ(settings_store().value(QStringLiteral("layout")).toString(), QStringLiteral("annotate"));

    // The input itself, every row in its place, with the seven columns added.
    EXPECT_EQ(folder_entries(out_.path()), QStringList{QStringLiteral("客户_归属地.csv")});
    const QByteArray saved = read_file(out_.filePath(QStringLiteral("客户_归属地.csv")));
    // The file opens with the three-byte UTF-8 mark. It is cut off before decoding, or the first
    // heading would not compare equal.
    ASSERT_TRUE(saved.startsWith("\xEF\xBB\xBF"));
    const QString text = QString::fromUtf8(saved.mid(3));
    // Takes either line ending and drops the empty piece after the last one, so 4 lines mean the
    // heading and three rows.
    const QStringList lines = text.split(QRegularExpression(QStringLiteral("\r?\n")), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4) << text.toStdString();
    EXPECT_EQ(
        lines[0].split(QLatin1Char(',')),
        (QStringList{QStringLiteral("姓名"), QStringLiteral("手机"), QStringLiteral("号码"),
                     QStringLiteral("省份"), QStringLiteral("城市"), QStringLiteral("区号"),
                     QStringLiteral("运营商"), QStringLiteral("虚拟运营商 / 业务"), QStringLiteral("状态")}));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("张三,13800138000,13800138000,")));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("李四,13800138000,13800138000,")));
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("王五,12345678901,")));
    // Two columns of the input and seven added make nine. Plain splitting works as long as no
    // field of the row contains a comma.
    EXPECT_EQ(lines[1].split(QLatin1Char(',')).size(), 9);

    // Idle again the overridden options stay disabled until the list is chosen back, then hold their
    // own choices and tooltips.
    EXPECT_FALSE(dedup->isEnabled());
    EXPECT_FALSE(keep_invalid->isEnabled());
    layout->setCurrentIndex(layout->findText(QStringLiteral("号码清单")));
    EXPECT_TRUE(dedup->isEnabled());
    EXPECT_TRUE(keep_invalid->isEnabled());
    EXPECT_EQ(dedup->toolTip(), dedup_tip);
    EXPECT_EQ(keep_invalid->toolTip(), keep_tip);
    // The data of entry 2, chosen before the layout was switched: the override left the control's
    // own choice untouched.
    EXPECT_EQ(dedup->currentData().toString(), QStringLiteral("all"));
    EXPECT_FALSE(keep_invalid->isChecked());
}

}  // namespace
