#pragma once

#include "app/card.h"

class ArrowComboBox;
class QCheckBox;
class QLabel;
class QPushButton;

// "参数及控制": the job's options, the database in use, and the buttons that start and stop a job.
// Each option's table entry says what it sets in the job's options and which kept choice it is.
class OptionsCard : public Card {
public:
    OptionsCard(const Metrics& metrics, QWidget* parent);

    QLabel* db_label = nullptr;
    ArrowComboBox* format_combo = nullptr;
    // The result layout; with 原表加列 the options that would drop rows stand disabled (enable_row_options).
    ArrowComboBox* layout_combo = nullptr;
    ArrowComboBox* dedup_combo = nullptr;
    QCheckBox* keep_invalid = nullptr;
    QPushButton* paste_button = nullptr;
    QPushButton* database_button = nullptr;
    QPushButton* start_button = nullptr;
    QPushButton* stop_button = nullptr;

    // Whether 原表加列 is chosen.
    bool annotating() const;
    // Enables the options that the result layout leaves free: all of them, or with 原表加列 all but
    // de-duplication and dropping invalid numbers. `free` false disables them all (a running job).
    void enable_row_options(bool free);
};
