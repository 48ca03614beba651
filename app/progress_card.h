#pragma once

#include "app/card.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTextEdit;

// "进度及日志": the statistics line and the buttons beside the caption, the job's state and progress,
// and the log, which folds away below them.
class ProgressCard : public Card {
public:
    ProgressCard(const Metrics& metrics, QWidget* parent);

    QLabel* stats_label = nullptr;
    QPushButton* open_button = nullptr;
    QPushButton* save_log_button = nullptr;
    QLabel* status_label = nullptr;
    QProgressBar* progress_bar = nullptr;
    QTextEdit* log_edit = nullptr;
};
