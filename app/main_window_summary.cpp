// The summary of the result list's rows in the results card, in place of the list: its toggle, its
// requests (debounced, refreshed and superseded like the list's pages) and the filters its bars set.
#include "app/main_window.h"

#include "app/arrow_widgets.h"
#include "app/results_card.h"
#include "app/summary_view.h"
#include "control/result_list_controller.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTableView>

namespace {

// Selects the item whose stored value is `value`; false when the combo has none.
bool select_value(QComboBox* combo, const QString& value) {
    const int index = combo->findData(value);
    if (index < 0) return false;
    combo->setCurrentIndex(index);
    return true;
}

}  // namespace

void MainWindow::connect_summary() {
    connect(results_->summary_view, &SummaryView::picked, this,
            [this](SummaryView::Panel panel, const SummaryEntry& entry) {
                summary_picked(panel, entry.key, entry.detail);
            });
    connect(results_->summary_toggle, &QPushButton::toggled, this, &MainWindow::show_summary);
}

void MainWindow::show_summary(bool shown) {
    {
        const QSignalBlocker blocker(results_->summary_toggle);
        results_->summary_toggle->setChecked(shown);
        results_->list_toggle->setChecked(!shown);
    }
    results_->results_stack->setCurrentWidget(shown ? static_cast<QWidget*>(results_->summary_view)
                                                    : results_->table);
    // Pages mean nothing beside the summary; the count and the export stay.
    for (QWidget* paging :
         std::initializer_list<QWidget*>{results_->size_combo, results_->prev_button, results_->page_spin,
                                         results_->page_label, results_->next_button})
        paging->setVisible(!shown);
    list_->set_summary_shown(shown);
}

void MainWindow::summary_picked(int panel, const QString& key, const QString& detail) {
    switch (panel) {
        case SummaryView::STATUS_PANEL:
            select_value(results_->status_combo, key);
            break;
        case SummaryView::CARRIER_PANEL:
            // A brand has no filter of its own: its base carrier and the brand as the keyword.
            if (select_value(results_->carrier_combo, key) && !detail.isEmpty())
                results_->search_edit->setText(detail);
            break;
        case SummaryView::PROVINCE_PANEL:
            select_value(results_->province_combo, key);
            break;
        case SummaryView::CITY_PANEL:
            if (results_->province_combo->currentData().toString() != detail)
                select_value(results_->province_combo, detail);
            select_value(results_->city_combo, key);
            break;
        default:
            break;
    }
}
