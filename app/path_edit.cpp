/*
 * Turns drops of local files and folders into the `dropped` signal without touching the text in
 * the box. No state is kept from one drag event to the next, so each handler tests the mime data
 * again.
 */
#include "app/path_edit.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

namespace {

// Keeps the order of the URLs and leaves out those that are not local: two files and a web link
// give two paths.
QStringList local_paths(const QMimeData* data) {
    QStringList paths;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) paths << QDir::toNativeSeparators(url.toLocalFile());
    return paths;
}

}  // namespace

void PathEdit::dragEnterEvent(QDragEnterEvent* event) {
    if (isEnabled() && event->mimeData()->hasUrls() && !local_paths(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
        return;
    }
    QLineEdit::dragEnterEvent(event);
}

void PathEdit::dragMoveEvent(QDragMoveEvent* event) {
    if (isEnabled() && event->mimeData()->hasUrls()) {
        event->acceptProposedAction();
        return;
    }
    QLineEdit::dragMoveEvent(event);
}

void PathEdit::dropEvent(QDropEvent* event) {
    if (isEnabled() && event->mimeData()->hasUrls()) {
        const QStringList paths = local_paths(event->mimeData());
        if (!paths.isEmpty()) {
            // Ctrl is read at the drop itself, so it may be pressed midway through the drag.
            emit dropped(paths, event->keyboardModifiers().testFlag(Qt::ControlModifier));
            event->acceptProposedAction();
            return;
        }
    }
    QLineEdit::dropEvent(event);
}
