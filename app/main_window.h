#pragma once

#include "base/job_phase.h"
#include "database/database_worker.h"
#include "database/import_preview.h"
#include "lookup/phone_database.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QString>
#include <QStringList>

#include <memory>

class Card;
struct CardControl;
class OptionsCard;
class PaneSplitter;
class PathCard;
class ProgressCard;
class QBoxLayout;
class QPoint;
class QRect;
class KeptSettings;
class QSize;
class QTimer;
class ResultsCard;
struct ExportCompletion;
struct Filters;
struct QueryAnswer;
class DatabaseController;
class JobController;
class ResultListController;
struct ScanCompletion;
struct ScanStats;

// Where the window goes on a screen whose available area is `available`, given its minimum size:
// at most 1120 × 820 and 30 × 45 less than the area, never below the minimum, centred.
QRect window_placement(const QRect& available, const QSize& minimum);

// The program's single window: the hub of every job, query, export and database operation. Its four
// cards (path_card, options_card, results_card, progress_card) build their own controls and list them
// in a table each: object name, Tab stop, locked while a job runs, the kept choice, the job option it
// sets. The window names, orders, locks, keeps and reads the controls from those tables alone, and
// binds them to what they do; its code is split by concern: main_window.cpp (construction and
// close), main_window_layout.cpp (the cards' arrangement), main_window_paths.cpp (the path controls
// and the paste dialog), main_window_jobs.cpp (job start, progress, busy state and stop),
// main_window_log.cpp (the log panel and the progress card's buttons), main_window_database.cpp (the
// prefix database).
//
// Its logic lives in three controllers without widgets, the result list's, the job's and the prefix
// database's; the window binds its controls to them. The controls are private: tests find them by
// object name.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow();
    // The layout for a primary screen whose available area is `available_screen` (compact or not);
    // the screenshot tool draws the window of a desktop screen on the small offscreen one.
    explicit MainWindow(const QSize& available_screen);
    ~MainWindow() override;

    // ---- The controllers.
    // The result list's state and its requests: filters, page, sort, the query service and its timers.
    ResultListController& list() const { return *list_; }
    // The background job: start checks, the running scan or export, stop and completion.
    JobController& job() const { return *job_; }
    // The prefix database in use and the one operation on it (load, update, import, reset).
    DatabaseController& db() const { return *db_; }

    // ---- What the window holds.
    // Smaller margins and controls for a small screen; fixed at construction.
    bool compact() const { return compact_; }
    // A close of the window is under way.
    bool closing() const { return closing_; }
    // The close gave up on a database operation stuck in the system: its thread still runs, so the
    // process must end without waiting for it (main does so).
    bool left_work_running() const;
    // The pasted text (the paste dialog's), checked and scanned with the inputs; setting it shows on
    // the paste button.
    const QString& pasted() const { return pasted_; }
    void set_pasted(const QString& text);
    // The controls a running job locks, in order.
    const QList<QWidget*>& job_controls() const { return job_controls_; }

    // The controls that Tab walks through, in reading order (those shown and enabled take focus).
    QList<QWidget*> tab_order() const;

    // ---- What the window's buttons and menus do.
    // A scan or an export runs.
    bool busy() const;
    // Starts a scan with the options on the controls once the job's checks pass (a failed check is
    // shown in a box); the result list then follows the new job's store.
    void start_job();
    // Asks the running scan and export workers to stop.
    void stop_job();
    // Every filter back to "all", then one request after the usual pause.
    void reset_filters();
    // A click on the list's header: sorts by that column.
    void change_sort(int column);
    // The selected rows' numbers (or whole rows, tab-separated) to the clipboard.
    void copy_numbers(bool whole = false);
    // One line in the log panel: the local time, two spaces and the message on one line.
    void append_log(const QString& message);
    void open_output();
    // The folder `folder` in the system's file manager; a log line when there is none.
    void open_folder(const QString& folder);
    // The log unfolded (at a height that shows a few lines) or folded away.
    void open_log();
    void toggle_log();
    // The outcome line of the progress card: `text`, with "打开目录" for `folder`, or, for `trouble`
    // (a job with errors, a failure), with "查看日志" and the log opened.
    void show_outcome(const QString& text, bool trouble, const QString& folder = QString());
    void save_log();
    void browse_files(bool append);
    void browse_folder(bool append);
    void browse_output();
    void edit_paste();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // The controls' least widths are final only once the style has polished them: the arrangement
    // is checked again when the window is shown.
    void showEvent(QShowEvent* event) override;

