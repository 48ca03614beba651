#pragma once

#include "app/card.h"

class ArrowComboBox;
class QLabel;
class QPushButton;

// "参数及控制": the job's options, the database in use, and the buttons that start and stop a job.
// Each option's table entry says what it sets in the job's options and which kept choice it is.
class OptionsCard : public Card {
public:
    OptionsCard(const Metrics& metrics, QWidget* parent);

    QLabel* db_label = nullptr;
    ArrowComboBox* format_combo = nullptr;
    QPushButton* paste_button = nullptr;
    QPushButton* database_button = nullptr;
    QPushButton* start_button = nullptr;
    QPushButton* stop_button = nullptr;
};
