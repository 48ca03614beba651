/*
 * Builds the card that holds a job's options and its start and stop buttons, and describes each
 * control in one table. The window walks that table to restore and save the kept choices, and the
 * table's lambdas copy the controls' values into a JobOptions. The layout choice governs two other
 * controls: while it asks for the original rows, de-duplication and dropping invalid numbers are
 * disabled on screen and overruled in the job's options. Their own values stay untouched, so they
 * return when the layout changes back.
 */
#include "app/options_card.h"

#include "app/arrow_widgets.h"
#include "app/elided_label.h"
#include "app/named_items.h"
#include "app/style.h"
#include "input/cell_reader.h"
#include "job/scan_worker.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Named here rather than written in place, because enable_row_options puts this text back after
// ROWS_KEPT_TIP has replaced it.
const QString DEDUP_TIP = QStringLiteral(
    "选择有效号码去重范围；例如全任务去重仅保留各文件中同一号码的第一次出现。无效记录不去重。");
const QString KEEP_INVALID_TIP = QStringLiteral(
    "保留识别到的错误号码，标记为无效；例如 12345678901。取消后只保留符合大陆手机规则的号码。");
// What a disabled de-duplication or keep-invalid choice says while 原表加列 is chosen.
const QString ROWS_KEPT_TIP = QStringLiteral("“原表加列”保留原表的每一行：不去重，也保留无效号码。");

}  // namespace

