#pragma once

#include "app/card.h"

class ElidedLabel;
class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QTextEdit;

// "进度及日志": the statistics line and the buttons beside the caption, the job's state and progress,
// and the log, which folds away below them.
class ProgressCard : public Card {
    Q_OBJECT
public:
    ProgressCard(const Metrics& metrics, QWidget* parent);

    // What the last job, export or database operation came to, in one line beside the progress bar,
    // with the button that acts on it ("打开目录" or "查看日志"); hidden while there is none.
    void show_outcome(const QString& text, const QString& action);
    void clear_outcome();

    // The status's tooltip while it shows a job's state.
    static QString status_tip();

    ElidedLabel* stats_label = nullptr;
    QPushButton* open_button = nullptr;
    QPushButton* save_log_button = nullptr;
    QLabel* status_label = nullptr;
    // Beside the status while an update or an import runs: stops it.
    QPushButton* database_cancel_button = nullptr;
    QProgressBar* progress_bar = nullptr;
    QTextEdit* log_edit = nullptr;
    QLabel* outcome_label = nullptr;
    QPushButton* outcome_button = nullptr;
    // Folds the log away or opens it.
    QPushButton* log_toggle = nullptr;

signals:
    // The outcome line was clicked.
    void outcome_clicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QHBoxLayout* status_row_ = nullptr;
};
