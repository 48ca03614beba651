#pragma once

#include "database/import_preview.h"

#include <QDialog>

class QPlainTextEdit;
class QPushButton;
class QRadioButton;

// "导入预览": what an import will do before anything changes. For a prefix table, its report in the
// chosen mode (补充 or 替换, the report following the choice); for a JPHN file, its count and
// coverage. [导入] accepts, [取消] rejects; the window applies the database only on acceptance.
class ImportPreviewDialog : public QDialog {
    Q_OBJECT
public:
    ImportPreviewDialog(ImportPreviewPtr preview, QWidget* parent = nullptr);

    // The mode chosen (Supplement for a JPHN file).
    ImportMode mode() const;
    const ImportPreviewPtr& preview() const { return preview_; }

    QRadioButton* supplement_button = nullptr;
    QRadioButton* replace_button = nullptr;
    QPlainTextEdit* report_view = nullptr;
    QPushButton* import_button = nullptr;
    QPushButton* cancel_button = nullptr;

private:
    void show_report();

    ImportPreviewPtr preview_;
};

// The preview's text for `mode`.
QString import_preview_text(const ImportPreview& preview, ImportMode mode);
