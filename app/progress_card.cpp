/*
 * Builds the card that reports on running work: a statistics line and buttons in the header, a
 * status row with the progress bar, and the log below. The constructor creates the widgets, lays
 * them out and lists them in controls_. The outcome line and its button share the status row with
 * the bar: show_outcome() reveals them and shrinks the bar's share, clear_outcome() hides them and
 * gives the room back. A mouse release on the outcome line comes through eventFilter() and leaves
 * as outcome_clicked().
 */
#include "app/progress_card.h"

#include "app/elided_label.h"
#include "app/log_view.h"
#include "app/style.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTextDocument>
#include <QVBoxLayout>

QString ProgressCard::status_tip() {
    return QStringLiteral("当前任务状态：就绪、扫描文件、处理中、保存中、已停止或已完成。");
}

ProgressCard::ProgressCard(const Metrics& metrics, QWidget* parent)
    : Card("progress_card", QStringLiteral("进度及日志"), QStyle::SP_MessageBoxInformation, metrics, parent) {
    stats_label = new ElidedLabel(QStringLiteral("尚未开始"));
    set_role(stats_label, "Muted");
    // A long statistics line gives way rather than widening the window. It has the header's whole
    // room beside the caption (the header's stretch gives it up), standing by the buttons.
    stats_label->setSizePolicy(QSizePolicy::Ignored, stats_label->sizePolicy().verticalPolicy());
    stats_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Runs before addWidget() because count() - 1 must still mean the header's last item, its
    // stretch; one line later it would mean the statistics label.
    header_->setStretch(header_->count() - 1, 0);
    header_->addWidget(stats_label, 1);
    open_button = card_button(QStringLiteral("打开目录"),
                              QStringLiteral("打开当前保存目录查看结果；不会启动新的查询。"), true);
    save_log_button =
        card_button(QStringLiteral("保存日志"),
                    QStringLiteral("将当前最近 200 条日志另存为 UTF-8 文本；更早记录已从显示区移除。"), true);
    log_toggle = card_button(QStringLiteral("日志"), QStringLiteral("展开或收起下方的日志。"), true);
    log_toggle->setCheckable(true);
    header_->addWidget(open_button);
    header_->addWidget(save_log_button);
    header_->addWidget(log_toggle);

    status_label = new QLabel(QStringLiteral("加载中"));
    set_role(status_label, "Status");
    status_label->setAlignment(Qt::AlignCenter);
    status_label->setMinimumWidth(78);
    status_label->setToolTip(status_tip());
    progress_bar = new QProgressBar;
    // With a range of 0 to 100 the bar's value is itself the percentage that %p prints.
    progress_bar->setRange(0, 100);
    progress_bar->setValue(0);
    progress_bar->setFormat(QStringLiteral("%p%"));
    progress_bar->setToolTip(QStringLiteral(
        "按输入大小与读取进度估算，全部完成为 100%；扫描、Excel 读取或保存阶段可能暂时不增长。"));
    database_cancel_button =
        card_button(QStringLiteral("取消更新"),
                    QStringLiteral("停止正在进行的数据库更新或导入，继续使用当前数据库。"), true);
    database_cancel_button->hide();
    outcome_label = new ElidedLabel;
    outcome_label->setCursor(Qt::PointingHandCursor);
    // The text's length plays no part in the row's width, so a long outcome can't widen the
    // window; the label's room comes from its stretch factor, which show_outcome() and
    // clear_outcome() set.
    outcome_label->setSizePolicy(QSizePolicy::Ignored, outcome_label->sizePolicy().verticalPolicy());
    outcome_label->installEventFilter(this);
    outcome_button = card_button(QString(), QString(), true);
    status_row_ = row(8);
    status_row_->addWidget(status_label, 1);
    status_row_->addWidget(database_cancel_button);
    status_row_->addWidget(progress_bar, 9);
    status_row_->addWidget(outcome_label, 0);
    status_row_->addWidget(outcome_button);
    body_->addLayout(status_row_);
    // Puts the row into its state without an outcome; it needs status_row_, the bar and both
    // outcome widgets to exist already.
    clear_outcome();

    log_edit = new LogView;
    set_role(log_edit, "Log");
    log_edit->setReadOnly(true);
    log_edit->setAcceptRichText(false);
    // Beyond 200 blocks the document drops the oldest ones from its start, so the log's memory
    // stays bounded. The tooltips of the log and of the save button quote the same number and must
    // change with it.
    log_edit->document()->setMaximumBlockCount(200);
    // The panel's own padding is the margin: its smallest height then shows two whole lines.
    log_edit->document()->setDocumentMargin(0);
    log_edit->setToolTip(QStringLiteral(
        "显示最近 200 条实时日志；可滚动、选择和复制。文件失败原因及实际保存路径会显示在此。"));
    body_->addWidget(log_edit, 1);

    // Filled after all the widgets are created, so no entry holds a null pointer; name_parts()
    // then works on the complete list.
    controls_ = {
        {stats_label, "stats_label"},
        {open_button, "open_button", TAB_STOP},
        {save_log_button, "save_log_button", TAB_STOP},
        {log_toggle, "log_toggle", TAB_STOP},
        {status_label, "status_label"},
        {database_cancel_button, "database_cancel_button", TAB_STOP},
        {progress_bar, "progress_bar"},
        {outcome_label, "outcome_label"},
        {outcome_button, "outcome_button", TAB_STOP},
        {log_edit, "log_edit", TAB_STOP},
    };
    name_parts();
}

// The tooltip repeats the whole text because the label may show it shortened. With the outcome
// visible the stretch factors of status, bar and line are 1 : 4 : 6, where they were 1 : 9 : 0
// without it.
void ProgressCard::show_outcome(const QString& text, const QString& action) {
    outcome_label->setText(text);
    outcome_label->setToolTip(text + QStringLiteral("\n点击查看日志。"));
    outcome_button->setText(action);
    outcome_label->show();
    outcome_button->show();
    // The bar gives the line the larger half of the row.
    status_row_->setStretchFactor(progress_bar, 4);
    status_row_->setStretchFactor(outcome_label, 6);
}

// The stretch factors here repeat those the constructor gave the row; change them together, or the
// bar's width will differ after the first outcome is cleared.
void ProgressCard::clear_outcome() {
    outcome_label->clear();
    outcome_label->hide();
    outcome_button->hide();
    status_row_->setStretchFactor(progress_bar, 9);
    status_row_->setStretchFactor(outcome_label, 0);
}

// The event goes on to Card's filter whether or not it was a click on the outcome line, so the
// label still gets its own mouse handling.
bool ProgressCard::eventFilter(QObject* watched, QEvent* event) {
    if (watched == outcome_label && event->type() == QEvent::MouseButtonRelease) emit outcome_clicked();
    return Card::eventFilter(watched, event);
}
