#pragma once

#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

// The window's central widget, which paints a soft drop shadow under each of its cards. The shadow
// is drawn once into a small picture (blur radius 16, offset (0, 3), colour (40, 63, 98, 24), the
// card's rounded shape) and stretched around each card as a nine-part border. Unlike a graphics
// effect on the card, it costs nothing when something inside a card repaints (the progress bar, the
// table), and it is not cut off where a card meets the edge of the splitter that holds it.
class CardBackdrop : public QWidget {
    Q_OBJECT
public:
    explicit CardBackdrop(QWidget* parent = nullptr);

    // Paints a shadow under `card`, a descendant of this widget, wherever it moves.
    void add_card(QWidget* card);
    const QList<QPointer<QWidget>>& cards() const { return cards_; }

    // The shadow picture of a card, and how far it reaches out of the card on every side.
    static const QPixmap& shadow();
    static int reach();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QList<QPointer<QWidget>> cards_;
};
