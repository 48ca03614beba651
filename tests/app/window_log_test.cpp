#include "app/pane_splitter.h"
#include "app/path_edit.h"
#include "support/test_support.h"
#include "window_fixture.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTextEdit>
#include <QToolTip>

namespace {

class WindowLogTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        window_ = open_window();
        ASSERT_TRUE(wait_for_database(*window_));
        // The small offscreen screen starts with the log folded: open at its smallest height, in a
        // window with room for it beside the list's least height.
        window_->resize(window_->width(), 600);
        part<PaneSplitter>(*window_, "splitter")->set_lower_height(-1);
        QApplication::processEvents();
    }
    std::unique_ptr<MainWindow> window_;
};

TEST_F(WindowLogTest, LinesAreStampedOneLineEachAndTheLast200Stay) {
    // The next check compares the whole log, so lines logged during start-up must go first.
    part<QTextEdit>(*window_, "log_edit")->clear();
    // Each break character turns into one space of its own: "\r\n" gives two spaces, a lone "\r"
    // or "\n" gives one.
    window_->append_log(QStringLiteral("甲\r\n乙\r丙\n丁"));
    EXPECT_EQ(log_lines(*window_), QStringList{QStringLiteral("甲  乙 丙 丁")});
    // With the line above this makes 201 lines; the limit of 200 drops that oldest one, so 行 1
    // comes first.
    for (int i = 1; i <= 200; ++i)
        window_->append_log(QStringLiteral("行 %1").arg(i));
    const QStringList lines = log_lines(*window_);
    ASSERT_EQ(lines.size(), 200);
    EXPECT_EQ(lines.first(), QStringLiteral("行 1"));
    EXPECT_EQ(lines.last(), QStringLiteral("行 200"));
}

TEST_F(WindowLogTest, TheViewFollowsOnlyFromTheBottom) {
    for (int i = 0; i < 100; ++i)
        window_->append_log(QStringLiteral("行 %1").arg(i));
    QScrollBar* bar = part<QTextEdit>(*window_, "log_edit")->verticalScrollBar();
    // Keeps the positions below distinct: even at a maximum of 11, value 3 is 8 px from the
    // bottom, outside the 4 px that still follow. With no overflow, value and maximum would both
    // be 0 and prove nothing.
    ASSERT_GT(bar->maximum(), 10);
    EXPECT_EQ(bar->value(), bar->maximum());
    // Within 4 px of the bottom still follows.
    bar->setValue(bar->maximum() - 4);
    window_->append_log(QStringLiteral("跟随"));
    EXPECT_EQ(bar->value(), bar->maximum());
    // Scrolled up, the reading position stays.
    bar->setValue(3);
    window_->append_log(QStringLiteral("不动"));
    EXPECT_EQ(bar->value(), 3);
}

TEST_F(WindowLogTest, LinesLoggedWhileTheLogIsFoldedAreInViewWhenItOpens) {
    window_->resize(1000, 700);
    PaneSplitter& splitter = *part<PaneSplitter>(*window_, "splitter");
    QScrollBar* bar = part<QTextEdit>(*window_, "log_edit")->verticalScrollBar();
    // Scrolled up, then folded: the lines keep coming.
    for (int i = 0; i < 20; ++i)
        window_->append_log(QStringLiteral("行 %1").arg(i));
    // Leaves the bottom before folding, so the last check shows that reopening goes to the newest
    // line and not back to this position.
    bar->setValue(0);
    splitter.set_lower_height(0);
    // Lets pending layout events run before the splitter's state is read.
    QApplication::processEvents();
    ASSERT_TRUE(splitter.folded());
    for (int i = 0; i < 100; ++i)
        window_->append_log(QStringLiteral("折叠时 %1").arg(i));
    // Zero folded the log; -1 opens it again without naming a height.
    splitter.set_lower_height(-1);
    QApplication::processEvents();
    ASSERT_FALSE(splitter.folded());
    ASSERT_GT(bar->maximum(), 10);
    EXPECT_EQ(bar->value(), bar->maximum());
}

// Uses the plain WindowTest fixture because WindowLogTest would already have waited for a
// database, and here the resize has to come before that.
TEST_F(WindowTest, ANewWindowsLogFollowsFromItsFirstLayout) {
    // Resized as soon as it is shown, before the database is in: the panel's first layouts (at no
    // height yet) do not stop it from following.
    MainWindow window(QSize(1920, 1040));
    window.show();
    window.resize(1280, 800);
    ASSERT_TRUE(wait_for_database(window));
    for (int i = 0; i < 20; ++i)
        window.append_log(QStringLiteral("行 %1").arg(i));
    QApplication::processEvents();
    QScrollBar* bar = part<QTextEdit>(window, "log_edit")->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 10);
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST_F(WindowLogTest, SavingWritesUtf8WithABomAndLogsTheName) {
    QTemporaryDir out;
    part<PathEdit>(*window_, "output_edit")->setText(out.path());
    const QString target = out.filePath(QStringLiteral("日志.txt"));
    // The whole file is compared below, so any old bytes left behind would fail the test.
    write_file(target, "old content that is replaced");
    answers_.file_answers = {dialogs::FileAnswer{{target}, {}}};
    // Taken before saving, because save_log() adds its own line afterwards and the file must not
    // contain it.
    const QString before = part<QTextEdit>(*window_, "log_edit")->toPlainText();
    window_->save_log();

    ASSERT_EQ(answers_.file_questions.size(), 1);
    // Read only up to the next save_log(), which can append another question and move the list's
    // elements.
    const dialogs::FileQuestion& q = answers_.file_questions[0];
    EXPECT_EQ(q.mode, dialogs::FileMode::SaveFile);
    EXPECT_EQ(q.caption, QStringLiteral("保存当前日志"));
    EXPECT_EQ(q.filter, QStringLiteral("文本文件 (*.txt)"));
    // The dialog's dir carries the folder and the proposed file name in one path, so the two are
    // checked apart.
    EXPECT_EQ(QFileInfo(q.dir).absolutePath(), out.path());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^查询日志_\\d{8}_\\d{6}\\.txt$"))
                    .match(QFileInfo(q.dir).fileName())
                    .hasMatch())
        << q.dir.toStdString();

    const QByteArray saved = read_file(target);
    EXPECT_TRUE(saved.startsWith("\xEF\xBB\xBF"));
