#include "app/main_window.h"

#include "app/build_addresses.h"
#include "app/options_card.h"
#include "app/progress_card.h"
#include "app/settings_table.h"
#include "app/startup.h"
#include "app/style.h"
#include "base/constants.h"
#include "base/temp_files.h"
#include "control/database_controller.h"
#include "control/job_controller.h"
#include "control/result_list_controller.h"
#include "input/paths.h"

#include <QCloseEvent>
#include <QDir>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

MainWindow::MainWindow() : MainWindow(available_screen_size()) {}

MainWindow::MainWindow(const QSize& available_screen) {
    setWindowTitle(build_addresses().window_title());
    setWindowIcon(QIcon(resource_path(QStringLiteral("icon.ico"))));

    compact_ = compact_screen(available_screen);
    snug = !compact_ && small_screen(available_screen);
    if (compact_) setStyleSheet(QString::fromLatin1(COMPACT_STYLE));

    settings_ = std::make_unique<KeptSettings>();
    // A missing temporary folder for the results stores is reported when a job is started.
    job_ = new JobController(this);
    job_->make_store_folder();
    db_ = new DatabaseController(build_addresses().db_url, build_addresses().db_source, this);
    // An update address the user set takes the build's place.
    if (const QString kept = settings_->text(Setting::UpdateUrl); !kept.isEmpty()) db_->set_url(kept);

    build_ui();

    // Made after the controls: putting the kept choices back on them asked for nothing.
    list_ = new ResultListController(this);
    close_timer = new QTimer(this);
    close_timer->setInterval(100);
    close_timer->setObjectName(QStringLiteral("close_timer"));
    connect(close_timer, &QTimer::timeout, this, &MainWindow::finish_close);
    connect_paths();
    connect_database();
    connect_results();
    connect_job();
    connect_log();
    connect_keys();

    db_->start(DatabaseMode::Load);

    append_log(QStringLiteral("就绪后可选择文件、文件夹或粘贴号码。支持拖入。"));
    // The hidden temporary result files that a killed run left in the remembered output folder go
    // now, not only when a later job writes there (those of a live run are locked and stay).
    const QString remembered = settings_->text(Setting::Output).trimmed();
    if (!remembered.isEmpty()) {
        const int removed = remove_stale_parts(absolute_path(remembered));
        if (removed > 0)
            append_log(QStringLiteral("已删除保存目录中上次中断遗留的 %1 个临时文件。").arg(removed));
    }
}

MainWindow::~MainWindow() {
    // A window destroyed without its orderly close still never leaves a thread running.
    db_->cancel_and_wait();
    job_->cancel_and_wait();
    list_->end_service(-1);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    closing_ = true;
    list_->close();
    if (busy() || db_->running()) {
        // Phase 1: ask every job to stop and wait for them, polling.
        stop_job();
        if (db_->running() && !database_stop_wait_.isValid()) database_stop_wait_.start();
        db_->cancel();
        options_->start_button->setEnabled(false);
        progress_->status_label->setText(QStringLiteral("保存并退出"));
        if (!close_timer->isActive()) {
            append_log(QStringLiteral("正在停止后台任务并安全退出。"));
            close_timer->start();
        }
        event->ignore();
        return;
    }
    // Phase 2: nothing runs. The query service must end before its folder goes away.
    if (!list_->end_service(1000)) {
        close_timer->start();
        event->ignore();
        return;
    }
    job_->remove_store_folder();
    remember_geometry();
    settings_->sync();
    event->accept();
}

void MainWindow::finish_close() {
    // A database operation stuck in the system (a file on a share that never answers) does not hold
    // the close for ever: after its second it is given up, and the process ends without it.
    if (!busy() && db_->running() && database_stop_wait_.isValid() &&
        database_stop_wait_.elapsed() >= DATABASE_STOP_WAIT_MS) {
        append_log(QStringLiteral("数据库操作 1 秒内未能停止（可能在等待无响应的文件或网络），已放弃等待。"));
        db_->abandon();
    }
    if (busy() || db_->running()) return;
    close_timer->stop();
    close();
}
