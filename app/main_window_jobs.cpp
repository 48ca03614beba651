#include "app/main_window.h"

#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

bool MainWindow::busy() const {
    return (worker && worker->isRunning()) || (export_worker && export_worker->isRunning());
}

void MainWindow::set_busy(bool running) {
    for (QWidget* control : job_controls)
        control->setEnabled(!running);
    preserve->setEnabled(!running && recursive->isChecked());
    database_button->setEnabled(!running && !database_running());
    start_button->setEnabled(!running && !database_running() && database && !closing);
    start_button->setText(running ? QStringLiteral("处理中") : QStringLiteral("开始"));
    stop_button->setEnabled(running);
    stop_button->setText(QStringLiteral("停止"));
    export_button->setEnabled(!running && result_ready && filtered_count > 0);
}

void MainWindow::update_progress(int percent, const QString& state) {
    progress_bar->setValue(percent);
    status_label->setText(state);
}

void MainWindow::stop_job() {
    bool asked = false;
    for (WorkerThread* running : {worker.data(), export_worker.data()}) {
        if (!running || !running->isRunning()) continue;
        running->cancel = true;
        asked = true;
    }
    if (!asked) return;
    stop_button->setEnabled(false);
    stop_button->setText(QStringLiteral("停止中"));
    status_label->setText(QStringLiteral("停止中"));
    append_log(QStringLiteral("已请求停止，正在保存已处理结果，请稍候。"));
}

void MainWindow::job_thread_finished() {
    QObject* ended = sender();
    if (ended && ended == worker.data()) worker = nullptr;
    if (ended && ended == export_worker.data()) export_worker = nullptr;
    // Notifications it already queued are delivered first.
    if (ended) ended->deleteLater();
    set_busy(busy());
}
