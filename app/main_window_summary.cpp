// The summary of the result list's rows in the results card, in place of the list: its toggle, its
// requests (debounced, refreshed and superseded like the list's pages) and the filters its bars set.
#include "app/main_window.h"

#include "app/arrow_widgets.h"
#include "app/style.h"
#include "app/summary_view.h"
#include "control/result_list_controller.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Selects the item whose stored value is `value`; false when the combo has none.
bool select_value(QComboBox* combo, const QString& value) {
    const int index = combo->findData(value);
    if (index < 0) return false;
    combo->setCurrentIndex(index);
    return true;
}

}  // namespace

void MainWindow::build_summary(QVBoxLayout* results_layout, QHBoxLayout* results_header) {
    summary_view = new SummaryView;
    // The summary scrolls within the list's room: it asks no more height than the list does.
    summary_view->setMinimumHeight(table->minimumHeight());
    results_stack = new QStackedWidget;
    results_stack->addWidget(table);
    results_stack->addWidget(summary_view);
    results_layout->addWidget(results_stack, 1);
    connect(summary_view, &SummaryView::picked, this,
            [this](SummaryView::Panel panel, const SummaryEntry& entry) {
                summary_picked(panel, entry.key, entry.detail);
            });

    // Two halves of one switch, right after the card's caption.
    list_toggle = button(QStringLiteral("列表"), QStringLiteral("逐条查看筛选结果。"), {}, true);
    summary_toggle = button(
        QStringLiteral("统计"),
        QStringLiteral("按状态、运营商、省份和城市统计当前筛选结果；点击条形即按此筛选列表。"), {}, true);
    auto* toggles = new QButtonGroup(this);
    for (QPushButton* toggle : {list_toggle, summary_toggle}) {
        toggle->setCheckable(true);
        set_role(toggle, "Toggle");
        toggles->addButton(toggle);
    }
    list_toggle->setChecked(true);
    connect(summary_toggle, &QPushButton::toggled, this, &MainWindow::show_summary);
    results_header->insertWidget(2, list_toggle);
    results_header->insertWidget(3, summary_toggle);
    results_header->insertSpacing(2, 4);
}

void MainWindow::show_summary(bool shown) {
    {
        const QSignalBlocker blocker(summary_toggle);
        summary_toggle->setChecked(shown);
        list_toggle->setChecked(!shown);
    }
    results_stack->setCurrentWidget(shown ? static_cast<QWidget*>(summary_view) : table);
    // Pages mean nothing beside the summary; the count and the export stay.
    for (QWidget* paging :
         std::initializer_list<QWidget*>{size_combo, prev_button, page_spin, page_label, next_button})
        paging->setVisible(!shown);
    list_->set_summary_shown(shown);
}

void MainWindow::summary_picked(int panel, const QString& key, const QString& detail) {
    switch (panel) {
        case SummaryView::STATUS_PANEL:
            select_value(status_combo, key);
            break;
        case SummaryView::CARRIER_PANEL:
            // A brand has no filter of its own: its base carrier and the brand as the keyword.
            if (select_value(carrier_combo, key) && !detail.isEmpty()) search_edit->setText(detail);
            break;
        case SummaryView::PROVINCE_PANEL:
            select_value(province_combo, key);
            break;
        case SummaryView::CITY_PANEL:
            if (province_combo->currentData().toString() != detail) select_value(province_combo, detail);
            select_value(city_combo, key);
            break;
        default:
            break;
    }
}
