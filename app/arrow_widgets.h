#pragma once

#include <QComboBox>
#include <QSpinBox>
#include <QStyleOption>

// The style sheet gives combo and spin boxes flat drop-down and step areas without arrows; these
// two draw the style's arrows into those areas themselves, greyed where a click would do nothing.

class ArrowComboBox : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;

    // The down arrow as it is painted: a 12 × 12 square 19 px from the right edge, centred
    // vertically; disabled with the widget.
    QStyleOption arrow_option() const;

protected:
    void paintEvent(QPaintEvent* event) override;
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
