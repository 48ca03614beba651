#pragma once

#include "database/database_worker.h"

#include <QDialog>
#include <QString>

class PhoneDatabase;
class QLabel;
class QPushButton;

// The text of the database dialog: which prefix database is in use (or that none is), what went
// wrong with the local cache at start (`notice`, when not empty), whether an update or import runs,
// the date and source of the built-in data, and how updates and imports work. `database` may be null.
QString database_dialog_text(const PhoneDatabase* database, const QString& notice = QString(),
                             bool running = false);

// The tooltip of "在线更新" for the update address `url`: where it downloads from, or, without an
// address, that the build set none and how to import a file instead (the button is then disabled).
QString update_tooltip(const QString& url);

// "归属地数据库": shows the database in use and offers the online update, the import of a database
// file and the reset to the built-in data. Choosing one closes the dialog as accepted and reports the
// operation at once by `operation_chosen`; nothing is confirmed. Keeps no state of its own.
class DatabaseDialog : public QDialog {
    Q_OBJECT
public:
    // `database` (may be null) is the one in use; without `update_url` the update is disabled.
    DatabaseDialog(const PhoneDatabase* database, const QString& update_url, QWidget* parent = nullptr);

    QLabel* info_label = nullptr;
    QPushButton* update_button = nullptr;
    QPushButton* import_button = nullptr;
    QPushButton* reset_button = nullptr;
    QPushButton* close_button = nullptr;
    // Shown while an update or an import runs.
    QPushButton* cancel_button = nullptr;

    // Shows `database`, the cache's `notice` and whether an update or an import runs: while one
    // does, only stopping it (and closing) is offered.
    void show_state(const PhoneDatabase* database, const QString& notice, bool running);

signals:
    // Update, Import with the chosen file as `source`, or Reset; sent after the dialog closed.
    void operation_chosen(DatabaseMode mode, const QString& source);
    // The running update or import is to stop; sent after the dialog closed.
    void cancel_chosen();

private:
    // Closes the dialog as accepted, then reports the operation.
    void choose(DatabaseMode mode, const QString& source = QString());
    // Asks for the file to import; a cancelled question leaves the dialog open.
    void choose_import();

    bool update_possible_ = false;
};
