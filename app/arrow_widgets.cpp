#include "app/arrow_widgets.h"

#include <QPainter>

#include <algorithm>

QStyleOption ArrowComboBox::arrow_option() const {
    QStyleOption option;
    option.initFrom(this);
    option.rect = QRect(width() - 19, height() / 2 - 6, 12, 12);
    return option;
}

void ArrowComboBox::keep_whole(int items) {
    whole_items_ = items;
    updateGeometry();
}

QSize ArrowComboBox::minimumSizeHint() const {
    QSize size = QComboBox::minimumSizeHint();
    QStyleOptionComboBox option;
    initStyleOption(&option);
    const QFontMetrics metrics(font());
    for (int i = 0; i < std::min(whole_items_, count()); ++i) {
        option.currentText = itemText(i);
        const QSize text(metrics.horizontalAdvance(option.currentText), metrics.height());
        size.setWidth(std::max(size.width(),
                               style()->sizeFromContents(QStyle::CT_ComboBox, &option, text, this).width()));
    }
    return size;
}

QSize ArrowComboBox::sizeHint() const {
    QSize size = QComboBox::sizeHint();
    size.setWidth(std::max(size.width(), minimumSizeHint().width()));
    return size;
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
