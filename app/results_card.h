#pragma once

#include "app/card.h"

class ArrowComboBox;
class ArrowSpinBox;
class QBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTableView;
class ResultsModel;
class SummaryView;

// "查询结果": the list's filters beside the caption (or on a line of their own), the list or its
// summary, and the paging row with the filtered export.
class ResultsCard : public Card {
public:
    ResultsCard(const Metrics& metrics, QWidget* parent);

    // The caption with its switch, and the filters: on one line on a wide window, else the filters on
    // a line of their own below.
    QBoxLayout* results_head = nullptr;
    QPushButton* list_toggle = nullptr;
    QPushButton* summary_toggle = nullptr;
    ArrowComboBox* province_combo = nullptr;
    ArrowComboBox* city_combo = nullptr;
    ArrowComboBox* carrier_combo = nullptr;
    ArrowComboBox* status_combo = nullptr;
    QLineEdit* search_edit = nullptr;
    QPushButton* reset_button = nullptr;
    // The list and the summary share the card's body; the header's switch chooses.
    QStackedWidget* results_stack = nullptr;
    ResultsModel* model = nullptr;
    QTableView* table = nullptr;
    SummaryView* summary_view = nullptr;
    QLabel* count_label = nullptr;
    ArrowComboBox* size_combo = nullptr;
    QPushButton* prev_button = nullptr;
    ArrowSpinBox* page_spin = nullptr;
    QLabel* page_label = nullptr;
    QPushButton* next_button = nullptr;
    QPushButton* export_button = nullptr;

    // The row header as wide as the row number `largest` needs, on every page alike.
    void fit_row_numbers(qint64 largest);

private:
    void build_filters();
    void build_table();
    void build_summary();
    void build_paging();
};
