/*
 * Defines the program's style sheets and the helpers that tie widgets to them. The sheets select
 * widgets by class, state and the dynamic property `role`, which set_role writes and styled_button
 * uses for its secondary look. mute_placeholder works in the same way with a property of its own,
 * `empty`, and a small sheet on the edit box itself. Qt settles such property selectors when it
 * polishes a widget, so a role belongs on a widget before it is first shown, while `empty`, which
 * changes as the user types, needs a new polish after each change.
 */
#include "app/style.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTextDocument>

// One rule per line, with a line break before the first and after the last.
const char STYLE[] =
    "\n"
    "QMainWindow, QDialog { background: #f1f5fb; }\n"
    "QWidget { color: #233247; }\n"
    "QFrame[role=\"Card\"] { background: #ffffff; border: 1px solid #e4ebf4; border-radius: 12px; }\n"
    "QLabel[role=\"CardTitle\"] { font-weight: 600; color: #172b4d; }\n"
    "QLabel[role=\"Muted\"] { color: #63758c; }\n"
    "QLabel[role=\"Status\"] { background: #e8f2ff; color: #1d5ac2; border-radius: 6px; padding: 4px 6px; "
    "font-weight: "
    "600; }\n"
    "QLineEdit, QComboBox, QSpinBox { background: #f7f9fc; border: 1px solid #cfd9e7; border-radius: 6px; "
    "padding: 3px 7px; min-height: 20px; selection-background-color: #2563eb; }\n"
    "QLineEdit:focus, QComboBox:focus, QSpinBox:focus { border: 1px solid #2563eb; background: #ffffff; }\n"
    "QLineEdit:disabled, QComboBox:disabled, QSpinBox:disabled { color: #8b98ac; background: #f0f3f8; }\n"
    "QComboBox::drop-down { border: none; width: 14px; }\n"
    "QSpinBox { padding-right: 20px; }\n"
    "QSpinBox::up-button { subcontrol-origin: border; subcontrol-position: top right; width: 18px; border: "
    "none; border-top-right-radius: 5px; background: #edf2f9; }\n"
    "QSpinBox::down-button { subcontrol-origin: border; subcontrol-position: bottom right; width: 18px; "
    "border: none; border-bottom-right-radius: 5px; background: #edf2f9; }\n"
    "QSpinBox::up-button:hover, QSpinBox::down-button:hover { background: #dce8fc; }\n"
    "QSpinBox::up-button:pressed, QSpinBox::down-button:pressed { background: #c9dcf9; }\n"
    "QComboBox QAbstractItemView { background: #ffffff; selection-background-color: #e8f0ff; "
    "selection-color: #174ca4; padding: 4px; border: 1px solid #ccd7e7; }\n"
    "QPushButton { background: #2563eb; color: #ffffff; border: 1px solid #2563eb; border-radius: 6px; "
    "padding: 4px 10px; min-height: 21px; font-weight: 500; }\n"
    "QPushButton:hover { background: #1d4ed8; border-color: #1d4ed8; }\n"
    "QPushButton:pressed { background: #153eaf; border-color: #153eaf; }\n"
    "QPushButton:disabled { color: #98a6ba; background: #e8edf4; border-color: #dce4ef; }\n"
    "QPushButton[role=\"Stop\"] { background: #dc3b4c; border-color: #dc3b4c; }\n"
    "QPushButton[role=\"Stop\"]:hover { background: #c8293a; border-color: #c8293a; }\n"
    "QPushButton[role=\"Stop\"]:pressed { background: #a91e2e; }\n"
    "QPushButton[role=\"Stop\"]:disabled { background: #f2e8ec; border-color: #ebdbe0; color: #b398a0; }\n"
    "QPushButton[role=\"Secondary\"] { background: #edf3ff; color: #2457ae; border-color: #ccdbf6; }\n"
    "QPushButton[role=\"Secondary\"]:hover { background: #dfeaff; border-color: #9ebbee; }\n"
    "QPushButton[role=\"Secondary\"]:pressed { background: #cfdefa; }\n"
    "QPushButton[role=\"Secondary\"]:disabled { background: #f0f3f8; border-color: #e0e6ef; color: #9ba7ba; "
    "}\n"
    "QPushButton[role=\"Toggle\"] { background: #edf3ff; color: #2457ae; border-color: #ccdbf6; padding: 3px "
    "9px; }\n"
    "QPushButton[role=\"Toggle\"]:hover { background: #dfeaff; border-color: #9ebbee; }\n"
    "QPushButton[role=\"Toggle\"]:checked { background: #2563eb; color: #ffffff; border-color: #2563eb; }\n"
    "QPushButton:focus { border: 2px solid #0b1f52; padding: 3px 9px; }\n"
    "QPushButton[role=\"Toggle\"]:focus { padding: 2px 8px; border-color: #0b1f52; }\n"
    "QCheckBox:focus { color: #1d4ed8; }\n"
    "QCheckBox { spacing: 5px; }\n"
    "QCheckBox::indicator { width: 14px; height: 14px; }\n"
    "QCheckBox:disabled { color: #96a2b3; }\n"
    "QTextEdit { background: #f8faff; border: 1px solid #d8e2ef; border-radius: 7px; padding: 5px; "
    "selection-background-color: #2563eb; }\n"
    "QTextEdit:focus { border-color: #2563eb; }\n"
    "QTextEdit[role=\"Log\"] { background: #202c3c; color: #d8e8fa; border-color: #25364b; border-radius: "
    "7px; "
    "padding: 4px 7px; }\n"
    "QTextEdit[role=\"Log\"]:focus { border-color: #6ba2f8; }\n"
    "QTableView { background: #ffffff; alternate-background-color: #f6f9fe; border: 1px solid #dce5ef; "
    "border-radius: 6px; gridline-color: #edf1f7; selection-background-color: #e2edff; selection-color: "
    "#174891; }\n"
    "QTableView::item { padding: 3px 6px; border: none; }\n"
    "QTableView:focus { border: 1px solid #2563eb; }\n"
    "QHeaderView::section { background: #eef3fb; color: #405673; border: none; border-right: 1px solid "
    "#e1e8f2; border-bottom: 1px solid #dce5ef; padding: 5px 7px; font-weight: 600; }\n"
    "QProgressBar { border: 1px solid #d4e2f7; border-radius: 6px; background: #edf3fc; color: #173967; "
    "text-align: center; min-height: 20px; }\n"
    "QProgressBar::chunk { border-radius: 5px; background: #6ba2f8; }\n"
    "QMenuBar { background: #ffffff; border-bottom: 1px solid #e3e9f2; padding: 2px 8px; }\n"
    "QMenuBar::item { padding: 4px 12px; border-radius: 4px; }\n"
    "QMenuBar::item:selected, QMenuBar::item:pressed { background: #e6efff; color: #245cca; }\n"
    "QMenu { background: #ffffff; border: 1px solid #d9e2ef; padding: 5px; }\n"
    "QMenu::item { padding: 7px 22px; border-radius: 4px; }\n"
    "QMenu::item:selected { background: #e8f0ff; color: #245cca; }\n"
    "QToolTip { background: #263c58; color: #ffffff; border: 1px solid #426082; padding: 7px; }\n";

