/*
 * Draws arrows over combo and spin boxes after the base class has painted them, with arrow_option
 * deciding place and enabled state. The combo box also reserves width: items and kept texts are
 * measured in minimumSizeHint, and sizeHint never goes below that result. Typed letters and
 * committed input-method text both end in one circular search, which stays off until
 * jump_on_typing is called.
 */
#include "app/arrow_widgets.h"

#include "base/place_order.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPainter>

#include <algorithm>

QStyleOption ArrowComboBox::arrow_option() const {
    QStyleOption option;
    option.initFrom(this);
    // In a box 100 px wide and 30 px high the square starts at (81, 9) and leaves 7 px free on its
    // right.
    option.rect = QRect(width() - 19, height() / 2 - 6, 12, 12);
    return option;
}

ArrowComboBox::ArrowComboBox(QWidget* parent) : QComboBox(parent) {
    // The least width follows the items.
    for (auto changed : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(model(), changed, this, [this] { updateGeometry(); });
}

void ArrowComboBox::keep_room_for(const QStringList& texts) {
    room_for_ = texts;
    updateGeometry();
}

QSize ArrowComboBox::minimumSizeHint() const {
    // The style's room around a text grows with the text: the widest one decides.
    const QFontMetrics metrics(font());
    QString widest;
    // Below zero, so that an empty text, whose advance is 0, still counts; if it is still -1 after
    // both loops, there was nothing to measure.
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
    // A size policy that counts characters, as card_combo sets, can give a hint narrower than the
    // texts need.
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
    // At value 10 with a maximum of 10 the up arrow turns grey. In a disabled box initFrom leaves
    // the flag unset, so both arrows stay grey.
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

void ArrowComboBox::jump_on_typing() {
    jumps_ = true;
    setAttribute(Qt::WA_InputMethodEnabled);
}

bool ArrowComboBox::jump(const std::function<bool(const QString&)>& matches) {
    // Ends on the current item itself: with 3 items and index 1 current, the order is 2, 0, 1.
    // Without a current item (-1) it starts at 0, and an empty list skips the loop, so nothing is
    // divided by zero.
    for (int step = 1; step <= count(); ++step) {
        const int index = (currentIndex() + step) % count();
        if (matches(itemText(index))) {
            setCurrentIndex(index);
            return true;
        }
    }
    return false;
}

void ArrowComboBox::keyPressEvent(QKeyEvent* event) {
    // Lower case lets Caps Lock letters match; with Shift held the modifier test sends the key to
    // the base class, as happens to a letter that finds no item.
    const QString typed = event->text().toLower();
    if (jumps_ && event->modifiers() == Qt::NoModifier && typed.size() == 1 && typed[0] >= QLatin1Char('a') &&
        typed[0] <= QLatin1Char('z')) {
        const char letter = typed[0].toLatin1();
        if (jump([letter](const QString& text) {
                return !text.isEmpty() && pinyin_initial(text[0]) == letter;
            }))
            return;
    }
    QComboBox::keyPressEvent(event);
}

void ArrowComboBox::inputMethodEvent(QInputMethodEvent* event) {
    // An unfinished composition has no commit string and goes to the base class. Committed text is
    // consumed even when no item begins with it.
    const QString typed = event->commitString().trimmed();
    if (jumps_ && !typed.isEmpty()) {
        jump([&typed](const QString& text) { return text.startsWith(typed); });
        event->accept();
        return;
    }
    QComboBox::inputMethodEvent(event);
}
