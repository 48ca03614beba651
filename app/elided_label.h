#pragma once

#include <QLabel>

// A one-line label whose text, when wider than the label, is drawn cut at its end with "…"; the
// whole text is then its tooltip, unless the label has a tooltip of its own (which says more).
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

    // The text as drawn at the label's present width.
    QString shown_text() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
};
