#include "app/progress_card.h"

#include "app/elided_label.h"
#include "app/log_view.h"
#include "app/style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTextDocument>
#include <QVBoxLayout>

ProgressCard::ProgressCard(const Metrics& metrics, QWidget* parent)
    : Card("progress_card", QStringLiteral("进度及日志"), QStyle::SP_MessageBoxInformation, metrics, parent) {
    stats_label = new ElidedLabel(QStringLiteral("尚未开始"));
    set_role(stats_label, "Muted");
    // A long statistics line is cut off rather than widening the window.
    stats_label->setSizePolicy(QSizePolicy::Ignored, stats_label->sizePolicy().verticalPolicy());
    header_->addWidget(stats_label, 1);
    open_button = card_button(QStringLiteral("打开目录"),
                              QStringLiteral("打开当前保存目录查看结果；不会启动新的查询。"), true);
    save_log_button =
        card_button(QStringLiteral("保存日志"),
                    QStringLiteral("将当前最近 200 条日志另存为 UTF-8 文本；更早记录已从显示区移除。"), true);
    header_->addWidget(open_button);
    header_->addWidget(save_log_button);

    status_label = new QLabel(QStringLiteral("加载中"));
    set_role(status_label, "Status");
    status_label->setAlignment(Qt::AlignCenter);
    status_label->setMinimumWidth(78);
    status_label->setToolTip(
        QStringLiteral("当前任务状态：就绪、扫描文件、处理中、保存中、已停止或已完成。"));
    progress_bar = new QProgressBar;
    progress_bar->setRange(0, 100);
    progress_bar->setValue(0);
    progress_bar->setFormat(QStringLiteral("%p%"));
    progress_bar->setToolTip(QStringLiteral(
        "按输入大小与读取进度估算，全部完成为 100%；扫描、Excel 读取或保存阶段可能暂时不增长。"));
    auto* status_row = row(8);
    status_row->addWidget(status_label, 1);
    status_row->addWidget(progress_bar, 9);
    body_->addLayout(status_row);

    log_edit = new LogView;
    set_role(log_edit, "Log");
    log_edit->setReadOnly(true);
    log_edit->setAcceptRichText(false);
    log_edit->document()->setMaximumBlockCount(200);
    // The panel's own padding is the margin: its smallest height then shows two whole lines.
    log_edit->document()->setDocumentMargin(0);
    log_edit->setToolTip(QStringLiteral(
        "显示最近 200 条实时日志；可滚动、选择和复制。文件失败原因及实际保存路径会显示在此。"));
    body_->addWidget(log_edit, 1);

    controls_ = {
        {stats_label, "stats_label"},
        {open_button, "open_button", TAB_STOP},
        {save_log_button, "save_log_button", TAB_STOP},
        {status_label, "status_label"},
        {progress_bar, "progress_bar"},
        {log_edit, "log_edit", TAB_STOP},
    };
    name_parts();
}
