#pragma once

#include <QString>
#include <QStringList>

#include <exception>
#include <utility>

struct JobOptions;
struct ScanCompletion;
enum class JobOutcome;

// What the window's start button and the batch command share around a job: its set-up with the
// checks before it starts, its store's name and its log lines.

// Why a job cannot start: what the start checks found, with its values. The window and the batch
// command each say it in their own words.
struct JobRefusal {
    enum class Kind {
        NoInput,            // neither an input path nor pasted text
        MissingPath,        // the input `path` does not exist
        BrokenLink,         // the input `path` is a link that leads nowhere (a missing target, a loop)
        NotRegularFile,     // the input `path` is a pipe, a device or another special file
        UnsupportedFile,    // the input `path` is a file of a type that is not read
        NoOutput,           // no output folder was given
        OutputIsFile,       // the output folder `path` is a file
        OutputNotCreated,   // the output folder `path` could not be created; `system` says why
        OutputNotWritable,  // nothing can be written into the output folder `path`; `system` says why
        Other,              // anything else, said in `detail`
    };
    Kind kind = Kind::Other;
    QString path;    // the input path, or the output folder (absolute)
    int system = 0;  // the system's error number
    QString detail;  // a complete message, for Other
};

// The words of a refusal that are the same for every caller: the system's reason why the output
// folder cannot be made or written into, or the complete message of Other. Empty for the kinds each
// caller phrases in its own words (the window names its buttons, the batch command its options).
QString shared_refusal_text(const JobRefusal& refusal);

// A start check failed.
class JobRefused : public std::exception {
public:
    explicit JobRefused(JobRefusal refusal) : refusal_(std::move(refusal)) {}
    const JobRefusal& refusal() const { return refusal_; }
    const char* what() const noexcept override { return "job refused"; }

private:
    JobRefusal refusal_;
};

// The input paths (absolute, distinct by key) and the pasted text: at least one of them is given,
// every path exists, and every file has a supported extension. Paths are checked in order, both
// checks for one path before the next. Throws JobRefused.
void check_job_inputs(const QStringList& paths, const QString& pasted);

// Prepares the output folder of a job from the text the user gave: white space and then double
// quotes are stripped from both ends, the path is expanded and made absolute, the folder is created
// with its missing parents and proved writable by creating and removing a file ".zemra_write_…".
// Returns the normalised folder. Throws JobRefused.
QString prepare_output_folder(const QString& text);

// The set-up of a new job that the window's start button and the batch command share: the input
// paths as given (`inputs`) become `options.paths` (absolute, each key once), and are checked with
// the pasted text (or the pasted stream, whose content is known only when it is read); the output
// folder from the text `output` is prepared (prepare_output_folder) into `options.output`;
// `preserve` counts only together with `recursive`. Throws JobRefused.
void prepare_job(JobOptions& options, const QStringList& inputs, const QString& output);

// The lines of pasted text, as its user sees them: none when it is blank; a line break at the very end
// starts no further line.
int pasted_lines(const QString& text);

// The first log line of every scan; it names the pasted lines that go with the job, if any.
QString start_line(int pasted = 0);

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
