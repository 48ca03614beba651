#include "app/arrow_widgets.h"
#include "app/pane_splitter.h"
#include "base/platform.h"
#include "base/temp_files.h"
#include "control/result_list_controller.h"
#include "support/test_support.h"
#include "window_fixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

namespace {

using WindowSettingsTest = WindowTest;

TEST_F(WindowSettingsTest, EveryChoiceIsRememberedForTheNextRun) {
    int log_height = 0;
    {
        auto w = open_window();
        ASSERT_TRUE(wait_for_database(*w));
        part<ArrowComboBox>(*w, "format_combo")->setCurrentIndex(1);
        part<ArrowComboBox>(*w, "encoding_combo")->setCurrentIndex(2);
        part<ArrowSpinBox>(*w, "column_spin")->setValue(3);
        part<ArrowComboBox>(*w, "dedup_combo")->setCurrentIndex(2);
        part<QCheckBox>(*w, "keep_invalid")->setChecked(false);
        part<ArrowComboBox>(*w, "layout_combo")->setCurrentIndex(1);
        part<ArrowComboBox>(*w, "mode_combo")->setCurrentIndex(1);
        part<QCheckBox>(*w, "recursive")->setChecked(true);
        part<QCheckBox>(*w, "preserve")->setChecked(true);
        part<ArrowComboBox>(*w, "size_combo")->setCurrentIndex(2);
        w->resize(780, 560);
        w->move(20, 30);
        QApplication::processEvents();
        part<PaneSplitter>(*w, "splitter")
            ->set_lower_height(part<PaneSplitter>(*w, "splitter")->folded_height() + 40);
        log_height = part<PaneSplitter>(*w, "splitter")->lower_height();
        EXPECT_FALSE(part<PaneSplitter>(*w, "splitter")->folded());
        ASSERT_TRUE(w->close());
    }
    auto w = open_window();
    // Putting the choices back asked for no result page. (Looked at before the event loop runs: the
    // database's arrival refills the province list, which asks for one.)
    EXPECT_FALSE(w->list().debouncing());
    QApplication::processEvents();
    EXPECT_EQ(part<ArrowComboBox>(*w, "format_combo")->currentData().toString(), QStringLiteral("xlsx"));
    EXPECT_EQ(part<ArrowComboBox>(*w, "encoding_combo")->currentData().toString(), QStringLiteral("gb18030"));
    EXPECT_EQ(part<ArrowSpinBox>(*w, "column_spin")->value(), 3);
    EXPECT_EQ(part<ArrowComboBox>(*w, "dedup_combo")->currentData().toString(), QStringLiteral("all"));
    EXPECT_FALSE(part<QCheckBox>(*w, "keep_invalid")->isChecked());
    // Kept while 原表加列, which holds them disabled, is chosen.
    EXPECT_EQ(part<ArrowComboBox>(*w, "layout_combo")->currentData().toString(), QStringLiteral("annotate"));
    EXPECT_FALSE(part<ArrowComboBox>(*w, "dedup_combo")->isEnabled());
    EXPECT_FALSE(part<QCheckBox>(*w, "keep_invalid")->isEnabled());
    EXPECT_EQ(part<ArrowComboBox>(*w, "mode_combo")->currentText(), QStringLiteral("整格/行校验"));
    EXPECT_TRUE(part<QCheckBox>(*w, "recursive")->isChecked());
    EXPECT_TRUE(part<QCheckBox>(*w, "preserve")->isChecked());
    EXPECT_TRUE(part<QCheckBox>(*w, "preserve")->isEnabled());
    EXPECT_EQ(part<ArrowComboBox>(*w, "size_combo")->currentData().toInt(), 1000);
    EXPECT_EQ(w->size(), QSize(780, 560));
    EXPECT_EQ(w->pos(), QPoint(20, 30));
    // The log's height comes back exactly, unfolded.
    EXPECT_EQ(part<PaneSplitter>(*w, "splitter")->lower_height(), log_height);
    EXPECT_FALSE(part<PaneSplitter>(*w, "splitter")->folded());
    ASSERT_TRUE(wait_for_database(*w));

    // A folded log stays folded.
    part<PaneSplitter>(*w, "splitter")->set_lower_height(0);
    ASSERT_TRUE(w->close());
    auto again = open_window();
    QApplication::processEvents();
    EXPECT_TRUE(part<PaneSplitter>(*again, "splitter")->folded());
    EXPECT_FALSE(part<QTextEdit>(*again, "log_edit")->isVisible());
    ASSERT_TRUE(wait_for_database(*again));
}

// A killed run's hidden temporary result file in the remembered output folder is removed when the
// window starts; that of a run still writing there (its file locked) stays.
TEST_F(WindowSettingsTest, TheStartClearsStaleTemporaryFilesInTheRememberedOutputFolder) {
    const QString output = home_.path() + QStringLiteral("/结果");
    QDir().mkpath(output);
    const QString stale = output + QStringLiteral("/.zemra_killed.csv.part");
    // Nobody holds a lock on this file, which is what marks it as left over.
    write_file(stale, "13800138000\n");
    const QString live = output + QStringLiteral("/.zemra_running.xlsx.part");
    // The lock lasts as long as live_file holds the file, so this handle plays the part of another
    // run that is still writing.
    platform::File live_file = platform::create_locked(live);
    ASSERT_TRUE(live_file.is_open());
    // A finished result has neither the hidden prefix nor the .part ending and must survive the
    // clean-up.
    const QString own = output + QStringLiteral("/名单_归属地.csv");
    write_file(own, "kept");
    // Has to be stored before the window opens, because the clean-up happens at its start.
    settings_store().setValue(QStringLiteral("output"), output);

    auto w = open_window();
    // Checked as soon as open_window() returns, so the clean-up must be finished by then. The
    // count of 1 in the log line covers this file alone, not the locked one.
    EXPECT_FALSE(QFileInfo::exists(stale));
    EXPECT_TRUE(QFileInfo::exists(live));
    EXPECT_TRUE(QFileInfo::exists(own));
    EXPECT_TRUE(log_lines(*w).contains(QStringLiteral("已删除保存目录中上次中断遗留的 1 个临时文件。")))
        << log_lines(*w).join('\n').toStdString();
    // Gives up the locked file so that it is no longer held open when the test's folders go away.
    live_file = platform::File();
    ASSERT_TRUE(wait_for_database(*w));
}

TEST_F(WindowSettingsTest, StoredValuesThatNoLongerFitLeaveTheDefaults) {
    {
        QSettings s = settings_store();
        s.setValue(QStringLiteral("format"), QStringLiteral("pdf"));
        s.setValue(QStringLiteral("encoding"), QString());
        s.setValue(QStringLiteral("column"), QStringLiteral("-5"));
        s.setValue(QStringLiteral("dedup"), 7);
        s.setValue(QStringLiteral("keep_invalid"), QStringLiteral("maybe"));
        s.setValue(QStringLiteral("strict"), QStringLiteral("yes"));
        s.setValue(QStringLiteral("recursive"), QStringLiteral("1"));
        s.setValue(QStringLiteral("preserve"), true);  // without the walk that enables it
        s.setValue(QStringLiteral("page_size"), 300);
        s.setValue(QStringLiteral("log_height"), QStringLiteral("tall"));
        s.setValue(QStringLiteral("geometry"), QByteArray("not a geometry"));
    }
    auto w = open_window();
    EXPECT_EQ(part<ArrowComboBox>(*w, "format_combo")->currentIndex(), 0);
    EXPECT_EQ(part<ArrowComboBox>(*w, "encoding_combo")->currentIndex(), 0);
    EXPECT_EQ(part<ArrowSpinBox>(*w, "column_spin")->value(), 0);
    EXPECT_EQ(part<ArrowComboBox>(*w, "dedup_combo")->currentIndex(), 0);
    EXPECT_TRUE(part<QCheckBox>(*w, "keep_invalid")->isChecked());
    EXPECT_EQ(part<ArrowComboBox>(*w, "mode_combo")->currentIndex(), 0);
    EXPECT_FALSE(part<QCheckBox>(*w, "recursive")->isChecked());
    EXPECT_FALSE(part<QCheckBox>(*w, "preserve")->isChecked());
    EXPECT_FALSE(part<QCheckBox>(*w, "preserve")->isEnabled());
    EXPECT_EQ(part<ArrowComboBox>(*w, "size_combo")->currentData().toInt(), 500);
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(QRect(w->pos(), w->size()), window_placement(available, w->minimumSize()));
    // The log as on a first start on this small screen: folded.
    EXPECT_TRUE(part<PaneSplitter>(*w, "splitter")->folded());
    // Nothing that was refused was written back.
    EXPECT_EQ(settings_store().value(QStringLiteral("format")).toString(), QStringLiteral("pdf"));
    ASSERT_TRUE(wait_for_database(*w));
}

// The extraction mode is kept under "strict" as "true" or "false", as earlier versions wrote it.
TEST_F(WindowSettingsTest, TheExtractionModeKeepsItsStoredValues) {
    // The stored type is part of each case. The results follow one rule: the value's text must be
    // exactly "true". The boolean true reads as "true" and counts, the number 1 reads as "1" and
    // does not, and "TRUE" fails by its case.
    const struct {
        QVariant stored;
        const char* shown;
    } cases[] = {
        {QStringLiteral("true"), "整格/行校验"}, {QStringLiteral("false"), "智能提取"}, {true, "整格/行校验"},
        {QStringLiteral("strict"), "智能提取"},  {QStringLiteral("TRUE"), "智能提取"},  {1, "智能提取"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.toString().toStdString());
        settings_store().setValue(QStringLiteral("strict"), c.stored);
        // A new window for each case, since the stored mode is read when a window starts.
        auto w = open_window();
        EXPECT_EQ(part<ArrowComboBox>(*w, "mode_combo")->currentText(), QString::fromUtf8(c.shown));
        ASSERT_TRUE(wait_for_database(*w));
    }
    // A choice is written the same way.
    auto w = open_window();
    ASSERT_TRUE(wait_for_database(*w));
    // The last case left the combo at index 0, so this is a real change; Qt reports no index
    // change when the same index is set again. The store is read straight afterwards, with the
    // window still open, so the choice must be written at once and not on closing.
    part<ArrowComboBox>(*w, "mode_combo")->setCurrentIndex(1);
    EXPECT_EQ(settings_store().value(QStringLiteral("strict")).toString(), QStringLiteral("true"));
    part<ArrowComboBox>(*w, "mode_combo")->setCurrentIndex(0);
    EXPECT_EQ(settings_store().value(QStringLiteral("strict")).toString(), QStringLiteral("false"));
}

}  // namespace

namespace {

// Sizes kept on a bigger screen do not hide the list on a smaller one: the log takes at most a third
// of the screen's height, and the window fits inside the screen.
TEST_F(WindowSettingsTest, RestoredSizesAreClampedToTheScreen) {
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    {
        auto w = open_window();
        ASSERT_TRUE(wait_for_database(*w));
        w->setMinimumSize(0, 0);
        w->setGeometry(available.x(), available.y(), available.width() + 900, available.height() + 500);
        QApplication::processEvents();
        ASSERT_TRUE(w->close());
    }
    settings_store().setValue(QStringLiteral("log_height"), 5000);
    auto w = open_window();
    QApplication::processEvents();
    EXPECT_LE(part<PaneSplitter>(*w, "splitter")->lower_height(), available.height() / 3);
    // (The offscreen screen adds its frame only once the window is shown.)
    EXPECT_LE(w->width(), available.width());
    EXPECT_LE(w->height(), available.height());
    ASSERT_TRUE(wait_for_database(*w));
}

}  // namespace
