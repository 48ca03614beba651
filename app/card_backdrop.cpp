#include "app/card_backdrop.h"

#include <qdrawutil.h>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsPathItem>
#include <QGraphicsScene>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int BLUR_RADIUS = 16;
constexpr int OFFSET_Y = 3;
constexpr int CORNER_RADIUS = 12;
// Room around the card in the picture: the blur and the offset stay inside it.
constexpr int REACH = BLUR_RADIUS + OFFSET_Y + 1;
// The card in the picture: its corners plus the blur on both sides, and a stretchable middle.
constexpr int CARD = 2 * (CORNER_RADIUS + BLUR_RADIUS) + 2;
// The corner pieces of the nine-part border: everything that varies along the edges.
constexpr int SLICE = REACH + CORNER_RADIUS + BLUR_RADIUS;

QPainterPath card_shape(const QRectF& rect) {
    QPainterPath path;
    path.addRoundedRect(rect, CORNER_RADIUS, CORNER_RADIUS);
    return path;
}

// The same blur that a drop-shadow effect with these numbers draws, drawn once.
QPixmap draw_shadow() {
    QGraphicsScene scene;
    auto* item = scene.addPath(card_shape(QRectF(0, 0, CARD, CARD)), Qt::NoPen, Qt::white);
    auto* effect = new QGraphicsDropShadowEffect;
    effect->setBlurRadius(BLUR_RADIUS);
    effect->setOffset(0, OFFSET_Y);
    effect->setColor(QColor(40, 63, 98, 24));
    item->setGraphicsEffect(effect);

    QImage image(CARD + 2 * REACH, CARD + 2 * REACH, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    scene.render(&painter, QRectF(0, 0, image.width(), image.height()),
                 QRectF(-REACH, -REACH, image.width(), image.height()));
    // The card paints its own inside; only the shadow around it stays.
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.fillPath(card_shape(QRectF(REACH + 1, REACH + 1, CARD - 2, CARD - 2)), Qt::black);
    painter.end();
    return QPixmap::fromImage(image);
}

}  // namespace

CardBackdrop::CardBackdrop(QWidget* parent) : QWidget(parent) {}

const QPixmap& CardBackdrop::shadow() {
    static const QPixmap picture = draw_shadow();
    return picture;
}

int CardBackdrop::reach() {
    return REACH;
}

void CardBackdrop::add_card(QWidget* card) {
    cards_.append(card);
    card->installEventFilter(this);
    update();
}

bool CardBackdrop::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            update();
            break;
        default:
            break;
    }
    return QWidget::eventFilter(watched, event);
}

void CardBackdrop::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QMargins slice(SLICE, SLICE, SLICE, SLICE);
    for (const QPointer<QWidget>& card : cards_) {
        if (!card || !card->isVisible()) continue;
        const QRect around =
            QRect(card->mapTo(this, QPoint(0, 0)), card->size()).adjusted(-REACH, -REACH, REACH, REACH);
        if (!around.intersects(event->rect())) continue;
        qDrawBorderPixmap(&painter, around, slice, shadow());
    }
}
