#pragma once

#include "app/build_addresses.h"

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;
class QTextEdit;

// The licence of the built-in prefix database's data (resources/DATA_LICENSE.txt, compiled in).
extern const char DATABASE_LICENSE[];

// The user guide: its body, then the database source line and the data licence.
extern const QString HELP_TEXT;

// Whether the help dialog shows code images: only a build that names a tools site has addresses to
// show (a build without one names no site of its own anywhere).
bool shows_codes(const BuildAddresses& addresses);

// "使用说明": the guide, two QR codes with their captions (the publisher's tools site and its feedback
// page, drawn from the build's addresses) when the build names a tools site, and a close button.
class UsageDialog : public QDialog {
    Q_OBJECT
public:
    // The window icon is looked up in `resource_dir` when given, else beside the program
    // (resource_path).
    explicit UsageDialog(QWidget* parent = nullptr, const QString& resource_dir = QString(),
                         const BuildAddresses& addresses = build_addresses());

    QTextEdit* text_edit = nullptr;
    QLabel* images[2] = {};
    QLabel* captions[2] = {};
    QPushButton* close_button = nullptr;
};
