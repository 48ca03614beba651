/*
 * Drives the result list: the filter boxes are read into one Filters value, list_ is asked for a
 * page, and its signal brings the answer to show_page, which refills the table and the page
 * controls. Where the code itself sets a box, it blocks signals or raises resetting_filters, so
 * that one action leads to one request instead of several. Provinces and cities come from the
 * database held by db_. An export takes its filters and order from list_, runs in job_ and reports
 * back through export_completed.
 */
#include "app/main_window.h"

#include "app/arrow_widgets.h"
#include "app/dialogs.h"
#include "app/export_dialog.h"
#include "app/named_items.h"
#include "app/options_card.h"
#include "app/path_card.h"
#include "app/path_edit.h"
#include "app/progress_card.h"
#include "app/results_card.h"
#include "app/results_model.h"
#include "app/summary_view.h"
#include "base/number_format.h"
#include "base/place_order.h"
#include "control/database_controller.h"
#include "control/job_controller.h"
#include "control/result_list_controller.h"
#include "input/paths.h"
#include "results/export_worker.h"

#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStandardPaths>
#include <QTableView>
#include <QTimer>

#include <algorithm>
#include <set>

namespace {

// The user's documents folder, where an export goes when no output folder is set.
QString documents_folder() {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // writableLocation returns an empty string when the system names no such folder; the home
    // folder then stands in.
    return documents.isEmpty() ? QDir::homePath() : documents;
}

// The first entry carries an empty string as its data and the others carry their own name, so
// current_filters reads the data and never has to compare captions. Clearing and refilling changes
// the current index, which is why callers block the box's signals first.
void fill_combo(QComboBox* combo, const QString& all, const QStringList& names) {
    combo->clear();
    combo->addItem(all, QString());
    for (const QString& name : names)
        combo->addItem(name, name);
}

}  // namespace

