#include "app/path_card.h"

#include "app/path_edit.h"
#include "app/style.h"
#include "input/paths.h"
#include "job/scan_worker.h"

#include <QCheckBox>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// A path box shows at least this many Chinese characters; narrower, the cards stand one above the
// other (the window's arrangement).
constexpr int PATH_BOX_CHARACTERS = 14;
// The room between the input and the output row when they stand side by side.
constexpr int SIDE_BY_SIDE_GAP = 14;

}  // namespace

PathCard::PathCard(const Metrics& metrics, QWidget* parent)
    : Card("path_card", QStringLiteral("路径设置"), QStyle::SP_DirOpenIcon, metrics, parent) {
    QLabel* hint = muted(QStringLiteral("拖入替换 · Ctrl 拖入追加"));
    hint->setToolTip(QStringLiteral("将文件或文件夹拖到输入框；按住 Ctrl 可追加。保存框只使用一个目录。"));
    header_->addWidget(hint);
    pasted_label = muted(QString());
    pasted_clear =
        card_button(QStringLiteral("✕"), QStringLiteral("不再查询粘贴的号码（清空粘贴内容）。"), true);
    // No taller than the caption: the card keeps its height while the pasted lines wait.
    pasted_clear->setStyleSheet(QStringLiteral("QPushButton { min-height: 0px; padding: 0px 6px; }"));
    pasted_clear->setFixedHeight(pasted_clear->fontMetrics().height() + 2);
    header_->addWidget(pasted_label);
    header_->addWidget(pasted_clear);

    input_edit = new PathEdit;
    input_edit->setPlaceholderText(QStringLiteral("文件 / 多个文件 / 文件夹；支持拖入"));
    input_edit->setToolTip(
        QStringLiteral("填写文件或文件夹路径；多个路径用分号分隔，例如 D:\\客户; "
                       "E:\\名单.csv。拖入替换，Ctrl 拖入追加。号码请用“粘贴号码”。"));
    input_tip_ = input_edit->toolTip();
    input_edit->setMinimumWidth(PATH_BOX_CHARACTERS *
                                input_edit->fontMetrics().horizontalAdvance(QChar(0x4e2d)));
    input_browse = card_button(QStringLiteral("浏览"),
                               QStringLiteral("选择单个或多个文件、文件夹；菜单支持继续追加输入。"), false,
                               QStyle::SP_DirOpenIcon);
    auto* browse_menu = new QMenu(input_browse);
    browse_menu->setToolTipsVisible(true);
    const auto add_item = [browse_menu](const QString& text, std::function<void()> triggered) {
        QAction* action = browse_menu->addAction(text);
        action->setToolTip(text + QStringLiteral("；粘贴号码内容不受影响。"));
        QObject::connect(action, &QAction::triggered, browse_menu, std::move(triggered));
    };
    add_item(QStringLiteral("选择文件（可多选）"), [this] { emit choose_files(false); });
    add_item(QStringLiteral("选择文件夹"), [this] { emit choose_folder(false); });
    add_item(QStringLiteral("追加文件（可多选）"), [this] { emit choose_files(true); });
    add_item(QStringLiteral("追加文件夹"), [this] { emit choose_folder(true); });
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
    QHBoxLayout* input_row = input_row_ = row(7);
    input_row->addWidget(new QLabel(QStringLiteral("输入")));
    input_row->addWidget(input_edit, 1);
    inputs_label = muted(QString());
    input_row->addWidget(inputs_label);
    input_row->addWidget(input_browse);
    // Aligned, the check box (fixed at its own lower height) does not cap the row's height below the
    // path box's and the button's.
    input_row->addWidget(recursive, 0, Qt::AlignVCenter);

    output_edit = new PathEdit;
    output_edit->setPlaceholderText(QStringLiteral("选择保存结果的目录；支持拖入文件夹"));
    output_edit->setToolTip(
        QStringLiteral("填写结果目录，例如 D:\\归属地结果；不存在时自动创建。可与输入目录相同，"
                       "已有文件自动编号保留。"));
    output_browse = card_button(QStringLiteral("浏览"),
                                QStringLiteral("选择结果保存目录；支持同目录保存，不覆盖原文件。"), false,
                                QStyle::SP_DirOpenIcon);
    output_browse->setMinimumWidth(input_browse->minimumWidth());
    preserve = check_box(QStringLiteral("保持原路径结构"),
                         QStringLiteral("先勾选遍历子目录再启用；例如 A\\名单.csv 将保存到结果目录的 A "
                                        "子目录。多个主目录分别归档。"));
    // The two check boxes stand one above the other, as wide as the wider of them.
    const int boxes = std::max(recursive->sizeHint().width(), preserve->sizeHint().width());
    recursive->setMinimumWidth(boxes);
    preserve->setMinimumWidth(boxes);
    // Only the sub-folder walk enables the kept structure (and a running job locks the walk).
    preserve->setEnabled(false);
    connect(recursive, &QCheckBox::toggled, this, [this](bool checked) {
        preserve->setEnabled(checked && recursive->isEnabled());
        if (!checked) preserve->setChecked(false);
    });
    QHBoxLayout* output_row = output_row_ = row(7);
    output_row->addWidget(new QLabel(QStringLiteral("保存")));
    output_row->addWidget(output_edit, 1);
    output_row->addWidget(output_browse);
    output_row->addWidget(preserve, 0, Qt::AlignVCenter);
    path_rows = new QBoxLayout(QBoxLayout::TopToBottom);
    path_rows->setObjectName(QStringLiteral("path_rows"));
    path_rows->setSpacing(metrics.card_spacing);
    path_rows->addLayout(input_row);
    path_rows->addLayout(output_row);
    body_->addLayout(path_rows);

    // `preserve` is not LOCKED: the walk's state decides it (the window's busy state).
    controls_ = {
        {pasted_label, "pasted_label"},
        {pasted_clear, "pasted_clear", TAB_STOP | LOCKED},
        {input_edit, "input_edit", TAB_STOP | LOCKED},
        {inputs_label, "inputs_label"},
        {input_browse, "input_browse", TAB_STOP | LOCKED},
        {recursive, "recursive", TAB_STOP | LOCKED, Setting::Recursive,
         [this](JobOptions& o) { o.recursive = recursive->isChecked(); }},
        {output_edit, "output_edit", TAB_STOP | LOCKED},
        {output_browse, "output_browse", TAB_STOP | LOCKED},
        {preserve, "preserve", TAB_STOP, Setting::Preserve,
         [this](JobOptions& o) { o.preserve = preserve->isChecked(); }},
    };
    mute_placeholder(input_edit);
    mute_placeholder(output_edit);
    name_parts();
    show_pasted(0);
    show_inputs();
}

