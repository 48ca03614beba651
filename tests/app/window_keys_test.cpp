// The window from the keyboard: Tab walks every control in reading order with the list as one stop,
// the focus shows on every control, Enter and the shortcuts start, stop, paste, export and help.
#include "app/paste_dialog.h"
#include "app/usage_dialog.h"
#include "control/job_controller.h"
#include "control/scan_pause.h"
#include "window_fixture.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cstdlib>

namespace {

class WindowKeysTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        window_ = open_window();
        ASSERT_TRUE(wait_for_database(*window_));
        // The small offscreen screen starts with the log folded: open (in a window with room for it
        // beside the list's least height), it is a Tab stop too.
        window_->resize(window_->width(), 600);
        part<PaneSplitter>(*window_, "splitter")->set_lower_height(-1);
        QApplication::setActiveWindow(window_.get());
        window_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    }
    void TearDown() override {
        window_.reset();
        WindowTest::TearDown();
    }
    // The control that has the focus: a spin box's text field stands for its spin box.
    static QWidget* focused_control() {
        QWidget* focus = QApplication::focusWidget();
        while (focus &&
               (focus->objectName().isEmpty() || focus->objectName().startsWith(QLatin1String("qt_"))))
            focus = focus->parentWidget();
        return focus;
    }
    // The names of the controls that Tab reaches from `start`, in order, until it comes back.
    static QStringList tab_walk(QWidget* start) {
        start->setFocus(Qt::TabFocusReason);
        QStringList names{focused_control()->objectName()};
        for (int i = 0; i < 80; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* focus = focused_control();
            if (!focus || focus == start) break;
            names << focus->objectName();
        }
        return names;
    }
    std::unique_ptr<MainWindow> window_;
};

TEST_F(WindowKeysTest, TabWalksEveryControlInReadingOrderWithTheListAsOneStop) {
    // Idle with a database: the stop, paging and export buttons and the structure box are disabled
    // and so left out; the list is one stop between the filters and the paging row. The switch
    // "列表 | 统计" is one stop too, at its chosen side, as every group of exclusive choices is.
    const QStringList reading{
        "input_edit",   "input_browse",    "recursive",      "output_edit",     "output_browse",
        "layout_combo", "format_combo",    "encoding_combo", "column_spin",     "dedup_combo",
        "keep_invalid", "mode_combo",      "paste_button",   "database_button", "start_button",
        "list_toggle",  "province_combo",  "city_combo",     "carrier_combo",   "status_combo",
        "search_edit",  "reset_button",    "table",          "size_combo",      "page_spin",
        "open_button",  "save_log_button", "log_toggle",     "log_edit"};
    EXPECT_EQ(tab_walk(part<QWidget>(*window_, "input_edit")), reading);

    // Within the list the arrows move and Tab leaves it.
    auto* table = part<QTableView>(*window_, "table");
    EXPECT_FALSE(table->tabKeyNavigation());
    // Backwards the same way.
    part<QWidget>(*window_, "size_combo")->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(focused_control(), table);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(focused_control(), part<QWidget>(*window_, "reset_button"));

    // On the switch the arrows choose: the summary, then the list again, and Tab then goes on
    // from the side chosen.
    auto* list = part<QPushButton>(*window_, "list_toggle");
    auto* summary = part<QPushButton>(*window_, "summary_toggle");
    list->setFocus(Qt::TabFocusReason);
    QTest::keyClick(list, Qt::Key_Right);
    EXPECT_EQ(focused_control(), summary);
    EXPECT_TRUE(summary->isChecked());
    EXPECT_FALSE(table->isVisible());
    QTest::keyClick(summary, Qt::Key_Tab);
    EXPECT_EQ(focused_control(), part<QWidget>(*window_, "province_combo"));
    summary->setFocus(Qt::TabFocusReason);
    QTest::keyClick(summary, Qt::Key_Left);
    EXPECT_EQ(focused_control(), list);
    EXPECT_TRUE(list->isChecked());
    EXPECT_TRUE(table->isVisible());
}

TEST_F(WindowKeysTest, EveryControlShowsWhenItHasTheFocus) {
    // The program's look: the style sheet draws the controls, and with them the focus.
    const ScreenLook look(QSize(1366, 728));
    QStringList reached = tab_walk(part<QWidget>(*window_, "input_edit"));
    ASSERT_GT(reached.size(), 20);
    part<QWidget>(*window_, "log_edit")->setFocus();
    for (const QString& name : reached) {
        SCOPED_TRACE(name.toStdString());
        QWidget* control = part<QWidget>(*window_, name.toLatin1().constData());
        // Away from it, then on it: the control is drawn otherwise.
        (name == QLatin1String("log_edit") ? part<QWidget>(*window_, "input_edit")
                                           : part<QWidget>(*window_, "log_edit"))
            ->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        const QImage away = control->grab().toImage();
        control->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        ASSERT_TRUE(control->hasFocus());
        const QImage on = control->grab().toImage();
        ASSERT_EQ(away.size(), on.size()) << "the focus changed the control's size";
        // A sign the eye sees: a run of pixels in a clearly other colour, not a border as wide as
        // before in the colour of the ground beneath it.
        int changed = 0;
        for (int y = 0; y < on.height(); ++y)
            for (int x = 0; x < on.width(); ++x) {
                const QColor a = away.pixelColor(x, y);
                const QColor b = on.pixelColor(x, y);
                if (std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
                        std::abs(a.blue() - b.blue()) >
                    96)
                    ++changed;
            }
        EXPECT_GE(changed, 20) << "no visible sign of the focus";
    }
}