void MainWindow::connect_results() {
    // Choices put back while list_ did not exist yet were dropped by filter_changed, so the state
    // of the boxes is handed over here, before any signal is connected.
    list_->set_filters(current_filters(), page_size());
    connect(list_, &ResultListController::page_ready, this, &MainWindow::show_page);
    connect(list_, &ResultListController::page_failed, this, &MainWindow::append_log);
    connect(list_, &ResultListController::summary_ready, results_->summary_view, &SummaryView::show_summary);
    connect(list_, &ResultListController::summary_failed, this, &MainWindow::append_log);
    connect(results_->export_button, &QPushButton::clicked, this, &MainWindow::export_results);

    // The filters: making "500条/页" current while the card was built asked for nothing.
    connect(results_->province_combo, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &MainWindow::province_changed);
    // The page size box is in this list because change_filters takes the page size along with the
    // filters.
    for (ArrowComboBox* filter :
         {results_->city_combo, results_->carrier_combo, results_->status_combo, results_->size_combo})
        connect(filter, qOverload<int>(&QComboBox::currentIndexChanged), this, &MainWindow::filter_changed);
    connect(results_->search_edit, &QLineEdit::textChanged, this, &MainWindow::filter_changed);
    connect(results_->reset_button, &QPushButton::clicked, this, &MainWindow::reset_filters);
    connect(results_->prev_button, &QPushButton::clicked, this, [this] { list_->move_page(-1); });
    connect(results_->next_button, &QPushButton::clicked, this, [this] { list_->move_page(1); });
    // The spin box counts pages from 1 and the controller from 0: typing 3 asks for page 2.
    connect(results_->page_spin, qOverload<int>(&QSpinBox::valueChanged), this,
            [this](int value) { list_->jump_page(value - 1); });

    connect_summary();

    QTableView* table = results_->table;
    connect(table->horizontalHeader(), &QHeaderView::sectionClicked, this, &MainWindow::change_sort);
    connect(table, &QWidget::customContextMenuRequested, this, &MainWindow::result_menu);
    // The shortcut works only while the table or a child of it has the focus, so Ctrl+C in the
    // search box still copies text.
    auto* copy = new QShortcut(QKeySequence::Copy, table, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(copy, &QShortcut::activated, this, [this] { copy_numbers(false); });
}

Filters MainWindow::current_filters() const {
    Filters filters;
    filters.province = results_->province_combo->currentData().toString();
    filters.city = results_->city_combo->currentData().toString();
    filters.carrier = results_->carrier_combo->currentData().toString();
    filters.status = from_stored(ROW_STATUSES, results_->status_combo->currentData().toString());
    filters.search = results_->search_edit->text().trimmed();
    return filters;
}

int MainWindow::page_size() const {
    // Missing or non-numeric data turns into 0 through toInt; the lower bound keeps the page size
    // at 1 or more.
    return std::max(1, results_->size_combo->currentData().toInt());
}

void MainWindow::refill_provinces() {
    // The province is remembered by name, not by index, since the refilled list may put it
    // elsewhere. If it is gone, findData gives -1 and std::max turns that into 0, the entry for
    // all provinces.
    const QString remembered = results_->province_combo->currentData().toString();
    {
        const QSignalBlocker blocker(results_->province_combo);
        QStringList names, cities;
        if (const PhoneDatabasePtr& database = db_->database()) {
            for (const auto& [province, city] : database->cities()) {
                names << province;
                cities << city;
            }
        }
        fill_combo(results_->province_combo, QStringLiteral("全部省份"), sorted_places(names, province_less));
        results_->province_combo->setCurrentIndex(
            std::max(0, results_->province_combo->findData(remembered)));
        // The city box keeps room for every city, whichever province's it shows; the filters may then
        // need a line of their own.
        results_->city_combo->keep_room_for(cities);
    }
    arrange_cards();
    // The signals were blocked above, so the city list and the request follow from this single
    // call.
    province_changed();
}

// Refilling drops the chosen city and falls back to all cities, as a city of the former province
// would match nothing in the new one. This also happens when refill_provinces ends here.
void MainWindow::province_changed() {
    const QString province = results_->province_combo->currentData().toString();
    {
        const QSignalBlocker blocker(results_->city_combo);
        QStringList names;
        if (const PhoneDatabasePtr& database = db_->database()) {
            for (const auto& [pair_province, city] : database->cities()) {
                // With no province chosen, the cities of all provinces are offered.
                if (province.isEmpty() || pair_province == province) names << city;
            }
        }
        fill_combo(results_->city_combo, QStringLiteral("全部城市"), sorted_places(names, pinyin_less));
    }
    filter_changed();
}

// Reads every box afresh, whichever one changed, so the controller gets a complete set of filters
// and not a difference.
void MainWindow::filter_changed() {
    // Before the controller exists the kept choices are being put back: nothing to ask yet.
    if (resetting_filters || !list_) return;
    list_->change_filters(current_filters(), page_size());
}

// Puts back the four filter boxes and the search text with one request at the end. The page size
// and the sort order stay as they are.
void MainWindow::reset_filters() {
    for (QComboBox* filter :
         {static_cast<QComboBox*>(results_->province_combo), static_cast<QComboBox*>(results_->city_combo),
          static_cast<QComboBox*>(results_->carrier_combo),
          static_cast<QComboBox*>(results_->status_combo)}) {
        const QSignalBlocker blocker(filter);
        filter->setCurrentIndex(0);
    }
    {
        // Not by blocking the box's signals: its clear button hides on the same signal.
        const QScopedValueRollback<bool> quiet(resetting_filters, true);
        // textChanged still reaches filter_changed, which returns at once while the flag is up.
        results_->search_edit->clear();
    }
    // This must come after the block above, when the flag is down again; inside it, filter_changed
    // would return and the list would keep its old filters. It also refills the city box, which
    // may still hold one province's cities.
    province_changed();
}

void MainWindow::show_page(const QueryAnswer& answer) {
    const int page = list_->page();
    const int pages = list_->pages();
    const qint64 count = list_->count();
    // The second argument is the number of rows before this page: page 2 at 500 a page gives 1000.
    // The cast comes before the multiplication, so the product is worked out in 64 bits.
    results_->model->replace(answer.rows, static_cast<qint64>(page) * list_->page_size());
    results_->fit_row_numbers(count);
    results_->count_label->setText(QStringLiteral("筛选结果 %1 条").arg(grouped(count)));
    results_->count_label->setToolTip(
        QStringLiteral("全部页面共 %1 条匹配；当前页 %2 条。").arg(grouped(count)).arg(answer.rows.size()));
    {
        // Changing the range or the value would otherwise emit valueChanged and ask for a page
        // again through jump_page.
        const QSignalBlocker blocker(results_->page_spin);
        // The range goes first, because setValue clamps to the range in force: page 8 would be cut
        // to 5 if the former list had five pages.
        results_->page_spin->setRange(1, pages);
        results_->page_spin->setValue(page + 1);
    }
    results_->page_label->setText(QStringLiteral("/ %1 页").arg(pages));
    results_->prev_button->setEnabled(page > 0);
    // `page` counts from 0: of 3 pages the last is 2, and 2 + 1 < 3 is false, so the button goes
    // off.
    results_->next_button->setEnabled(page + 1 < pages);
    results_->export_button->setEnabled(!busy() && count > 0);
}

void MainWindow::change_sort(int column) {
    // When sort_by answers false, the header keeps the mark it had.
    if (!list_->sort_by(column)) return;
    // The program's style draws an ascending column's indicator as ▲, as Explorer does. No column is
    // marked in the stored order.
    results_->table->horizontalHeader()->setSortIndicator(
        list_->sort() ? column : -1, list_->descending() ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void MainWindow::copy_numbers(bool whole) {
    // A selection holds cells, and a row can have several of them. The set keeps each row once and
    // in ascending order: cells in rows 4, 2 and 2 are copied as rows 2 and 4, whatever the order
    // of the clicks.
    std::set<int> rows;
    for (const QModelIndex& index : results_->table->selectionModel()->selectedIndexes())
        rows.insert(index.row());
    // With nothing selected, the clipboard keeps what it had.
    if (rows.empty()) return;
    QStringList lines;
    for (const int row : rows) {
        if (row >= results_->model->rows().size()) continue;
        const ResultRow& values = results_->model->rows()[row];
        if (!whole) {
            lines << values.phone;
            continue;
        }
        QStringList cells;
        for (int column = 0; column < FIELD_COUNT; ++column)
            cells << field_text(values, column);
        // Tabs between cells and line breaks between rows let a spreadsheet split the text into
        // columns.
        lines << cells.join(QLatin1Char('\t'));
    }
    QGuiApplication::clipboard()->setText(lines.join(QLatin1Char('\n')));
    append_log(whole ? QStringLiteral("已复制 %1 行完整记录。").arg(lines.size())
                     : QStringLiteral("已复制 %1 个号码。").arg(lines.size()));
}

void MainWindow::result_menu(const QPoint& position) {
    QMenu menu(this);
    menu.addAction(QStringLiteral("复制选中号码"), this, [this] { copy_numbers(false); });
    menu.addAction(QStringLiteral("复制选中完整行"), this, [this] { copy_numbers(true); });
    // The table reports the position in its viewport's coordinates, below the header, so the
    // viewport does the mapping. exec returns once the menu is closed, which lets the menu live on
    // the stack.
    menu.exec(results_->table->viewport()->mapToGlobal(position));
}

void MainWindow::export_results() {
    // show_page sets the button's state only when a page arrives, so both conditions are tested
    // again here.
    if (busy() || !list_->store_is_ready()) return;
    const QString typed = expand_path(paths_->output_edit->text().trimmed());
    ExportDialog dialog(typed.isEmpty() ? documents_folder() : typed, list_->count(), this);
    if (dialogs::exec(dialog) != QDialog::Accepted) return;
    const QFileInfo file(expand_path(dialog.file()));
    ExportOptions options;
    // The stem is the name without the format's extension; a taken name gets "_1" and so on.
    options.stem = file.fileName();
    const QString extension =
        dialog.format() == OutputFormat::Xlsx ? QStringLiteral(".xlsx") : QStringLiteral(".csv");
    // Only the chosen format's ending is removed, in either case: "list.CSV" saved as CSV gives
    // "list", while "list.csv" saved as Xlsx keeps its whole name as the stem.
    if (options.stem.endsWith(extension, Qt::CaseInsensitive)) options.stem.chop(extension.size());
    // The rows in the order the list shows them.
    options.sort = list_->sort();
    options.descending = list_->descending();
    options.summary_file = dialog.summary_file();
    options.split = dialog.split();
    // The filters are those list_ holds, not a new reading of the boxes. If the start is refused,
    // the return leaves the former outcome and progress on show.
    if (!job_->start_export(list_->store_path(), list_->filters(), file.absolutePath(), dialog.format(),
                            options))
        return;
    progress_->clear_outcome();
    progress_->progress_bar->setValue(0);
    progress_->status_label->setText(shown_name(JOB_PHASES, JobPhase::Exporting));
    append_log(QStringLiteral("开始导出当前条件下的全部匹配记录。"));
}

// What was saved is logged first, whatever the outcome, since a stopped export can leave a file
// too. The outcome then decides the text shown and whether it counts as trouble, which makes
// show_outcome open the log and offer it in place of the folder.
void MainWindow::export_completed(const ExportCompletion& completion) {
    const QString path = QDir::toNativeSeparators(completion.path);
    if (!completion.path.isEmpty())
        append_log(QStringLiteral("已导出 %1 条：%2").arg(grouped(completion.count), path));
    if (!completion.summary_path.isEmpty())
        append_log(QStringLiteral("统计表：") + QDir::toNativeSeparators(completion.summary_path));
    progress_->status_label->setText(shown_name(EXPORT_OUTCOMES, completion.outcome));
    const QString folder = QFileInfo(completion.path).absolutePath();
    switch (completion.outcome) {
        case ExportOutcome::Completed:
            progress_->progress_bar->setValue(100);
            // The rows are saved; only their summary is missing.
            if (!completion.error.isEmpty()) append_log(completion.error);
            show_outcome(QStringLiteral("已导出 %1 条：%2").arg(grouped(completion.count), path),
                         !completion.error.isEmpty(), folder);
            return;
        case ExportOutcome::Stopped:
            // A stop is no trouble either way: with a file saved the button opens its folder,
            // without one it offers the log, which is not opened unasked.
            if (completion.path.isEmpty())
                show_outcome(QStringLiteral("导出已停止，未保存文件"), false);
            else
                show_outcome(
                    QStringLiteral("导出已停止，已保存 %1 条：%2").arg(grouped(completion.count), path),
                    false, folder);
            return;
        case ExportOutcome::Empty:
        case ExportOutcome::Failed:
            break;
    }
    // Logged before show_outcome, so that the log it opens already holds the full reason.
    append_log(completion.error);
    // The outcome gets only the error's first line; the log and the message box carry all of it.
    show_outcome((completion.outcome == ExportOutcome::Empty ? QStringLiteral("未导出：")
                                                             : QStringLiteral("导出失败：")) +
                     completion.error.section(QLatin1Char('\n'), 0, 0),
                 true);
    // While the window is closing, no message box is put up; the log and the outcome have the
    // error already.
    if (!closing_) dialogs::warning(this, QStringLiteral("导出结果"), completion.error);
}