int PathCard::least_width(bool side_by_side) const {
    // The frame around the layout, its margins, and the wider of the header and the rows.
    const QMargins margins = body_->contentsMargins();
    const int frame = minimumSizeHint().width() - body_->minimumSize().width();
    int input = input_row_->minimumSize().width();
    // Side by side, the count of inputs may show later: its room is kept from the start, so that
    // the rows need not stand one above the other again when it does.
    if (side_by_side && inputs_label->isHidden())
        input += input_row_->spacing() +
                 inputs_label->fontMetrics().horizontalAdvance(QStringLiteral("999 个输入"));
    const int output = output_row_->minimumSize().width();
    const int rows = side_by_side ? input + SIDE_BY_SIDE_GAP + output : std::max(input, output);
    return frame + margins.left() + margins.right() + std::max(rows, header_->minimumSize().width());
}

void PathCard::set_rows_side_by_side(bool side_by_side) {
    const auto direction = side_by_side ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (path_rows->direction() == direction) return;
    path_rows->setDirection(direction);
    path_rows->setSpacing(side_by_side ? SIDE_BY_SIDE_GAP : metrics_.card_spacing);
}

void PathCard::show_pasted(int lines) {
    pasted_label->setText(QStringLiteral("另有粘贴号码 %1 行").arg(lines));
    pasted_label->setToolTip(
        QStringLiteral("这些号码会随每次“开始”一并查询；点 ✕ 或在“粘贴号码”中清空即可移除。"));
    pasted_label->setVisible(lines > 0);
    pasted_clear->setVisible(lines > 0);
}

void PathCard::show_inputs() {
    const QStringList paths = parse_paths(input_edit->text());
    inputs_label->setVisible(paths.size() > 1);
    inputs_label->setText(QStringLiteral("%1 个输入").arg(paths.size()));
    if (paths.size() <= 1) {
        input_edit->setToolTip(input_tip_);
        return;
    }
    QStringList shown;
    for (const QString& path : paths)
        shown << QDir::toNativeSeparators(path);
    const QString list = QStringLiteral("%1 个输入：\n").arg(paths.size()) + shown.join(QLatin1Char('\n'));
    input_edit->setToolTip(list);
    inputs_label->setToolTip(list);
}
