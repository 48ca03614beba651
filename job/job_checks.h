#pragma once

#include <QString>
#include <QStringList>

struct ScanCompletion;
enum class JobOutcome;

// What the window's start button and the batch command share around a job: the checks before it
// starts (each throws AppError with the message to show), its store's name and its log lines.

// The input paths (absolute, distinct by key) and the pasted text: at least one of them is given,
// every path exists, and every file has a supported extension. Paths are checked in order, both
// checks for one path before the next.
void check_job_inputs(const QStringList& paths, const QString& pasted);

// Prepares the output folder of a job from the text the user gave: white space and then double
// quotes are stripped from both ends, the path is expanded and made absolute, the folder is created
// with its missing parents and proved writable by creating and removing a file ".zemra_write_…".
// Returns the normalised folder. Throws AppError with a message for the user: "请设置结果保存目录。"
// for an empty text, "保存位置必须是目录，不能是文件。" for an existing file, or the system's
// description of a failure to create or write.
QString prepare_output_folder(const QString& text);

// One line of the log as the log panel and the batch command show it: the local time as HH:MM:SS,
// two spaces and the message, every carriage return and line feed in it replaced by a space.
QString log_line(const QString& message);

// The file name of a new results store: "results_{ns}.sqlite", {ns} being the wall-clock time in
// nanoseconds since the Unix epoch.
QString store_file_name();

// The words for a job's outcome: "已完成", "完成有错误", "已停止" or "任务失败".
QString outcome_label(JobOutcome outcome);

// The closing line of a job: "{outcome}，用时 {seconds, two decimals} 秒；保存 {rows, grouped} 条查询记录。"
// when every row reached a result file; otherwise it says how many did, or that no file was saved.
QString completion_line(const ScanCompletion& completion);
