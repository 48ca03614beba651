#pragma once

#include "database/database_worker.h"

#include <QDialog>
#include <QString>

class PhoneDatabase;
class QLabel;
class QPushButton;

// The text of the database dialog: whether an update or import runs, which prefix database is in
// use (or that none is) and where it came from (`origin`), what it covers and how to add regions,
// what went wrong with the local cache at start (`notice`, when not empty), the date and source of
// the built-in data, how updates and imports work, and a warning for an http update address.
// `database` may be null.
QString database_dialog_text(const PhoneDatabase* database, const QString& notice = QString(),
                             bool running = false, const QString& origin = QString(),
                             const QString& update_url = QString());

// The tooltip of "在线更新" for the update address `url`: where it downloads from, or, without an
// address, that the build set none and how to import a file instead (the button is then disabled).
QString update_tooltip(const QString& url);

// "归属地数据库": shows the database in use and what it covers, and offers the online update (with
// its address), the import of a prefix table or database file and the reset to the built-in data.
// Choosing one closes the dialog as accepted and reports the operation at once by
// `operation_chosen`; nothing is confirmed (an import is previewed by the window afterwards).
class DatabaseDialog : public QDialog {
    Q_OBJECT
public:
    // `database` (may be null) is the one in use, `origin` where it came from; without `update_url`
    // the update is disabled.
    DatabaseDialog(const PhoneDatabase* database, const QString& update_url, QWidget* parent = nullptr,
                   const QString& origin = QString());

    QLabel* info_label = nullptr;
    QPushButton* update_button = nullptr;
    QPushButton* address_button = nullptr;
    QPushButton* import_button = nullptr;
    QPushButton* reset_button = nullptr;
    QPushButton* close_button = nullptr;
    // Shown while an update or an import runs.
    QPushButton* cancel_button = nullptr;

    // Shows `database`, the cache's `notice` and whether an update or an import runs: while one
    // does, only stopping it (and closing) is offered.
    void show_state(const PhoneDatabase* database, const QString& notice, bool running);
    // Shows `url` as the update address: the update button and the http warning follow it.
    void set_update_url(const QString& url);

signals:
    // PreviewUpdate, PreviewImport with the chosen file as `source`, or Reset; sent after the
    // dialog closed.
    void operation_chosen(DatabaseMode mode, const QString& source);
    // The running update or import is to stop; sent after the dialog closed.
    void cancel_chosen();
    // A new update address was set (empty: back to the build's); the dialog stays open.
    void address_chosen(const QString& url);

private:
    // Closes the dialog as accepted, then reports the operation.
    void choose(DatabaseMode mode, const QString& source = QString());
    // Asks for the file to import; a cancelled question leaves the dialog open.
    void choose_import();
    // Asks for the update address; an address that is not http(s) is refused with a warning.
    void choose_address();

    QString update_url_;
    QString origin_;
    const PhoneDatabase* database_ = nullptr;
    QString notice_;
    bool running_ = false;
};
