/*
 * Turns the job controller's signals into what the controls show, and the start and stop clicks
 * into requests to it. start_job hands over the options; the answer comes back as a signal, either
 * rejected, shown in a box, or scan_starting, which clears the previous job's results. While a job
 * runs, set_busy locks the controls, and update_progress and update_stats follow its reports.
 * job_completed then brings the log, the outcome line and the list up to date.
 */
#include "app/main_window.h"

#include "app/card.h"
#include "app/dialogs.h"
#include "app/elided_label.h"
#include "app/options_card.h"
#include "app/path_card.h"
#include "app/path_edit.h"
#include "app/progress_card.h"
#include "app/results_card.h"
#include "app/results_model.h"
#include "app/settings_table.h"
#include "app/summary_view.h"
#include "base/number_format.h"
#include "control/database_controller.h"
#include "control/job_controller.h"
#include "control/result_list_controller.h"
#include "input/input_formats.h"
#include "input/paths.h"
#include "job/job_checks.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace {

// Why the job did not start, in the window's words.
QString refusal_text(const JobRefusal& refusal) {
    using Kind = JobRefusal::Kind;
    const QString& path = refusal.path;
    switch (refusal.kind) {
        case Kind::NoInput:
            return QStringLiteral("请选择文件或文件夹，或点击“粘贴号码”输入待查询号码。");
        case Kind::MissingPath:
            return QStringLiteral("输入路径不存在：\n") + path;
        case Kind::BrokenLink:
            return QStringLiteral(
                       "输入路径是一个链接，但它指向的位置无法到达（目标不存在，或链接循环指向自身）：\n") +
                   path;
        case Kind::NotRegularFile:
            return QStringLiteral("不是普通文件：\n%1\n管道、设备等特殊文件无法读取。").arg(path);
        case Kind::UnsupportedFile:
            return QStringLiteral("不支持此文件格式：\n%1\n请选择 %2 文件。").arg(path, input_format_kinds());
        case Kind::NoOutput:
            return QStringLiteral("请设置结果保存目录。");
        case Kind::OutputIsFile:
            return QStringLiteral("保存位置必须是目录，不能是文件。");
        // These kinds have no wording of the window's own: they leave the switch for the shared
        // text below.
        case Kind::OutputNotCreated:
        case Kind::OutputNotWritable:
        case Kind::Other:
            break;
    }
    return shared_refusal_text(refusal);
}

}  // namespace

void MainWindow::connect_job() {
    connect(options_->start_button, &QPushButton::clicked, this, &MainWindow::start_job);
    connect(options_->stop_button, &QPushButton::clicked, this, &MainWindow::stop_job);
    connect(options_->database_button, &QPushButton::clicked, this, &MainWindow::manage_database);
    connect(job_, &JobController::rejected, this, [this](const JobRefusal& refusal) {
        dialogs::warning(this, QStringLiteral("请检查输入"), refusal_text(refusal));
    });
    connect(job_, &JobController::scan_starting, this, [this](const QString& output, const QString& store) {
        settings_->set(Setting::Output, output);
        // show_job_outcome reads the folder back from this box, so it must hold the job's own
        // output directory.
        paths_->output_edit->setText(output);
        // The list gets the new store before reset_filters asks for a query, so that the request
        // concerns this job. The table, summary and count are emptied here so that old rows do not
        // stay on view until the first answer.
        list_->new_store(store);
        results_->model->replace({}, 0);
        results_->summary_view->clear();
        results_->count_label->setText(QStringLiteral("筛选结果 0 条"));
        reset_filters();
        progress_->progress_bar->setValue(0);
        progress_->status_label->setText(shown_name(JOB_PHASES, JobPhase::Scanning));
        progress_->stats_label->setText(QStringLiteral("准备扫描输入"));
        progress_->clear_outcome();
    });
    connect(job_, &JobController::running_changed, this, &MainWindow::set_busy);
    connect(job_, &JobController::log, this, &MainWindow::append_log);
    connect(job_, &JobController::progress, this, &MainWindow::update_progress);
    connect(job_, &JobController::stats_changed, this, &MainWindow::update_stats);
    connect(job_, &JobController::store_ready, list_, &ResultListController::store_ready);
    connect(job_, &JobController::scan_completed, this, &MainWindow::job_completed);
    connect(job_, &JobController::export_completed, this, &MainWindow::export_completed);
}

bool MainWindow::busy() const {
    return job_->running();
}

void MainWindow::set_busy(bool running) {
    for (QWidget* control : job_controls_)
        control->setEnabled(!running);
    // Set after the loop because it also needs recursive to be checked: with that off it stays
    // disabled when the job ends.
    paths_->preserve->setEnabled(!running && paths_->recursive->isChecked());
    options_->enable_row_options(!running);
    options_->database_button->setEnabled(!running && !db_->running());
    // A scan needs a loaded database and must not overlap an operation on it. If one still runs
    // when the job ends, the button stays off here and is left to database_finished.
    options_->start_button->setEnabled(!running && !db_->running() && db_->database() && !closing_);
    options_->start_button->setText(running ? QStringLiteral("处理中") : QStringLiteral("开始"));
    options_->stop_button->setEnabled(running);
    options_->stop_button->setText(QStringLiteral("停止"));
    results_->export_button->setEnabled(!running && list_->store_is_ready() && list_->count() > 0);
    list_->set_job_running(running);
}