OptionsCard::OptionsCard(const Metrics& metrics, QWidget* parent)
    : Card("control_card", QStringLiteral("参数及控制"), QStyle::SP_FileDialogDetailedView, metrics, parent) {
    db_label = new ElidedLabel(QStringLiteral("加载离线库…"));
    set_role(db_label, "Muted");
    db_label->setToolTip(QStringLiteral("显示当前号段库日期和记录数量；可通过“数据库”按钮更新或导入。"));
    // The database's name arrives after the cards were arranged: it must not widen the card (and with
    // it the window) but take the header's room beside the caption.
    db_label->setSizePolicy(QSizePolicy::Ignored, db_label->sizePolicy().verticalPolicy());
    // The stretch of 1 gives the label the header's spare width; aligned right, a short name still
    // ends at the card's edge.
    db_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    header_->addWidget(db_label, 1);

    format_combo = card_combo(named_items(OUTPUT_FORMATS),
                              QStringLiteral("选择每个输入的结果格式；CSV 通用，Excel 将号码保存为文本。"));
    // No member is needed: the table entry below holds the pointer and its lambda captures a copy.
    // The same goes for column_spin and mode_combo.
    ArrowComboBox* encoding_combo = card_combo(
        named_items(ENCODINGS),
        QStringLiteral("文本乱码时指定原文件编码，例如 GB18030；默认自动识别。此设置不影响 Excel。"));
    auto* column_spin = new ArrowSpinBox;
    // 0 must stay the lowest value: a spin box shows its special text only at its minimum, and
    // here that text stands for all columns.
    column_spin->setRange(0, MAX_COLUMNS);
    column_spin->setValue(0);
    column_spin->setSpecialValueText(QStringLiteral("全部"));
    column_spin->setMaximumWidth(90);
    column_spin->setToolTip(
        QStringLiteral("指定 CSV/Excel 号码列：0=全部，1=A 列，2=B 列。普通 TXT 按行读取，不受此项影响。"));
    dedup_combo = card_combo(named_items(DEDUP_MODES), DEDUP_TIP);
    layout_combo =
        card_combo(named_items(RESULT_LAYOUTS),
                   QStringLiteral("号码清单：每个输入生成一份查询结果清单。原表加列：结果文件就是原表，"
                                  "每行每格原样保留，右侧加上号码、省份、城市、区号、运营商、"
                                  "虚拟运营商 / 业务、状态七列。"));
    // The combo's own enabled state is passed as `free`, so a change of layout made while the
    // combo is disabled does not enable the two row options.
    connect(layout_combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this] { enable_row_options(layout_combo->isEnabled()); });
    // In the caption's row, where the database's name gives way to it, no taller than the caption: the
    // rows below keep their widths and the card its height.
    layout_combo->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // A minimum height or vertical padding from a style sheet could keep the combo taller than the
    // fixed height set next.
    layout_combo->setStyleSheet(
        QStringLiteral("QComboBox { min-height: 0px; padding-top: 0px; padding-bottom: 0px; }"));
    // A font 16 pixels high, for example, gives a combo of 18.
    layout_combo->setFixedHeight(layout_combo->fontMetrics().height() + 2);
    // Inserting at the label's index pushes the label one place on, so the combo stands before it;
    // the label must already be in the header.
    header_->insertWidget(header_->indexOf(db_label), layout_combo);
    auto* options_row = row(6);
    options_row->addWidget(new QLabel(QStringLiteral("输出")));
    options_row->addWidget(format_combo, 1);
    options_row->addWidget(new QLabel(QStringLiteral("编码")));
    options_row->addWidget(encoding_combo, 1);
    options_row->addWidget(new QLabel(QStringLiteral("号码列")));
    options_row->addWidget(column_spin, 0);
    options_row->addWidget(new QLabel(QStringLiteral("去重")));
    options_row->addWidget(dedup_combo, 1);
    body_->addLayout(options_row);

    keep_invalid = check_box(QStringLiteral("保留无效"), KEEP_INVALID_TIP);
    keep_invalid->setChecked(true);
    ArrowComboBox* mode_combo = card_combo(
        named_items(EXTRACTION_MODES),
        QStringLiteral(
            "智能提取可从姓名和文字中找号码；整格/行校验将整格当成一个号码，适合排错，表头也会标为无效。"));
    // Fixed, so that the row's spare width goes to the stretch before the start button and not to
    // this combo.
    mode_combo->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    paste_button = card_button(
        QStringLiteral("粘贴号码"),
        QStringLiteral("直接粘贴或输入手机号；例如一行一个。可与路径文件同时查询，清空后保存即可移除。"),
        true);
    database_button = card_button(
        QStringLiteral("数据库"),
        QStringLiteral("查看离线库版本、在线更新或导入 phone.dat；默认内置库可直接离线使用。"), true);
    start_button = card_button(
        QStringLiteral("开始"),
        QStringLiteral("开始查询所有选中输入并逐文件保存；开始后参数锁定。已有结果文件不会覆盖。"), false,
        QStyle::SP_MediaPlay);
    start_button->setMinimumWidth(100);
    start_button->setEnabled(false);
    stop_button = card_button(
        QStringLiteral("停止"),
        QStringLiteral("停止查询或导出，保存已完成部分；请等待“保存中”结束，部分文件带“_部分”后缀。"), false,
        QStyle::SP_MediaStop);
    set_role(stop_button, "Stop");
    stop_button->setMinimumWidth(80);
    stop_button->setEnabled(false);
    auto* actions_row = row(7);
    actions_row->addWidget(keep_invalid);
    actions_row->addWidget(mode_combo);
    actions_row->addWidget(paste_button);
    actions_row->addWidget(database_button);
    actions_row->addStretch(1);
    actions_row->addWidget(start_button);
    actions_row->addWidget(stop_button);
    body_->addLayout(actions_row);

    // Order matters when choices are restored: the layout comes before the two options it
    // overrules, so their enabled state already follows it. Entries without a Setting are neither
    // restored nor saved.
    controls_ = {
        // In the caption's row, so read before the rows below.
        {layout_combo, "layout_combo", TAB_STOP | LOCKED, Setting::Layout,
         [this](JobOptions& o) { o.layout = chosen_value(layout_combo, RESULT_LAYOUTS); }},
        {db_label, "db_label"},
        {format_combo, "format_combo", TAB_STOP | LOCKED, Setting::Format,
         [this](JobOptions& o) { o.output_format = chosen_value(format_combo, OUTPUT_FORMATS); }},
        {encoding_combo, "encoding_combo", TAB_STOP | LOCKED, Setting::Encoding,
         [encoding_combo](JobOptions& o) { o.encoding = chosen_value(encoding_combo, ENCODINGS); }},
        {column_spin, "column_spin", TAB_STOP | LOCKED, Setting::Column,
         [column_spin](JobOptions& o) { o.column = column_spin->value(); }},
        // Not LOCKED: the result layout and the window's busy state decide them (enable_row_options).
        {dedup_combo, "dedup_combo", TAB_STOP | OVERRIDDEN, Setting::Dedup,
         [this](JobOptions& o) {
             // The combo may still show another mode; with the original rows kept it is ignored,
             // just as the next entry yields true even when keep_invalid is unchecked.
             o.dedup = annotating() ? Dedup::None : chosen_value(dedup_combo, DEDUP_MODES);
         }},
        {keep_invalid, "keep_invalid", TAB_STOP | OVERRIDDEN, Setting::KeepInvalid,
         [this](JobOptions& o) { o.keep_invalid = annotating() || keep_invalid->isChecked(); }},
        {mode_combo, "mode_combo", TAB_STOP | LOCKED, Setting::Extraction,
         [mode_combo](JobOptions& o) { o.extraction = chosen_value(mode_combo, EXTRACTION_MODES); }},
        {paste_button, "paste_button", TAB_STOP | LOCKED},
        {database_button, "database_button", TAB_STOP | LOCKED},
        {start_button, "start_button", TAB_STOP},
        {stop_button, "stop_button", TAB_STOP},
    };
    name_parts();
}

// Read from the combo at each call, so there is no second copy of the state to keep in step.
bool OptionsCard::annotating() const {
    return chosen_value(layout_combo, RESULT_LAYOUTS) == ResultLayout::Annotated;
}

// Changes only the enabled state and the tips, never the chosen values. The tips follow the layout
// alone: with `free` false and another layout chosen, both controls are disabled but keep their
// usual tips.
void OptionsCard::enable_row_options(bool free) {
    const bool annotated = annotating();
    dedup_combo->setEnabled(free && !annotated);
    keep_invalid->setEnabled(free && !annotated);
    dedup_combo->setToolTip(annotated ? ROWS_KEPT_TIP : DEDUP_TIP);
    keep_invalid->setToolTip(annotated ? ROWS_KEPT_TIP : KEEP_INVALID_TIP);
}
