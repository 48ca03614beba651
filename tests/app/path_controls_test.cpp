/*
 * Drives the path controls of the main window the way a user would: drops, file choosers, check
 * boxes, the paste dialog and the label and button that go with pasted numbers. A test reaches a
 * widget by its object name, acts on it or calls the window's method, then compares texts,
 * tooltips and log lines. Dialogs are answered through the fixture's `answers_`, which has to be
 * filled before the call that opens the dialog and which records what was asked. Saved state
 * builds up within one test, so the order of the steps matters.
 */
#include "app/paste_dialog.h"
#include "app/path_edit.h"
#include "control/job_controller.h"
#include "input/input_formats.h"
#include "input/paths.h"
#include "support/test_support.h"
#include "window_fixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QUrl>

namespace {

// Drops `urls` (and `text`, when given) on `edit` at its middle, with or without Ctrl.
void drop(PathEdit* edit, const QList<QUrl>& urls, bool ctrl, const QString& text = QString()) {
    // Both events hold just a pointer to this data. It can live on the stack because sendEvent()
    // returns after the event has been handled.
    QMimeData data;
    if (!urls.isEmpty()) data.setUrls(urls);
    // The test is for null, not empty: the default argument sets no text at all, while an empty
    // but non-null string would be set.
    if (!text.isNull()) data.setText(text);
    const QPoint at = edit->rect().center();
    const Qt::KeyboardModifiers modifiers = ctrl ? Qt::ControlModifier : Qt::NoModifier;
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, modifiers);
    QCoreApplication::sendEvent(edit, &enter);
    // Sent whether or not the enter event was accepted, unlike a real drag, which ends at a
    // refusal. A box that must take no drops therefore has to turn down the drop event itself.
    QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, modifiers);
    QCoreApplication::sendEvent(edit, &dropped);
}

// Gives each test a fresh window and a temporary folder with three small input files. Their
// Chinese names take every path beyond ASCII.
class PathControlsTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // A failure here leaves SetUp() before the window exists. GoogleTest then skips the test
        // body but still runs TearDown(), hence the null check there.
        ASSERT_TRUE(files_.isValid());
        for (const char* name : {"一.csv", "二.txt", "三.xlsx"})
            write_file(files_.filePath(QString::fromUtf8(name)), "13800138000\n");
        window_ = open_window();
    }
    void TearDown() override {
        // Waits for the database before the window goes, so that the window is not destroyed in
        // the middle of loading.
        if (window_) wait_for_database(*window_);
        window_.reset();
        WindowTest::TearDown();
    }
    // Joins with Qt's forward slashes; the tests wrap the result in native() where it is compared
    // with the text of a box.
    QString file(const char* name) const { return files_.filePath(QString::fromUtf8(name)); }

    // Declared before `window_`: members are destroyed in reverse order, so the folder outlives
    // the window even if TearDown() did not reset it.
    QTemporaryDir files_;
    std::unique_ptr<MainWindow> window_;
};

TEST_F(PathControlsTest, DropsOnTheInputBoxReplaceOrAppendWithCtrl) {
    PathEdit* edit = part<PathEdit>(*window_, "input_edit");
    const QString one = native(file("一.csv")), two = native(file("二.txt")), three = native(file("三.xlsx"));
    drop(edit, {QUrl::fromLocalFile(one), QUrl::fromLocalFile(two)}, false);
    // Each path is quoted and the paths are joined by "; ", in the order they were dropped.
    EXPECT_EQ(edit->text(), QStringLiteral("\"%1\"; \"%2\"").arg(one, two));
    // A line edit scrolls to its cursor, so position 0 keeps the first path in sight when the list
    // is longer than the box.
    EXPECT_EQ(edit->cursorPosition(), 0);
    // Ctrl appends, but a path already in the list is not added twice: one and two, plus two,
    // stays at two entries.
    drop(edit, {QUrl::fromLocalFile(two)}, true);
    EXPECT_EQ(parse_paths(edit->text()), (QStringList{one, two}));
    drop(edit, {QUrl::fromLocalFile(three)}, true);
    EXPECT_EQ(edit->text(), format_paths({one, two, three}));
    // Without Ctrl a drop replaces everything.
    drop(edit, {QUrl::fromLocalFile(three)}, false);
    EXPECT_EQ(edit->text(), format_paths({three}));
}

