#pragma once

#include "app/settings_table.h"

#include <QFrame>
#include <QList>
#include <QMargins>
#include <QSize>
#include <QString>
#include <QStyle>
#include <QVariant>

#include <functional>
#include <optional>
#include <utility>

class ArrowComboBox;
class QCheckBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;
struct JobOptions;

// The numbers that differ between the normal, the snug (laptop screens) and the compact layout.
struct Metrics {
    QMargins root_margins;
    int root_spacing;
    QMargins card_margins;
    int card_spacing;
    int table_min_height;
    int log_min_height;
    QSize window_minimum;
    // The result rows' height follows the font, which is smaller on small screens.
    int row_height;
};

const Metrics& window_metrics(bool compact, bool snug);

// What the window does with one part of a card, as flags.
enum ControlUse : unsigned {
    NAMED = 0,       // only named: a label, a layout, the list's model
    TAB_STOP = 1,    // Tab reaches it, in the order of its card's table
    LOCKED = 2,      // a running job disables it
    OVERRIDDEN = 4,  // another choice may disable it; its own kept choice is put back all the same
};

// One part of a card in its card's table: the parts are listed in reading order, which is the order
// Tab walks them.
struct CardControl {
    QObject* part;
    // Its object name: tests and tools find it by this.
    const char* name;
    unsigned use = NAMED;
    // The choice it holds (a combo box's stored value, a check box, a spin box's number), kept from
    // one run to the next: put back when the window is built, written whenever it changes.
    std::optional<Setting> kept = std::nullopt;
    // What it sets in the options of a scan job started from the window.
    std::function<void(JobOptions&)> option = {};
};

// A card of the main window: a frame in the "Card" look with a header row (icon, caption, stretch)
// above its body, and the table of its parts. A card builds and arranges its own controls; the
// window binds them to what they do.
class Card : public QFrame {
public:
    Card(const char* name, const QString& caption, QStyle::StandardPixmap icon, const Metrics& metrics,
         QWidget* parent);

    const QList<CardControl>& controls() const { return controls_; }
    // The card's vertical layout (the header row is its first item) and its header row.
    QVBoxLayout* body() const { return body_; }
    QHBoxLayout* header() const { return header_; }

protected:
    // Names every part after its table entry; called by each card once its table is complete.
    void name_parts();

    const Metrics& metrics_;
    QVBoxLayout* body_ = nullptr;
    QHBoxLayout* header_ = nullptr;
    QList<CardControl> controls_;
};

// ---- The controls' common making.
// A push button with its text, tooltip and pointing-hand cursor; "Secondary" when `secondary`;
// `icon` (SP_CustomBase: none) is drawn at 15 × 15.
QPushButton* card_button(const QString& text, const QString& tooltip, bool secondary = false,
                         QStyle::StandardPixmap icon = QStyle::SP_CustomBase);
// A combo box of (label, stored value) items, the first current.
ArrowComboBox* card_combo(const QList<std::pair<QString, QVariant>>& items, const QString& tooltip);
QCheckBox* check_box(const QString& text, const QString& tooltip);
// A label in the muted look.
QLabel* muted(const QString& text);
// A row of controls `spacing` apart.
QHBoxLayout* row(int spacing);
