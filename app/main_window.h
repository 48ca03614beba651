#pragma once

#include "lookup/phone_database.h"

#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <QStyle>
#include <QVariant>

#include <functional>
#include <memory>
#include <tuple>

class ArrowComboBox;
class ArrowSpinBox;
class PaneSplitter;
class PathEdit;
class QBoxLayout;
class QCheckBox;
class QComboBox;
class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPoint;
class QProgressBar;
class QStackedWidget;
class SummaryView;
class QPushButton;
class QRect;
class KeptSettings;
enum class Setting;
class QSize;
class QTableView;
class QTextEdit;
class QTimer;
class QVBoxLayout;
class ResultsModel;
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

// The program's single window: the hub of every job, query, export and database operation. Its
// code is split by concern: main_window.cpp (construction and close), main_window_layout.cpp
// (controls and their arrangement), main_window_paths.cpp (the path controls and the paste
// dialog), main_window_jobs.cpp (job start, progress, busy state and stop), main_window_log.cpp
// (the log panel and the progress card's buttons), main_window_database.cpp (the prefix database).
//
// Its logic lives in three controllers without widgets, the result list's, the job's and the prefix
// database's; the window binds its controls to them. The controls are private: tests find them by object
// name, which is each control's member name.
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
    JobController* job_ = nullptr;
    ResultListController* list_ = nullptr;
    DatabaseController* db_ = nullptr;

    // ---- Controls (main_window_layout.cpp), by card.
    QWidget* central = nullptr;
    QFrame* path_card = nullptr;
    QFrame* control_card = nullptr;
    QFrame* results_card = nullptr;
    QFrame* progress_card = nullptr;
    // The path and parameter cards: side by side on a wide window, else one above the other.
    QBoxLayout* top_row = nullptr;
    // The results card's caption with its switch, and its filters: on one line on a wide window, else
    // the filters on a line of their own below.
    QBoxLayout* results_head = nullptr;
    // The results card above, the progress card below; the log folds away when dragged down.
    PaneSplitter* splitter = nullptr;
    // Path card.
    PathEdit* input_edit = nullptr;
    PathEdit* output_edit = nullptr;
    QPushButton* input_browse = nullptr;
    QPushButton* output_browse = nullptr;
    QCheckBox* recursive = nullptr;
    QCheckBox* preserve = nullptr;
    // Control card: job options and buttons.
    QLabel* db_label = nullptr;
    ArrowComboBox* format_combo = nullptr;
    ArrowComboBox* encoding_combo = nullptr;
    ArrowComboBox* dedup_combo = nullptr;
    ArrowComboBox* mode_combo = nullptr;
    ArrowSpinBox* column_spin = nullptr;
    QCheckBox* keep_invalid = nullptr;
    QPushButton* paste_button = nullptr;
    QPushButton* database_button = nullptr;
    QPushButton* start_button = nullptr;
    QPushButton* stop_button = nullptr;
    // Control card: the result list's filters, table and paging.
    ArrowComboBox* province_combo = nullptr;
    ArrowComboBox* city_combo = nullptr;
    ArrowComboBox* carrier_combo = nullptr;
    ArrowComboBox* status_combo = nullptr;
    ArrowComboBox* size_combo = nullptr;
    QLineEdit* search_edit = nullptr;
    QPushButton* reset_button = nullptr;
    QPushButton* prev_button = nullptr;
    QPushButton* next_button = nullptr;
    ResultsModel* model = nullptr;
    QTableView* table = nullptr;
    // The list and the summary share the card's body; the header's toggle chooses.
    QStackedWidget* results_stack = nullptr;
    SummaryView* summary_view = nullptr;
    QPushButton* list_toggle = nullptr;
    QPushButton* summary_toggle = nullptr;
    QLabel* count_label = nullptr;
    QLabel* page_label = nullptr;
    ArrowSpinBox* page_spin = nullptr;
    QPushButton* export_button = nullptr;
    // Progress card.
    QLabel* stats_label = nullptr;
    QLabel* status_label = nullptr;
    QPushButton* open_button = nullptr;
    QPushButton* save_log_button = nullptr;
    QProgressBar* progress_bar = nullptr;
    QTextEdit* log_edit = nullptr;

    // ---- Controls (main_window_layout.cpp).
    // The whole window: the menu, the cards, each filled by its builder, and their arrangement.
    void build_ui();
    void build_menu();
    void build_path_card(QVBoxLayout* layout, QHBoxLayout* header);
    void build_control_card(QVBoxLayout* layout, QHBoxLayout* header);
    void build_results_card(QVBoxLayout* layout, QHBoxLayout* header);
    void build_table();
    void build_progress_card(QVBoxLayout* layout, QHBoxLayout* header);
    // Every control named after its member: tests and tools find them by these names.
    void name_controls();
    // A push button with its text, tooltip and pointing-hand cursor; "Secondary" when `secondary`;
    // its click calls `clicked` when given; `icon` (SP_CustomBase: none) is drawn at 15 × 15.
    QPushButton* button(const QString& text, const QString& tooltip, std::function<void()> clicked = {},
                        bool secondary = false, QStyle::StandardPixmap icon = QStyle::SP_CustomBase);
    // A combo box of (label, stored value) items, the first current.
    ArrowComboBox* combo(const QList<std::pair<QString, QVariant>>& items, const QString& tooltip);
    // A card frame, its vertical layout and its header row (icon, caption, stretch).
    std::tuple<QFrame*, QVBoxLayout*, QHBoxLayout*> card(const QString& caption, QStyle::StandardPixmap icon);
    // Opens a web address in the default browser; a warning with the address when that fails.
    void open_url(const QString& url);

    // ---- Choices kept between runs (main_window_settings.cpp).
    // The kept job options, page size, log height and window geometry put back on the controls.
    void restore_choices();
    // From now on every change of a kept choice is written to the settings store.
    void remember_choices();
    void remember_geometry();
    // The kept combo boxes and check boxes with their settings.
    QList<std::pair<Setting, QComboBox*>> remembered_combos() const;
    QList<std::pair<Setting, QCheckBox*>> remembered_boxes() const;

    // ---- Dialogs (main_window_dialogs.cpp).
    // The database dialog, modal; the operation chosen in it starts at once.
    void manage_database();
    // The help dialog, modal.
    void show_help();

    // ---- Path controls (main_window_paths.cpp).
    void input_dropped(const QStringList& paths, bool append);
    void output_dropped(const QStringList& paths, bool append);
    void recursion_changed(bool checked);
    // The paste button's caption and tooltip for the pasted text: how many lines wait for the jobs.
    void show_pasted();
    // The paste button's tooltip while nothing is pasted.
    QString paste_tip;

    // ---- The log panel (main_window_log.cpp).
    // The panel keeps its newest line in view while it follows (the view is at its bottom, or the
    // panel is folded away): also when its height or lines change.
    void connect_log();
    bool log_follows = true;

    // ---- Job control (main_window_jobs.cpp).
    // Binds the job's reports to the controls.
    void connect_job();
    // The enabling rules of the busy and idle states.
    void set_busy(bool busy);
    void update_progress(int percent, const QString& state);
    void update_stats(const ScanStats& stats);
    void job_completed(const ScanCompletion& completion);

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
    // The toggle in the results card's header and the summary beside the table in the card's body.
    void build_summary(QVBoxLayout* results_layout, QHBoxLayout* results_header);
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

    // ---- Close (main_window.cpp).
    // The close timer's tick: asks to close again once nothing runs any more.
    void finish_close();

    // Puts the path and parameter cards side by side, and the filters beside the results card's
    // caption, when the window is wide enough for each.
    void arrange_cards();

    // Minimum size, size and position from the primary screen.
    void place_window();
};
