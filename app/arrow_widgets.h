#pragma once

#include <QComboBox>
#include <QSpinBox>
#include <QStyleOption>

#include <climits>

// The style sheet gives combo and spin boxes flat drop-down and step areas without arrows; these
// two draw the style's arrows into those areas themselves, greyed where a click would do nothing.

class ArrowComboBox : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;

    // The down arrow as it is painted: a 12 × 12 square 19 px from the right edge, centred
    // vertically; disabled with the widget.
    QStyleOption arrow_option() const;

    // The box never gets narrower than the text of each of its first `items` items needs (all of them
    // by default; items added later, such as a province's cities, may be cut in a narrow window).
    void keep_whole(int items);
    // At least as wide as the items kept whole need, measured the way the style sizes a combo around
    // a text (the style sheet's padding and drop-down area included).
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int whole_items_ = INT_MAX;
};

class ArrowSpinBox : public QSpinBox {
    Q_OBJECT
public:
    using QSpinBox::QSpinBox;

    // The up (`up` true) or down arrow as it is painted, in the step button's rectangle shrunk by
    // 3 px left and right and 1 px top and bottom; enabled only while a step that way is possible.
    QStyleOption arrow_option(bool up) const;

protected:
    void paintEvent(QPaintEvent* event) override;
};
