#pragma once

#include <QLineEdit>
#include <QStringList>

// A line edit that takes drops of local files and folders. A drop of URLs with at least one local
// path emits `dropped` (append when Ctrl is held); every other drag, such as plain text or a web
// link, gets the line edit's ordinary handling.
class PathEdit : public QLineEdit {
    Q_OBJECT
public:
    using QLineEdit::QLineEdit;

signals:
    void dropped(const QStringList& paths, bool append);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};