TEST_F(PathControlsTest, AWebLinkFallsThroughToTheOrdinaryTextDrop) {
    PathEdit* edit = part<PathEdit>(*window_, "input_edit");
    QSignalSpy spy(edit, &PathEdit::dropped);
    // The link comes both as a URL and as plain text. It is no local file, so PathEdit sends no
    // `dropped` signal and the line edit's own handling inserts the text.
    drop(edit, {QUrl(QStringLiteral("https://example.com/名单.csv"))}, false,
         QStringLiteral("https://example.com/名单.csv"));
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(edit->text(), QStringLiteral("https://example.com/名单.csv"));
    // A disabled box takes no drops.
    edit->clear();
    edit->setEnabled(false);
    drop(edit, {QUrl::fromLocalFile(file("一.csv"))}, false);
    // The spy has counted since the start of the test, so 0 covers the web link and the disabled
    // box together.
    EXPECT_EQ(spy.count(), 0);
    EXPECT_TRUE(edit->text().isEmpty());
}

TEST_F(PathControlsTest, TheOutputBoxTakesAFoldersOrAFilesFolder) {
    // A dropped file stands for the folder that holds it.
    drop(part<PathEdit>(*window_, "output_edit"), {QUrl::fromLocalFile(file("一.csv"))}, false);
    EXPECT_EQ(part<PathEdit>(*window_, "output_edit")->text(), native(files_.path()));
    QTemporaryDir a, b, c;
    // Three folders for a box that holds one: the first is taken and a log line says so.
    drop(part<PathEdit>(*window_, "output_edit"),
         {QUrl::fromLocalFile(a.path()), QUrl::fromLocalFile(b.path()), QUrl::fromLocalFile(c.path())},
         false);
    EXPECT_EQ(part<PathEdit>(*window_, "output_edit")->text(), native(a.path()));
    EXPECT_EQ(log_lines(*window_).last(), QStringLiteral("保存目录只接受一个位置，已使用拖入的第一个位置。"));
}

TEST_F(PathControlsTest, ChoosersFillTheBoxesAndRememberTheInputFolder) {
    QTemporaryDir other;
    // Used up in order, one per chooser. There are three answers for the four calls below, so the
    // last chooser comes back as cancelled.
    answers_.file_answers = {dialogs::FileAnswer{{file("一.csv"), file("二.txt")}, {}},
                             dialogs::FileAnswer{{other.path()}, {}},
                             dialogs::FileAnswer{{other.path()}, {}}};
    window_->browse_files(false);
    // With true the folder joins the two files already in the box instead of replacing them, which
    // gives the three paths expected below.
    window_->browse_folder(true);
    window_->browse_output();
    window_->browse_files(true);  // cancelled: nothing changes
    EXPECT_EQ(part<PathEdit>(*window_, "input_edit")->text(),
              format_paths(native({file("一.csv"), file("二.txt"), other.path()})));
    EXPECT_EQ(part<PathEdit>(*window_, "output_edit")->text(), native(other.path()));
    // The cancelled chooser was asked as well, hence four. ASSERT stops the test here, before the
    // indexing below could run past the end.
    ASSERT_EQ(answers_.file_questions.size(), 4);
    EXPECT_EQ(answers_.file_questions[0].mode, dialogs::FileMode::OpenFiles);
    EXPECT_EQ(answers_.file_questions[0].caption, QStringLiteral("选择要查询的文件（可多选）"));
    EXPECT_EQ(answers_.file_questions[0].filter, input_file_filter());
    // The first chooser, with no folder remembered, opens in the user's documents (never the
    // working folder, which a Start-menu shortcut may set to the program's own).
    EXPECT_EQ(answers_.file_questions[0].dir,
              native(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)));
    EXPECT_EQ(answers_.file_questions[1].caption, QStringLiteral("选择要查询的文件夹"));
    EXPECT_EQ(answers_.file_questions[1].dir, native(files_.path()));  // the folder of the first chosen file
    EXPECT_EQ(answers_.file_questions[2].caption, QStringLiteral("选择结果保存目录"));
    EXPECT_EQ(answers_.file_questions[3].dir, native(other.path()));
    // The folder picked for input is remembered in its turn, and the cancelled chooser leaves that
    // value alone.
    EXPECT_EQ(settings_store().value(QStringLiteral("last_input")).toString(), native(other.path()));
    // "清空路径" empties the box only.
    window_->set_pasted(QStringLiteral("13800138000"));
    part<QPushButton>(*window_, "input_browse")->menu()->actions().last()->trigger();
    EXPECT_TRUE(part<PathEdit>(*window_, "input_edit")->text().isEmpty());
    EXPECT_EQ(window_->pasted(), QStringLiteral("13800138000"));
    QStringList items;
    for (QAction* action : part<QPushButton>(*window_, "input_browse")->menu()->actions())
        items << action->toolTip();
    EXPECT_EQ(items.first(), QStringLiteral("选择文件（可多选）；粘贴号码内容不受影响。"));
    // QMenu lists separators among its actions too, so one added to the menu would change this
    // count.
    EXPECT_EQ(items.size(), 5);
}