#ifdef _WIN32
    // With Windows' own line breaks, which every Windows editor shows as lines.
    EXPECT_EQ(QString::fromUtf8(saved.mid(3)),
              QString(before).replace(QLatin1Char('\n'), QLatin1String("\r\n")));
#else
    // The first three bytes are the byte order mark, so the text starts at offset 3.
    EXPECT_EQ(QString::fromUtf8(saved.mid(3)), before);
#endif
    EXPECT_FALSE(saved.endsWith('\n'));
    EXPECT_EQ(log_lines(*window_).last(), QStringLiteral("日志已保存：") + native(target));

    // Cancelled: nothing. Unwritable: the warning.
    window_->save_log();
    // The parent folder does not exist, so creating the file fails whatever rights the user has.
    answers_.file_answers = {dialogs::FileAnswer{{out.filePath(QStringLiteral("无此目录/日志.txt"))}, {}}};
    window_->save_log();
    // One message in all: neither the successful save nor the cancelled one raised a box.
    ASSERT_EQ(answers_.messages.size(), 1);
    EXPECT_EQ(answers_.messages[0].title, QStringLiteral("保存失败"));
    // The file the user named and the reason in the user's words; the log keeps it too.
    const QString reason =
        QStringLiteral(
            "无法保存日志 %1：文件或文件夹不存在（代码 "
            "ENOENT）。请检查路径是否正确，文件是否已被移动或删除。")
            .arg(QDir::toNativeSeparators(out.filePath(QStringLiteral("无此目录/日志.txt"))));
    EXPECT_EQ(answers_.messages[0].text, reason);
    EXPECT_EQ(log_lines(*window_).last(), reason);
}

TEST_F(WindowLogTest, SaveProposesTheDocumentsFolderWithoutAnOutput) {
    part<PathEdit>(*window_, "output_edit")->clear();
    window_->save_log();
    ASSERT_EQ(answers_.file_questions.size(), 1);
    EXPECT_EQ(QFileInfo(answers_.file_questions[0].dir).absolutePath(),
              QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
}

TEST_F(WindowLogTest, OpeningAMissingOutputFolderExplains) {
    part<PathEdit>(*window_, "output_edit")->setText(QStringLiteral("  \"/无此目录/结果\"  "));
    window_->open_output();
    ASSERT_EQ(answers_.messages.size(), 1);
    EXPECT_EQ(answers_.messages[0].icon, QMessageBox::Information);
    EXPECT_EQ(answers_.messages[0].title, QStringLiteral("打开目录"));
    EXPECT_EQ(answers_.messages[0].text, QStringLiteral("请先选择一个存在的保存目录。"));
}

}  // namespace

namespace {

// The test's platform (offscreen, no file manager) opens no folder: the log says so and where it is.
TEST_F(WindowLogTest, AFolderTheDesktopCannotOpenIsNamedInTheLog) {
    // This folder exists, so the check that raises the box in the test above passes and the
    // request gets as far as the desktop.
    QTemporaryDir out;
    part<PathEdit>(*window_, "output_edit")->setText(out.path());
    window_->open_output();
    EXPECT_TRUE(answers_.messages.isEmpty());
    EXPECT_EQ(log_lines(*window_).last(),
              QStringLiteral("无法打开目录：系统没有可以打开文件夹的程序。请在文件管理器中手动打开 %1")
                  .arg(QDir::toNativeSeparators(out.path())));
}

}  // namespace

namespace {

// A window too low for the log folds it, and a higher one opens it again: the "日志" toggle says which.
TEST_F(WindowLogTest, TheToggleFollowsTheLogWhenTheWindowsHeightFoldsOrOpensIt) {
    auto* toggle = part<QPushButton>(*window_, "log_toggle");
    auto* splitter = part<PaneSplitter>(*window_, "splitter");
    ASSERT_FALSE(splitter->folded());
    EXPECT_TRUE(toggle->isChecked());
    window_->resize(window_->width(), window_->minimumHeight());
    QApplication::processEvents();
    ASSERT_TRUE(splitter->folded());
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_EQ(toggle->text(), QStringLiteral("日志 ▸"));
    // Asked to open there, the log stays folded and the toggle says why.
    window_->open_log();
    EXPECT_TRUE(splitter->folded());
    EXPECT_EQ(QToolTip::text(), QStringLiteral("窗口太矮，放不下日志；把窗口拉高后日志会展开。"));
    window_->resize(window_->width(), 600);
    QApplication::processEvents();
    ASSERT_FALSE(splitter->folded());
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_EQ(toggle->text(), QStringLiteral("日志 ▾"));
}

}  // namespace
