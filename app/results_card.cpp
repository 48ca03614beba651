/*
 * Builds the card that shows query results: a filter line, a paged table that shares its place
 * with a summary, and a paging row with the export button. The constructor runs four build steps
 * whose order matters, since later ones use widgets and layouts made by earlier ones. The table
 * reads its rows from a ResultsModel the card owns, and its columns follow the result field table.
 * The widgets start in the state of an empty result, with one page and the paging and export
 * buttons disabled. After construction, fit_row_numbers() adapts the table's row header to the
 * size of the list.
 */
#include "app/results_card.h"

#include "app/arrow_widgets.h"
#include "app/elide_delegate.h"
#include "app/named_items.h"
#include "app/results_model.h"
#include "app/style.h"
#include "app/summary_view.h"
#include "base/result_fields.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>

#include <algorithm>

// build_table() must come before build_summary(), which puts the table on the stack and copies its
// minimum height. build_paging() comes last because it appends its row to the bottom of the body.
ResultsCard::ResultsCard(const Metrics& metrics, QWidget* parent)
    : Card("results_card", QStringLiteral("查询结果"), QStyle::SP_FileDialogListView, metrics, parent) {
    build_filters();
    build_table();
    build_summary();
    build_paging();

    // The size box is the one control here tied to a stored setting, Setting::PageSize; the
    // filters carry none.
    controls_ = {
        {list_toggle, "list_toggle", TAB_STOP},
        {summary_toggle, "summary_toggle", TAB_STOP},
        {province_combo, "province_combo", TAB_STOP},
        {city_combo, "city_combo", TAB_STOP},
        {carrier_combo, "carrier_combo", TAB_STOP},
        {status_combo, "status_combo", TAB_STOP},
        {search_edit, "search_edit", TAB_STOP},
        {reset_button, "reset_button", TAB_STOP},
        {results_stack, "results_stack"},
        {model, "model"},
        {table, "table", TAB_STOP},
        {summary_view, "summary_view"},
        {count_label, "count_label"},
        {size_combo, "size_combo", TAB_STOP, Setting::PageSize},
        {prev_button, "prev_button", TAB_STOP},
        {page_spin, "page_spin", TAB_STOP},
        {page_label, "page_label"},
        {next_button, "next_button", TAB_STOP},
        {export_button, "export_button", TAB_STOP},
    };
    mute_placeholder(search_edit);
    name_parts();
}

void ResultsCard::build_filters() {
    province_combo = card_combo(
        {{QStringLiteral("全部省份"), QString()}},
        QStringLiteral(
            "按省份筛选所有查询结果，例如广东；可同时指定城市和运营商。此项不改变自动保存的完整结果。"));
    city_combo =
        card_combo({{QStringLiteral("全部城市"), QString()}},
                   QStringLiteral("按城市筛选；选择省份后城市列表联动。例如广东 + 深圳 + 中国移动。"));
    QList<std::pair<QString, QVariant>> carriers{{QStringLiteral("全部运营商"), QString()}};
    // Each carrier's caption is also its value, so rewording a caption changes the value the
    // filter yields.
    for (const char* name : {"中国移动", "中国联通", "中国电信", "中国广电", "基础运营商未知"})
        carriers.append({QString::fromUtf8(name), QString::fromUtf8(name)});
    carrier_combo = card_combo(
        carriers,
        QStringLiteral("按号段运营商筛选，可与归属地组合；运营商信息不代表携号转网后的实时运营商。"));
    // The statuses come from the ROW_STATUSES table, so captions and values stay in step with it;
    // only the entry for all statuses is added here.
    status_combo = card_combo(
        QList<std::pair<QString, QVariant>>{{QStringLiteral("全部状态"), QString()}} +
            named_items(ROW_STATUSES),
        QStringLiteral("筛选成功、未收录或无效号码；未收录表示格式正确但当前数据库中没有该号段的地区，"
                       "运营商按号段公开分配显示，请勿当作空号。"));
    for (ArrowComboBox* filter : {province_combo, city_combo, carrier_combo, status_combo}) {
        filter->setMinimumContentsLength(4);
        filter->jump_on_typing();
    }
    search_edit = new QLineEdit;
    search_edit->setPlaceholderText(QStringLiteral("号码 / 地区 / 来源"));
    search_edit->setMinimumWidth(100);
    search_edit->setClearButtonEnabled(true);
    search_edit->setToolTip(
        QStringLiteral("按关键词筛选号码、归属地、虚拟品牌或来源路径，例如 "
                       "1380013、深圳、名单.csv；匹配全部页面。"));
    reset_button = card_button(QStringLiteral("重置"),
                               QStringLiteral("清空省市、运营商、状态和关键词筛选；保留查询结果。"), true);
    // The filters follow the card's caption on its line, or stand on a line of their own below it
    // when the window is too narrow for both (the window's arrangement).
    auto* filter_row = row(5);
    // The four boxes take one share of the spare width each and the search box two, a third of it;
    // the reset button keeps its own size.
    filter_row->addWidget(province_combo, 1);
    filter_row->addWidget(city_combo, 1);
    filter_row->addWidget(carrier_combo, 1);
    filter_row->addWidget(status_combo, 1);
    filter_row->addWidget(search_edit, 2);
    filter_row->addWidget(reset_button);
    results_head = new QBoxLayout(QBoxLayout::LeftToRight);
    results_head->setSpacing(6);
    // A layout can sit in only one parent layout, so header_ is taken out of the body and loses
    // its parent before results_head adopts it. removeItem() doesn't delete it, and header_ stays
    // valid for build_summary(), which inserts the switch into it.
    body_->removeItem(header_);
    header_->setParent(nullptr);
    results_head->addLayout(header_, 0);
    results_head->addLayout(filter_row, 1);
    // Index 0 keeps the caption and the filters above everything later added to the body. Joining
    // the body also makes the card the parent of the filter widgets, which were created without
    // one.
    body_->insertLayout(0, results_head);
}

