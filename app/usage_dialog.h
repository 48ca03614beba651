#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;
class QTextEdit;

// The licence of the built-in prefix database's data (resources/DATA_LICENSE.txt, compiled in).
extern const char DATABASE_LICENSE[];

// The user guide: its body, then the database source line and the data licence.
extern const QString HELP_TEXT;

// Whether the help dialog shows its two code images. The images in resources/ encode a placeholder
// address, and no code is drawn for the address a build sets: none is shown, in any build.
inline constexpr bool SHOW_CODES = false;

// "使用说明": the guide, the two code images with their captions (when `codes`), and a close button.
class UsageDialog : public QDialog {
    Q_OBJECT
public:
    // The images are looked up in `resource_dir` when given, else beside the program (resource_path).
    explicit UsageDialog(QWidget* parent = nullptr, const QString& resource_dir = QString(),
                         bool codes = SHOW_CODES);

    QTextEdit* text_edit = nullptr;
    QLabel* images[2] = {};
    QLabel* captions[2] = {};
    QPushButton* close_button = nullptr;
};
