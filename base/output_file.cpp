#include "base/output_file.h"

#include "base/errors.h"
#include "base/file_error.h"
#include "base/file_replace.h"
#include "base/result_file.h"
#include "base/temp_files.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>

namespace {

constexpr int TEMP_NAME_ATTEMPTS = 100;
// Final names tried before giving up: a folder full of one name's copies, or a file system that
// cuts long names so that every index comes out as the same name, must not keep the job for ever.
constexpr qint64 FINAL_NAME_ATTEMPTS = 100000;

// The folder that could not be made: the first one on the way to `directory` that does not exist,
// or, when the path is too long for the system (a deep copy of the inputs' folders), `directory`
// itself. Shown in the system's separators, its middle left out when it is very long, with how deep
// it lies.
QString missing_folder(const QString& directory, int error) {
    const QString clean = QDir::cleanPath(QDir::fromNativeSeparators(directory));
    QString existing = clean;
    if (error == ENAMETOOLONG) existing.clear();
    while (!existing.isEmpty() && !QFileInfo(existing).isDir()) {
        const int slash = existing.lastIndexOf(QLatin1Char('/'));
        if (slash <= 0) break;
        existing = existing.left(slash);
    }
    const int next = clean.indexOf(QLatin1Char('/'), existing.size() + 1);
    const QString missing =
        existing.isEmpty() || existing == clean ? clean : clean.left(next < 0 ? clean.size() : next);
    const QString shown = QDir::toNativeSeparators(missing);
    constexpr int HEAD = 80;
    constexpr int TAIL = 120;
    if (shown.size() <= HEAD + TAIL + 20) return shown;
    return QStringLiteral("%1…%2（第 %3 层）")
        .arg(shown.left(HEAD), shown.right(TAIL))
        .arg(missing.count(QLatin1Char('/')));
}

}  // namespace

OutputFile::OutputFile(const QString& directory, const QString& stem, const QString& extension,
                       const QString& noun)
    : directory_(directory), stem_(stem), extension_(extension), noun_(noun) {
    if (const int error = create_folders(directory_)) {
        throw AppError(QStringLiteral("无法创建文件夹 %1：%2")
                           .arg(missing_folder(directory_, error), errno_explained(error)));
    }
    create_temp();
}

OutputFile::~OutputFile() {
    if (!committed_) abort();
}

void OutputFile::create_temp() {
    remove_stale_parts_once(directory_);
    const QDir dir(directory_);
    for (int attempt = 0; attempt < TEMP_NAME_ATTEMPTS; ++attempt) {
        const QString name = QStringLiteral(".zemra_%1%2.part")
                                 .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'))
                                 .arg(extension_);
        const QString path = dir.filePath(name);
        // The file's lock marks it as alive for as long as this process runs.
        platform::File file = platform::create_locked(path);
        if (!file.is_open() && errno == EEXIST) continue;
        // The hidden name is the program's own: the user learns the folder.
        if (!file.is_open())
            throw AppError(QStringLiteral("无法在 %1 中写入%2：%3")
                               .arg(QDir::toNativeSeparators(directory_), noun_, errno_explained(errno)));
        temp_ = path;
        temp_named_ = true;
        register_temporary(temp_);
        file_ = std::move(file);
        return;
    }
    throw AppError(QStringLiteral("无法在 %1 中创建临时文件：名称均已被占用。").arg(directory_));
}

QString OutputFile::shown_name() const {
    return QDir::toNativeSeparators(QDir(directory_).filePath(stem_ + extension_));
}

void OutputFile::fail(const QString& message) {
    if (broken_.isEmpty()) broken_ = message;
    throw AppError(message);
}

void OutputFile::write(std::string& bytes) {
    if (!broken_.isEmpty()) throw AppError(broken_);
    if (synced_) throw AppError(QStringLiteral("%1已完成，不能再追加记录。").arg(noun_));
    const std::size_t done = file_.write(bytes.data(), bytes.size());
    if (done < bytes.size()) {
        // Not broken: the bytes still pending may be written by a later call.
        const int error = errno;
        bytes.erase(0, done);
        throw AppError(QStringLiteral("写入%1失败 %2：%3").arg(noun_, shown_name(), errno_explained(error)));
    }
    bytes.clear();
}

