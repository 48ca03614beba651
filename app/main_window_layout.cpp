/*
 * Builds the main window's controls and fits them to the screen. build_ui runs the steps in a
 * fixed order: the menu, the central widget, four cards with their controls, the splitter, and
 * only then the filter connections and the object names, which need finished controls. The
 * builders share the member pointers they fill and one set of sizes, picked by compact_ and snug.
 * Later, resize and show events go to arrange_cards, which compares the window's width with the
 * cards' least widths and turns two box layouts between side by side and stacked. place_window
 * sizes and centres the window on the primary screen.
 */
#include "app/main_window.h"

#include "app/arrow_widgets.h"
#include "app/build_addresses.h"
#include "app/card_backdrop.h"
#include "app/dialogs.h"
#include "app/elide_delegate.h"
#include "app/elided_label.h"
#include "app/log_view.h"
#include "app/named_items.h"
#include "app/pane_splitter.h"
#include "app/path_edit.h"
#include "app/results_model.h"
#include "app/style.h"
#include "app/summary_view.h"
#include "app/usage_dialog.h"
#include "base/constants.h"
#include "control/result_list_controller.h"
#include "input/text_decoder.h"
#include "job/scan_worker.h"
#include "store/results_store.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QBoxLayout>
#include <QCheckBox>
#include <QDesktopServices>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStackedWidget>
#include <QTableView>
#include <QTextEdit>
#include <QUrl>
#include <QVBoxLayout>
#include "app/settings_table.h"

#include <algorithm>

namespace {

// The numbers that differ between the normal, the snug (laptop screens) and the compact layout.
struct Metrics {
    // Between the window's edge and the cards; arrange_cards counts the left and right ones when
    // it works out whether two cards fit side by side.
    QMargins root_margins;
    int root_spacing;
    QMargins card_margins;
    int card_spacing;
    // The least heights are what the list and the log keep when the window gets low; the log's
    // goes to the splitter, the table's to the table itself.
    int table_min_height;
    int log_min_height;
    // Applied by place_window, which lets it win over the room the screen has.
    QSize window_minimum;
    // The result rows' height follows the font, which is smaller on small screens.
    int row_height;
};

// Picks one of three fixed sets. The sets are static, so the returned reference stays valid and
// callers may hold it.
const Metrics& metrics(bool compact, bool snug) {
    // The values are assigned by position, so they must follow the order of the fields above;
    // margins read left, top, right, bottom. Here the window's edge gets 12, 10, 12, 12 and a
    // result row is 27 high.
    static const Metrics normal{{12, 10, 12, 12}, 12, {12, 9, 12, 9}, 5, 76, 46, {780, 560}, 27};
    static const Metrics laptop{{12, 8, 12, 8}, 8, {12, 6, 12, 6}, 4, 76, 46, {780, 560}, 25};
    static const Metrics small{{10, 8, 10, 10}, 8, {10, 6, 10, 6}, 4, 38, 36, {720, 500}, 25};
    // Compact is asked first: with both flags set the small set is used, and snug counts only when
    // compact is off.
    return compact ? small : snug ? laptop : normal;
}

// The label has no parent yet; the layout it is added to hands it to the card's frame, which then
// owns it.
QLabel* muted(const QString& text) {
    auto* label = new QLabel(text);
    set_role(label, "Muted");
    return label;
}

// Returned without a parent: the caller must pass it to addLayout, which takes ownership of it.
QHBoxLayout* row(int spacing) {
    auto* layout = new QHBoxLayout;
    layout->setSpacing(spacing);
    return layout;
}

// As with the labels, the owner comes with the layout. The box starts unticked, so a caller that
// wants it on has to tick it.
QCheckBox* check_box(const QString& text, const QString& tooltip) {
    auto* box = new QCheckBox(text);
    box->setToolTip(tooltip);
    return box;
}

// A path box shows at least this many Chinese characters; narrower, the cards stand one above the
// other (arrange_cards).
constexpr int PATH_BOX_CHARACTERS = 14;

}  // namespace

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

// SP_CustomBase stands for "no icon" here. The button has no parent until a layout takes it.
QPushButton* MainWindow::button(const QString& text, const QString& tooltip, std::function<void()> clicked,
                                bool secondary, QStyle::StandardPixmap icon) {
    QPushButton* b = styled_button(text, tooltip, secondary);
    // An empty function must not be connected: calling it on a click would throw. input_browse
    // passes an empty one because its menu does the work. With the window as the context, the
    // connection ends when the window is destroyed.
    if (clicked) connect(b, &QPushButton::clicked, this, std::move(clicked));
    if (icon != QStyle::SP_CustomBase) {
        b->setIcon(style()->standardIcon(icon));
        b->setIconSize(QSize(15, 15));
    }
    return b;
}

// Each pair is a visible label and the value stored with it, so code can read the choice by value
// and not by its translated text.
ArrowComboBox* MainWindow::combo(const QList<std::pair<QString, QVariant>>& items, const QString& tooltip) {
    auto* box = new ArrowComboBox;
    for (const auto& [label, value] : items)
        box->addItem(label, value);
    box->setToolTip(tooltip);
    // The width follows the least contents length and not the longest entry, so a long name added
    // later does not widen the box and, through it, the card.
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(5);
    box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    box->setCurrentIndex(0);
    return box;
}

