/*
 * Shows what an import would bring and lets the user accept or reject it; nothing is applied here.
 * The ready-made preview holds a choice for a mode, and switching the mode only renders the text
 * again from that data. After acceptance the caller reads mode() and preview() to know what to
 * use.
 */
#include "app/import_preview_dialog.h"

#include "app/style.h"
#include "base/number_format.h"
#include "prefixes/import_report.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

// A choice with a report is shown by that report alone. Without one its database is read for the
// count and coverage, so such a choice must have a database.
QString import_preview_text(const ImportPreview& preview, ImportMode mode) {
    const ImportChoice& choice = preview.choice(mode);
    if (choice.report) return report_lines(*choice.report).join(QLatin1Char('\n'));
    const Coverage coverage = coverage_of(*choice.database);
    QStringList lines;
    lines << QStringLiteral("数据库文件：%1（JPHN v3）").arg(preview.source_name)
          << QStringLiteral("号段数量：%1").arg(grouped(choice.database->count())) << coverage_line(coverage);
    const QString missing = missing_blocks_line(coverage);
    if (!missing.isEmpty()) lines << missing;
    lines << QStringLiteral("导入后替换当前数据库；可随时“恢复内置”。");
    return lines.join(QLatin1Char('\n'));
}

// The preview must not be null: it is read here to lay out the dialog and again at each change of
// mode.
ImportPreviewDialog::ImportPreviewDialog(ImportPreviewPtr preview, QWidget* parent)
    : QDialog(parent), preview_(std::move(preview)) {
    setWindowTitle(QStringLiteral("导入预览"));
    resize(620, 520);
    auto* layout = new QVBoxLayout(this);
    auto* modes = new QHBoxLayout;
    supplement_button = new QRadioButton(QStringLiteral("补充：内置数据加号段表（号段表优先）"), this);
    replace_button = new QRadioButton(QStringLiteral("替换：只用号段表"), this);
    supplement_button->setObjectName(QStringLiteral("supplement_button"));
    replace_button->setObjectName(QStringLiteral("replace_button"));
    // Checked before the signal is connected further down, so show_report does not run while
    // report_view is still null.
    supplement_button->setChecked(true);
    auto* group = new QButtonGroup(this);
    group->addButton(supplement_button);
    group->addButton(replace_button);
    modes->addWidget(new QLabel(QStringLiteral("方式："), this));
    modes->addWidget(supplement_button);
    modes->addWidget(replace_button);
    modes->addStretch();
    layout->addLayout(modes);
    // Only a table offers the two modes; otherwise the buttons are hidden but still exist, so
    // mode() can be called either way.
    for (QRadioButton* b : {supplement_button, replace_button})
        b->setVisible(preview_->table);

    report_view = new QPlainTextEdit(this);
    report_view->setObjectName(QStringLiteral("report_view"));
    report_view->setReadOnly(true);
    layout->addWidget(report_view, 1);

    import_button =
        styled_button(QStringLiteral("导入"), QStringLiteral("使用预览中的数据库，并保存在本机。"));
    cancel_button = styled_button(QStringLiteral("取消"), QStringLiteral("不导入，保留当前数据库。"), true);
    import_button->setObjectName(QStringLiteral("import_button"));
    cancel_button->setObjectName(QStringLiteral("cancel_button"));
    import_button->setDefault(true);
    connect(import_button, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_button, &QPushButton::clicked, this, &QDialog::reject);
    // One connection is enough: the buttons exclude each other, so either switch toggles this one,
    // and the report is rendered once per switch.
    connect(supplement_button, &QRadioButton::toggled, this, &ImportPreviewDialog::show_report);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(import_button);
    buttons->addWidget(cancel_button);
    layout->addLayout(buttons);
    // The initial text needs its own call, as no toggle has been signalled since the connection
    // was made.
    show_report();
}

// The test for a table makes anything else Supplement, whatever the state of the hidden buttons.
ImportMode ImportPreviewDialog::mode() const {
    return preview_->table && replace_button->isChecked() ? ImportMode::Replace : ImportMode::Supplement;
}

void ImportPreviewDialog::show_report() {
    report_view->setPlainText(import_preview_text(*preview_, mode()));
}