// Turning recursion on makes the preserve box available without ticking it; turning it off both
// disables and unticks it, so no tick lingers in a box the user cannot reach.
TEST_F(PathControlsTest, RecursionCouplesThePreserveBox) {
    part<QCheckBox>(*window_, "recursive")->setChecked(true);
    EXPECT_TRUE(part<QCheckBox>(*window_, "preserve")->isEnabled());
    EXPECT_FALSE(part<QCheckBox>(*window_, "preserve")->isChecked());
    part<QCheckBox>(*window_, "preserve")->setChecked(true);
    part<QCheckBox>(*window_, "recursive")->setChecked(false);
    EXPECT_FALSE(part<QCheckBox>(*window_, "preserve")->isEnabled());
    EXPECT_FALSE(part<QCheckBox>(*window_, "preserve")->isChecked());
}

TEST_F(PathControlsTest, ThePasteDialogSetsTheCaptionAndLogsTheLines) {
    // The cases run in order on one window, each starting from what the one before saved. A
    // closing newline starts no further line, so the first text counts 1, while the blank line in
    // "a\n\nb" counts and makes 3. The rejected case keeps the earlier text and its ✓, and white
    // space alone counts as cleared.
    const struct {
        QString text;
        bool accept;
        QString caption;
        QString log;
    } cases[] = {
        {QStringLiteral("13800138000\n"), true, QStringLiteral("粘贴号码 ✓"),
         QStringLiteral("已保存粘贴内容：1 行。")},
        {QStringLiteral("a\n\nb"), true, QStringLiteral("粘贴号码 ✓"),
         QStringLiteral("已保存粘贴内容：3 行。")},
        {QStringLiteral("ignored"), false, QStringLiteral("粘贴号码 ✓"), QString()},
        {QStringLiteral(" \n\t"), true, QStringLiteral("粘贴号码"), QStringLiteral("已清空粘贴号码。")},
    };
    // The text last saved, which is what the next dialog should open with.
    QString kept;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        QString shown;
        // Runs inside edit_paste(). It captures this round's locals by reference, so it is set
        // anew in each round before the call.
        answers_.on_dialog = [&](QDialog& dialog) {
            auto& paste = dynamic_cast<PasteDialog&>(dialog);
            // Read before the editor is overwritten, to catch what the dialog opened with.
            shown = paste.editor->toPlainText();
            paste.editor->setPlainText(c.text);
            return c.accept ? int(QDialog::Accepted) : int(QDialog::Rejected);
        };
        const int lines_before = log_lines(*window_).size();
        window_->edit_paste();
        EXPECT_EQ(shown, kept);
        if (c.accept) kept = c.text;
        // The text is kept exactly as typed: in the last case `pasted()` is still " \n\t",
        // although the caption and the log treat it as empty.
        EXPECT_EQ(window_->pasted(), kept);
        EXPECT_EQ(part<QPushButton>(*window_, "paste_button")->text(), c.caption);
        const QStringList lines = log_lines(*window_);
        if (c.log.isEmpty()) {
            // An empty `log` stands for a cancelled dialog, which must add no line.
            EXPECT_EQ(lines.size(), lines_before);
        } else {
            EXPECT_EQ(lines.last(), c.log);
        }
    }
    EXPECT_EQ(answers_.dialog_titles.first(), QStringLiteral("粘贴号码"));
}

