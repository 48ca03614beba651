#include "job/job_checks.h"

#include "base/errors.h"
#include "base/file_error.h"
#include "base/number_format.h"
#include "base/platform.h"
#include "input/paths.h"
#include "job/scan_worker.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <QTime>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <system_error>

void check_job_inputs(const QStringList& paths, const QString& pasted) {
    if (paths.isEmpty() && pasted.trimmed().isEmpty())
        throw AppError(QStringLiteral("请选择文件或文件夹，或点击“粘贴号码”输入待查询号码。"));
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (!info.exists()) throw AppError(QStringLiteral("输入路径不存在：\n") + path);
        // A pipe or a device would block the job on its first read.
        if (!info.isFile() && !info.isDir())
            throw AppError(QStringLiteral("不是普通文件：\n%1\n管道、设备等特殊文件无法读取。").arg(path));
        if (info.isFile() && !SUPPORTED.contains(lower_extension(info.fileName())))
            throw AppError(
                QStringLiteral("不支持此文件格式：\n%1\n请选择 TXT、CSV、TSV、LOG、VCF 或 Excel 文件。")
                    .arg(path));
    }
}

QString prepare_output_folder(const QString& text) {
    QString trimmed = text.trimmed();
    int first = 0;
    int last = trimmed.size();
    while (first < last && trimmed[first] == QLatin1Char('"'))
        ++first;
    while (last > first && trimmed[last - 1] == QLatin1Char('"'))
        --last;
    trimmed = trimmed.mid(first, last - first);
    if (trimmed.isEmpty()) throw AppError(QStringLiteral("请设置结果保存目录。"));

    const QString folder = absolute_path(trimmed);
    const QFileInfo info(folder);
    if (info.exists() && !info.isDir()) throw AppError(QStringLiteral("保存位置必须是目录，不能是文件。"));

    std::error_code error;
    std::filesystem::create_directories(platform::std_path(folder), error);
    if (error)
        throw AppError(QStringLiteral("无法创建保存目录 %1：%2")
                           .arg(QDir::toNativeSeparators(folder), errno_explained(error_number(error))));

    // The write test's file has a name of its own; the message names the folder the user chose. The
    // platform layer leaves the system's reason in errno on every system.
    const auto unwritable = [&folder](int system) {
        return AppError(
            QStringLiteral("保存目录不可写入 %1：%2")
                .arg(QDir::toNativeSeparators(folder), errno_explained(system != 0 ? system : EACCES)));
    };
    for (int attempt = 0;; ++attempt) {
        const QString probe = QDir(folder).filePath(
            QStringLiteral(".zemra_write_%1")
                .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0')));
        platform::File file = platform::create_new(probe);
        if (!file.is_open()) {
            if (errno == EEXIST && attempt < 8) continue;
            throw unwritable(errno);
        }
        file.close();
        if (!platform::remove_file(probe)) throw unwritable(errno);
        return folder;
    }
}

QString log_line(const QString& message) {
    QString text = message;
    text.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return QTime::currentTime().toString(QStringLiteral("HH:mm:ss")) + QLatin1String("  ") + text;
}

QString store_file_name() {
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
