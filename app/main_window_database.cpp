#include "app/main_window.h"

#include "app/build_addresses.h"
#include "app/dialogs.h"
#include "base/constants.h"
#include "base/number_format.h"

#include <QLabel>
#include <QPushButton>

void MainWindow::start_database(DatabaseMode mode, const QString& source) {
    start_button->setEnabled(false);
    database_button->setEnabled(false);
    status_label->setText(mode == DatabaseMode::Load ? QStringLiteral("加载数据库")
                                                     : QStringLiteral("更新数据库"));

    auto* operation = new DatabaseWorker(mode, source, QString(), database_url, this);
    operation->set_source_page(build_addresses().db_source);
    db_worker = operation;
    connect(operation, &DatabaseWorker::loaded, this, &MainWindow::database_loaded);
    connect(operation, &DatabaseWorker::log, this, &MainWindow::append_log);
    connect(operation, &DatabaseWorker::failed, this, &MainWindow::database_failed);
    connect(operation, &QThread::finished, this, &MainWindow::database_finished);
    operation->start();
}

void MainWindow::database_loaded(PhoneDatabasePtr loaded) {
    // The previous database is dropped; the results of earlier jobs do not depend on it.
    database = std::move(loaded);
    const QString& label = database->label();
    const int count = database->count();
    db_label->setText(QStringLiteral("%1 · %2 号段").arg(label, grouped(count)));
    db_label->setToolTip(QStringLiteral("当前库：%1；%2 条号段。来源：%3")
                             .arg(label, QString::number(count), build_addresses().source_text()));
    status_label->setText(QStringLiteral("就绪"));
    append_log(QStringLiteral("离线数据库已就绪：%1，%2 条号段。").arg(label, grouped(count)));
    refill_provinces();
}

void MainWindow::database_failed(const QString& message) {
    append_log(QStringLiteral("数据库操作失败：") + message);
    status_label->setText(database ? QStringLiteral("就绪") : QStringLiteral("加载失败"));
    if (closing) return;
    const QString advice = database ? QStringLiteral("继续使用原数据库。")
                                    : QStringLiteral("可在数据库窗口中恢复内置库或导入兼容数据库。");
    dialogs::warning(this, QStringLiteral("数据库操作失败"), message + QLatin1Char('\n') + advice);
}

void MainWindow::database_finished() {
    if (db_worker) db_worker->deleteLater();
    db_worker = nullptr;
    if (!busy()) database_button->setEnabled(true);
    if (database && !busy() && !closing) start_button->setEnabled(true);
}