void MainWindow::start_job() {
    JobOptions options;
    options.pasted = pasted_;
    // Every option is read from the control its card's table names.
    for (const CardControl& control : card_controls())
        if (control.option) control.option(options);
    // Nothing on the window is cleared here: a refused start leaves the previous results in place,
    // since only scan_starting empties them.
    job_->start_scan(std::move(options), paths_->input_edit->text(), paths_->output_edit->text(),
                     db_->database());
}

void MainWindow::update_stats(const ScanStats& stats) {
    // The order matters, as set_parts below names the parts by index: 3 is the duplicates, 4 the
    // files, 1 and 2 the unknown and invalid numbers. Index 0, the matches, is absent from that
    // list and so is never dropped; moving a part here means changing the list too.
    const QStringList parts = {
        QStringLiteral("成功 %1").arg(grouped(stats.matched)),
        QStringLiteral("未收录 %1").arg(grouped(stats.unknown)),
        QStringLiteral("无效 %1").arg(grouped(stats.invalid)),
        QStringLiteral("去重 %1").arg(grouped(stats.duplicates)),
        QStringLiteral("文件 %1/%2").arg(grouped(stats.done), grouped(stats.files)),
    };
    // Short of room, the line gives way from its least telling part (the duplicates dropped, then the
    // inputs' count, which the bar shows too) to the matches, which always stay.
    progress_->stats_label->set_parts(parts, {3, 4, 1, 2});
    const QString line = progress_->stats_label->text();
    // The two-argument arg fills %1 and %2 together, which leaves %3 for the error count.
    progress_->stats_label->setToolTip(line + QStringLiteral("；候选号码 %1，已输出 %2，错误 %3。")
                                                  .arg(grouped(stats.total), grouped(stats.rows))
                                                  .arg(stats.errors));
}

void MainWindow::job_completed(const ScanCompletion& completion) {
    progress_->status_label->setText(outcome_label(completion.outcome));
    // Only a job that went through every input fills the bar; a stopped or failed one keeps its value.
    if (completion.outcome == JobOutcome::Completed || completion.outcome == JobOutcome::Errors)
        progress_->progress_bar->setValue(100);
    append_log(completion_line(completion));
    show_job_outcome(completion);
    list_->refresh();
    // The box comes last, so that the log, the outcome line and the list request are already dealt
    // with when it opens. A closing window shows none.
    if (completion.outcome == JobOutcome::Failed && !closing_)
        dialogs::warning(this, QStringLiteral("任务失败"), completion.error);
}

void MainWindow::show_job_outcome(const ScanCompletion& completion) {
    const QString folder = expand_path(paths_->output_edit->text().trimmed());
    const QString files = QStringLiteral("已保存 %1 个结果文件").arg(completion.saved_files);
    const QString where = QStringLiteral("（%1）").arg(QDir::toNativeSeparators(folder));
    switch (completion.outcome) {
        case JobOutcome::Completed:
            // A completed job that saved nothing counts as trouble: 0 files leads to the log, 3
            // files to the button that opens the folder.
            show_outcome(files + where, completion.saved_files == 0, folder);
            break;
        case JobOutcome::Errors:
            show_outcome(files + QStringLiteral("；%1 个文件处理失败，查看日志").arg(completion.stats.errors),
                         true);
            break;
        case JobOutcome::Stopped:
            show_outcome(QStringLiteral("已停止，") + files + where, false, folder);
            break;
        case JobOutcome::Failed:
            // Only the error's first line fits the outcome line; the box in job_completed carries
            // the whole text.
            show_outcome(QStringLiteral("任务失败：") + completion.error.section(QLatin1Char('\n'), 0, 0),
                         true);
            break;
    }
}

void MainWindow::update_progress(int percent, JobPhase phase) {
    progress_->progress_bar->setValue(percent);
    // While the window closes, the job's own states ("保存中") give way to what the close does.
    progress_->status_label->setText(closing_ ? QStringLiteral("保存并退出") : shown_name(JOB_PHASES, phase));
}

void MainWindow::stop_job() {
    // On false nothing on the window changes. Otherwise the button is locked against a second
    // click, and set_busy puts its caption back when the job ends.
    if (!job_->stop()) return;
    options_->stop_button->setEnabled(false);
    options_->stop_button->setText(QStringLiteral("停止中"));
    progress_->status_label->setText(QStringLiteral("停止中"));
    append_log(QStringLiteral("已请求停止，正在保存已处理结果，请稍候。"));
}
