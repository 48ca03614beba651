/*
 * Shortens a label's text only for drawing: text() keeps the full string, and shown_text works out
 * the fitting form from the present width and font at each call. Painting and the tooltip both ask
 * it, so the tooltip appears exactly when the drawn text differs from the full one.
 */
#include "app/elided_label.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QToolTip>

namespace {

const QString SEPARATOR = QStringLiteral(" · ");
const QString ELLIPSIS = QStringLiteral("…");

}  // namespace

void ElidedLabel::set_parts(const QStringList& parts, const QVector<int>& least_important_first) {
    parts_ = parts;
    drop_order_ = least_important_first;
    setText(parts.join(SEPARATOR));
}

// Needs one flag for each part. With parts A, B, C, D and B and C dropped, the result is "A · … ·
// D".
QString ElidedLabel::joined(const QVector<bool>& dropped) const {
    QStringList shown;
    for (int i = 0; i < parts_.size(); ++i) {
        if (!dropped[i]) {
            shown << parts_[i];
        } else if (shown.isEmpty() || shown.last() != ELLIPSIS) {
            shown << ELLIPSIS;
        }
    }
    return shown.join(SEPARATOR);
}

QString ElidedLabel::shown_text() const {
    const QFontMetrics metrics = fontMetrics();
    const int room = contentsRect().width();
    if (metrics.horizontalAdvance(text()) <= room) return text();
    // Parts given way one after the other, while the text is still the parts' (a plain setText since
    // is cut at its end).
    if (!parts_.isEmpty() && text() == parts_.join(SEPARATOR)) {
        QVector<bool> dropped(parts_.size(), false);
        QString shown = text();
        // Drops add up from one round to the next, and the first text that fits wins. Indices
        // outside the parts are skipped, so a stale order does no harm.
        for (int index : drop_order_) {
            if (index < 0 || index >= parts_.size()) continue;
            dropped[index] = true;
            shown = joined(dropped);
            if (metrics.horizontalAdvance(shown) <= room) return shown;
        }
        return metrics.elidedText(shown, Qt::ElideRight, room);
    }
    return metrics.elidedText(text(), Qt::ElideRight, room);
}

// The base class's painting is not called, so the style sheet's background and border are drawn
// here first, then the shortened text.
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
            QToolTip::hideText();
        }
        return true;
    }
    return QLabel::event(event);
}
