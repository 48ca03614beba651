#pragma once

#include "app/build_addresses.h"

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;
class QTabWidget;
class QTextEdit;

// The licence of the built-in prefix database's data (resources/DATA_LICENSE.txt, compiled in).
extern const char DATABASE_LICENSE[];

// The user guide: its body, then the database source line and the data licence.
extern const QString HELP_TEXT;

// The file names of the help dialog's two code images, in their order: a package may ship its own
// images under these names among the resource files (resource_path).
extern const char* const CODE_IMAGE_FILES[2];

// Whether the help dialog shows code images: when the resource folders (`resource_dir` when given,
// else the program's own) hold either image, or when the build names a tools site, whose codes are
// drawn. A build with neither names no site of its own anywhere and shows none.
bool shows_codes(const BuildAddresses& addresses, const QString& resource_dir = QString());

// "使用说明": the guide, two code images with their captions, and a close button. Each image is the
// resource file of its name when one is found, else the QR code of the build's tools site and of its
// feedback page when the build names a tools site; with neither, no image is shown.
class UsageDialog : public QDialog {
    Q_OBJECT
public:
    // The window icon and the code images are looked up in `resource_dir` when given, else beside
    // the program (resource_path).
    explicit UsageDialog(QWidget* parent = nullptr, const QString& resource_dir = QString(),
                         const BuildAddresses& addresses = build_addresses());

    QTextEdit* text_edit = nullptr;
    // "使用说明" (the guide, `text_edit`) and "许可证" (the data's licence, `licence_edit`).
    QTabWidget* tabs = nullptr;
    QTextEdit* licence_edit = nullptr;
    QLabel* images[2] = {};
    QLabel* captions[2] = {};
    QPushButton* close_button = nullptr;
};
