#include "app/main_window.h"

#include "app/build_addresses.h"
#include "app/dialogs.h"
#include "app/options_card.h"
#include "app/progress_card.h"
#include "base/constants.h"
#include "base/number_format.h"
#include "control/database_controller.h"

#include <QLabel>
#include <QPushButton>

void MainWindow::connect_database() {
    connect(db_, &DatabaseController::started, this, [this](DatabaseMode mode) {
        options_->start_button->setEnabled(false);
        options_->database_button->setEnabled(false);
        // Only what the user asked for (an update, import or reset) gets an outcome line.
        db_asked_ = mode != DatabaseMode::Load;
        if (db_asked_) progress_->clear_outcome();
        progress_->status_label->setText(mode == DatabaseMode::Load ? QStringLiteral("加载数据库")
                                                                    : QStringLiteral("更新数据库"));
    });
    connect(db_, &DatabaseController::loaded, this, &MainWindow::database_loaded);
    connect(db_, &DatabaseController::log, this, &MainWindow::append_log);
    connect(db_, &DatabaseController::failed, this, &MainWindow::database_failed);
    connect(db_, &DatabaseController::finished, this, &MainWindow::database_finished);
}

void MainWindow::database_loaded(const PhoneDatabasePtr& loaded) {
    const QString& label = loaded->label();
    const int count = loaded->count();
    options_->db_label->setText(QStringLiteral("%1 · %2 号段").arg(label, grouped(count)));
    options_->db_label->setToolTip(QStringLiteral("当前库：%1；%2 条号段。来源：%3")
                                       .arg(label, QString::number(count), build_addresses().source_text()));
    progress_->status_label->setText(QStringLiteral("就绪"));
    append_log(QStringLiteral("离线数据库已就绪：%1，%2 条号段。").arg(label, grouped(count)));
    if (db_asked_)
        show_outcome(QStringLiteral("已启用号段库：%1，%2 条号段").arg(label, grouped(count)), false);
    refill_provinces();
}

void MainWindow::database_failed(const QString& message) {
    const bool kept = db_->database() != nullptr;
    append_log(QStringLiteral("数据库操作失败：") + message);
    show_outcome(QStringLiteral("数据库操作失败：") + message.section(QLatin1Char('\n'), 0, 0), true);
    progress_->status_label->setText(kept ? QStringLiteral("就绪") : QStringLiteral("加载失败"));
    if (closing_) return;
    const QString advice = kept ? QStringLiteral("继续使用原数据库。")
                                : QStringLiteral("可在数据库窗口中恢复内置库或导入兼容数据库。");
    dialogs::warning(this, QStringLiteral("数据库操作失败"), message + QLatin1Char('\n') + advice);
}

void MainWindow::database_finished() {
    if (!busy()) options_->database_button->setEnabled(true);
    if (db_->database() && !busy() && !closing_) options_->start_button->setEnabled(true);
}