// Pasted numbers go with every later job: the button's tooltip says how many lines wait, and the
// dialog's "清空" empties the box, so that saving it ends them.
TEST_F(PathControlsTest, ThePasteButtonSaysHowManyLinesWaitAndTheDialogClearsThem) {
    QPushButton* paste = part<QPushButton>(*window_, "paste_button");
    // Taken before anything is pasted, as the base for the longer tooltip and for the check that
    // clearing brings it back.
    const QString idle = paste->toolTip();
    EXPECT_TRUE(idle.startsWith(QStringLiteral("直接粘贴或输入手机号；"))) << idle.toStdString();
    EXPECT_FALSE(idle.contains(QStringLiteral("已保存")));

    answers_.on_dialog = [](QDialog& dialog) {
        dynamic_cast<PasteDialog&>(dialog).editor->setPlainText(QStringLiteral("13800138000\n13900139000\n"));
        return int(QDialog::Accepted);
    };
    window_->edit_paste();
    EXPECT_EQ(
        paste->toolTip(),
        idle + QStringLiteral("\n已保存 2 行，每次点击“开始”都会一并查询；不再需要时请打开并点击“清空”。"));

    QString before_clear;
    answers_.on_dialog = [&before_clear](QDialog& dialog) {
        auto& box = dynamic_cast<PasteDialog&>(dialog);
        before_clear = box.editor->toPlainText();
        auto* clear = box.findChild<QPushButton*>(QStringLiteral("clear_button"));
        EXPECT_TRUE(clear);
        // ASSERT_TRUE cannot be used in a lambda that returns a value, so the null case is left by
        // hand.
        if (!clear) return int(QDialog::Rejected);
        EXPECT_EQ(clear->text(), QStringLiteral("清空"));
        // This empties the editor; the Accepted below is what makes the window take over the empty
        // text.
        clear->click();
        return int(QDialog::Accepted);
    };
    window_->edit_paste();
    EXPECT_EQ(before_clear, QStringLiteral("13800138000\n13900139000\n"));
    EXPECT_TRUE(window_->pasted().isEmpty());
    EXPECT_EQ(paste->text(), QStringLiteral("粘贴号码"));
    EXPECT_EQ(paste->toolTip(), idle);
    EXPECT_EQ(log_lines(*window_).last(), QStringLiteral("已清空粘贴号码。"));
}

}  // namespace