// Needs `central` to exist already, else the frame is not registered for its shadow. The frame has
// no parent yet; the caller places it in a layout. The header is returned so that a builder can
// add to the caption's line.
std::tuple<QFrame*, QVBoxLayout*, QHBoxLayout*> MainWindow::card(const QString& caption,
                                                                 QStyle::StandardPixmap icon) {
    auto* frame = new QFrame;
    set_role(frame, "Card");
    // The central widget paints the card's drop shadow.
    if (auto* backdrop = qobject_cast<CardBackdrop*>(central)) backdrop->add_card(frame);

    const Metrics& m = metrics(compact_, snug);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(m.card_margins);
    layout->setSpacing(m.card_spacing);

    auto* header = row(6);
    auto* icon_label = new QLabel;
    icon_label->setFixedSize(18, 18);
    icon_label->setPixmap(style()->standardIcon(icon).pixmap(17, 17));
    header->addWidget(icon_label);
    auto* title = new QLabel(caption);
    set_role(title, "CardTitle");
    header->addWidget(title);
    // Pushes whatever a builder adds to the header later to the right of the caption.
    header->addStretch(1);
    layout->addLayout(header);
    return {frame, layout, header};
}

// If the system cannot open the address, the dialog shows it so that the user can copy it into a
// browser.
void MainWindow::open_url(const QString& url) {
    if (QDesktopServices::openUrl(QUrl(url))) return;
    dialogs::warning(this, QStringLiteral("无法打开"), QStringLiteral("请使用浏览器打开：\n") + url);
}