TEST_F(WindowKeysTest, EnterAndTheShortcutsStartStopPasteExportAndHelp) {
    QTemporaryDir out;
    window_->set_pasted(QStringLiteral("13800138000\n"));
    part<PathEdit>(*window_, "output_edit")->setText(out.path());
    QStringList dialogs;
    answers_.on_dialog = [&dialogs](QDialog& dialog) {
        dialogs << dialog.metaObject()->className();
        return int(QDialog::Rejected);
    };

    // The window is idle again once it has taken the job's end: "开始" can be pressed. (The worker's
    // thread ends a moment before the window hears of it.) The jobs started are counted from the job's
    // own reports, which a job of one number, ended before the test looks, cannot slip past.
    auto* start = part<QPushButton>(*window_, "start_button");
    const auto idle = [&] { return !window_->busy() && start->isEnabled(); };
    QSignalSpy running(&window_->job(), &JobController::running_changed);
    const auto started = [&] {
        return std::count_if(running.begin(), running.end(),
                             [](const QList<QVariant>& arguments) { return arguments.at(0).toBool(); });
    };
    const auto logged = [&] { return log_lines(*window_).filter(QStringLiteral("开始新任务")).size(); };

    // Enter in the output box starts the job; F5 pressed the moment it runs starts nothing more.
    bool pressed_while_running = false;
    const QMetaObject::Connection press = QObject::connect(&window_->job(), &JobController::running_changed,
                                                           window_.get(), [&](bool now_running) {
                                                               if (!now_running || pressed_while_running)
                                                                   return;
                                                               pressed_while_running = true;
                                                               QTest::keyClick(window_.get(), Qt::Key_F5);
                                                           });
    auto* output = part<PathEdit>(*window_, "output_edit");
    output->setFocus();
    QTest::keyClick(output, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return started() == 1; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor(idle, 60000));
    QObject::disconnect(press);
    EXPECT_TRUE(pressed_while_running);
    EXPECT_EQ(started(), 1);
    EXPECT_EQ(logged(), 1);

    // F5 starts again from anywhere in the window.
    QTest::keyClick(window_.get(), Qt::Key_F5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return started() == 2; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor(idle, 60000));
    EXPECT_EQ(logged(), 2);

    // Ctrl+Shift+V opens the paste dialog, F1 the help; Ctrl+E exports the list's rows.
    // (A shortcut presses its button as a click of the pointer would, a moment later.)
    QTest::keyClick(window_.get(), Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialogs.size() == 1; }, 5000));
    QTest::keyClick(window_.get(), Qt::Key_F1);
    EXPECT_EQ(dialogs, (QStringList{"PasteDialog", "UsageDialog"}));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return part<QPushButton>(*window_, "export_button")->isEnabled(); }, 30000));
    QTest::keyClick(window_.get(), Qt::Key_E, Qt::ControlModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialogs.size() == 3; }, 5000));
    EXPECT_EQ(dialogs.value(2), QStringLiteral("ExportDialog"));

    // Ctrl+L opens the log and folds it away again (on a window with room for both).
    window_->resize(1120, 820);
    QApplication::processEvents();
    auto* splitter = part<PaneSplitter>(*window_, "splitter");
    const bool folded = splitter->folded();
    QTest::keyClick(window_.get(), Qt::Key_L, Qt::ControlModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return splitter->folded() != folded; }, 5000));
    QTest::keyClick(window_.get(), Qt::Key_L, Qt::ControlModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return splitter->folded() == folded; }, 5000));

    // Each tooltip names its keys.
    const struct {
        const char* control;
        const char* keys;
    } named[] = {{"start_button", "快捷键：F5"},
                 {"stop_button", "快捷键：Shift+F5"},
                 {"paste_button", "快捷键：Ctrl+Shift+V"},
                 {"export_button", "快捷键：Ctrl+E"},
                 {"log_toggle", "快捷键：Ctrl+L"}};
    for (const auto& n : named)
        EXPECT_TRUE(part<QWidget>(*window_, n.control)->toolTip().contains(QString::fromUtf8(n.keys)))
            << n.control;
    EXPECT_TRUE(window_->menuBar()->actions().first()->toolTip().endsWith(QStringLiteral("快捷键：F1。")));
}

TEST_F(WindowKeysTest, ShiftF5StopsARunningJob) {
    QTemporaryDir out;
    QString many;
    for (int i = 0; i < 10000; ++i)
        many += QStringLiteral("138%1\n").arg(i, 8, 10, QLatin1Char('0'));
    window_->set_pasted(many);
    part<PathEdit>(*window_, "output_edit")->setText(out.path());
    // The job is held in the middle of its numbers until the stop has come: the stop button's click
    // lands a moment after the key, and the job still runs then, however fast the machine.
    ScanPause pause(window_->job());
    QTest::keyClick(window_.get(), Qt::Key_F5);
    ASSERT_TRUE(pause.wait_until_held());
    QTest::keyClick(window_.get(), Qt::Key_F5, Qt::ShiftModifier);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return part<QPushButton>(*window_, "stop_button")->text() == QStringLiteral("停止中"); },
        5000));
    EXPECT_TRUE(log_lines(*window_).contains(QStringLiteral("已请求停止，正在保存已处理结果，请稍候。")));
    pause.release();
    // The job ends saving what it had as "_部分" (its log line comes before the window hears the end).
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return log_lines(*window_).filter(QStringLiteral("_归属地_部分.csv")).size() == 1; }, 60000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window_->busy(); }, 60000));
}

}  // namespace