// The result list's table over its model: rows of a page, columns of the result fields.
void ResultsCard::build_table() {
    // The card is the model's parent and deletes it; setModel() doesn't hand ownership to the
    // table.
    model = new ResultsModel(this);
    table = new QTableView;
    table->setModel(model);
    table->setAlternatingRowColors(true);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setWordWrap(false);
    table->setShowGrid(false);
    table->setMinimumHeight(metrics_.table_min_height);
    table->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    table->setToolTip(
        QStringLiteral("结果按页显示；点列名排序，拖动边界改列宽。Ctrl/Shift 多选，Ctrl+C "
                       "复制号码；右键可复制整行。"));
    QHeaderView* rows = table->verticalHeader();
    rows->setDefaultSectionSize(metrics_.row_height);
    rows->setMinimumSectionSize(22);
    rows->setDefaultAlignment(Qt::AlignCenter);
    QHeaderView* columns = table->horizontalHeader();
    columns->setSectionResizeMode(QHeaderView::Interactive);
    columns->setMinimumSectionSize(65);
    // Sorting isn't enabled on the view, so a click on a caption doesn't make the table sort the
    // model by itself; the model holds just one page. The indicator's column -1 means that no
    // column is marked at the start.
    columns->setSectionsClickable(true);
    columns->setSortIndicatorShown(true);
    columns->setSortIndicator(-1, Qt::AscendingOrder);
    // The sections exist only since setModel() above, so the widths can't be set any earlier.
    for (int column = 0; column < FIELD_COUNT; ++column)
        table->setColumnWidth(column, result_field(column).list_width);
    // A long path keeps its file name in view.
    table->setItemDelegateForColumn(column_of(Field::Source), new MiddleElideDelegate(table));
    // A right click makes the table emit customContextMenuRequested instead of opening a menu of
    // its own.
    table->setContextMenuPolicy(Qt::CustomContextMenu);
    // The list is one stop: the arrows move within it, Tab goes on to the paging row.
    table->setTabKeyNavigation(false);
}

// Measures a string of zeros as long as the largest number. For 12345 that is the width of "00000"
// plus 14 px of padding, 1 px of border and 4 px to spare, 19 in all. An empty list, with 0, is
// measured as 1 and so still gets room for one digit.
void ResultsCard::fit_row_numbers(qint64 largest) {
    QHeaderView* rows = table->verticalHeader();
    // The sections' text is bold, with the style sheet's 7 px of padding on each side and a 1 px
    // border on the right; every digit is about as wide as "0".
    QFont bold = rows->font();
    // The weight is set on a copy used for measuring; the header's own font stays as it is.
    bold.setWeight(QFont::DemiBold);
    const int digits = QString::number(std::max<qint64>(largest, 1)).size();
    const int width = QFontMetrics(bold).horizontalAdvance(QString(digits, QLatin1Char('0'))) + 2 * 7 + 1 + 4;
    // An unchanged width is left alone, which spares the table a new layout when the number of
    // digits stays the same.
    if (rows->minimumWidth() != width) rows->setMinimumWidth(width);
}

