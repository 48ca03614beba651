/*
 * Collects the choices for an export: file, format, separate summary and split. It writes no file
 * itself; the caller reads the accessors after the dialog is accepted. The format box and the file
 * name's extension are kept in step from both sides: a new format rewrites the extension through
 * format_changed, and a name picked in browse sets the format.
 */
#include "app/export_dialog.h"

#include "app/arrow_widgets.h"
#include "app/card.h"
#include "app/dialogs.h"
#include "app/named_items.h"
#include "base/number_format.h"

#include <QCheckBox>
#include <QDate>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString file_extension(OutputFormat format) {
    return format == OutputFormat::Xlsx ? QStringLiteral(".xlsx") : QStringLiteral(".csv");
}

const char* const CSV_FILTER = "CSV 文件 (*.csv)";
const char* const XLSX_FILTER = "Excel 工作簿 (*.xlsx)";

}  // namespace

QString proposed_export_name(OutputFormat format) {
    return QStringLiteral("筛选结果_") + QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) +
           file_extension(format);
}

ExportDialog::ExportDialog(const QString& folder, qint64 rows, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("导出筛选结果"));
    auto* layout = new QVBoxLayout(this);
    QLabel* what = muted(QStringLiteral("导出当前筛选条件下的全部 %1 条（不只是当前页），按列表当前的排序。")
                             .arg(grouped(rows)));
    what->setWordWrap(true);
    layout->addWidget(what);

    auto* form = new QFormLayout;
    file_edit = new QLineEdit(
        QDir::toNativeSeparators(QDir(folder).filePath(proposed_export_name(OutputFormat::Xlsx))));
    file_edit->setObjectName(QStringLiteral("file_edit"));
    // Room for thirty Chinese characters in the field's own font, so the width follows the font
    // size.
    file_edit->setMinimumWidth(file_edit->fontMetrics().horizontalAdvance(QChar(0x4e2d)) * 30);
    file_edit->setToolTip(QStringLiteral("导出文件的完整路径；同名文件已存在时自动加“_1”等编号，不覆盖。"));
    QPushButton* browse_button =
        card_button(QStringLiteral("浏览…"), QStringLiteral("在系统的保存对话框中选择位置和文件名。"), true);
    browse_button->setObjectName(QStringLiteral("browse_button"));
    connect(browse_button, &QPushButton::clicked, this, &ExportDialog::browse);
    auto* file_row = new QHBoxLayout;
    file_row->addWidget(file_edit, 1);
    file_row->addWidget(browse_button);
    form->addRow(QStringLiteral("文件"), file_row);

    format_combo =
        card_combo(named_items(OUTPUT_FORMATS), QStringLiteral("导出文件的格式，与查询结果的输出格式无关。"));
    format_combo->setObjectName(QStringLiteral("format_combo"));
    // Looked up by stored name, not by position, so the order of OUTPUT_FORMATS does not matter.
    // It comes before the connection below, because format_changed uses summary_box, which does
    // not exist yet at this point.
    format_combo->setCurrentIndex(format_combo->findData(stored_name(OUTPUT_FORMATS, OutputFormat::Xlsx)));
    connect(format_combo, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &ExportDialog::format_changed);
    form->addRow(QStringLiteral("格式"), format_combo);

    summary_box =
        check_box(QStringLiteral("另存统计表（文件名加“_统计”）"),
                  QStringLiteral("CSV 只有一张表：勾选后在旁边另存按状态、运营商、省份和城市的统计。"
                                 "Excel 文件总带“统计”工作表。"));
    summary_box->setObjectName(QStringLiteral("summary_box"));
    form->addRow(QString(), summary_box);

    split_combo = card_combo(
        named_items(SPLIT_MODES),
        QStringLiteral("拆分后每组一个文件（如“广东.csv”“中国移动.csv”），放在以文件名命名的新文件夹"
                       "（如“筛选结果_按省份”）中，另附同格式的“统计”文件列出各文件和条数。"));
    split_combo->setObjectName(QStringLiteral("split_combo"));
    form->addRow(QStringLiteral("拆分"), split_combo);
    layout->addLayout(form);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("导出"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    // With a blank name Ok does nothing and the dialog stays open, so an accepted dialog has a
    // non-empty file().
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (!file_edit->text().trimmed().isEmpty()) accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // Run once by hand now that all controls exist, to bring the summary box and the extension in
    // line with the initial format.
    format_changed();
}

QString ExportDialog::file() const {
    return file_edit->text().trimmed();
}

OutputFormat ExportDialog::format() const {
    return chosen_value(format_combo, OUTPUT_FORMATS);
}

// The format is tested as well, because switching to Excel only disables the box and leaves its
// tick, which counts again after switching back to CSV.
bool ExportDialog::summary_file() const {
    return format() == OutputFormat::Csv && summary_box->isChecked();
}

SplitBy ExportDialog::split() const {
    return chosen_value(split_combo, SPLIT_MODES);
}

// Replaces a known extension and adds one where there is none: for CSV, "a.xlsx" becomes "a.csv"
// and "a.txt" becomes "a.txt.csv". Other endings stay, since they may belong to the name. A blank
// field, or one holding only an extension, is not rewritten.
void ExportDialog::format_changed() {
    const OutputFormat chosen = format();
    summary_box->setEnabled(chosen == OutputFormat::Csv);
    QString path = file();
    for (const QString& other : {QStringLiteral(".csv"), QStringLiteral(".xlsx")})
        if (path.endsWith(other, Qt::CaseInsensitive)) path.chop(other.size());
    if (!path.isEmpty()) file_edit->setText(path + file_extension(chosen));
}

void ExportDialog::browse() {
    const bool xlsx = format() == OutputFormat::Xlsx;
    // Goes in as the filter to show first and comes back as the one the user left selected.
    QString filter = QString::fromUtf8(xlsx ? XLSX_FILTER : CSV_FILTER);
    const QString chosen = dialogs::save_file(
        this, QStringLiteral("导出筛选结果"), file(),
        QString::fromUtf8(XLSX_FILTER) + QStringLiteral(";;") + QString::fromUtf8(CSV_FILTER), &filter);
    if (chosen.isEmpty()) return;
    // The format the name's extension says, else the one of the chosen filter.
    OutputFormat format = filter == QString::fromUtf8(CSV_FILTER) ? OutputFormat::Csv : OutputFormat::Xlsx;
    // An extension typed by the user outweighs the filter: "a.csv" saved under the Excel filter
    // gives CSV.
    if (chosen.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive)) format = OutputFormat::Csv;
    if (chosen.endsWith(QStringLiteral(".xlsx"), Qt::CaseInsensitive)) format = OutputFormat::Xlsx;
    file_edit->setText(chosen);
    format_combo->setCurrentIndex(format_combo->findData(stored_name(OUTPUT_FORMATS, format)));
    // The combo box signals only a real change of index. When the format stays the same, this call
    // is what completes the name, as from "report" to "report.xlsx".
    format_changed();
}