namespace {

// Pasted numbers in sight while they wait: the path card counts them, its ✕ drops them, and the
// first log line of a job says it includes them.
TEST_F(PathControlsTest, PastedNumbersAreInSightUntilDropped) {
    auto* waiting = part<QLabel>(*window_, "pasted_label");
    // Hides the helper function drop() for the rest of this test.
    auto* drop = part<QPushButton>(*window_, "pasted_clear");
    // isHidden() tells the widget's own state, whereas isVisible() would also depend on its
    // parents being shown.
    EXPECT_TRUE(waiting->isHidden());
    EXPECT_TRUE(drop->isHidden());
    const int card_height = part<QFrame>(*window_, "path_card")->height();
    window_->set_pasted(QStringLiteral("13800138000\n13912345678\n"));
    EXPECT_FALSE(waiting->isHidden());
    EXPECT_EQ(waiting->text(), QStringLiteral("另有粘贴号码 2 行"));
    // The ✕ is no taller than the caption's row: the card keeps its height, and the ✕ shows whole.
    QApplication::processEvents();
    EXPECT_EQ(part<QFrame>(*window_, "path_card")->height(), card_height);
    EXPECT_GE(drop->width(), drop->fontMetrics().horizontalAdvance(drop->text()));
    EXPECT_GE(drop->height(), drop->fontMetrics().height());

    ASSERT_TRUE(wait_for_database(*window_));
    QTemporaryDir out;
    // The test sets no input path, so the job is started with the pasted lines alone.
    part<PathEdit>(*window_, "output_edit")->setText(out.path());
    window_->start_job();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window_->job().scan(); }, 60000));
    EXPECT_TRUE(log_lines(*window_).contains(
        QStringLiteral("开始新任务（含粘贴号码 2 行）；上一次已保存的结果文件保持不变。")));

    // click() does nothing on a disabled button, so wait until the ✕ can be used again after the
    // job.
    ASSERT_TRUE(QTest::qWaitFor([&] { return drop->isEnabled(); }, 30000));
    drop->click();
    EXPECT_TRUE(window_->pasted().isEmpty());
    EXPECT_TRUE(waiting->isHidden());
    EXPECT_EQ(log_lines(*window_).last(), QStringLiteral("已清空粘贴号码。"));
    EXPECT_EQ(part<QPushButton>(*window_, "paste_button")->text(), QStringLiteral("粘贴号码"));
}

// Several inputs: the box's tooltip lists them all, and a count stands beside it.
TEST_F(PathControlsTest, SeveralInputsAreListedAndCounted) {
    auto* input = part<PathEdit>(*window_, "input_edit");
    auto* count = part<QLabel>(*window_, "inputs_label");
    const QString tip = input->toolTip();
    // One path needs no count: the label stays hidden and the box keeps its usual tooltip.
    input->setText(native(file("一.csv")));
    EXPECT_TRUE(count->isHidden());
    EXPECT_EQ(input->toolTip(), tip);
    // A folder counts as one input whatever it holds, so two files and their folder make 3.
    input->setText(format_paths(native({file("一.csv"), file("二.txt"), files_.path()})));
    EXPECT_FALSE(count->isHidden());
    EXPECT_EQ(count->text(), QStringLiteral("3 个输入"));
    EXPECT_EQ(input->toolTip(), QStringLiteral("3 个输入：\n") + native(file("一.csv")) + QLatin1Char('\n') +
                                    native(file("二.txt")) + QLatin1Char('\n') + native(files_.path()));
    input->clear();
    EXPECT_TRUE(count->isHidden());
    EXPECT_EQ(input->toolTip(), tip);
}

}  // namespace

namespace {

// The paste dialog shows its example while empty, and Tab goes from the editor to "保存输入" first.
TEST_F(PathControlsTest, ThePasteDialogShowsItsExampleAndTabsToSaveFirst) {
    const ScreenLook look(QSize(1366, 728));
    // Opened with no text, since an example shows in an empty editor alone.
    PasteDialog dialog(QString(), window_.get());
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // Grey example text on the white editor: some pixels of the viewport are neither white nor the
    // frame's colour.
    const QImage image = dialog.editor->viewport()->grab().toImage();
    // White has a grey value of 255 and is not counted; a mid grey of 128 is below 200 and is.
    // More than 50 such pixels are asked for, so a few stray ones do not pass for text.
    int drawn = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 200) ++drawn;
    EXPECT_GT(drawn, 50) << "the editor shows no example";

    // Keyboard focus belongs to the active window, so without this focusWidget() might not report
    // the dialog's widgets.
    dialog.activateWindow();
    dialog.editor->setFocus();
    // A QPlainTextEdit inserts a tab character by default, so this also checks that Tab leaves the
    // editor.
    QTest::keyClick(dialog.editor, Qt::Key_Tab);
    auto* focused = qobject_cast<QPushButton*>(QApplication::focusWidget());
    ASSERT_TRUE(focused);
    EXPECT_EQ(focused->text(), QStringLiteral("保存输入"));
}

}  // namespace
