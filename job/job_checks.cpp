/*
 * Vets and prepares a scan job before it starts, and words the log lines around it. prepare_job
 * drives the set-up: it reduces the inputs to distinct paths, checks them, then creates the output
 * folder and proves it writable. The first failed check leaves as a JobRefused exception, whose
 * kind, path and system error the caller turns into text, partly through shared_refusal_text. The
 * remaining functions build strings from their arguments or the clock and share no state.
 */
#include "job/job_checks.h"

#include "base/errors.h"
#include "base/file_error.h"
#include "base/number_format.h"
#include "base/platform.h"
#include "input/input_formats.h"
#include "input/paths.h"
#include "job/scan_worker.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <QTime>

#include <cerrno>
#include <chrono>

namespace {

// Leaves the detail empty, so Kind::Other does not belong here: shared_refusal_text would have
// nothing to show for it.
[[noreturn]] void refuse(JobRefusal::Kind kind, const QString& path = QString(), int system = 0) {
    throw JobRefused({kind, path, system, QString()});
}

}  // namespace

void check_job_inputs(const QStringList& paths, const QString& pasted) {
    using Kind = JobRefusal::Kind;
    if (paths.isEmpty() && pasted.trimmed().isEmpty()) refuse(Kind::NoInput);
    for (const QString& path : paths) {
        const QFileInfo info(path);
        // exists() follows links, so a dangling link counts as missing here, while isSymLink()
        // looks at the link itself and tells the two cases apart.
        if (!info.exists()) refuse(info.isSymLink() ? Kind::BrokenLink : Kind::MissingPath, path);
        // A pipe or a device would block the job on its first read.
        if (!info.isFile() && !info.isDir()) refuse(Kind::NotRegularFile, path);
        if (info.isFile() && !is_input_name(info.fileName())) refuse(Kind::UnsupportedFile, path);
    }
}

QString prepare_output_folder(const QString& text) {
    QString trimmed = text.trimmed();
    int first = 0;
    int last = trimmed.size();
    // Both loops stop where first meets last, so a text of quotes alone, such as "", gives first =
    // last = 2 and an empty result, refused as NoOutput.
    while (first < last && trimmed[first] == QLatin1Char('"'))
        ++first;
    while (last > first && trimmed[last - 1] == QLatin1Char('"'))
        --last;
    trimmed = trimmed.mid(first, last - first);
    using Kind = JobRefusal::Kind;
    if (trimmed.isEmpty()) refuse(Kind::NoOutput);

    const QString folder = absolute_path(trimmed);
    const QFileInfo info(folder);
    if (info.exists() && !info.isDir()) refuse(Kind::OutputIsFile, folder);

    if (const int error = create_folders(folder)) refuse(Kind::OutputNotCreated, folder, error);

    // The write test's file has a name of its own; the refusal names the folder the user chose. The
    // platform layer leaves the system's reason in errno on every system.
    for (int attempt = 0;; ++attempt) {
        const QString probe = QDir(folder).filePath(
            QStringLiteral(".zemra_write_%1")
                .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0')));
        platform::File file = platform::create_new(probe);
        bool written = file.is_open();
        // A name already taken says nothing about the folder, so another random one is tried.
        // Attempts 0 to 7 may repeat; a ninth collision is refused like any other failure.
        if (!written && errno == EEXIST && attempt < 8) continue;
        if (written) {
            file.close();
            // A probe that cannot be removed also counts as not writable.
            written = platform::remove_file(probe);
        }
        // EACCES stands in when errno is 0, so the refusal always carries a real error number.
        if (!written) refuse(Kind::OutputNotWritable, folder, errno != 0 ? errno : EACCES);
        return folder;
    }
}

QString shared_refusal_text(const JobRefusal& refusal) {
    switch (refusal.kind) {
        case JobRefusal::Kind::OutputNotCreated:
            // Both values go into one arg() call: chained calls would also replace a "%2" that
            // occurs in the folder's own name.
            return QStringLiteral("无法创建保存目录 %1：%2")
                .arg(QDir::toNativeSeparators(refusal.path), errno_explained(refusal.system));
        case JobRefusal::Kind::OutputNotWritable:
            return QStringLiteral("保存目录不可写入 %1：%2")
                .arg(QDir::toNativeSeparators(refusal.path), errno_explained(refusal.system));
        case JobRefusal::Kind::Other:
            return refusal.detail;
        default:
            return QString();
    }
}

void prepare_job(JobOptions& options, const QStringList& inputs, const QString& output) {
    options.paths = distinct_paths(inputs);
    // A pasted stream counts as pasted text: its content is known only when it is read.
    check_job_inputs(options.paths, options.pasted_file.isEmpty() ? options.pasted : options.pasted_file);
    // Runs after the input checks, so a job refused for its inputs creates no folder.
    options.output = prepare_output_folder(output);
    options.preserve = options.preserve && options.recursive;
}

int pasted_lines(const QString& text) {
    if (text.trimmed().isEmpty()) return 0;
    // "a\nb\n" has two breaks, giving 3, and the final break takes one off: 2 lines.
    int lines = text.count(QLatin1Char('\n')) + 1;
    if (text.endsWith(QLatin1Char('\n'))) --lines;
    return lines;
}

QString start_line(int pasted) {
    if (pasted > 0)
        return QStringLiteral("开始新任务（含粘贴号码 %1 行）；上一次已保存的结果文件保持不变。").arg(pasted);
    return QStringLiteral("开始新任务；上一次已保存的结果文件保持不变。");
}

QString log_line(const QString& message) {
    QString text = message;
    text.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return QTime::currentTime().toString(QStringLiteral("HH:mm:ss")) + QLatin1String("  ") + text;
}

QString store_file_name() {
    // The clock's own tick differs between platforms, hence the explicit cast to nanoseconds.
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    return QStringLiteral("results_%1.sqlite").arg(ns.count());
}

QString outcome_label(JobOutcome outcome) {
    return shown_name(JOB_OUTCOMES, outcome);
}

QString completion_line(const ScanCompletion& completion) {
    const qint64 rows = completion.stats.rows;
    QString saved;
    // With no rows at all the last branch applies, and the line reports 0 saved records instead of
    // a missing file.
    if (completion.saved_files == 0 && rows > 0) {
        saved = QStringLiteral("没有保存结果文件（已查询 %1 条记录）").arg(grouped(rows));
    } else if (completion.saved_rows < rows) {
        saved = QStringLiteral("保存 %1 条查询记录，%2 条未能保存到结果文件")
                    .arg(grouped(completion.saved_rows), grouped(rows - completion.saved_rows));
    } else {
        saved = QStringLiteral("保存 %1 条查询记录").arg(grouped(rows));
    }
    return QStringLiteral("%1，用时 %2 秒；%3。")
        .arg(outcome_label(completion.outcome), QString::number(completion.elapsed, 'f', 2), saved);
}
