/*
 * Adds arrows to combo and spin boxes by letting the base class paint first and then drawing the
 * style's arrow primitives on top. The `arrow_option` methods decide place and enabled state, and
 * the paint events only draw what they return. The combo box also derives its width from the
 * widest text it holds or was told to expect.
 */
#include "app/arrow_widgets.h"

#include <QPainter>

#include <algorithm>

QStyleOption ArrowComboBox::arrow_option() const {
    QStyleOption option;
    option.initFrom(this);
    // In a box 200 wide and 36 high the square starts at (181, 12), leaving 7 px free on its
    // right.
    option.rect = QRect(width() - 19, height() / 2 - 6, 12, 12);
    return option;
}

ArrowComboBox::ArrowComboBox(QWidget* parent) : QComboBox(parent) {
    // The least width follows the items.
    for (auto changed : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(model(), changed, this, [this] { updateGeometry(); });
}

// Replaces the earlier list rather than adding to it; `updateGeometry` makes the layout ask for
// the size hints again.
void ArrowComboBox::keep_room_for(const QStringList& texts) {
    room_for_ = texts;
    updateGeometry();
}

QSize ArrowComboBox::minimumSizeHint() const {
    // The style's room around a text grows with the text: the widest one decides.
    const QFontMetrics metrics(font());
    QString widest;
    // Starting at -1 lets an empty text, whose advance is 0, still count as measured; a value
    // below 0 afterwards means there were no texts at all.
    int widest_advance = -1;
    const auto measure = [&](const QString& text) {
        const int advance = metrics.horizontalAdvance(text);
        if (advance > widest_advance) {
            widest_advance = advance;
            widest = text;
        }
    };
    for (int i = 0; i < count(); ++i)
        measure(itemText(i));
    for (const QString& text : room_for_)
        measure(text);
    QSize size = QComboBox::minimumSizeHint();
    if (widest_advance < 0) return size;
    QStyleOptionComboBox option;
    initStyleOption(&option);
    option.currentText = widest;
    const QSize text(widest_advance, metrics.height());
    size.setWidth(
        std::max(size.width(), style()->sizeFromContents(QStyle::CT_ComboBox, &option, text, this).width()));
    return size;
}

QSize ArrowComboBox::sizeHint() const {
    QSize size = QComboBox::sizeHint();
    // Without this the preferred width could be smaller than the minimum, as the base hint knows
    // nothing of the kept texts.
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
    // With a range of 1 to 10 and the value 10, the up arrow is grey and the down arrow is not.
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
