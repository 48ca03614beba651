#include "app/arrow_widgets.h"
#include "app/card_backdrop.h"
#include "app/elide_delegate.h"
#include "app/elided_label.h"
#include "app/log_view.h"
#include "app/pane_splitter.h"
#include "app/path_edit.h"
#include "app/results_model.h"
#include "app/startup.h"
#include "app/style.h"
#include "app/usage_dialog.h"
#include "base/constants.h"
#include "control/job_controller.h"
#include "control/result_list_controller.h"
#include "job/scan_worker.h"
#include "support/test_support.h"
#include "window_fixture.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QDesktopServices>
#include <QFrame>
#include <QGuiApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSplitterHandle>
#include <QStyleOptionComboBox>
#include <QTableView>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QUrl>

namespace {

QList<std::pair<QString, QVariant>> items_of(const QComboBox* box) {
    QList<std::pair<QString, QVariant>> items;
    for (int i = 0; i < box->count(); ++i)
        items.append({box->itemText(i), box->itemData(i)});
    return items;
}

TEST(WindowPlacement, FollowsTheAvailableAreaWithinTheMinimum) {
    const struct {
        QRect available;
        QSize minimum;
        QRect placed;
    } cases[] = {
        {{0, 0, 1366, 728}, {780, 560}, {123, 22, 1120, 683}},
        {{0, 0, 1280, 640}, {720, 500}, {80, 22, 1120, 595}},
        {{0, 0, 700, 480}, {720, 500}, {0, 0, 720, 500}},
        {{0, 0, 1920, 1040}, {780, 560}, {400, 110, 1120, 820}},
        // A second screen to the right, below a top task bar.
        {{1920, 40, 1000, 700}, {780, 560}, {1920 + 15, 40 + 22, 970, 655}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(
            QStringLiteral("%1 x %2").arg(c.available.width()).arg(c.available.height()).toStdString());
        EXPECT_EQ(window_placement(c.available, c.minimum), c.placed);
    }
}

TEST(Style, HoldsFiftyFourRulesOneALine) {
    const QString style = QString::fromUtf8(STYLE);
    EXPECT_TRUE(style.startsWith(QLatin1Char('\n')));
    EXPECT_TRUE(style.endsWith(QLatin1String("}\n")));
    const QStringList lines = style.mid(1).chopped(1).split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 54);
    EXPECT_EQ(lines.first(), QStringLiteral("QMainWindow, QDialog { background: #f1f5fb; }"));
    EXPECT_EQ(lines[39],
              QStringLiteral("QTextEdit[role=\"Log\"] { background: #202c3c; color: #d8e8fa; border-color: "
                             "#25364b; border-radius: 7px; padding: 4px 7px; }"));
    EXPECT_EQ(lines.last(),
              QStringLiteral("QToolTip { background: #263c58; color: #ffffff; border: 1px solid "
                             "#426082; padding: 7px; }"));
    for (const QString& line : lines)
        EXPECT_TRUE(line.contains(QLatin1String(" { ")) && line.endsWith(QLatin1String("; }")))
            << line.toStdString();
}

TEST_F(WindowTest, ConstructionBuildsTheControlsInTheirInitialState) {
    QSettings(QStringLiteral("ZemraSoftware"), QStringLiteral("Carvane"))
        .setValue(QStringLiteral("output"), QStringLiteral("/tmp/归属地结果"));
    auto window = open_window();
    MainWindow& w = *window;

    // The menu bar: three actions straight on a bar inside the window.
    EXPECT_FALSE(w.menuBar()->isNativeMenuBar());
    QStringList titles, tips;
    for (QAction* action : w.menuBar()->actions()) {
        titles << action->text();
        tips << action->toolTip();
        EXPECT_EQ(action->menu(), nullptr);
    }
    EXPECT_EQ(titles, (QStringList{QStringLiteral("使用说明"), QStringLiteral("更多工具"),
                                   QStringLiteral("BUG反馈")}));
    EXPECT_EQ(tips[2], QStringLiteral("使用默认浏览器打开反馈工单页面，提交问题或建议。"));

    // Cards, top to bottom, only the middle one stretching.
    auto* root = qobject_cast<QVBoxLayout*>(part<QWidget>(w, "central")->layout());
    ASSERT_TRUE(root);
    // The path and parameter cards (side by side on a wide window), then the results and the log as
    // the two panes of a splitter that takes the rest of the height.
    EXPECT_EQ(root->itemAt(0)->layout(), part<QBoxLayout>(w, "top_row"));
    EXPECT_EQ(part<QBoxLayout>(w, "top_row")->itemAt(0)->widget(), part<QFrame>(w, "path_card"));
    EXPECT_EQ(part<QBoxLayout>(w, "top_row")->itemAt(1)->widget(), part<QFrame>(w, "control_card"));
    EXPECT_EQ(root->itemAt(1)->widget(), part<PaneSplitter>(w, "splitter"));
    EXPECT_EQ(root->stretch(0), 0);
    EXPECT_EQ(root->stretch(1), 1);
    EXPECT_EQ(part<PaneSplitter>(w, "splitter")->widget(0), part<QFrame>(w, "results_card"));
    EXPECT_EQ(part<PaneSplitter>(w, "splitter")->widget(1), part<QFrame>(w, "progress_card"));
    auto* backdrop = qobject_cast<CardBackdrop*>(part<QWidget>(w, "central"));
    ASSERT_TRUE(backdrop);
    EXPECT_EQ(backdrop->cards().size(), 4);
    for (QFrame* card : {part<QFrame>(w, "path_card"), part<QFrame>(w, "control_card"),
                         part<QFrame>(w, "results_card"), part<QFrame>(w, "progress_card")}) {
        EXPECT_EQ(role_of(card), QStringLiteral("Card"));
        EXPECT_EQ(card->graphicsEffect(), nullptr);  // the backdrop paints the shadow
    }
    QStringList captions;
    for (QLabel* label : part<QWidget>(w, "central")->findChildren<QLabel*>())
        if (role_of(label) == QLatin1String("CardTitle")) captions << label->text();
    captions.sort();
    QStringList expected_captions{QStringLiteral("路径设置"), QStringLiteral("参数及控制"),
                                  QStringLiteral("查询结果"), QStringLiteral("进度及日志")};
    expected_captions.sort();
    EXPECT_EQ(captions, expected_captions);

    // The offscreen screen (800 × 600) is small: the compact numbers and the window's own sheet.
    EXPECT_TRUE(w.compact());
    EXPECT_EQ(w.styleSheet(), QString::fromLatin1(COMPACT_STYLE));
    EXPECT_EQ(root->contentsMargins(), QMargins(10, 8, 10, 8));
    EXPECT_EQ(root->spacing(), 6);
    EXPECT_EQ(part<QFrame>(w, "path_card")->layout()->contentsMargins(), QMargins(10, 5, 10, 5));
    EXPECT_EQ(part<QTableView>(w, "table")->minimumHeight(), 38);
    // The log starts folded to its progress row, so that the list has the room.
    EXPECT_TRUE(part<PaneSplitter>(w, "splitter")->folded());
    EXPECT_TRUE(part<QProgressBar>(w, "progress_bar")->isVisible());
    EXPECT_EQ(w.minimumSize(), QSize(720, 500));
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(QRect(w.pos(), w.size()), window_placement(available, w.minimumSize()));

    // Texts and states.
    EXPECT_EQ(part<PathEdit>(w, "output_edit")->text(), QStringLiteral("/tmp/归属地结果"));
    EXPECT_TRUE(part<PathEdit>(w, "input_edit")->text().isEmpty());
    EXPECT_EQ(part<QLabel>(w, "status_label")->text(),
              QStringLiteral("加载数据库"));  // the database load has begun
    EXPECT_EQ(part<QLabel>(w, "stats_label")->text(), QStringLiteral("尚未开始"));
    EXPECT_EQ(part<QLabel>(w, "count_label")->text(), QStringLiteral("筛选结果 0 条"));
    EXPECT_EQ(part<QLabel>(w, "page_label")->text(), QStringLiteral("/ 1 页"));
    EXPECT_EQ(part<QProgressBar>(w, "progress_bar")->value(), 0);
    EXPECT_EQ(part<QProgressBar>(w, "progress_bar")->format(), QStringLiteral("%p%"));
    EXPECT_EQ(part<ArrowSpinBox>(w, "column_spin")->text(), QStringLiteral("全部"));
    EXPECT_TRUE(part<QCheckBox>(w, "keep_invalid")->isChecked());
    EXPECT_FALSE(part<QCheckBox>(w, "recursive")->isChecked());
    EXPECT_FALSE(part<QCheckBox>(w, "preserve")->isChecked());
    EXPECT_EQ(part<QTextEdit>(w, "log_edit")->document()->maximumBlockCount(), 200);
    EXPECT_FALSE(part<QTextEdit>(w, "log_edit")->acceptRichText());
    EXPECT_TRUE(part<QTextEdit>(w, "log_edit")->isReadOnly());

    // Everything the user can use at once, and what waits.
    for (QWidget* off :
         parts(w, {"preserve", "start_button", "stop_button", "prev_button", "next_button", "export_button"}))
        EXPECT_FALSE(off->isEnabled()) << off->metaObject()->className();
    for (QWidget* on :
         parts(w, {"input_edit",    "input_browse", "output_edit",    "output_browse",   "recursive",
                   "format_combo",  "layout_combo", "encoding_combo", "column_spin",     "dedup_combo",
                   "keep_invalid",  "mode_combo",   "paste_button",   "province_combo",  "city_combo",
                   "carrier_combo", "status_combo", "search_edit",    "reset_button",    "size_combo",
                   "page_spin",     "table",        "open_button",    "save_log_button", "log_edit"}))
        EXPECT_TRUE(on->isEnabled()) << on->metaObject()->className();
    EXPECT_EQ(w.job_controls(),
              (QList<QWidget*>{part<QPushButton>(w, "pasted_clear"), part<PathEdit>(w, "input_edit"),
                               part<QPushButton>(w, "input_browse"), part<QCheckBox>(w, "recursive"),
                               part<PathEdit>(w, "output_edit"), part<QPushButton>(w, "output_browse"),
                               part<ArrowComboBox>(w, "layout_combo"), part<ArrowComboBox>(w, "format_combo"),
                               part<ArrowComboBox>(w, "encoding_combo"), part<ArrowSpinBox>(w, "column_spin"),
                               part<ArrowComboBox>(w, "mode_combo"), part<QPushButton>(w, "paste_button"),
                               part<QPushButton>(w, "database_button")}));
    EXPECT_EQ(role_of(part<QPushButton>(w, "stop_button")), QStringLiteral("Stop"));
    EXPECT_EQ(role_of(part<QPushButton>(w, "paste_button")), QStringLiteral("Secondary"));
    EXPECT_EQ(role_of(part<QLabel>(w, "status_label")), QStringLiteral("Status"));
    EXPECT_EQ(role_of(part<QTextEdit>(w, "log_edit")), QStringLiteral("Log"));
    // Both browse buttons are equally wide, with room for the caption beside the menu arrow.
    EXPECT_EQ(part<QPushButton>(w, "output_browse")->minimumWidth(),
              part<QPushButton>(w, "input_browse")->minimumWidth());
    EXPECT_GT(part<QPushButton>(w, "input_browse")->minimumWidth(),
              part<QPushButton>(w, "input_browse")->sizeHint().width());

    // The combos' items and the values the job and the filters read.
    using Items = QList<std::pair<QString, QVariant>>;
    EXPECT_EQ(items_of(part<ArrowComboBox>(w, "format_combo")),
              (Items{{QStringLiteral("CSV（推荐）"), QStringLiteral("csv")},
                     {QStringLiteral("Excel .xlsx"), QStringLiteral("xlsx")}}));
    EXPECT_EQ(part<ArrowComboBox>(w, "encoding_combo")->itemData(1), QVariant(QStringLiteral("utf-8-sig")));
    EXPECT_EQ(part<ArrowComboBox>(w, "encoding_combo")->count(), 6);
    EXPECT_EQ(items_of(part<ArrowComboBox>(w, "dedup_combo")).last(),
              (std::pair<QString, QVariant>{QStringLiteral("全任务去重"), QStringLiteral("all")}));
    EXPECT_EQ(items_of(part<ArrowComboBox>(w, "mode_combo")),
              (Items{{QStringLiteral("智能提取"), QStringLiteral("false")},
                     {QStringLiteral("整格/行校验"), QStringLiteral("true")}}));
    EXPECT_EQ(part<ArrowComboBox>(w, "carrier_combo")->count(), 6);
    EXPECT_EQ(part<ArrowComboBox>(w, "carrier_combo")->itemData(0).toString(), QString());
    EXPECT_EQ(part<ArrowComboBox>(w, "carrier_combo")->itemData(5).toString(),
              QStringLiteral("基础运营商未知"));
    EXPECT_EQ(items_of(part<ArrowComboBox>(w, "status_combo")).mid(1),
              (Items{{QStringLiteral("匹配成功"), QStringLiteral("匹配成功")},
                     {QStringLiteral("未收录"), QStringLiteral("未收录")},
                     {QStringLiteral("无效号码"), QStringLiteral("无效号码")}}));
    EXPECT_EQ(part<ArrowComboBox>(w, "size_combo")->currentText(), QStringLiteral("500条/页"));
    EXPECT_EQ(part<ArrowComboBox>(w, "size_combo")->currentData().toInt(), 500);
    EXPECT_EQ(part<ArrowComboBox>(w, "province_combo")->currentText(), QStringLiteral("全部省份"));
    EXPECT_EQ(part<ArrowComboBox>(w, "city_combo")->currentText(), QStringLiteral("全部城市"));

    // The table.
    const int widths[] = {132, 152, 112, 160, 96, 85, 95, 250, 120, 65, 65, 180};
    ASSERT_EQ(part<QTableView>(w, "table")->model()->columnCount(), 12);
    for (int column = 0; column < 12; ++column)
        EXPECT_EQ(part<QTableView>(w, "table")->columnWidth(column), widths[column]) << column;
    EXPECT_EQ(part<QTableView>(w, "table")->model()->headerData(3, Qt::Horizontal).toString(),
              QStringLiteral("虚拟运营商 / 业务"));
    EXPECT_EQ(part<QTableView>(w, "table")->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(part<QTableView>(w, "table")->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(part<QTableView>(w, "table")->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_FALSE(part<QTableView>(w, "table")->showGrid());
    EXPECT_EQ(part<QTableView>(w, "table")->horizontalHeader()->sortIndicatorSection(), -1);
    // The rows follow the smaller font of the small screen.
    EXPECT_EQ(part<QTableView>(w, "table")->verticalHeader()->defaultSectionSize(), 25);
    EXPECT_EQ(part<QTableView>(w, "table")->horizontalHeader()->minimumSectionSize(), 65);

    // Every control named with a tooltip has one from the start.
    for (QWidget* tipped :
         parts(w, {"input_edit",      "input_browse", "recursive",      "output_edit",    "output_browse",
                   "preserve",        "db_label",     "format_combo",   "encoding_combo", "column_spin",
                   "dedup_combo",     "keep_invalid", "mode_combo",     "paste_button",   "database_button",
                   "start_button",    "stop_button",  "province_combo", "city_combo",     "carrier_combo",
                   "status_combo",    "search_edit",  "reset_button",   "table",          "size_combo",
                   "prev_button",     "page_spin",    "next_button",    "export_button",  "open_button",
                   "save_log_button", "status_label", "progress_bar",   "log_edit"}))
        EXPECT_FALSE(tipped->toolTip().isEmpty()) << tipped->metaObject()->className();
    EXPECT_TRUE(part<QLabel>(w, "count_label")->toolTip().isEmpty());
    EXPECT_TRUE(part<QLabel>(w, "stats_label")->toolTip().isEmpty());

    ASSERT_TRUE(wait_for_database(w));
}

TEST_F(WindowTest, ArrowsAreGreyedAtTheLimitsAndWhenDisabled) {
    auto window = open_window();
    const auto enabled = [](const QStyleOption& option) {
        return option.state.testFlag(QStyle::State_Enabled);
    };
    // The page box at its only page: both arrows grey.
    EXPECT_FALSE(enabled(part<ArrowSpinBox>(*window, "page_spin")->arrow_option(true)));
    EXPECT_FALSE(enabled(part<ArrowSpinBox>(*window, "page_spin")->arrow_option(false)));
    // The column box at 0 ("全部"): only the down arrow grey; in between both live; at the top
    // only the up arrow grey.
    EXPECT_TRUE(enabled(part<ArrowSpinBox>(*window, "column_spin")->arrow_option(true)));
    EXPECT_FALSE(enabled(part<ArrowSpinBox>(*window, "column_spin")->arrow_option(false)));
    part<ArrowSpinBox>(*window, "column_spin")->setValue(5);
    EXPECT_TRUE(enabled(part<ArrowSpinBox>(*window, "column_spin")->arrow_option(true)));
    EXPECT_TRUE(enabled(part<ArrowSpinBox>(*window, "column_spin")->arrow_option(false)));
    part<ArrowSpinBox>(*window, "column_spin")->setValue(16384);
    EXPECT_FALSE(enabled(part<ArrowSpinBox>(*window, "column_spin")->arrow_option(true)));
    EXPECT_TRUE(enabled(part<ArrowSpinBox>(*window, "column_spin")->arrow_option(false)));
    // A disabled spin or combo box draws grey arrows.
    part<ArrowSpinBox>(*window, "column_spin")->setValue(5);
    part<ArrowSpinBox>(*window, "column_spin")->setEnabled(false);
    EXPECT_FALSE(enabled(part<ArrowSpinBox>(*window, "column_spin")->arrow_option(true)));
    EXPECT_TRUE(enabled(part<ArrowComboBox>(*window, "format_combo")->arrow_option()));
    part<ArrowComboBox>(*window, "format_combo")->setEnabled(false);
    EXPECT_FALSE(enabled(part<ArrowComboBox>(*window, "format_combo")->arrow_option()));
    // The combo's arrow sits in its drop-down area.
    const QRect arrow = part<ArrowComboBox>(*window, "format_combo")->arrow_option().rect;
    EXPECT_EQ(arrow.size(), QSize(12, 12));
    EXPECT_EQ(arrow.left(), part<ArrowComboBox>(*window, "format_combo")->width() - 19);
    EXPECT_EQ(arrow.top(), part<ArrowComboBox>(*window, "format_combo")->height() / 2 - 6);
    // The painting runs without fault.
    part<ArrowSpinBox>(*window, "column_spin")->grab();
    part<ArrowComboBox>(*window, "format_combo")->grab();
    ASSERT_TRUE(wait_for_database(*window));
}

TEST_F(WindowTest, WithoutAToolsSiteTheWebLinksAreHidden) {
    auto window = open_window();
    QStringList shown;
    for (QAction* action : window->menuBar()->actions())
        if (action->isVisible()) shown << action->text();
    EXPECT_EQ(shown, QStringList{QStringLiteral("使用说明")});
    EXPECT_FALSE(HELP_TEXT.contains(QStringLiteral("更多工具")));
    ASSERT_TRUE(wait_for_database(*window));
}

}  // namespace

namespace {

// Fills the list with a page of `count` result rows with long texts.
void fill_results(MainWindow& window, int count) {
    QVector<ResultRow> rows;
    for (int i = 0; i < count; ++i) {
        ResultRow row;
        row.phone = QStringLiteral("138%1").arg(i, 8, 10, QLatin1Char('0'));
        row.location = QStringLiteral("广东 深圳");
        row.carrier = QStringLiteral("中国移动");
        row.status = RowStatus::Matched;
        row.source =
            QStringLiteral("/home/办公室/客户资料/2026年/第四季度/华南区域客户回访名单（最终版）.xlsx");
        rows << row;
    }
    part<ResultsModel>(window, "model")->replace(rows, 0);
}

// The rows of the list that are shown whole.
int whole_rows(const QTableView& table) {
    int rows = 0;
    for (int r = 0; r < table.model()->rowCount(); ++r)
        if (table.viewport()->rect().contains(table.visualRect(table.model()->index(r, 0)))) ++rows;
    return rows;
}

QRect in_window(const QWidget* widget) {
    return QRect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
}

// Every one of `widgets` is shown whole: at least as high as it needs, inside its card and the window,
// and clear of the others and of `table`.
void expect_whole_and_apart(const MainWindow& w, const QList<QWidget*>& widgets) {
    for (QWidget* widget : widgets) {
        SCOPED_TRACE(widget->metaObject()->className() + std::string(" ") +
                     widget->property("text").toString().toStdString());
        const QRect rect = in_window(widget);
        EXPECT_TRUE(widget->isVisible());
        // (A widget of fixed height may be laid out at its preferred height when that is the smaller.)
        EXPECT_GE(widget->height(),
                  std::min(widget->sizeHint().height(), widget->minimumSizeHint().height()));
        QWidget* card = widget->parentWidget();
        while (card && role_of(card) != QLatin1String("Card"))
            card = card->parentWidget();
        ASSERT_TRUE(card);
        EXPECT_TRUE(in_window(card).contains(rect)) << "outside its card";
        EXPECT_TRUE(w.rect().contains(rect));
        EXPECT_FALSE(rect.intersects(in_window(part<QTableView>(w, "table")))) << "over the list";
        for (QWidget* other : widgets) {
            if (other != widget) {
                EXPECT_FALSE(rect.intersects(in_window(other))) << "over another control";
            }
        }
    }
}

// Every combo box of the window is wide enough for each of its items' texts (any of them may be the
// current one), measured the way the combo's style sizes a combo around a text.
void expect_combo_texts_whole(const MainWindow& w) {
    for (QComboBox* combo : w.findChildren<QComboBox*>()) {
        if (!combo->isVisible()) continue;
        SCOPED_TRACE(combo->objectName().toStdString());
        ASSERT_GT(combo->count(), 1);
        for (int i = 0; i < combo->count(); ++i) {
            const QString text = combo->itemText(i);
            QStyleOptionComboBox option;
            option.initFrom(combo);
            option.currentText = text;
            const QFontMetrics metrics(combo->font());
            const QSize needed = combo->style()->sizeFromContents(
                QStyle::CT_ComboBox, &option, QSize(metrics.horizontalAdvance(text), metrics.height()),
                combo);
            EXPECT_GE(combo->width(), needed.width()) << "cut: " << text.toStdString();
        }
    }
}

TEST_F(WindowTest, TheResultListHasRoomAndNothingIsCutAtTheSizesUsersMeet) {
    const struct {
        const char* name;
        QSize available;    // the screen's area without task bars
        QSize window;       // empty: as the window places itself; else this size
        bool side_by_side;  // the path and parameter cards
        bool path_rows;     // the input and the output row side by side (the cards one above the other)
        int rows;           // at least this many whole rows in the list as the window starts
        int open_rows;      // the same with the log open at its smallest height
        // (At the minimum sizes only that nothing overlaps or is cut is asked.)
    } cases[] = {
        {"large screen, placed by the window", {1920, 1040}, {}, true, false, 12, 10},
        {"laptop, placed by the window", {1366, 728}, {}, true, false, 12, 10},
        {"laptop, maximised", {1366, 728}, {1366, 728 - 20}, true, false, 13, 11},
        {"1024 x 700 screen, placed by the window", {1024, 700}, {}, false, true, 8, 6},
        // The same screen at 104 % (a screen of 100 dpi): the compact layout.
        {"1024 x 700 screen at 104 %, placed by the window", {983, 672}, {}, false, true, 8, 6},
        {"1024 x 700 window", {1366, 728}, {1024, 700}, false, true, 10, 8},
        {"minimum size", {1366, 728}, {780, 560}, false, false, 0, 0},
        {"small screen, minimum size", {1024, 600}, {720, 500}, false, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case as on a first start.
        QSettings(QStringLiteral("ZemraSoftware"), QStringLiteral("Carvane")).clear();
        const ScreenLook look(c.available);
        MainWindow w(c.available);
        w.resize(sized_for(w, c.available, c.window));
        w.show();
        fill_results(w, 40);
        part<QLabel>(w, "stats_label")
            ->setText(QStringLiteral("成功 1,000,000 · 未收录 12,345 · 无效 6,789 · 去重 0 · 文件 12/12"));
        ASSERT_TRUE(wait_for_database(w));
        QApplication::processEvents();
        const QSize expected_size = sized_for(w, c.available, c.window).expandedTo(w.minimumSize());
        // The database's name in the parameter card does not widen the window.
        EXPECT_EQ(w.size(), expected_size);
        EXPECT_EQ(part<QBoxLayout>(w, "top_row")->direction() == QBoxLayout::LeftToRight, c.side_by_side);
        EXPECT_EQ(part<QBoxLayout>(w, "path_rows")->direction() == QBoxLayout::LeftToRight, c.path_rows);
        // Side by side or not, the path boxes show a path: fourteen Chinese characters at least.
        for (PathEdit* edit : {part<PathEdit>(w, "input_edit"), part<PathEdit>(w, "output_edit")})
            EXPECT_GE(edit->width(), 14 * edit->fontMetrics().horizontalAdvance(QChar(0x4e2d)));
        const auto whole_and_apart = [&w, &c] {
            // The statistics line, the paging row and the buttons: whole and apart.
            expect_whole_and_apart(w, parts(w, {"count_label", "size_combo", "prev_button", "page_spin",
                                                "page_label", "next_button", "export_button"}));
            expect_whole_and_apart(w, parts(w, {"stats_label", "open_button", "save_log_button"}));
            expect_whole_and_apart(w, parts(w, {"status_label", "progress_bar"}));
            expect_whole_and_apart(w, parts(w, {"keep_invalid", "mode_combo", "paste_button",
                                                "database_button", "start_button", "stop_button"}));
            expect_whole_and_apart(w, parts(w, {"input_edit", "input_browse", "recursive", "output_edit",
                                                "output_browse", "preserve"}));
            // The switch and the filters, on the caption's line or on their own below it.
            expect_whole_and_apart(
                w, parts(w, {"list_toggle", "summary_toggle", "province_combo", "city_combo", "carrier_combo",
                             "status_combo", "search_edit", "reset_button"}));
            expect_combo_texts_whole(w);
            EXPECT_LT(in_window(part<QTableView>(w, "table")).bottom(),
                      in_window(part<QFrame>(w, "progress_card")).top());
        };
        const int start_rows = whole_rows(*part<QTableView>(w, "table"));
        EXPECT_GE(start_rows, c.rows);
        whole_and_apart();

        // A statistics line too long for its room ends in "…" and shows whole in its tooltip.
        auto* stats = part<ElidedLabel>(w, "stats_label");
        stats->setText(QStringLiteral(
            "成功 1,234,567 · 未收录 123,456 · 无效 12,345 · 去重 1,234,567 · 文件 1,234/1,234"));
        const QString shown = stats->shown_text();
        EXPECT_LE(stats->fontMetrics().horizontalAdvance(shown), stats->contentsRect().width());
        if (c.rows == 0) {
            EXPECT_NE(shown, stats->text());
        }
        if (shown != stats->text()) {
            EXPECT_TRUE(shown.endsWith(QStringLiteral("…"))) << shown.toStdString();
            QHelpEvent help(QEvent::ToolTip, QPoint(4, 4), stats->mapToGlobal(QPoint(4, 4)));
            QApplication::sendEvent(stats, &help);
            EXPECT_EQ(QToolTip::text(), stats->text());
        }
        // A job's statistics line gives way part by part, the least telling first (the duplicates,
        // then the inputs' count): what it shows are whole parts in their order, "…" where parts gave
        // way; the whole line is in its tooltip.
        ScanStats big;
        big.matched = 1234567;
        big.unknown = 123456;
        big.invalid = 12345;
        big.duplicates = 1234567;
        big.files = big.done = 1234;
        emit w.job().stats_changed(big);
        const QStringList whole_parts = {QStringLiteral("成功 1,234,567"), QStringLiteral("未收录 123,456"),
                                         QStringLiteral("无效 12,345"), QStringLiteral("去重 1,234,567"),
                                         QStringLiteral("文件 1,234/1,234")};
        EXPECT_EQ(stats->text(), whole_parts.join(QStringLiteral(" · ")));
        EXPECT_TRUE(stats->toolTip().startsWith(stats->text())) << stats->toolTip().toStdString();
        const QString parts_shown = stats->shown_text();
        EXPECT_LE(stats->fontMetrics().horizontalAdvance(parts_shown), stats->contentsRect().width());
        if (c.rows > 0) {
            // Where the list has its rows, the line has the room to show whole.
            EXPECT_EQ(parts_shown, stats->text());
        } else {
            // At the minimum sizes the matches, the unknown and the invalid stay, the duplicates give way.
            EXPECT_NE(parts_shown, stats->text());
            const QStringList shown_parts = parts_shown.split(QStringLiteral(" · "));
            EXPECT_TRUE(shown_parts.mid(0, 3) == whole_parts.mid(0, 3)) << parts_shown.toStdString();
            EXPECT_FALSE(parts_shown.contains(QStringLiteral("去重"))) << parts_shown.toStdString();
            int next = 0;
            for (const QString& shown_part : shown_parts) {
                if (shown_part == QStringLiteral("…")) continue;
                const int at = whole_parts.indexOf(shown_part, next);
                EXPECT_GE(at, 0) << "not a whole part in its place: " << shown_part.toStdString();
                next = at + 1;
            }
        }
        for (int i = 0; i < 12; ++i)
            w.append_log(QStringLiteral("第 %1 行日志").arg(i));

        // The log opened at its smallest height sits under the list (at the minimum sizes it stays
        // folded for want of room).
        part<PaneSplitter>(w, "splitter")->set_lower_height(-1);
        QApplication::processEvents();
        if (c.rows > 0) {
            EXPECT_FALSE(part<PaneSplitter>(w, "splitter")->folded());
            EXPECT_EQ(part<QTextEdit>(w, "log_edit")->height(), w.compact() ? 36 : 46);
        }
        EXPECT_GE(whole_rows(*part<QTableView>(w, "table")), c.open_rows);
        whole_and_apart();
        // The open log shows whole lines: none is cut through its characters.
        auto* log = part<LogView>(w, "log_edit");
        if (log->isVisible() && log->viewport()->height() > 0) {
            EXPECT_EQ(log->viewport()->height() % log->line_height(), 0) << log->viewport()->height();
        }
    }
}

}  // namespace

namespace {

// Drags the splitter's handle by `dy` pixels with the mouse.
void drag_handle(PaneSplitter& splitter, int dy) {
    QSplitterHandle* handle = splitter.handle(1);
    const QPoint start = handle->rect().center();
    const QPoint global = handle->mapToGlobal(start);
    QMouseEvent press(QEvent::MouseButtonPress, start, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(handle, &press);
    const QPoint end = start + QPoint(0, dy);
    QMouseEvent move(QEvent::MouseMove, end, handle->mapToGlobal(end), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(handle, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, end, handle->mapToGlobal(end), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(handle, &release);
}

TEST_F(WindowTest, TheLogIsDraggedHigherOrFoldedToItsProgressRowAndKeepsItsHeight) {
    auto window = open_window();
    MainWindow& w = *window;
    w.resize(760, 760);
    QApplication::processEvents();
    PaneSplitter& splitter = *part<PaneSplitter>(w, "splitter");
    // From the log open at its smallest height (this small screen starts with it folded).
    splitter.set_lower_height(-1);
    QApplication::processEvents();
    const int folded = splitter.folded_height();
    const int start = splitter.lower_height();
    const int results = part<QFrame>(w, "results_card")->height();

    // Up by 60: the log grows, the results give the room.
    drag_handle(splitter, -60);
    EXPECT_EQ(splitter.lower_height(), start + 60);
    EXPECT_EQ(part<QFrame>(w, "results_card")->height(), results - 60);
    EXPECT_EQ(part<QTextEdit>(w, "log_edit")->height(), 36 + 60);

    // The window grows: the results take it all, the log keeps its height.
    w.resize(760, 800);
    QApplication::processEvents();
    EXPECT_EQ(splitter.lower_height(), start + 60);
    EXPECT_EQ(part<QFrame>(w, "results_card")->height(), results - 60 + 40);

    // Down to the bottom: the log folds away, the status and the progress bar stay.
    drag_handle(splitter, 1000);
    EXPECT_TRUE(splitter.folded());
    EXPECT_EQ(splitter.lower_height(), folded);
    EXPECT_FALSE(part<QTextEdit>(w, "log_edit")->isVisible());
    EXPECT_TRUE(part<QProgressBar>(w, "progress_bar")->isVisible());
    EXPECT_TRUE(part<QLabel>(w, "stats_label")->isVisible());
    EXPECT_GE(part<QProgressBar>(w, "progress_bar")->height(),
              part<QProgressBar>(w, "progress_bar")->minimumSizeHint().height());

    // A little way up is not yet enough; further up the log comes back.
    drag_handle(splitter, -10);
    EXPECT_TRUE(splitter.folded());
    drag_handle(splitter, -60);
    EXPECT_FALSE(splitter.folded());
    EXPECT_TRUE(part<QTextEdit>(w, "log_edit")->isVisible());
    EXPECT_GE(part<QTextEdit>(w, "log_edit")->height(), 20);
    ASSERT_TRUE(wait_for_database(w));
}

TEST_F(WindowTest, LongSourcePathsKeepTheirFileNameInView) {
    auto window = open_window();
    fill_results(*window, 3);
    auto* delegate =
        qobject_cast<MiddleElideDelegate*>(part<QTableView>(*window, "table")->itemDelegateForColumn(7));
    ASSERT_TRUE(delegate);
    const QModelIndex cell = part<ResultsModel>(*window, "model")->index(0, 7);
    EXPECT_EQ(delegate->cell_option(QStyleOptionViewItem(), cell).textElideMode, Qt::ElideMiddle);
    EXPECT_EQ(cell.data(Qt::ToolTipRole).toString(),
              QStringLiteral("/home/办公室/客户资料/2026年/第四季度/华南区域客户回访名单（最终版）.xlsx"));
    // The other columns keep the toolkit's default.
    EXPECT_NE(part<QTableView>(*window, "table")->itemDelegateForColumn(0), delegate);
    ASSERT_TRUE(wait_for_database(*window));
}

TEST_F(WindowTest, PlaceholdersAreMutedAndAnEmptyBoxShowsNoClearButton) {
    const ScreenLook look({1366, 728});
    auto window = open_window();
    MainWindow& w = *window;
    const QColor muted(0x8b, 0x98, 0xac), typed(0x23, 0x32, 0x47);
    for (QLineEdit* edit :
         std::initializer_list<QLineEdit*>{part<PathEdit>(w, "input_edit"), part<PathEdit>(w, "output_edit"),
                                           part<QLineEdit>(w, "search_edit")}) {
        edit->clear();
        edit->ensurePolished();
        EXPECT_EQ(edit->palette().color(QPalette::PlaceholderText).rgb(), muted.rgb());
        edit->setText(QStringLiteral("D:/客户"));
        EXPECT_EQ(edit->palette().color(QPalette::Text).rgb(), typed.rgb());
        edit->clear();
        EXPECT_EQ(edit->palette().color(QPalette::PlaceholderText).rgb(), muted.rgb());
    }

    const auto clear_button_shown = [&] {
        for (QToolButton* b : part<QLineEdit>(w, "search_edit")->findChildren<QToolButton*>())
            if (b->isVisible()) return true;
        return false;
    };
    part<QLineEdit>(w, "search_edit")->setText(QStringLiteral("深圳"));
    EXPECT_TRUE(QTest::qWaitFor(clear_button_shown, 2000));
    w.reset_filters();
    // The reset still asks for one page only, after the usual pause.
    EXPECT_TRUE(w.list().debouncing());
    EXPECT_TRUE(part<QLineEdit>(w, "search_edit")->text().isEmpty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !clear_button_shown(); }, 2000));
    ASSERT_TRUE(wait_for_database(w));
}

TEST_F(WindowTest, NothingStaysDrawnWhereTheListShrank) {
    auto window = open_window();
    MainWindow& w = *window;
    ASSERT_TRUE(wait_for_database(w));
    part<QTableView>(w, "table")->setFocus();  // no blinking text cursor in the pictures
    fill_results(w, 40);
    QApplication::processEvents();
    fill_results(w, 2);
    part<QLabel>(w, "stats_label")->setText(QStringLiteral("成功 2 · 未收录 0 · 无效 0 · 去重 0 · 文件 1/1"));
    part<QProgressBar>(w, "progress_bar")->setValue(100);
    QApplication::processEvents();
    // What is on the screen (the window's backing store, after partial repaints) is what a full
    // repaint draws.
    const QImage shown = QGuiApplication::primaryScreen()->grabWindow(w.winId()).toImage();
    const QImage drawn = w.grab().toImage();
    ASSERT_EQ(shown.size(), drawn.size());
    EXPECT_TRUE(shown.convertToFormat(QImage::Format_RGB32) == drawn.convertToFormat(QImage::Format_RGB32));
}

TEST_F(WindowTest, CardsCastASoftShadowBelowThem) {
    auto window = open_window();
    MainWindow& w = *window;
    QApplication::processEvents();
    const QImage picture = w.grab().toImage();
    const QColor page(0xf1, 0xf5, 0xfb);
    for (QFrame* card :
         {part<QFrame>(w, "path_card"), part<QFrame>(w, "control_card"), part<QFrame>(w, "results_card")}) {
        const QRect rect(card->mapTo(&w, QPoint(0, 0)), card->size());
        const QColor below = picture.pixelColor(rect.left() + 40, rect.bottom() + 3);
        // Darker than the page just below the card, and only slightly.
        EXPECT_LT(below.lightness(), page.lightness());
        EXPECT_GT(below.lightness(), page.lightness() - 30);
    }
    ASSERT_TRUE(wait_for_database(w));
}

}  // namespace
