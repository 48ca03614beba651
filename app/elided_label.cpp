/*
 * Draws a label's text cut to its present width and offers the whole text on hover; painting and
 * the tooltip test both use shown_text(), so they agree on whether anything was cut.
 */
#include "app/elided_label.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QToolTip>

QString ElidedLabel::shown_text() const {
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
    style()->drawItemText(&painter, contentsRect(), static_cast<int>(alignment()), palette(), isEnabled(),
                          shown_text(), foregroundRole());
}

bool ElidedLabel::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        const auto* help = static_cast<QHelpEvent*>(event);
        if (shown_text() != text()) {
            QToolTip::showText(help->globalPos(), text(), this);
        } else {
            // Takes down a tip left from a time when the label was narrower.
            QToolTip::hideText();
        }
        return true;
    }
    return QLabel::event(event);
}
