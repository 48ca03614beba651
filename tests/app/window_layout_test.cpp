#include "app/arrow_widgets.h"
#include "app/path_edit.h"
#include "app/style.h"
#include "lookup/constants.h"
#include "support/test_support.h"
#include "window_fixture.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QFrame>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTableView>
#include <QTextDocument>
#include <QTextEdit>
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

TEST(Style, HoldsFortySevenRulesOneALine) {
    const QString style = QString::fromUtf8(STYLE);
    EXPECT_TRUE(style.startsWith(QLatin1Char('\n')));
    EXPECT_TRUE(style.endsWith(QLatin1String("}\n")));
    const QStringList lines = style.mid(1).chopped(1).split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 47);
    EXPECT_EQ(lines.first(), QStringLiteral("QMainWindow, QDialog { background: #f1f5fb; }"));
    EXPECT_EQ(lines[34], QStringLiteral("QTextEdit#Log { background: #202c3c; color: #d8e8fa; border-color: "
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
    auto* root = qobject_cast<QVBoxLayout*>(w.central->layout());
    ASSERT_TRUE(root);
    EXPECT_EQ(root->itemAt(0)->widget(), w.path_card);
    EXPECT_EQ(root->itemAt(1)->widget(), w.control_card);
    EXPECT_EQ(root->itemAt(2)->widget(), w.progress_card);
    EXPECT_EQ(root->stretch(0), 0);
    EXPECT_EQ(root->stretch(1), 1);
    EXPECT_EQ(root->stretch(2), 0);
    for (QFrame* card : {w.path_card, w.control_card, w.progress_card}) {
        EXPECT_EQ(card->objectName(), QStringLiteral("Card"));
        EXPECT_NE(card->graphicsEffect(), nullptr);
    }
    QStringList captions;
    for (QLabel* label : w.central->findChildren<QLabel*>(QStringLiteral("CardTitle")))
        captions << label->text();
    EXPECT_EQ(captions, (QStringList{QStringLiteral("路径设置"), QStringLiteral("参数及控制"),
                                     QStringLiteral("进度及日志")}));

    // The offscreen screen (800 × 600) is small: the compact numbers and the window's own sheet.
    EXPECT_TRUE(w.compact);
    EXPECT_EQ(w.styleSheet(), QString::fromLatin1(COMPACT_STYLE));
    EXPECT_EQ(root->contentsMargins(), QMargins(10, 8, 10, 10));
    EXPECT_EQ(root->spacing(), 8);
    EXPECT_EQ(w.path_card->layout()->contentsMargins(), QMargins(10, 7, 10, 7));
    EXPECT_EQ(w.table->minimumHeight(), 58);
    EXPECT_EQ(w.log_edit->minimumHeight(), 36);
    EXPECT_EQ(w.log_edit->maximumHeight(), 66);
    EXPECT_EQ(w.minimumSize(), QSize(720, 500));
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(QRect(w.pos(), w.size()), window_placement(available, w.minimumSize()));

    // Texts and states.
    EXPECT_EQ(w.output_edit->text(), QStringLiteral("/tmp/归属地结果"));
    EXPECT_TRUE(w.input_edit->text().isEmpty());
    EXPECT_EQ(w.status_label->text(), QStringLiteral("加载数据库"));  // the database load has begun
    EXPECT_EQ(w.stats_label->text(), QStringLiteral("尚未开始"));
    EXPECT_EQ(w.count_label->text(), QStringLiteral("筛选结果 0 条"));
    EXPECT_EQ(w.page_label->text(), QStringLiteral("/ 1 页"));
    EXPECT_EQ(w.progress_bar->value(), 0);
    EXPECT_EQ(w.progress_bar->format(), QStringLiteral("%p%"));
    EXPECT_EQ(w.column_spin->text(), QStringLiteral("全部"));
    EXPECT_TRUE(w.keep_invalid->isChecked());
    EXPECT_FALSE(w.recursive->isChecked());
    EXPECT_FALSE(w.preserve->isChecked());
    EXPECT_EQ(w.log_edit->document()->maximumBlockCount(), 200);
    EXPECT_FALSE(w.log_edit->acceptRichText());
    EXPECT_TRUE(w.log_edit->isReadOnly());

    // Everything the user can use at once, and what waits.
    for (QWidget* off : std::initializer_list<QWidget*>{w.preserve, w.start_button, w.stop_button,
                                                        w.prev_button, w.next_button, w.export_button})
        EXPECT_FALSE(off->isEnabled()) << off->metaObject()->className();
    for (QWidget* on : std::initializer_list<QWidget*>{
             w.input_edit,   w.input_browse,   w.output_edit,     w.output_browse, w.recursive,
             w.format_combo, w.encoding_combo, w.column_spin,     w.dedup_combo,   w.keep_invalid,
             w.mode_combo,   w.paste_button,   w.province_combo,  w.city_combo,    w.carrier_combo,
             w.status_combo, w.search_edit,    w.reset_button,    w.size_combo,    w.page_spin,
             w.table,        w.open_button,    w.save_log_button, w.log_edit})
        EXPECT_TRUE(on->isEnabled()) << on->metaObject()->className();
    EXPECT_EQ(w.job_controls,
              (QList<QWidget*>{w.input_edit, w.input_browse, w.output_edit, w.output_browse, w.recursive,
                               w.format_combo, w.encoding_combo, w.column_spin, w.dedup_combo, w.keep_invalid,
                               w.mode_combo, w.paste_button, w.database_button}));
    EXPECT_EQ(w.stop_button->objectName(), QStringLiteral("Stop"));
    EXPECT_EQ(w.paste_button->objectName(), QStringLiteral("Secondary"));
    EXPECT_EQ(w.status_label->objectName(), QStringLiteral("Status"));
    EXPECT_EQ(w.log_edit->objectName(), QStringLiteral("Log"));
    // Both browse buttons are equally wide, with room for the caption beside the menu arrow.
    EXPECT_EQ(w.output_browse->minimumWidth(), w.input_browse->minimumWidth());
    EXPECT_GT(w.input_browse->minimumWidth(), w.input_browse->sizeHint().width());

    // The combos' items and the values the job and the filters read.
    using Items = QList<std::pair<QString, QVariant>>;
    EXPECT_EQ(items_of(w.format_combo), (Items{{QStringLiteral("CSV（推荐）"), QStringLiteral("csv")},
                                               {QStringLiteral("Excel .xlsx"), QStringLiteral("xlsx")}}));
    EXPECT_EQ(w.encoding_combo->itemData(1), QVariant(QStringLiteral("utf-8-sig")));
    EXPECT_EQ(w.encoding_combo->count(), 6);
    EXPECT_EQ(items_of(w.dedup_combo).last(),
              (std::pair<QString, QVariant>{QStringLiteral("全任务去重"), QStringLiteral("all")}));
    EXPECT_EQ(items_of(w.mode_combo),
              (Items{{QStringLiteral("智能提取"), false}, {QStringLiteral("整格/行校验"), true}}));
    EXPECT_EQ(w.carrier_combo->count(), 6);
    EXPECT_EQ(w.carrier_combo->itemData(0).toString(), QString());
    EXPECT_EQ(w.carrier_combo->itemData(5).toString(), QStringLiteral("基础运营商未知"));
    EXPECT_EQ(items_of(w.status_combo).mid(1),
              (Items{{QStringLiteral("匹配成功"), QStringLiteral("匹配成功")},
                     {QStringLiteral("未收录"), QStringLiteral("未收录")},
                     {QStringLiteral("无效号码"), QStringLiteral("无效号码")}}));
    EXPECT_EQ(w.size_combo->currentText(), QStringLiteral("500条/页"));
    EXPECT_EQ(w.size_combo->currentData().toInt(), 500);
    EXPECT_EQ(w.province_combo->currentText(), QStringLiteral("全部省份"));
    EXPECT_EQ(w.city_combo->currentText(), QStringLiteral("全部城市"));

    // The table.
    const int widths[] = {132, 152, 112, 160, 96, 85, 95, 250, 120, 65, 65, 180};
    ASSERT_EQ(w.table->model()->columnCount(), 12);
    for (int column = 0; column < 12; ++column)
        EXPECT_EQ(w.table->columnWidth(column), widths[column]) << column;
    EXPECT_EQ(w.table->model()->headerData(3, Qt::Horizontal).toString(),
              QStringLiteral("虚拟运营商 / 业务"));
    EXPECT_EQ(w.table->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(w.table->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(w.table->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_FALSE(w.table->showGrid());
    EXPECT_EQ(w.table->horizontalHeader()->sortIndicatorSection(), -1);
    EXPECT_EQ(w.table->verticalHeader()->defaultSectionSize(), 27);
    EXPECT_EQ(w.table->horizontalHeader()->minimumSectionSize(), 65);

    // Every control named with a tooltip has one from the start.
    for (QWidget* tipped : std::initializer_list<QWidget*>{
             w.input_edit,      w.input_browse, w.recursive,      w.output_edit,    w.output_browse,
             w.preserve,        w.db_label,     w.format_combo,   w.encoding_combo, w.column_spin,
             w.dedup_combo,     w.keep_invalid, w.mode_combo,     w.paste_button,   w.database_button,
             w.start_button,    w.stop_button,  w.province_combo, w.city_combo,     w.carrier_combo,
             w.status_combo,    w.search_edit,  w.reset_button,   w.table,          w.size_combo,
             w.prev_button,     w.page_spin,    w.next_button,    w.export_button,  w.open_button,
             w.save_log_button, w.status_label, w.progress_bar,   w.log_edit})
        EXPECT_FALSE(tipped->toolTip().isEmpty()) << tipped->metaObject()->className();
    EXPECT_TRUE(w.count_label->toolTip().isEmpty());
    EXPECT_TRUE(w.stats_label->toolTip().isEmpty());

    ASSERT_TRUE(wait_for_database(w));
}

TEST_F(WindowTest, ArrowsAreGreyedAtTheLimitsAndWhenDisabled) {
    auto window = open_window();
    const auto enabled = [](const QStyleOption& option) {
        return option.state.testFlag(QStyle::State_Enabled);
    };
    // The page box at its only page: both arrows grey.
    EXPECT_FALSE(enabled(window->page_spin->arrow_option(true)));
    EXPECT_FALSE(enabled(window->page_spin->arrow_option(false)));
    // The column box at 0 ("全部"): only the down arrow grey; in between both live; at the top
    // only the up arrow grey.
    EXPECT_TRUE(enabled(window->column_spin->arrow_option(true)));
    EXPECT_FALSE(enabled(window->column_spin->arrow_option(false)));
    window->column_spin->setValue(5);
    EXPECT_TRUE(enabled(window->column_spin->arrow_option(true)));
    EXPECT_TRUE(enabled(window->column_spin->arrow_option(false)));
    window->column_spin->setValue(16384);
    EXPECT_FALSE(enabled(window->column_spin->arrow_option(true)));
    EXPECT_TRUE(enabled(window->column_spin->arrow_option(false)));
    // A disabled spin or combo box draws grey arrows.
    window->column_spin->setValue(5);
    window->column_spin->setEnabled(false);
    EXPECT_FALSE(enabled(window->column_spin->arrow_option(true)));
    EXPECT_TRUE(enabled(window->format_combo->arrow_option()));
    window->format_combo->setEnabled(false);
    EXPECT_FALSE(enabled(window->format_combo->arrow_option()));
    // The combo's arrow sits in its drop-down area.
    const QRect arrow = window->format_combo->arrow_option().rect;
    EXPECT_EQ(arrow.size(), QSize(12, 12));
    EXPECT_EQ(arrow.left(), window->format_combo->width() - 19);
    EXPECT_EQ(arrow.top(), window->format_combo->height() / 2 - 6);
    // The painting runs without fault.
    window->column_spin->grab();
    window->format_combo->grab();
    ASSERT_TRUE(wait_for_database(*window));
}

// Receives the addresses the desktop services are asked to open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened.append(url); }
};

TEST_F(WindowTest, WebLinksOpenInTheBrowserOrAreShownForCopying) {
    auto window = open_window();
    const auto action = [&](const QString& text) {
        for (QAction* a : window->menuBar()->actions())
            if (a->text() == text) return a;
        return static_cast<QAction*>(nullptr);
    };
    QAction* more = action(QStringLiteral("更多工具"));
    QAction* feedback = action(QStringLiteral("BUG反馈"));
    ASSERT_TRUE(more && feedback);
    const QUrl tools(QString::fromUtf8(TOOLS_URL));

    // With a browser: both go to the tools site, the feedback action to its ticket page.
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(tools.scheme(), &catcher, "open");
    more->trigger();
    feedback->trigger();
    QDesktopServices::unsetUrlHandler(tools.scheme());
    EXPECT_EQ(catcher.opened, (QList<QUrl>{tools, tools.resolved(QUrl("/sys/user.php?tab=tickets"))}));
    EXPECT_TRUE(answers_.messages.isEmpty());

    // Without one (the offscreen platform opens nothing): a box shows the address to copy.
    more->trigger();
    ASSERT_EQ(answers_.messages.size(), 1);
    EXPECT_EQ(answers_.messages[0].title, QStringLiteral("无法打开"));
    EXPECT_EQ(answers_.messages[0].text, QStringLiteral("请使用浏览器打开：\n") + tools.toString());
    EXPECT_EQ(answers_.messages[0].icon, QMessageBox::Warning);
    ASSERT_TRUE(wait_for_database(*window));
}

}  // namespace

#include "window_layout_test.moc"
