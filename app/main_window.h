#pragma once

#include "database/database_worker.h"
#include "lookup/phone_database.h"
#include "lookup/worker_thread.h"

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QStyle>

#include <functional>
#include <memory>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSettings;
class QTemporaryDir;
class QTimer;
class QueryWorker;

// The program's single window: the hub of every job, query, export and database operation. Its
// code is split by concern: main_window.cpp (construction and close), main_window_layout.cpp
// (controls), main_window_jobs.cpp (busy state, stop requests and the log), main_window_database.cpp
// (the prefix database).
//
// The window-wide state and the controls are plain members: the handlers of every part and the
// tests read them by name.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow();
    ~MainWindow() override;

    // ---- Window-wide state, in the order the constructor sets it.
    bool compact = false;
    QSettings* settings = nullptr;
    PhoneDatabasePtr database;
    QPointer<DatabaseWorker> db_worker;
    QPointer<WorkerThread> worker;
    QPointer<WorkerThread> export_worker;
    std::unique_ptr<QTemporaryDir> temp_dir;
    QString result_path;
    bool result_ready = false;
    QString pasted;
    int page = 0;
    int pages = 1;
    qint64 filtered_count = 0;
    qint64 request_number = 0;
    bool query_busy = false;
    QString sort_field = QStringLiteral("id");
    bool descending = false;
    bool closing = false;
    QueryWorker* query_worker = nullptr;
    QTimer* query_timer = nullptr;
    QTimer* refresh_timer = nullptr;
    QTimer* close_timer = nullptr;

    // Where database updates are downloaded from: DB_URL (tests point it at a local server).
    QString database_url;

    // ---- Controls.
    QLabel* db_label = nullptr;
    QPushButton* database_button = nullptr;
    QPushButton* start_button = nullptr;
    QPushButton* stop_button = nullptr;
    QLabel* status_label = nullptr;
    QPlainTextEdit* log_edit = nullptr;

    // ---- Controls (main_window_layout.cpp).
    void build_ui();
    // A push button with its text, tooltip and pointing-hand cursor; "Secondary" when `secondary`;
    // its click calls `clicked` when given; `icon` (SP_CustomBase: none) is drawn at 15 × 15.
    QPushButton* button(const QString& text, const QString& tooltip, std::function<void()> clicked = {},
                        bool secondary = false, QStyle::StandardPixmap icon = QStyle::SP_CustomBase);

    // ---- Dialogs (main_window_dialogs.cpp).
    // The database dialog, modal; the operation chosen in it starts at once.
    void manage_database();
    // The help dialog, modal.
    void show_help();

    // ---- Job control and log (main_window_jobs.cpp).
    // A scan or an export runs.
    bool busy() const;
    // Asks the running scan and export workers to stop.
    void stop_job();
    // One line in the log panel: the local time, two spaces and the message on one line.
    void append_log(const QString& message);

    // ---- The prefix database (main_window_database.cpp).
    // Starts a database operation: "load", "update", "import" (with the file's path) or "reset".
    void start_database(const QString& mode, const QString& source = QString());
    void database_loaded(PhoneDatabasePtr loaded);
    void database_failed(const QString& message);
    void database_finished();

    // ---- Close (main_window.cpp).
    // The close timer's tick: asks to close again once nothing runs any more.
    void finish_close();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    bool database_running() const;
};
