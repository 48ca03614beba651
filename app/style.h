#pragma once

// The application-wide style sheet, set by main after the font: one rule a line. Every control it
// draws shows when it has the keyboard's focus.
extern const char STYLE[];

// Set on the main window itself (and so reaching its dialogs) when the screen is small.
extern const char COMPACT_STYLE[];

class QPushButton;
class QString;
class QWidget;

// A push button with its text, tooltip and pointing-hand cursor; the style sheet's "Secondary" look
// when `secondary`.
QPushButton* styled_button(const QString& text, const QString& tooltip, bool secondary = false);

// The look a widget takes from the style sheet ("Card", "CardTitle", "Muted", "Status", "Stop",
// "Secondary", "Toggle", "Log"): a dynamic property "role" that the sheet's rules select, so that
// object names stay free to name the widgets. Set it before the widget is shown.
void set_role(QWidget* widget, const char* role);
QString role_of(const QWidget* widget);

// Placeholder texts ("文件 / 多个文件 / 文件夹；支持拖入") of a line edit or plain text edit in the style's
// muted grey, so that they do not read like typed values: while the box is empty its text colour is
// the muted one (a dynamic property "empty" and a rule of its own).
void mute_placeholder(QWidget* edit);