// Changes sizes only; colours and borders come from STYLE. The focus padding is one pixel smaller
// on each side because STYLE's focus border is one pixel wider: 1 + 3 and 2 + 2 both make 4, so a
// button keeps its size when it gains the focus. The input boxes set only their top and bottom
// padding, which leaves a spin box the room on the right for its arrows.
const char COMPACT_STYLE[] =
    "QPushButton { min-height: 19px; padding: 3px 8px; } "
    "QPushButton:focus { padding: 2px 7px; } "
    "QLineEdit, QComboBox, QSpinBox { min-height: 18px; padding-top: 2px; padding-bottom: 2px; } "
    "QProgressBar { min-height: 18px; }";

// The button is created without a parent, so the caller owns it until a layout or a parent takes
// it over. Without `secondary` it has no role and gets the filled blue of the plain QPushButton
// rule; the "Stop" and "Toggle" looks need a set_role call by the caller.
QPushButton* styled_button(const QString& text, const QString& tooltip, bool secondary) {
    auto* b = new QPushButton(text);
    b->setToolTip(tooltip);
    b->setCursor(Qt::PointingHandCursor);
    if (secondary) set_role(b, "Secondary");
    return b;
}

// A widget has one role at a time: a second call replaces the first. The name must match a
// selector in STYLE letter for letter, or only the general rules for the widget's class apply.
// Nothing is repolished here, so a new role on a widget already on show does not change its look
// by itself.
void set_role(QWidget* widget, const char* role) {
    widget->setProperty("role", QLatin1String(role));
}

// Empty for a widget that was never given a role, since an unset property converts to an empty
// string.
QString role_of(const QWidget* widget) {
    return widget->property("role").toString();
}

// Works for a QLineEdit or a QPlainTextEdit, subclasses included; for another widget no text would
// be followed. It replaces any style sheet set on the box itself. The placeholder text may be set
// before or after the call.
void mute_placeholder(QWidget* edit) {
    // The style sheet draws the placeholder in the text colour, whatever the palette says; so an
    // empty box gets the muted text colour, which then only its placeholder shows.
    const char* kind = qobject_cast<QLineEdit*>(edit) ? "QLineEdit" : "QPlainTextEdit";
    // For a line edit the rule becomes `QLineEdit[empty="true"] { ... }`. Being the box's own
    // sheet, it wins over the text colour from the application's sheet. Naming the class keeps the
    // rule off the box's child widgets of other kinds.
    edit->setStyleSheet(QStringLiteral("%1[empty=\"true\"] { color: #8b98ac; }").arg(QLatin1String(kind)));
    const auto follow = [edit](bool empty) {
        // Restyles only when the box turns from empty to filled or back: typing 138 into an empty
        // box does it once, at the 1. An unset property reads as false, so a box that starts with
        // text needs no restyling at all.
        if (edit->property("empty").toBool() == empty) return;
        edit->setProperty("empty", empty);
        // Setting the property does not make Qt match the selectors again; without this pair the
        // old colour would stay.
        edit->style()->unpolish(edit);
        edit->style()->polish(edit);
        edit->update();
    };
    if (auto* line = qobject_cast<QLineEdit*>(edit)) {
        // The box is both sender and context, so the connection ends with it and the captured
        // pointer is not used after its destruction.
        QObject::connect(line, &QLineEdit::textChanged, edit,
                         [follow](const QString& text) { follow(text.isEmpty()); });
        // The signal reports later changes only, so the text already in the box is handled here.
        follow(line->text().isEmpty());
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(edit)) {
        // This signal carries no text, so the document is asked directly, which avoids copying a
        // long paste on each key press. A lone line break counts as filled. The signal can also
        // come without a change of text, and the early return in `follow` absorbs that.
        QObject::connect(plain, &QPlainTextEdit::textChanged, edit,
                         [follow, plain] { follow(plain->document()->isEmpty()); });
        follow(plain->document()->isEmpty());
    }
}
