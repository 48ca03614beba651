#pragma once

#include <QLabel>
#include <QStringList>
#include <QVector>

// A one-line label whose text, when wider than the label, is drawn cut at its end with "…"; the
// whole text is then its tooltip, unless the label has a tooltip of its own (which says more).
//
// A text given as parts (set_parts) gives way part by part instead: the least important parts
// first, each replaced by "…" where it stood, so that the parts that matter stay whole; only when
// the most important part alone is too wide is it cut at its end.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

    // The text as drawn at the label's present width.
    QString shown_text() const;

    // Shows `parts` joined by " · ". `least_important_first` lists the parts' indices in the order
    // they give way (the parts it does not list never do, but for the cut at the end). A later
    // setText without parts ends them.
    void set_parts(const QStringList& parts, const QVector<int>& least_important_first);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    // The text of the parts that are not dropped, a run of dropped ones standing as one "…".
    QString joined(const QVector<bool>& dropped) const;

    QStringList parts_;
    QVector<int> drop_order_;
};
