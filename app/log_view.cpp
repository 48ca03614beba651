#include "app/log_view.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextDocument>

LogView::LogView(QWidget* parent) : QTextEdit(parent) {
    // Tab goes on to the next control: the log takes no typing.
    setTabChangesFocus(true);
    // The first line's height is known once there is one.
    connect(document(), &QTextDocument::blockCountChanged, this, &LogView::fit_whole_lines);
}

int LogView::line_height() const {
    const QTextBlock first = document()->firstBlock();
    const int block = first.isValid() && first.layout() && first.layout()->lineCount() == 1
                          ? qRound(document()->documentLayout()->blockBoundingRect(first).height())
                          : 0;
    return block > 0 ? block : fontMetrics().lineSpacing();
}

void LogView::resizeEvent(QResizeEvent* event) {
    QTextEdit::resizeEvent(event);
    fit_whole_lines();
}

void LogView::fit_whole_lines() {
    const int line = line_height();
    const int room = contentsRect().height();
    const int spare = line > 0 && room > line ? room % line : 0;
    if (viewportMargins().top() != spare) setViewportMargins(0, spare, 0, 0);
}
