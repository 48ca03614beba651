#include "app/main_window.h"

#include "app/arrow_widgets.h"
#include "app/dialogs.h"
#include "app/path_edit.h"
#include "app/results_model.h"
#include "app/summary_view.h"
#include "base/number_format.h"
#include "base/temp_files.h"
#include "control/result_list_controller.h"
#include "input/paths.h"
#include "job/job_checks.h"
#include "job/scan_worker.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>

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
    export_button->setEnabled(!running && list_->store_is_ready() && list_->count() > 0);
    list_->set_job_running(running);
}

void MainWindow::start_job() {
    if (busy() || !database) return;
    JobOptions options;
    QString output;
    try {
        options.paths = parse_paths(input_edit->text());
        check_job_inputs(options.paths, pasted);
        output = prepare_output_folder(output_edit->text());
        if (!temp_dir) throw AppError(temp_error);
    } catch (const AppError& error) {
        dialogs::warning(this, QStringLiteral("请检查输入"), error.message());
        return;
    }
    settings->setValue(QStringLiteral("output"), output);
    output_edit->setText(output);
    options.pasted = pasted;
    options.output = output;
    options.recursive = recursive->isChecked();
    options.preserve = preserve->isChecked() && recursive->isChecked();
    options.output_format = format_combo->currentData().toString();
    options.encoding = encoding_combo->currentData().toString();
    options.column = column_spin->value();
    options.dedup = dedup_combo->currentData().toString();
    options.keep_invalid = keep_invalid->isChecked();
    options.strict = mode_combo->currentData().toBool();

    // A new store for the new job; earlier stores stay in the folder until the window closes.
    const QString store = QDir(temp_dir->path()).filePath(store_file_name());
    list_->new_store(store);
    model->replace({}, 0);
    summary_view->clear();
    count_label->setText(QStringLiteral("筛选结果 0 条"));
    reset_filters();
    progress_bar->setValue(0);
    status_label->setText(QStringLiteral("扫描文件"));
    stats_label->setText(QStringLiteral("准备扫描输入"));

    auto* scan = new ScanWorker(std::move(options), database, store, this);
    worker = scan;
    connect(scan, &ScanWorker::log, this, &MainWindow::append_log);
    connect(scan, &ScanWorker::progress, this, &MainWindow::update_progress);
    connect(scan, &ScanWorker::stats_changed, this, &MainWindow::update_stats);
    connect(scan, &ScanWorker::ready, list_, &ResultListController::store_ready);
    connect(scan, &ScanWorker::completed, this, &MainWindow::job_completed);
    connect(scan, &QThread::finished, this, &MainWindow::job_thread_finished);
    set_busy(true);
    append_log(QStringLiteral("开始新任务；上一次已保存的结果文件保持不变。"));
    scan->start();
}

void MainWindow::update_stats(const ScanStats& stats) {
    const QString line = QStringLiteral("成功 %1 · 未收录 %2 · 无效 %3 · 去重 %4 · 文件 %5/%6")
                             .arg(grouped(stats.matched), grouped(stats.unknown), grouped(stats.invalid),
                                  grouped(stats.duplicates))
                             .arg(stats.done)
                             .arg(stats.files);
    stats_label->setText(line);
    stats_label->setToolTip(line + QStringLiteral("；候选号码 %1，已输出 %2，错误 %3。")
                                       .arg(grouped(stats.total), grouped(stats.rows))
                                       .arg(stats.errors));
}

void MainWindow::job_completed(const ScanCompletion& completion) {
    status_label->setText(outcome_label(completion.outcome));
    // Only a job that went through every input fills the bar; a stopped or failed one keeps its value.
    if (completion.outcome == QLatin1String("completed") || completion.outcome == QLatin1String("errors"))
        progress_bar->setValue(100);
    append_log(completion_line(completion));
    list_->refresh();
    if (completion.outcome == QLatin1String("failed") && !closing)
        dialogs::warning(this, QStringLiteral("任务失败"), completion.error);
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
