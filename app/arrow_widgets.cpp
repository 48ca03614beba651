#include "app/arrow_widgets.h"

#include <QPainter>

QStyleOption ArrowComboBox::arrow_option() const {
    QStyleOption option;
    option.initFrom(this);
    option.rect = QRect(width() - 19, height() / 2 - 6, 12, 12);
    return option;
}

void ArrowComboBox::paintEvent(QPaintEvent* event) {
    QComboBox::paintEvent(event);
    QPainter painter(this);
    const QStyleOption option = arrow_option();
    style()->drawPrimitive(QStyle::PE_IndicatorArrowDown, &option, &painter, this);
}

QStyleOption ArrowSpinBox::arrow_option(bool up) const {
    QStyleOptionSpinBox box;
    initStyleOption(&box);
    QStyleOption option;
    option.initFrom(this);
    option.rect = style()
                      ->subControlRect(QStyle::CC_SpinBox, &box,
                                       up ? QStyle::SC_SpinBoxUp : QStyle::SC_SpinBoxDown, this)
                      .adjusted(3, 1, -3, -1);
    const bool can_step = up ? value() < maximum() : value() > minimum();
    if (!can_step) option.state &= ~QStyle::State_Enabled;
    return option;
}

void ArrowSpinBox::paintEvent(QPaintEvent* event) {
    QSpinBox::paintEvent(event);
    QPainter painter(this);
    const QStyleOption up = arrow_option(true);
    style()->drawPrimitive(QStyle::PE_IndicatorArrowUp, &up, &painter, this);
    const QStyleOption down = arrow_option(false);
    style()->drawPrimitive(QStyle::PE_IndicatorArrowDown, &down, &painter, this);
}
