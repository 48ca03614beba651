#include "app/main_window.h"

#include "app/build_addresses.h"
#include "app/card_backdrop.h"
#include "app/dialogs.h"
#include "app/options_card.h"
#include "app/pane_splitter.h"
#include "app/path_card.h"
#include "app/progress_card.h"
#include "app/results_card.h"
#include "app/usage_dialog.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QBoxLayout>
#include <QComboBox>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QTextEdit>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

// Takes up to 1120 x 820, less on a smaller screen, and centres it. An available area of 1920 x
// 1040 at 0,0 gives 1120 x 820 at 400,110; one of 800 x 600 with a minimum of 720 x 500 gives 770
// x 555 at 15,22.
QRect window_placement(const QRect& available, const QSize& minimum) {
    // The minimum is applied last and so beats the screen: with 700 available and a minimum of 720
    // the width is 720, and the window reaches past the right edge.
    const int width = std::max(minimum.width(), std::min(1120, available.width() - 30));
    const int height = std::max(minimum.height(), std::min(820, available.height() - 45));
    // The area's own origin is added because a taskbar on the left or top moves it away from 0. A
    // negative rest counts as 0, so a window that is too large starts at the area's top left
    // corner and its title bar stays in reach.
    return {available.x() + std::max(0, (available.width() - width) / 2),
            available.y() + std::max(0, (available.height() - height) / 2), width, height};
}

// If the system cannot open the address, the dialog shows it so that the user can copy it into a
// browser.
void MainWindow::open_url(const QString& url) {
    if (QDesktopServices::openUrl(QUrl(url))) return;
    dialogs::warning(this, QStringLiteral("无法打开"), QStringLiteral("请使用浏览器打开：\n") + url);
}

void MainWindow::build_ui() {
    const Metrics& m = window_metrics(compact_, snug);

    // 1. Three actions straight on a menu bar drawn inside the window.
    build_menu();

    // 2. Central widget, which paints the cards' drop shadows.
    auto* backdrop = new CardBackdrop(this);
    central = backdrop;
    central->setObjectName(QStringLiteral("central"));
    auto* root = new QVBoxLayout(central);
    root->setContentsMargins(m.root_margins);
    root->setSpacing(m.root_spacing);

    // 3. The four cards, each with its controls; only the results card grows.
    paths_ = new PathCard(m, central);
    options_ = new OptionsCard(m, central);
    results_ = new ResultsCard(m, central);
    progress_ = new ProgressCard(m, central);
    for (const Card* card : cards())
        backdrop->add_card(const_cast<Card*>(card));
    // The path and parameter cards side by side when the window is wide enough (arrange_cards),
    // else one above the other.
    top_row = new QBoxLayout(QBoxLayout::TopToBottom);
    top_row->setObjectName(QStringLiteral("top_row"));
    top_row->setSpacing(m.root_spacing);
    // Side by side, the parameters keep the width their combos ask for and the paths take the rest.
    top_row->addWidget(paths_, 1);
    top_row->addWidget(options_, 0);
    root->addLayout(top_row, 0);

    // The results and the log share the height below the path card: the results take every change
    // of the window's height, the log keeps the height it was dragged to, or folds to its progress row.
    splitter = new PaneSplitter(results_, progress_, progress_->log_edit, m.log_min_height, m.root_spacing);
    splitter->setObjectName(QStringLiteral("splitter"));
    root->addWidget(splitter, 1);
    // The log starts small (its last lines), on a laptop screen or a smaller one folded to its
    // progress row so that the list has its room; dragged higher, it keeps that height in later runs.
    splitter->set_lower_height(snug || compact_ ? 0 : -1);

    setCentralWidget(central);

    // 4. What a running job locks: the cards' tables say.
    for (const CardControl& control : card_controls())
        if (control.use & LOCKED) job_controls_ << qobject_cast<QWidget*>(control.part);

    // 5. Size and position, and the choices kept from the last run (no query is asked for: the
    // results are not ready yet).
    restore_choices();
    remember_choices();
}

QList<const Card*> MainWindow::cards() const {
    return {paths_, options_, results_, progress_};
}

QList<CardControl> MainWindow::card_controls() const {
    QList<CardControl> controls;
    for (const Card* card : cards())
        controls += card->controls();
    return controls;
}

