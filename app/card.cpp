/*
 * Lays out the shared frame of a card and makes its controls in one uniform way. The constructor
 * sets up the body and header that derived cards add to; a derived card then fills controls_ and
 * calls name_parts, which covers only the entries present at that moment. The combo box, check
 * box, label and row makers return objects without a parent, so the caller must add them to a
 * layout or widget that takes them over.
 */
#include "app/card.h"

#include "app/arrow_widgets.h"
#include "app/style.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// Compact wins when both flags are set. The statics live until the program ends, which lets each
// card keep a reference to its metrics instead of a copy.
const Metrics& window_metrics(bool compact, bool snug) {
    static const Metrics normal{{12, 10, 12, 12}, 12, {12, 9, 12, 9}, 5, 76, 46, {780, 560}, 27};
    static const Metrics laptop{{12, 8, 12, 8}, 6, {12, 5, 12, 5}, 4, 76, 46, {780, 560}, 25};
    static const Metrics small{{10, 8, 10, 8}, 6, {10, 5, 10, 5}, 4, 38, 36, {720, 500}, 24};
    return compact ? small : snug ? laptop : normal;
}

Card::Card(const char* name, const QString& caption, QStyle::StandardPixmap icon, const Metrics& metrics,
           QWidget* parent)
    : QFrame(parent), metrics_(metrics) {
    setObjectName(QLatin1String(name));
    set_role(this, "Card");
    body_ = new QVBoxLayout(this);
    body_->setContentsMargins(metrics.card_margins);
    body_->setSpacing(metrics.card_spacing);

    header_ = row(6);
    auto* icon_label = new QLabel;
    icon_label->setFixedSize(18, 18);
    icon_label->setPixmap(style()->standardIcon(icon).pixmap(17, 17));
    header_->addWidget(icon_label);
    auto* title = new QLabel(caption);
    set_role(title, "CardTitle");
    header_->addWidget(title);
    // Pushes whatever a card adds to the header later to the right edge.
    header_->addStretch(1);
    body_->addLayout(header_);
}

void Card::name_parts() {
    for (const CardControl& control : controls_)
        control.part->setObjectName(QLatin1String(control.name));
}

QPushButton* card_button(const QString& text, const QString& tooltip, bool secondary,
                         QStyle::StandardPixmap icon) {
    QPushButton* b = styled_button(text, tooltip, secondary);
    if (icon != QStyle::SP_CustomBase) {
        b->setIcon(QApplication::style()->standardIcon(icon));
        b->setIconSize(QSize(15, 15));
    }
    return b;
}

ArrowComboBox* card_combo(const QList<std::pair<QString, QVariant>>& items, const QString& tooltip) {
    auto* box = new ArrowComboBox;
    for (const auto& [label, value] : items)
        box->addItem(label, value);
    box->setToolTip(tooltip);
    // The preferred width follows the 5 characters set below instead of the longest item, and
    // ArrowComboBox then widens it to what the items need.
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(5);
    box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    box->setCurrentIndex(0);
    return box;
}

QCheckBox* check_box(const QString& text, const QString& tooltip) {
    auto* box = new QCheckBox(text);
    box->setToolTip(tooltip);
    return box;
}

QLabel* muted(const QString& text) {
    auto* label = new QLabel(text);
    set_role(label, "Muted");
    return label;
}

QHBoxLayout* row(int spacing) {
    auto* layout = new QHBoxLayout;
    layout->setSpacing(spacing);
    return layout;
}
