#include "app/paste_dialog.h"

#include "app/style.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

PasteDialog::PasteDialog(const QString& initial, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("粘贴号码"));
    resize(640, 450);
    auto* layout = new QVBoxLayout(this);

    auto* hint =
        new QLabel(QStringLiteral("每行一个号码，或粘贴含手机号的文字；会与已选文件一起查询。"), this);
    hint->setWordWrap(true);
    layout->addWidget(hint);

    // A plain-text editor: pasted rich text arrives as plain text.
    editor = new QPlainTextEdit(this);
    // Tab goes on to the buttons: numbers need no tab characters.
    editor->setTabChangesFocus(true);
    // The example before the text: the editor decides whether it shows its placeholder only when its
    // text is set (or changes), so a placeholder set afterwards on an empty editor is never drawn.
    editor->setPlaceholderText(QStringLiteral("13800138000\n+86 13213000000\n客户电话：19200001234"));
    editor->setPlainText(initial);
    mute_placeholder(editor);
    editor->setToolTip(
        QStringLiteral("粘贴待查询号码，推荐每行一个；示例 "
                       "13800138000。清空并确认可移除此输入。大量已有文件建议直接浏览导入。"));
    layout->addWidget(editor, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    ok->setText(QStringLiteral("保存输入"));
    ok->setToolTip(QStringLiteral("使用编辑框中的号码；点击主窗口“开始”后才执行查询。"));
    QPushButton* cancel = buttons->button(QDialogButtonBox::Cancel);
    cancel->setText(QStringLiteral("取消"));
    cancel->setToolTip(QStringLiteral("放弃本次编辑，保留之前保存的粘贴内容。"));
    // Empties the box; saved with "保存输入", no number waits for the jobs any more.
    QPushButton* clear = buttons->addButton(QStringLiteral("清空"), QDialogButtonBox::ResetRole);
    clear->setObjectName(QStringLiteral("clear_button"));
    clear->setToolTip(QStringLiteral("清空编辑框；点击“保存输入”后，之后的查询不再包含粘贴的号码。"));
    connect(clear, &QPushButton::clicked, editor, &QPlainTextEdit::clear);
    // Tab from the editor reaches "保存输入" first, then "取消", then "清空".
    setTabOrder(editor, ok);
    setTabOrder(ok, cancel);
    setTabOrder(cancel, clear);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}