// The actions stand directly on the bar, without drop-down menus, so each reacts to a single
// click.
void MainWindow::build_menu() {
    // On macOS the bar would otherwise move to the system's menu bar at the top of the screen.
    menuBar()->setNativeMenuBar(false);
    // The two web links only when the build names a tools site.
    const QString tools = build_addresses().tools_url;
    // connect_keys finds this action by exactly this text to give it F1; change the text in both
    // places or the key is lost.
    QAction* help = menuBar()->addAction(QStringLiteral("使用说明"));
    // Both texts end with a full stop because connect_keys appends the sentence naming the
    // shortcut.
    help->setToolTip(shows_codes(build_addresses())
                         ? QStringLiteral("查看完整教程、应用示例与二维码；可滚动阅读。")
                         : QStringLiteral("查看完整教程与应用示例；可滚动阅读。"));
    connect(help, &QAction::triggered, this, &MainWindow::show_help);
    QAction* more = menuBar()->addAction(QStringLiteral("更多工具"));
    more->setToolTip(QStringLiteral("使用默认浏览器打开Zemra软件工具网站。"));
    // The address is captured by value: the local string is gone by the time the user clicks.
    connect(more, &QAction::triggered, this, [this, tools] { open_url(tools); });
    QAction* feedback = menuBar()->addAction(QStringLiteral("BUG反馈"));
    feedback->setToolTip(QStringLiteral("使用默认浏览器打开反馈工单页面，提交问题或建议。"));
    const QString tickets = build_addresses().feedback_url();
    connect(feedback, &QAction::triggered, this, [this, tickets] { open_url(tickets); });
    // The two actions are made in either case and merely hidden when the address is empty, so the
    // bar offers no link that leads nowhere.
    more->setVisible(!tools.isEmpty());
    feedback->setVisible(!tools.isEmpty());
}

void MainWindow::arrange_cards() {
    if (!top_row || !results_) return;
    QBoxLayout* results_head = results_->results_head;
    // The cards' least widths must be current: a control's may have grown since their last layout
    // (the city box's, once the database's cities are in).
    for (QWidget* card : std::initializer_list<QWidget*>{paths_, options_, results_})
        card->layout()->activate();
    const QMargins margins = central->layout()->contentsMargins();
    const int side_by_side = paths_->least_width(false) + options_->minimumSizeHint().width() +
                             top_row->spacing() + margins.left() + margins.right();
    const auto direction = width() >= side_by_side ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (top_row->direction() != direction) top_row->setDirection(direction);
    // One above the other, the path card spans the window: wide enough, its two rows stand side by
    // side, and the list has that row's height.
    paths_->set_rows_side_by_side(direction == QBoxLayout::TopToBottom &&
                                  width() >= paths_->least_width(true) + margins.left() + margins.right());

    // The results card spans the window: its caption and filters on one line need both rows' least
    // widths side by side.
    const Metrics& m = window_metrics(compact_, snug);
    int one_line = margins.left() + margins.right() + m.card_margins.left() + m.card_margins.right() + 6;
    for (int i = 0; i < results_head->count(); ++i)
        one_line += results_head->itemAt(i)->minimumSize().width();
    const bool inline_filters = width() >= one_line;
    if ((results_head->direction() == QBoxLayout::LeftToRight) != inline_filters) {
        results_head->setDirection(inline_filters ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
        results_head->setSpacing(inline_filters ? 6 : m.card_spacing);
    }
}

// The base class handles the event first, then the cards are fitted to the new width.
void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    arrange_cards();
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // The style sheet's least heights are a pixel below the controls' own: a tight window would
    // take that pixel from every row of controls before the list gives way.
    for (QWidget* control : central->findChildren<QWidget*>()) {
        if (qobject_cast<QLineEdit*>(control) || qobject_cast<QComboBox*>(control) ||
            qobject_cast<QAbstractSpinBox*>(control) || qobject_cast<QPushButton*>(control)) {
            // A control held lower on purpose (a caption's row) keeps its height.
            if (control->maximumHeight() < control->sizeHint().height()) continue;
            control->setMinimumHeight(std::max(control->minimumHeight(), control->sizeHint().height()));
        }
    }
    arrange_cards();
    sync_log_toggle();
}

void MainWindow::place_window() {
    setMinimumSize(window_metrics(compact_, snug).window_minimum);
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1150, 865);
    const QRect placed = window_placement(available, minimumSize());
    resize(placed.size());
    move(available.x() + std::max(0, (available.width() - width()) / 2),
         available.y() + std::max(0, (available.height() - height()) / 2));
}
