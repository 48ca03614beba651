#pragma once

#include "results/split_export.h"
#include "writers/result_writer.h"

#include <QDialog>

class ArrowComboBox;
class QCheckBox;
class QLabel;
class QLineEdit;

// "导出筛选结果", the export's Save As: the file (a name proposed in the output folder, or chosen in
// the system's save dialog), its own format, and whether a CSV file gets its summary beside it as
// "…_统计.csv". Room below the format for further choices of how the rows are written.
class ExportDialog : public QDialog {
    Q_OBJECT
public:
    // `folder`: where the proposed file goes; `rows`: how many the filters select.
    ExportDialog(const QString& folder, qint64 rows, QWidget* parent);

    // The file named in the dialog, with the extension of its format.
    QString file() const;
    OutputFormat format() const;
    // The summary as a file of its own beside a CSV file.
    bool summary_file() const;
    // One file per group, in a new folder named after the file ("…_按省份"), or one file.
    SplitBy split() const;

    QLineEdit* file_edit = nullptr;
    ArrowComboBox* format_combo = nullptr;
    QCheckBox* summary_box = nullptr;
    ArrowComboBox* split_combo = nullptr;

private:
    void browse();
    // The file's extension follows the format.
    void format_changed();
};

// "筛选结果_" and the local date "yyyyMMdd" with the extension of `format`: the export's proposed name.
QString proposed_export_name(OutputFormat format);