// Meant to run once, with compact_, snug and settings_ already set: the sizes are read from the
// flags here and are not applied again if the flags change afterwards.
void MainWindow::build_ui() {
    const Metrics& m = metrics(compact_, snug);

    // 1. Three actions straight on a menu bar drawn inside the window.
    build_menu();

    // 2. Central widget.
    central = new CardBackdrop(this);
    // Made with `central` as its parent, the layout installs itself there, so what is added to it
    // becomes a child of the central widget.
    auto* root = new QVBoxLayout(central);
    root->setContentsMargins(m.root_margins);
    root->setSpacing(m.root_spacing);

    // 3. The three cards; only the middle one grows.
    auto [path_frame, path_layout, path_header] = card(QStringLiteral("路径设置"), QStyle::SP_DirOpenIcon);
    auto [control_frame, control_layout, control_header] =
        card(QStringLiteral("参数及控制"), QStyle::SP_FileDialogDetailedView);
    auto [results_frame, results_layout, results_header] =
        card(QStringLiteral("查询结果"), QStyle::SP_FileDialogListView);
    auto [progress_frame, progress_layout, progress_header] =
        card(QStringLiteral("进度及日志"), QStyle::SP_MessageBoxInformation);
    // Kept as members because arrange_cards measures the cards again on each resize.
    path_card = path_frame;
    control_card = control_frame;
    results_card = results_frame;
    progress_card = progress_frame;
    // The path and parameter cards side by side when the window is wide enough (arrange_cards),
    // else one above the other.
    top_row = new QBoxLayout(QBoxLayout::TopToBottom);
    top_row->setSpacing(m.root_spacing);
    // Side by side, the parameters keep the width their combos ask for and the paths take the rest.
    top_row->addWidget(path_card, 1);
    top_row->addWidget(control_card, 0);
    // Stretch 0 here against 1 for the splitter: the top row keeps the height it needs and extra
    // height goes below it.
    root->addLayout(top_row, 0);

    // 4. Each card's controls.
    build_path_card(path_layout, path_header);
    build_control_card(control_layout, control_header);
    build_results_card(results_layout, results_header);
    // Has to come before the splitter is made: it creates log_edit, which the splitter is given.
    build_progress_card(progress_layout, progress_header);

    // The results and the log share the height below the path card: the results take every change
    // of the window's height, the log keeps the height it was dragged to, or folds to its progress row.
    splitter = new PaneSplitter(results_card, progress_card, log_edit, m.log_min_height, m.root_spacing);
    root->addWidget(splitter, 1);
    // The log starts small (its last lines), on a laptop screen folded to its progress row so that
    // the list has its room; dragged higher, it keeps that height in later runs.
    splitter->set_lower_height(snug ? 0 : -1);

    // The window takes ownership of the central widget, and with it of the cards and their
    // controls.
    setCentralWidget(central);

    // 5. The filters are connected only now that every combo is filled: making "500条/页" current
    // above asked for nothing.
    connect(province_combo, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &MainWindow::province_changed);
    // These four share one slot; the province has its own because the list of cities depends on
    // it. The page size is treated as a filter too.
    for (ArrowComboBox* filter : {city_combo, carrier_combo, status_combo, size_combo})
        connect(filter, qOverload<int>(&QComboBox::currentIndexChanged), this, &MainWindow::filter_changed);
    // textChanged also fires when code sets or clears the text, not just on typing, so resetting
    // the box runs the slot as well.
    connect(search_edit, &QLineEdit::textChanged, this, &MainWindow::filter_changed);
    // The box counts pages from 1 and the list controller from 0: entering 3 calls jump_page(2).
    // The range was set before this connection, so building the box asks for no page.
    connect(page_spin, qOverload<int>(&QSpinBox::valueChanged), this,
            [this](int value) { list_->jump_page(value - 1); });

    for (QWidget* edit : std::initializer_list<QWidget*>{input_edit, output_edit, search_edit})
        mute_placeholder(edit);

    // Comes after the four builders because it uses each control's pointer without a check.
    name_controls();

    // 6. What a running job locks.
    job_controls_ = {input_edit,   input_browse,   output_edit,    output_browse, recursive,
                     format_combo, encoding_combo, column_spin,    dedup_combo,   keep_invalid,
                     mode_combo,   paste_button,   database_button};

    // 7. Size and position, and the choices kept from the last run (no query is asked for: the
    // results are not ready yet).
    restore_choices();
    remember_choices();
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

// Fills the card with an input row and an output row of the same shape: caption, path box, button,
// check box. Only the path boxes stretch, and the buttons and check boxes are given equal least
// widths so that the two rows line up.
void MainWindow::build_path_card(QVBoxLayout* path_layout, QHBoxLayout* path_header) {
    QLabel* hint = muted(QStringLiteral("拖入替换 · Ctrl 拖入追加"));
    hint->setToolTip(QStringLiteral("将文件或文件夹拖到输入框；按住 Ctrl 可追加。保存框只使用一个目录。"));
    path_header->addWidget(hint);

    input_edit = new PathEdit;
    input_edit->setPlaceholderText(QStringLiteral("文件 / 多个文件 / 文件夹；支持拖入"));
    input_edit->setToolTip(
        QStringLiteral("填写文件或文件夹路径；多个路径用分号分隔，例如 D:\\客户; "
                       "E:\\名单.csv。拖入替换，Ctrl 拖入追加。号码请用“粘贴号码”。"));
    connect(input_edit, &PathEdit::dropped, this, &MainWindow::input_dropped);
    // Measured with the box's current font: if the character is 13 pixels wide, the least width is
    // 14 x 13 = 182. It counts in the path card's least width and so helps decide in arrange_cards
    // when the cards stack.
    input_edit->setMinimumWidth(PATH_BOX_CHARACTERS *
                                input_edit->fontMetrics().horizontalAdvance(QChar(0x4e2d)));
    // No click handler: with a menu set, a press on the button opens the menu.
    input_browse =
        button(QStringLiteral("浏览"), QStringLiteral("选择单个或多个文件、文件夹；菜单支持继续追加输入。"),
               {}, false, QStyle::SP_DirOpenIcon);
    // A child of the button, since setMenu does not take ownership; this way the menu goes when
    // the button does.
    auto* browse_menu = new QMenu(input_browse);
    // Qt menus do not show their actions' tooltips unless told to.
    browse_menu->setToolTipsVisible(true);
    // Builds the tooltip from the entry's own text plus a shared ending, so an entry needs just a
    // text and a handler.
    const auto add_item = [browse_menu](const QString& text, std::function<void()> triggered) {
        QAction* action = browse_menu->addAction(text);
        action->setToolTip(text + QStringLiteral("；粘贴号码内容不受影响。"));
        QObject::connect(action, &QAction::triggered, browse_menu, std::move(triggered));
    };
    // The flag tells whether the choice is added to the paths already there: false for the two
    // "选择" entries, true for the two "追加" ones.
    add_item(QStringLiteral("选择文件（可多选）"), [this] { browse_files(false); });
    add_item(QStringLiteral("选择文件夹"), [this] { browse_folder(false); });
    add_item(QStringLiteral("追加文件（可多选）"), [this] { browse_files(true); });
    add_item(QStringLiteral("追加文件夹"), [this] { browse_folder(true); });
    add_item(QStringLiteral("清空路径"), [this] { input_edit->clear(); });
    input_browse->setMenu(browse_menu);
    // The caption's room loses the menu arrow's width, which the styled button's preferred width
    // does not count: without it the caption is cut on the right.
    input_browse->setMinimumWidth(input_browse->sizeHint().width() +
                                  input_browse->style()->pixelMetric(QStyle::PM_MenuButtonIndicator));
    recursive = check_box(
        QStringLiteral("遍历子目录"),
        QStringLiteral(
            "勾选后查找主目录下所有层级的文件；不勾选只扫描当前层。文件链接和目录链接不递归跟随。"));
    connect(recursive, &QCheckBox::toggled, this, &MainWindow::recursion_changed);
    auto* input_row = row(7);
    input_row->addWidget(new QLabel(QStringLiteral("输入")));
    input_row->addWidget(input_edit, 1);
    input_row->addWidget(input_browse);
    // Aligned, the check box (fixed at its own lower height) does not cap the row's height below the
    // path box's and the button's.
    input_row->addWidget(recursive, 0, Qt::AlignVCenter);
    path_layout->addLayout(input_row);

    output_edit = new PathEdit;
    output_edit->setPlaceholderText(QStringLiteral("选择保存结果的目录；支持拖入文件夹"));
    output_edit->setToolTip(
        QStringLiteral("填写结果目录，例如 D:\\归属地结果；不存在时自动创建。可与输入目录相同，"
                       "已有文件自动编号保留。"));
    // The folder from the settings is filled in before `dropped` is connected and before the
    // window is shown.
    output_edit->setText(settings_->text(Setting::Output));
    connect(output_edit, &PathEdit::dropped, this, &MainWindow::output_dropped);
    output_browse = button(
        QStringLiteral("浏览"), QStringLiteral("选择结果保存目录；支持同目录保存，不覆盖原文件。"),
        [this] { browse_output(); }, false, QStyle::SP_DirOpenIcon);
    // Copies the width worked out above with the menu arrow in it, so this line must follow that
    // one. The output button has no arrow but would otherwise be narrower, and the path boxes
    // would end at different places.
    output_browse->setMinimumWidth(input_browse->minimumWidth());
    preserve = check_box(QStringLiteral("保持原路径结构"),
                         QStringLiteral("先勾选遍历子目录再启用；例如 A\\名单.csv 将保存到结果目录的 A "
                                        "子目录。多个主目录分别归档。"));
    // The two check boxes stand one above the other, as wide as the wider of them.
    const int boxes = std::max(recursive->sizeHint().width(), preserve->sizeHint().width());
    recursive->setMinimumWidth(boxes);
    preserve->setMinimumWidth(boxes);
    // Keeping the folder structure needs the subfolder search, and that box starts unticked.
    preserve->setEnabled(false);
    auto* output_row = row(7);
    output_row->addWidget(new QLabel(QStringLiteral("保存")));
    output_row->addWidget(output_edit, 1);
    output_row->addWidget(output_browse);
    output_row->addWidget(preserve, 0, Qt::AlignVCenter);
    path_layout->addLayout(output_row);
}

// Puts the database's label in the header, the reading and writing options in the first row and
// the actions in the second.
void MainWindow::build_control_card(QVBoxLayout* control_layout, QHBoxLayout* control_header) {
    db_label = new ElidedLabel(QStringLiteral("加载离线库…"));
    set_role(db_label, "Muted");
    db_label->setToolTip(QStringLiteral("显示当前号段库日期和记录数量；可通过“数据库”按钮更新或导入。"));
    // The database's name arrives after the cards were arranged: it must not widen the card (and with
    // it the window) but take the header's room beside the caption.
    db_label->setSizePolicy(QSizePolicy::Ignored, db_label->sizePolicy().verticalPolicy());
    db_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    control_header->addWidget(db_label, 1);

    format_combo = combo(named_items(OUTPUT_FORMATS),
                         QStringLiteral("选择每个输入的结果格式；CSV 通用，Excel 将号码保存为文本。"));
    encoding_combo =
        combo(named_items(ENCODINGS),
              QStringLiteral("文本乱码时指定原文件编码，例如 GB18030；默认自动识别。此设置不影响 Excel。"));
    column_spin = new ArrowSpinBox;
    column_spin->setRange(0, 16384);
    column_spin->setValue(0);
    // Qt shows this text only while the value equals the range's minimum. 0 must stay the lower
    // end of the range, or "全部" no longer appears for it.
    column_spin->setSpecialValueText(QStringLiteral("全部"));
    column_spin->setMaximumWidth(90);
    column_spin->setToolTip(
        QStringLiteral("指定 CSV/Excel 号码列：0=全部，1=A 列，2=B 列。普通 TXT 按行读取，不受此项影响。"));
    dedup_combo = combo(
        named_items(DEDUP_MODES),
        QStringLiteral(
            "选择有效号码去重范围；例如全任务去重仅保留各文件中同一号码的第一次出现。无效记录不去重。"));
    // The three combos share the spare width equally, while the column box stays at its own width,
    // at most 90.
    auto* options_row = row(6);
    options_row->addWidget(new QLabel(QStringLiteral("输出")));
    options_row->addWidget(format_combo, 1);
    options_row->addWidget(new QLabel(QStringLiteral("编码")));
    options_row->addWidget(encoding_combo, 1);
    options_row->addWidget(new QLabel(QStringLiteral("号码列")));
    options_row->addWidget(column_spin, 0);
    options_row->addWidget(new QLabel(QStringLiteral("去重")));
    options_row->addWidget(dedup_combo, 1);
    control_layout->addLayout(options_row);

    keep_invalid = check_box(QStringLiteral("保留无效"),
                             QStringLiteral("保留识别到的错误号码，标记为无效；例如 "
                                            "12345678901。取消后只保留符合大陆手机规则的号码。"));
    // Set before restore_choices runs at the end of build_ui, so it is just the starting value.
    keep_invalid->setChecked(true);
    mode_combo = combo(
        named_items(EXTRACTION_MODES),
        QStringLiteral(
            "智能提取可从姓名和文字中找号码；整格/行校验将整格当成一个号码，适合排错，表头也会标为无效。"));
    // Replaces the expanding policy that combo() sets: in this row the spare width belongs to the
    // stretch between the settings and the start button.
    mode_combo->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    paste_button = button(
        QStringLiteral("粘贴号码"),
        QStringLiteral("直接粘贴或输入手机号；例如一行一个。可与路径文件同时查询，清空后保存即可移除。"),
        [this] { edit_paste(); }, true);
    database_button = button(
        QStringLiteral("数据库"),
        QStringLiteral("查看离线库版本、在线更新或导入 phone.dat；默认内置库可直接离线使用。"),
        [this] { manage_database(); }, true);
    start_button = button(
        QStringLiteral("开始"),
        QStringLiteral("开始查询所有选中输入并逐文件保存；开始后参数锁定。已有结果文件不会覆盖。"),
        [this] { start_job(); }, false, QStyle::SP_MediaPlay);
    start_button->setMinimumWidth(100);
    // Off at first. F5 and Enter in a path box look at this same state in connect_keys, so
    // disabling the button also disables its keys.
    start_button->setEnabled(false);
    stop_button = button(
        QStringLiteral("停止"),
        QStringLiteral("停止查询或导出，保存已完成部分；请等待“保存中”结束，部分文件带“_部分”后缀。"),
        [this] { stop_job(); }, false, QStyle::SP_MediaStop);
    set_role(stop_button, "Stop");
    stop_button->setMinimumWidth(80);
    // Shift+F5 follows this state too and does nothing while the button is off.
    stop_button->setEnabled(false);
    auto* actions_row = row(7);
    actions_row->addWidget(keep_invalid);
    actions_row->addWidget(mode_combo);
    actions_row->addWidget(paste_button);
    actions_row->addWidget(database_button);
    actions_row->addStretch(1);
    actions_row->addWidget(start_button);
    actions_row->addWidget(stop_button);
    control_layout->addLayout(actions_row);
}

// Stacks, from top to bottom, the caption with the filters, what build_summary adds, and the
// paging row. The order of the calls is the order on the screen.
void MainWindow::build_results_card(QVBoxLayout* results_layout, QHBoxLayout* results_header) {
    // Starts with the entry for all provinces alone, as the city box below does with its own.
    province_combo = combo(
        {{QStringLiteral("全部省份"), QString()}},
        QStringLiteral(
            "按省份筛选所有查询结果，例如广东；可同时指定城市和运营商。此项不改变自动保存的完整结果。"));
    city_combo = combo({{QStringLiteral("全部城市"), QString()}},
                       QStringLiteral("按城市筛选；选择省份后城市列表联动。例如广东 + 深圳 + 中国移动。"));
    // For a carrier the label and the stored value are the same string, so the spelling here is
    // also what the filter passes on.
    QList<std::pair<QString, QVariant>> carriers{{QStringLiteral("全部运营商"), QString()}};
    for (const char* name : {"中国移动", "中国联通", "中国电信", "中国广电", "基础运营商未知"})
        carriers.append({QString::fromUtf8(name), QString::fromUtf8(name)});
    carrier_combo =
        combo(carriers,
              QStringLiteral("按号段运营商筛选，可与归属地组合；运营商信息不代表携号转网后的实时运营商。"));
    status_combo =
        combo(QList<std::pair<QString, QVariant>>{{QStringLiteral("全部状态"), QString()}} +
                  named_items(ROW_STATUSES),
              QStringLiteral("筛选成功、未收录或无效号码；未收录表示格式正确但当前数据库中没有该号段的地区，"
                             "运营商按号段公开分配显示，请勿当作空号。"));
    // Lowers the 5 characters set by combo() to 4: four such boxes stand in one line, and each
    // character less lets them stay beside the caption in a narrower window.
    for (ArrowComboBox* filter : {province_combo, city_combo, carrier_combo, status_combo})
        filter->setMinimumContentsLength(4);
    search_edit = new QLineEdit;
    search_edit->setPlaceholderText(QStringLiteral("号码 / 地区 / 来源"));
    search_edit->setMinimumWidth(60);
    search_edit->setClearButtonEnabled(true);
    search_edit->setToolTip(
        QStringLiteral("按关键词筛选号码、归属地、虚拟品牌或来源路径，例如 "
                       "1380013、深圳、名单.csv；匹配全部页面。"));
    reset_button = button(
        QStringLiteral("重置"), QStringLiteral("清空省市、运营商、状态和关键词筛选；保留查询结果。"),
        [this] { reset_filters(); }, true);
    // The filters follow the results card's caption on its line, or stand on a line of their own
    // below it when the window is too narrow for both (arrange_cards).
    auto* filter_row = row(6);
    filter_row->addWidget(province_combo, 1);
    filter_row->addWidget(city_combo, 1);
    filter_row->addWidget(carrier_combo, 1);
    filter_row->addWidget(status_combo, 1);
    // Twice the share of a combo: of 600 pixels to divide, each combo gets about 100 and the
    // search box about 200, as long as the least widths allow it.
    filter_row->addWidget(search_edit, 2);
    filter_row->addWidget(reset_button);
    results_head = new QBoxLayout(QBoxLayout::LeftToRight);
    results_head->setSpacing(6);
    // The header was already put in the card's layout by card(). A layout can have one parent
    // only, so it is taken out and detached before it joins results_head; taking it out does not
    // delete it.
    results_layout->removeItem(results_header);
    results_header->setParent(nullptr);
    results_head->addLayout(results_header, 0);
    results_head->addLayout(filter_row, 1);
    // Position 0 puts the joined line back at the top, where the header was.
    results_layout->insertLayout(0, results_head);

    // Makes the table without placing it in a layout here. The model and the table exist once this
    // returns, before build_summary runs.
    build_table();
    build_summary(results_layout, results_header);

    count_label = muted(QStringLiteral("筛选结果 0 条"));
    // Leaves room for longer counts, so the label does not change its width with each few digits.
    count_label->setMinimumWidth(115);
    size_combo =
        combo({{QStringLiteral("200条/页"), 200},
               {QStringLiteral("500条/页"), 500},
               {QStringLiteral("1000条/页"), 1000}},
              QStringLiteral("设置每页显示条数；例如 500 条。只影响显示数量，导出仍包含全部匹配结果。"));
    // Index 1 is the 500 entry; reordering the list above would change the default.
    size_combo->setCurrentIndex(1);
    size_combo->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The two page buttons move relative to the current page, whereas page_spin jumps to a given
    // one.
    prev_button = button(
        QStringLiteral("上一页"), QStringLiteral("查看筛选结果的上一页；不重新处理原文件。"),
        [this] { list_->move_page(-1); }, true);
    prev_button->setEnabled(false);
    page_spin = new ArrowSpinBox;
    // One page until there are results; with both ends equal the arrows cannot change the value.
    page_spin->setRange(1, 1);
    page_spin->setMaximumWidth(85);
    // Typing 12 reports 12 once, on Enter or when the box loses focus. With tracking on, it would
    // first jump to page 1.
    page_spin->setKeyboardTracking(false);
    page_spin->setToolTip(QStringLiteral("输入目标页码后回车跳转，例如 10；范围由当前筛选结果决定。"));
    page_label = new QLabel(QStringLiteral("/ 1 页"));
    next_button = button(
        QStringLiteral("下一页"), QStringLiteral("查看筛选结果的下一页；按全部匹配记录分页。"),
        [this] { list_->move_page(1); }, true);
    next_button->setEnabled(false);
    export_button = button(
        QStringLiteral("导出筛选"),
        QStringLiteral("处理结束后导出当前条件下的全部结果，而非当前页；输出格式使用上方设置，可另选目录。"));
    // Ctrl+E clicks this button through connect_keys and so is without effect until it is enabled.
    export_button->setEnabled(false);
    auto* paging_row = row(6);
    paging_row->addWidget(count_label);
    paging_row->addStretch(1);
    paging_row->addWidget(size_combo);
    paging_row->addWidget(prev_button);
    paging_row->addWidget(page_spin);
    paging_row->addWidget(page_label);
    paging_row->addWidget(next_button);
    paging_row->addWidget(export_button);
    results_layout->addLayout(paging_row);
}

// The result list's table over its model: rows of a page, columns of the result fields.
void MainWindow::build_table() {
    const Metrics& m = metrics(compact_, snug);
    // Owned by the window: setModel does not take ownership, so the table does not delete it.
    model = new ResultsModel(this);
    table = new QTableView;
    table->setModel(model);
    table->setAlternatingRowColors(true);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setWordWrap(false);
    table->setShowGrid(false);
    table->setMinimumHeight(m.table_min_height);
    table->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    table->setToolTip(
        QStringLiteral("结果按页显示；点列名排序，拖动边界改列宽。Ctrl/Shift 多选，Ctrl+C "
                       "复制号码；右键可复制整行。"));
    QHeaderView* rows = table->verticalHeader();
    rows->setDefaultSectionSize(m.row_height);
    rows->setMinimumSectionSize(22);
    rows->setDefaultAlignment(Qt::AlignCenter);
    QHeaderView* columns = table->horizontalHeader();
    // Lets the user drag the column borders; the widths set in the loop below are starting values.
    columns->setSectionResizeMode(QHeaderView::Interactive);
    columns->setMinimumSectionSize(65);
    columns->setSectionsClickable(true);
    columns->setSortIndicatorShown(true);
    // Section -1 means that no column carries the arrow: at the start the list is not sorted by a
    // column.
    columns->setSortIndicator(-1, Qt::AscendingOrder);
    // A column's number is the number of its result field, so a new field gets its width from its
    // own description and not from a list kept here.
    for (int column = 0; column < FIELD_COUNT; ++column)
        table->setColumnWidth(column, result_field(column).list_width);
    // A long path keeps its file name in view.
    table->setItemDelegateForColumn(column_of(Field::Source), new MiddleElideDelegate(table));
    // A click on a column's name goes to the window's own slot, as the table holds a single page
    // and sorting inside it would not order the whole result.
    connect(columns, &QHeaderView::sectionClicked, this, &MainWindow::change_sort);
    // Without this policy the table does not emit the signal connected on the next line.
    table->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(table, &QWidget::customContextMenuRequested, this, &MainWindow::result_menu);
    // Works only while the table or a child of it has the focus, so Ctrl+C in the log or in a text
    // box still copies the text selected there.
    auto* copy = new QShortcut(QKeySequence::Copy, table, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(copy, &QShortcut::activated, this, [this] { copy_numbers(false); });
}

// The header takes the statistics and two buttons, followed by a row with status and progress, and
// the log below. build_ui hands the log to the splitter afterwards.
void MainWindow::build_progress_card(QVBoxLayout* progress_layout, QHBoxLayout* progress_header) {
    stats_label = new ElidedLabel(QStringLiteral("尚未开始"));
    set_role(stats_label, "Muted");
    // A long statistics line is cut off rather than widening the window.
    stats_label->setSizePolicy(QSizePolicy::Ignored, stats_label->sizePolicy().verticalPolicy());
    progress_header->addWidget(stats_label, 1);
    open_button = button(
        QStringLiteral("打开目录"), QStringLiteral("打开当前保存目录查看结果；不会启动新的查询。"),
        [this] { open_output(); }, true);
    save_log_button = button(
        QStringLiteral("保存日志"),
        QStringLiteral("将当前最近 200 条日志另存为 UTF-8 文本；更早记录已从显示区移除。"),
        [this] { save_log(); }, true);
    progress_header->addWidget(open_button);
    progress_header->addWidget(save_log_button);

    status_label = new QLabel(QStringLiteral("加载中"));
    set_role(status_label, "Status");
    status_label->setAlignment(Qt::AlignCenter);
    status_label->setMinimumWidth(78);
    status_label->setToolTip(
        QStringLiteral("当前任务状态：就绪、扫描文件、处理中、保存中、已停止或已完成。"));
    progress_bar = new QProgressBar;
    // The bar's value is a percentage, so callers set 0 to 100 and not a count of files or bytes.
    progress_bar->setRange(0, 100);
    progress_bar->setValue(0);
    progress_bar->setFormat(QStringLiteral("%p%"));
    progress_bar->setToolTip(QStringLiteral(
        "按输入大小与读取进度估算，全部完成为 100%；扫描、Excel 读取或保存阶段可能暂时不增长。"));
    auto* status_row = row(8);
    status_row->addWidget(status_label, 1);
    // Shares the row 9 to 1 with the status label, which still keeps its least width of 78.
    status_row->addWidget(progress_bar, 9);
    progress_layout->addLayout(status_row);

    log_edit = new LogView;
    set_role(log_edit, "Log");
    log_edit->setReadOnly(true);
    log_edit->setAcceptRichText(false);
    // Past 200 lines the document drops its oldest ones, which bounds the memory of a long run.
    // The tooltips of the log and of its save button name the same number, so change the three
    // together.
    log_edit->document()->setMaximumBlockCount(200);
    // The panel's own padding is the margin: its smallest height then shows two whole lines.
    log_edit->document()->setDocumentMargin(0);
    log_edit->setToolTip(QStringLiteral(
        "显示最近 200 条实时日志；可滚动、选择和复制。文件失败原因及实际保存路径会显示在此。"));
    // The log is the only stretching part of this card, so height gained by dragging the splitter
    // goes to its lines.
    progress_layout->addWidget(log_edit, 1);
}

// Works from a table kept by hand: a new control needs its own entry. The pointers are QObject
// because the model and the top row's layout are not widgets. Each must be set by now, as none is
// checked for null.
void MainWindow::name_controls() {
    // Every control is named after its member: tests and tools find them by these names.
    const std::pair<QObject*, const char*> named[] = {{central, "central"},
                                                      {path_card, "path_card"},
                                                      {control_card, "control_card"},
                                                      {results_card, "results_card"},
                                                      {progress_card, "progress_card"},
                                                      {top_row, "top_row"},
                                                      {splitter, "splitter"},
                                                      {input_edit, "input_edit"},
                                                      {output_edit, "output_edit"},
                                                      {input_browse, "input_browse"},
                                                      {output_browse, "output_browse"},
                                                      {recursive, "recursive"},
                                                      {preserve, "preserve"},
                                                      {db_label, "db_label"},
                                                      {format_combo, "format_combo"},
                                                      {encoding_combo, "encoding_combo"},
                                                      {dedup_combo, "dedup_combo"},
                                                      {mode_combo, "mode_combo"},
                                                      {column_spin, "column_spin"},
                                                      {keep_invalid, "keep_invalid"},
                                                      {paste_button, "paste_button"},
                                                      {database_button, "database_button"},
                                                      {start_button, "start_button"},
                                                      {stop_button, "stop_button"},
                                                      {province_combo, "province_combo"},
                                                      {city_combo, "city_combo"},
                                                      {carrier_combo, "carrier_combo"},
                                                      {status_combo, "status_combo"},
                                                      {size_combo, "size_combo"},
                                                      {search_edit, "search_edit"},
                                                      {reset_button, "reset_button"},
                                                      {prev_button, "prev_button"},
                                                      {next_button, "next_button"},
                                                      {model, "model"},
                                                      {table, "table"},
                                                      {results_stack, "results_stack"},
                                                      {summary_view, "summary_view"},
                                                      {list_toggle, "list_toggle"},
                                                      {summary_toggle, "summary_toggle"},
                                                      {count_label, "count_label"},
                                                      {page_label, "page_label"},
                                                      {page_spin, "page_spin"},
                                                      {export_button, "export_button"},
                                                      {stats_label, "stats_label"},
                                                      {status_label, "status_label"},
                                                      {open_button, "open_button"},
                                                      {save_log_button, "save_log_button"},
                                                      {progress_bar, "progress_bar"},
                                                      {log_edit, "log_edit"}};
    for (const auto& [control, name] : named)
        control->setObjectName(QLatin1String(name));
}

// Chooses between side by side and stacked for two places: the path and parameter cards, and the
// caption and filters of the results. Both choices compare the window's width with least widths
// that do not depend on the present arrangement, so the same width gives the same result and the
// layout does not flip back and forth.
void MainWindow::arrange_cards() {
    // A resize can arrive before build_ui has made these layouts; there is nothing to arrange
    // then.
    if (!top_row || !results_head) return;
    // The cards' least widths must be current: a control's may have grown since their last layout
    // (the city box's, once the database's cities are in).
    for (QWidget* card : {path_card, control_card, results_card})
        card->layout()->activate();
    const QMargins margins = central->layout()->contentsMargins();
    // With least widths of 420 and 560, a spacing of 12 and margins of 12 on both sides this is
    // 1016: a window 1120 wide shows the cards side by side, one 1000 wide stacks them.
    const int side_by_side = path_card->minimumSizeHint().width() + control_card->minimumSizeHint().width() +
                             top_row->spacing() + margins.left() + margins.right();
    const auto direction = width() >= side_by_side ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    // Changed only when it differs, so that dragging the window's edge does not start a new layout
    // for nothing.
    if (top_row->direction() != direction) top_row->setDirection(direction);

    // The results card spans the window: its caption and filters on one line need both rows' least
    // widths side by side.
    const Metrics& m = metrics(compact_, snug);
    // The 6 is the gap between caption and filters on one line and must match the spacing set
    // below. In the normal layout the fixed part is 12 + 12 + 12 + 12 + 6 = 54; a caption of 110
    // and filters of 560 make 724.
    int one_line = margins.left() + margins.right() + m.card_margins.left() + m.card_margins.right() + 6;
    for (int i = 0; i < results_head->count(); ++i)
        one_line += results_head->itemAt(i)->minimumSize().width();
    const bool inline_filters = width() >= one_line;
    // Compares the present state with the wanted one, so direction and spacing are touched only on
    // a real change.
    if ((results_head->direction() == QBoxLayout::LeftToRight) != inline_filters) {
        results_head->setDirection(inline_filters ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
        // The spacing changes its meaning with the direction: beside each other it is a gap
        // between columns, stacked it is the gap between rows, as elsewhere in the card.
        results_head->setSpacing(inline_filters ? 6 : m.card_spacing);
    }
}

// The base class handles the event first, then the cards are fitted to the new width.
void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    arrange_cards();
}

// Runs each time the window is shown, not just the first time. Repeating it does no harm: the
// least heights are only ever raised to the size hint, never lowered.
void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // The style sheet's least heights are a pixel below the controls' own: a tight window would
    // take that pixel from every row of controls before the list gives way.
    for (QWidget* control : central->findChildren<QWidget*>()) {
        // Only the kinds of control that stand in the rows are raised; the table, the log and the
        // labels keep their own least heights, so the list can still shrink.
        if (qobject_cast<QLineEdit*>(control) || qobject_cast<QComboBox*>(control) ||
            qobject_cast<QAbstractSpinBox*>(control) || qobject_cast<QPushButton*>(control))
            control->setMinimumHeight(std::max(control->minimumHeight(), control->sizeHint().height()));
    }
    // The controls' sizes can differ once the window is shown with its style, so the arrangement
    // is worked out again.
    arrange_cards();
}

void MainWindow::place_window() {
    // Set first, because window_placement below is given minimumSize() and would otherwise work
    // with the old one.
    setMinimumSize(metrics(compact_, snug).window_minimum);
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a screen this size stands in for it; less the 30 and 45 that window_placement leaves
    // free, it gives exactly the full 1120 x 820.
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1150, 865);
    const QRect placed = window_placement(available, minimumSize());
    resize(placed.size());
    // Centred again from the size the window really has: resize() may end up larger than asked for
    // when the layout needs more, and the position worked out for the wanted size would then be
    // off centre.
    move(available.x() + std::max(0, (available.width() - width()) / 2),
         available.y() + std::max(0, (available.height() - height()) / 2));
}