void ResultsCard::build_summary() {
    summary_view = new SummaryView;
    // The summary scrolls within the list's room: it asks no more height than the list does.
    summary_view->setMinimumHeight(table->minimumHeight());
    results_stack = new QStackedWidget;
    // The first widget added becomes the stack's current page, so the list shows at the start, in
    // agreement with list_toggle being checked below.
    results_stack->addWidget(table);
    results_stack->addWidget(summary_view);
    body_->addWidget(results_stack, 1);

    // Two halves of one switch, right after the card's caption.
    list_toggle = card_button(QStringLiteral("列表"), QStringLiteral("逐条查看筛选结果。"), true);
    summary_toggle = card_button(
        QStringLiteral("统计"),
        QStringLiteral("按状态、运营商、省份和城市统计当前筛选结果；点击条形即按此筛选列表。"), true);
    // A button group is exclusive by default: checking one toggle unchecks the other, and a click
    // on the checked one leaves it checked.
    auto* toggles = new QButtonGroup(this);
    for (QPushButton* toggle : {list_toggle, summary_toggle}) {
        toggle->setCheckable(true);
        set_role(toggle, "Toggle");
        toggles->addButton(toggle);
    }
    list_toggle->setChecked(true);
    // The positions count the header's items. The toggles go in at 2 and 3, then the 4 px gap goes
    // in at 2 and pushes them to 3 and 4, so the order is caption items, gap, list, summary.
    header_->insertWidget(2, list_toggle);
    header_->insertWidget(3, summary_toggle);
    header_->insertSpacing(2, 4);
}

void ResultsCard::build_paging() {
    count_label = muted(QStringLiteral("筛选结果 0 条"));
    count_label->setMinimumWidth(115);
    // Each entry pairs its caption with the page size as a number. Index 1 below selects 500 rows,
    // so reordering the entries changes the default.
    size_combo =
        card_combo({{QStringLiteral("200条/页"), 200},
                    {QStringLiteral("500条/页"), 500},
                    {QStringLiteral("1000条/页"), 1000}},
                   QStringLiteral("设置每页显示条数；例如 500 条。只影响显示数量，导出仍包含全部匹配结果。"));
    size_combo->setCurrentIndex(1);
    size_combo->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    prev_button = card_button(QStringLiteral("上一页"),
                              QStringLiteral("查看筛选结果的上一页；不重新处理原文件。"), true);
    prev_button->setEnabled(false);
    page_spin = new ArrowSpinBox;
    // One page is the least the box can hold, even with no results; the range has to grow with the
    // page count before a higher page can be entered.
    page_spin->setRange(1, 1);
    page_spin->setMaximumWidth(85);
    // Without keyboard tracking the value changes when the entry is finished, not at every digit:
    // typing 10 doesn't visit page 1 on the way.
    page_spin->setKeyboardTracking(false);
    page_spin->setToolTip(QStringLiteral("输入目标页码后回车跳转，例如 10；范围由当前筛选结果决定。"));
    page_label = new QLabel(QStringLiteral("/ 1 页"));
    next_button = card_button(QStringLiteral("下一页"),
                              QStringLiteral("查看筛选结果的下一页；按全部匹配记录分页。"), true);
    next_button->setEnabled(false);
    export_button = card_button(
        QStringLiteral("导出筛选"),
        QStringLiteral("处理结束后导出当前条件下的全部结果，而非当前页；输出格式使用上方设置，可另选目录。"));
    export_button->setEnabled(false);
    auto* paging_row = row(6);
    paging_row->addWidget(count_label);
    // The stretch keeps the count at the left edge and pushes the paging controls and the export
    // button to the right.
    paging_row->addStretch(1);
    paging_row->addWidget(size_combo);
    paging_row->addWidget(prev_button);
    paging_row->addWidget(page_spin);
    paging_row->addWidget(page_label);
    paging_row->addWidget(next_button);
    paging_row->addWidget(export_button);
    body_->addLayout(paging_row);
}