private:
    // ---- Window-wide state, in the order the constructor sets it.
    bool compact_ = false;
    // A laptop-sized screen (`small_screen`) that is not compact: snug margins, the log folded at first.
    bool snug = false;
    std::unique_ptr<KeptSettings> settings_;
    QString pasted_;
    bool closing_ = false;
    // The controls a running job locks, in order.
    QList<QWidget*> job_controls_;
    // The filters are being reset: their changes are not each a new query.
    bool resetting_filters = false;
    QTimer* close_timer = nullptr;
    // Since when a close has waited for the database operation to stop; it is given up after
    // DATABASE_STOP_WAIT_MS.
    QElapsedTimer database_stop_wait_;
    static constexpr int DATABASE_STOP_WAIT_MS = 1000;
    // The user asked the running update or import to stop.
    bool database_cancel_asked_ = false;
    JobController* job_ = nullptr;
    ResultListController* list_ = nullptr;
    DatabaseController* db_ = nullptr;

    // ---- The cards (main_window_layout.cpp), each with its controls and their table.
    QWidget* central = nullptr;
    PathCard* paths_ = nullptr;
    OptionsCard* options_ = nullptr;
    ResultsCard* results_ = nullptr;
    ProgressCard* progress_ = nullptr;
    // The path and parameter cards: side by side on a wide window, else one above the other.
    QBoxLayout* top_row = nullptr;
    // The results card above, the progress card below; the log folds away when dragged down.
    PaneSplitter* splitter = nullptr;

    // The cards in reading order; their tables in this order give the window's Tab order.
    QList<const Card*> cards() const;
    // Every part of every card, in reading order.
    QList<CardControl> card_controls() const;

    // ---- The whole window: the menu, the cards and their arrangement (main_window_layout.cpp).
    void build_ui();
    void build_menu();
    // Opens a web address in the default browser; a warning with the address when that fails.
    void open_url(const QString& url);

    // ---- Choices kept between runs (main_window_settings.cpp).
    // The kept job options, page size, log height and window geometry put back on the controls.
    void restore_choices();
    // From now on every change of a kept choice is written to the settings store.
    void remember_choices();
    void remember_geometry();

    // ---- Dialogs (main_window_dialogs.cpp).
    // The database dialog, modal; the operation chosen in it starts at once.
    void manage_database();
    // The help dialog, modal.
    void show_help();

    // ---- Path controls (main_window_paths.cpp).
    // Binds the path card's controls.
    void connect_paths();
    void input_dropped(const QStringList& paths, bool append);
    void output_dropped(const QStringList& paths, bool append);
    // The paste button's caption and tooltip for the pasted text: how many lines wait for the jobs.
    void show_pasted();
    // The paste button's tooltip while nothing is pasted.
    QString paste_tip;

    // ---- The log panel (main_window_log.cpp).
    // The panel keeps its newest line in view while it follows (the view is at its bottom, or the
    // panel is folded away): also when its height or lines change.
    void connect_log();
    bool log_follows = true;
    // The folder the outcome line's button opens; empty: it opens the log.
    QString outcome_folder_;
    // The log toggle shows whether the log is open.
    void sync_log_toggle();

    // ---- Job control (main_window_jobs.cpp).
    // Binds the job's reports to the controls.
    void connect_job();
    // The enabling rules of the busy and idle states.
    void set_busy(bool busy);
    void update_progress(int percent, JobPhase phase);
    void update_stats(const ScanStats& stats);
    void job_completed(const ScanCompletion& completion);
    // The job's outcome line: where its files went, or that some failed.
    void show_job_outcome(const ScanCompletion& completion);

    // ---- The result list and the filtered export (main_window_results.cpp).
    // Binds the list's controls to its controller, and the export button.
    void connect_results();
    Filters current_filters() const;
    // Rows per page: the stored value of the page-size control.
    int page_size() const;
    // The province filter refilled from the current database, keeping the selected province.
    void refill_provinces();
    void province_changed();
    void filter_changed();
    // Shows the page the list's controller answered with.
    void show_page(const QueryAnswer& answer);
    void result_menu(const QPoint& position);
    void export_results();
    void export_completed(const ExportCompletion& completion);

    // ---- The summary in place of the list (main_window_summary.cpp).
    // Binds the switch between the list and the summary, and the summary's bars.
    void connect_summary();
    // Shows the summary (true) or the list; showing the summary asks for it at once.
    void show_summary(bool shown);
    // A clicked bar: its filter set on the list.
    void summary_picked(int panel, const QString& key, const QString& detail);

    // ---- The keyboard (main_window_keys.cpp).
    // Tab in reading order, Enter on the path boxes and buttons, the shortcuts in their tooltips.
    void connect_keys();

    // ---- The prefix database (main_window_database.cpp).
    // Binds the database's reports to the controls.
    void connect_database();
    void database_loaded(const PhoneDatabasePtr& loaded);
    void database_failed(const QString& message);
    void database_finished();
    // The running database operation is one the user asked for.
    bool db_asked_ = false;
    // An update or an import runs, which the user may stop.
    bool database_stoppable() const;
    // Stops the running update or import at the user's request.
    void cancel_database();
    // The notice about the local cache that the status line's tooltip and the database dialog show
    // (empty when the cache was sound or absent).
    QString cache_notice() const;
    DatabaseMode db_mode_ = DatabaseMode::Load;
    // A file made ready for import, previewed when its reading operation has ended.
    ImportPreviewPtr pending_preview_;
    // The preview dialog; on [导入] the chosen database is applied.
    void preview_import(const ImportPreviewPtr& preview);

    // ---- Close (main_window.cpp).
    // The close timer's tick: asks to close again once nothing runs any more.
    void finish_close();

    // Puts the path and parameter cards side by side, and the filters beside the results card's
    // caption, when the window is wide enough for each.
    void arrange_cards();

    // Minimum size, size and position from the primary screen.
    void place_window();
};