void OutputFile::write(const char* data, std::size_t size) {
    if (!broken_.isEmpty()) throw AppError(broken_);
    if (synced_) throw AppError(QStringLiteral("%1已完成，不能再追加记录。").arg(noun_));
    const std::size_t done = file_.write(data, size);
    if (done < size)
        fail(QStringLiteral("写入%1失败 %2：%3").arg(noun_, shown_name(), errno_explained(errno)));
}

void OutputFile::sync() {
    if (!broken_.isEmpty()) throw AppError(broken_);
    if (synced_) return;
    // A failed fsync leaves the file in an unknown state: it cannot be finished any more.
    if (!file_.flush_to_disk())
        fail(QStringLiteral("写入%1失败 %2：%3").arg(noun_, shown_name(), errno_explained(errno)));
    synced_ = true;
}

void OutputFile::check_committable() {
    if (!broken_.isEmpty()) throw AppError(broken_);
    if (!synced_) sync();
    // Private while it was written; under its final name it has the permissions of any file the
    // user saves.
    file_.make_public();
    // The name must still show the file that was written: whatever stands there otherwise (a folder,
    // another file) would be moved under the final name.
    if (file_.is_open() && !file_.is_named(temp_))
        throw AppError(
            QStringLiteral("无法保存%1 %2：写入时使用的临时文件已被移走或替换。").arg(noun_, shown_name()));
}

void OutputFile::committed_as(const QString&) noexcept {
    unregister_temporary(temp_);
    temp_named_ = false;
    committed_ = true;
    file_.close();
}

QString OutputFile::commit(bool partial) {
    if (committed_) throw AppError(QStringLiteral("%1已完成，不能再保存。").arg(noun_));
    check_committable();
    const QDir dir(directory_);
    for (qint64 index = 0; index < FINAL_NAME_ATTEMPTS; ++index) {
        const QString path = dir.filePath(final_name(stem_, partial, index, extension_));
        const int error = platform::move_no_replace(temp_, path);
        if (error == EEXIST) continue;
        if (error != 0)
            throw AppError(QStringLiteral("无法保存%1 %2：%3")
                               .arg(noun_, QDir::toNativeSeparators(path), errno_explained(error)));
        committed_as(path);
        // The saved name is shown and handed on (the log, the batch command's record, an export's
        // lines): in the system's own separators.
        return QDir::toNativeSeparators(path);
    }
    throw AppError(QStringLiteral("无法保存%1 %2：这个名称及其 %3 个带序号的名称均已被占用。")
                       .arg(noun_, shown_name(), QString::number(FINAL_NAME_ATTEMPTS - 1)));
}

void OutputFile::commit_replacing(const QString& target) {
    if (committed_) throw AppError(QStringLiteral("%1已完成，不能再保存。").arg(noun_));
    check_committable();
    // Windows cannot rename a file that is open.
    file_.close();
    QString error;
    if (!replace_file(temp_, target, &error))
        throw AppError(
            QStringLiteral("无法保存%1 %2：%3").arg(noun_, QDir::toNativeSeparators(target), error));
    committed_as(target);
}

void OutputFile::abort() noexcept {
    // After a commit the temporary name is gone (and could in theory be someone else's).
    if (!committed_ && temp_named_) {
        if (!platform::remove_file(temp_) && errno != ENOENT && errno != ENOTDIR) {
            // A folder made read-only meanwhile: the name stays, but not the content.
            const int error = errno;
            if (file_.is_open() && file_.truncate()) {
                leftover_ = QStringLiteral("临时文件 %1 未能删除（%2），其内容已清空，可稍后手动删除。")
                                .arg(temp_, errno_text(error));
            } else {
                leftover_ = QStringLiteral("临时文件 %1 未能删除（%2），可稍后手动删除。")
                                .arg(temp_, errno_text(error));
            }
        }
        unregister_temporary(temp_);
    }
    temp_named_ = false;
    file_.close();
    if (!committed_ && broken_.isEmpty()) broken_ = QStringLiteral("%1已放弃，无法再写入或保存。").arg(noun_);
}
