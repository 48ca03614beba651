#pragma once

#include <QComboBox>
#include <QSpinBox>
#include <QStringList>
#include <QStyleOption>

// The style sheet gives combo and spin boxes flat drop-down and step areas without arrows; these
// two draw the style's arrows into those areas themselves, greyed where a click would do nothing.

class ArrowComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit ArrowComboBox(QWidget* parent = nullptr);

    // The down arrow as it is painted: a 12 × 12 square 19 px from the right edge, centred
    // vertically; disabled with the widget.
    QStyleOption arrow_option() const;

    // The box never gets narrower than the text of each of its items needs, nor than each of `texts`
    // (the items it may hold later, such as every province's cities, so that its width stays put
    // when they change).
    void keep_room_for(const QStringList& texts);
    // At least as wide as its items and the kept texts need, measured the way the style sizes a
    // combo around a text (the style sheet's padding and drop-down area included).
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QStringList room_for_;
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
