#pragma once

#include <QComboBox>
#include <QSpinBox>
#include <QStringList>
#include <QStyleOption>

#include <functional>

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

    // Typing picks an item, for lists of Chinese names: a letter the next item whose pinyin begins
    // with it ("g" → 广东, again → 广西), Chinese text (from an input method) the next item that
    // begins with it ("广" → 广东).
    void jump_on_typing();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;

private:
    // The next item after the current one (round to the start) that `matches`; false when none does.
    bool jump(const std::function<bool(const QString&)>& matches);

    QStringList room_for_;
    bool jumps_ = false;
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
