#pragma once

#include <QDialog>

class QPlainTextEdit;

// The dialog in which the user pastes or types numbers; the window takes `editor`'s text when it
// is accepted ("保存输入").
class PasteDialog : public QDialog {
    Q_OBJECT
public:
    PasteDialog(const QString& initial, QWidget* parent);

    QPlainTextEdit* editor = nullptr;
};
