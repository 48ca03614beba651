#include "app/main_window.h"

#include "app/build_addresses.h"
#include "app/dialogs.h"
#include "app/import_preview_dialog.h"
#include "app/options_card.h"
#include "app/progress_card.h"
#include "app/results_card.h"
#include "app/results_model.h"
#include "app/summary_view.h"
#include "base/constants.h"
#include "base/number_format.h"
#include "control/database_controller.h"
#include "prefixes/import_report.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>

bool MainWindow::database_stoppable() const {
    // An update or an import (or the reading of a file for its preview): a load, a reset and
    // applying a previewed database are over at once.
    const DatabaseMode mode = db_->mode();
    return db_->running() && (mode == DatabaseMode::Update || mode == DatabaseMode::Import ||
                              mode == DatabaseMode::PreviewUpdate || mode == DatabaseMode::PreviewImport);
}

void MainWindow::connect_database() {
    connect(db_, &DatabaseController::started, this, [this](DatabaseMode mode) {
        options_->start_button->setEnabled(false);
        // Only what the user asked for (an update, import or reset) gets an outcome line.
        db_asked_ = mode != DatabaseMode::Load;
        db_mode_ = mode;
        if (db_asked_) progress_->clear_outcome();
        // During an update or an import the dialog stays at hand: it offers to stop it.
        const bool stoppable = mode == DatabaseMode::Update || mode == DatabaseMode::Import ||
                               mode == DatabaseMode::PreviewUpdate || mode == DatabaseMode::PreviewImport;
        options_->database_button->setEnabled(stoppable && !busy());
        database_cancel_asked_ = false;
        progress_->database_cancel_button->setVisible(stoppable);
        progress_->database_cancel_button->setEnabled(true);
        progress_->status_label->setText(mode == DatabaseMode::Load ? QStringLiteral("加载数据库")
                                                                    : QStringLiteral("更新数据库"));
    });
    connect(progress_->database_cancel_button, &QPushButton::clicked, this, &MainWindow::cancel_database);
    connect(db_, &DatabaseController::loaded, this, &MainWindow::database_loaded);
    connect(db_, &DatabaseController::log, this, &MainWindow::append_log);
    connect(db_, &DatabaseController::failed, this, &MainWindow::database_failed);
    connect(db_, &DatabaseController::finished, this, &MainWindow::database_finished);
    // Shown once the reading operation has ended, so that the import can start from the preview.
    connect(db_, &DatabaseController::prepared, this,
            [this](const ImportPreviewPtr& preview) { pending_preview_ = preview; });
    connect(db_, &DatabaseController::progress, this, [this](double fraction) {
        progress_->status_label->setText(QStringLiteral("读取号段表 %1%").arg(int(fraction * 100)));
    });
}

void MainWindow::preview_import(const ImportPreviewPtr& preview) {
    ImportPreviewDialog dialog(preview, this);
    if (dialogs::exec(dialog) != QDialog::Accepted) {
        append_log(QStringLiteral("已取消导入 %1，数据库未改变。").arg(preview->source_name));
        return;
    }
    db_->apply(preview, dialog.mode());
}

void MainWindow::database_loaded(const PhoneDatabasePtr& loaded) {
    const QString& label = loaded->label();
    const int count = loaded->count();
    options_->db_label->setText(QStringLiteral("%1 · %2 号段").arg(label, grouped(count)));
    options_->db_label->setToolTip(QStringLiteral("当前库：%1；%2 条号段。来源：%3")
                                       .arg(label, QString::number(count), build_addresses().source_text()));
    // A start-up load that could not use the local cache says so where the user looks.
    const QString notice = cache_notice();
    progress_->status_label->setText(notice.isEmpty() ? QStringLiteral("就绪")
                                                      : QStringLiteral("已切换内置库"));
    progress_->status_label->setToolTip(notice.isEmpty() ? ProgressCard::status_tip() : notice);
    append_log(QStringLiteral("离线数据库已就绪：%1，%2 条号段。").arg(label, grouped(count)));
    // What the data covers, where a user meets the numbers without a region.
    const Coverage coverage = coverage_of(*loaded);
    const QString hint = coverage_summary(coverage);
    results_->model->set_coverage_hint(hint);
    results_->summary_view->set_no_region_hint(hint);
    if (db_mode_ == DatabaseMode::Apply && !closing_) {
        const QString done =
            QStringLiteral("已导入 %1：%2 个号段，%3。").arg(label, grouped(count), coverage_line(coverage));
        append_log(done);
        dialogs::information(this, QStringLiteral("导入完成"), done);
    }
    if (db_asked_)
        show_outcome(QStringLiteral("已启用号段库：%1，%2 条号段").arg(label, grouped(count)), false);
    refill_provinces();
    // A damaged cache at start is said beside the progress bar too, not only in the log.
    if (!db_asked_ && !notice.isEmpty()) show_outcome(QStringLiteral("本地数据库不可用，已切换内置库"), true);
}

QString MainWindow::cache_notice() const {
    if (db_->cache_error().isEmpty()) return QString();
    QString notice = QStringLiteral("启动时本地数据库不可用（%1），已切换内置库。").arg(db_->cache_error());
    if (!db_->cache_moved_to().isEmpty())
        notice +=
            QStringLiteral("损坏的文件已移至 %1。").arg(QDir::toNativeSeparators(db_->cache_moved_to()));
    return notice;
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

void MainWindow::cancel_database() {
    if (!database_stoppable() || database_cancel_asked_) return;
    database_cancel_asked_ = true;
    progress_->database_cancel_button->setEnabled(false);
    db_->cancel();
    progress_->status_label->setText(QStringLiteral("正在取消"));
    append_log(QStringLiteral("正在取消数据库更新……"));
}

void MainWindow::database_finished() {
    progress_->database_cancel_button->hide();
    if (database_cancel_asked_ && !closing_) {
        // A stopped operation delivers nothing: the database in use stays.
        const QString cancelled = db_->database() ? QStringLiteral("已取消数据库更新，继续使用原数据库。")
                                                  : QStringLiteral("已取消数据库更新。");
        append_log(cancelled);
        show_outcome(cancelled.chopped(1), false);
        progress_->status_label->setText(db_->database() ? QStringLiteral("就绪")
                                                         : QStringLiteral("加载失败"));
    }
    database_cancel_asked_ = false;
    if (const ImportPreviewPtr preview = std::move(pending_preview_); preview && !closing_) {
        progress_->status_label->setText(QStringLiteral("就绪"));
        preview_import(preview);
        if (db_->operation()) return;  // the import runs: its own end enables the buttons
    }
    if (!busy()) options_->database_button->setEnabled(true);
    if (db_->database() && !busy() && !closing_) options_->start_button->setEnabled(true);
}

bool MainWindow::left_work_running() const {
    return db_->abandoned() != nullptr;
}
