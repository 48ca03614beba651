#include "app/main_window.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTime>

bool MainWindow::busy() const {
    return (worker && worker->isRunning()) || (export_worker && export_worker->isRunning());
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

void MainWindow::append_log(const QString& message) {
    QString line = message;
    line.replace(QLatin1String("\r\n"), QLatin1String(" "));
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    line.replace(QLatin1Char('\r'), QLatin1Char(' '));
    // The panel keeps the last 200 lines (its maximum block count).
    log_edit->appendPlainText(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")) +
                              QLatin1String("  ") + line);
}
