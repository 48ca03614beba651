#include "base/temp_files.h"

#include "base/errors.h"
#include "base/file_error.h"
#include "base/platform.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QSet>
#include <QStringList>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

// The sweeps find leftovers by these names, so after a change here those of earlier runs are no
// longer recognised.
constexpr char FOLDER_PREFIX[] = "zemra_phone_";
constexpr char LOCK_NAME[] = "owner.lock";
constexpr char PART_PREFIX[] = ".zemra_";
constexpr char PART_SUFFIX[] = ".part";

// State of the whole process; `mutex` guards every other field.
struct Registry {
    QMutex mutex;
    QSet<QString> files;
    QSet<QString> folders;
    QSet<QString> swept;  // folders already cleared of stale parts
    // Path of the TempFolder that found this field empty when it was made; empty again once that
    // folder is removed.
    QString scratch;
};

Registry& registry() {
    static Registry* instance = new Registry;  // never destroyed: used up to the very end
    return *instance;
}

// A work folder left without its lock (its process ended before the lock existed, or while an older
// version removed it) is taken for stale after this long, even when its owner's process number is
// in use again.
constexpr qint64 LOCKLESS_AGE_SECONDS = 24 * 60 * 60;

// The process number in a work folder's name "zemra_phone_<pid>_<random>", or 0 when the name is not
// of that form (then only its lock says it is ours).
qint64 owner_of(const QString& name) {
    const int start = int(qstrlen(FOLDER_PREFIX));
    const int separator = name.indexOf(QLatin1Char('_'), start);
    if (separator <= start || name.size() - separator - 1 != 8) return 0;
    for (int i = separator + 1; i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (!(c.isDigit() || (c >= QLatin1Char('a') && c <= QLatin1Char('z')))) return 0;
    }
    bool ok = false;
    const qint64 pid = name.mid(start, separator - start).toLongLong(&ok);
    return ok && pid > 0 ? pid : 0;
}

// Removes everything in the work folder `path` but its lock file.
void remove_all_but_lock(const QString& path) {
    QDir dir(path);
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        if (entry.fileName() == QLatin1String(LOCK_NAME)) continue;
        if (entry.isDir() && !entry.isSymLink()) {
            QDir(entry.filePath()).removeRecursively();
        } else {
            platform::remove_file(entry.filePath());
        }
    }
}

// Removes a stale work folder whose lock `lock` this process holds (or that has none: `lock` is
// then closed): its contents first and the lock last, so that a folder half removed still carries
// the lock by which a later run knows it.
bool remove_stale_folder(const QString& path, platform::File& lock) {
    remove_all_but_lock(path);
    crash_point("stale-folder-emptied");
    const QString lock_path = path + QLatin1Char('/') + QLatin1String(LOCK_NAME);
    if (lock.is_open()) platform::remove_locked(lock_path, lock);
    return QDir().rmdir(path);
}

}  // namespace

// A folder that cannot be listed counts as having nothing to remove.
int remove_stale_parts(const QString& directory) {
    platform::FolderListing listing(directory);
    if (!listing.is_open()) return 0;
    const QDir dir(directory);
    int removed = 0;
    QString name;
    while (listing.next(name)) {
        if (!name.startsWith(QLatin1String(PART_PREFIX)) || !name.endsWith(QLatin1String(PART_SUFFIX)))
            continue;
        const QString path = dir.filePath(name);
        platform::File file = platform::lock_if_abandoned(path);
        // The file is deleted while its lock is still held here, and counted only if the deletion
        // succeeds.
        if (file.is_open() && platform::remove_locked(path, file)) ++removed;
    }
    return removed;
}

void remove_stale_parts_once(const QString& directory) {
    Registry& r = registry();
    {
        QMutexLocker lock(&r.mutex);
        // The folder is marked before it is swept and the mutex is released in between, so a slow
        // sweep holds up no other thread. A second caller may therefore return while the first
        // sweep is still running. Paths are compared as text: "/a" and "/a/" count as two folders.
        if (r.swept.contains(directory)) return;
        r.swept.insert(directory);
    }
    remove_stale_parts(directory);
}

QString system_temp_folder() {
    const QString folder = platform::temp_folder_setting();
    QString problem;
    // A relative path would change its meaning with the current folder, so it is refused before
    // the folder itself is checked.
    if (!QDir::isAbsolutePath(folder)) {
        problem = QStringLiteral("不是绝对路径");
    } else if (const int error = platform::check_writable_folder(folder)) {
        problem = error == ENOTDIR ? QStringLiteral("不是文件夹") : errno_text(error);
    }
    if (!problem.isEmpty())
        throw AppError(
            QStringLiteral("临时文件夹不可用：%1（%2）。请检查环境变量 %3。")
                .arg(QDir::toNativeSeparators(folder), problem, QLatin1String(platform::temp_variable())));
    return folder;
}

int remove_stale_temp_folders(const QString& base) {
    QString folder = base;
    if (folder.isEmpty()) {
        try {
            folder = system_temp_folder();
        } catch (const AppError&) {
            return 0;
        }
    }
    platform::FolderListing listing(folder);
    if (!listing.is_open()) return 0;
    const QDir dir(folder);
    int removed = 0;
    QString name;
    while (listing.next(name)) {
        if (!name.startsWith(QLatin1String(FOLDER_PREFIX))) continue;
        const QString path = dir.filePath(name);
        if (!platform::is_own_folder(path)) continue;
        const QString lock_path = path + QLatin1Char('/') + QLatin1String(LOCK_NAME);
        platform::File lock = platform::lock_if_abandoned(lock_path);
        if (!lock.is_open()) {
            // Held by a live process, or there is no lock: then only a name of ours whose process
            // is gone (or so old that its number may serve another) makes it stale. A live owner
            // may be between making the folder and its lock.
            platform::EntryInfo info;
            if (platform::entry_info(lock_path, false, info) || errno != ENOENT) continue;
            const qint64 owner = owner_of(name);
            if (owner == 0) continue;
            const bool old =
                QFileInfo(path).lastModified().secsTo(QDateTime::currentDateTime()) > LOCKLESS_AGE_SECONDS;
            if (!old && platform::process_alive(owner)) continue;
        }
        if (remove_stale_folder(path, lock)) ++removed;
    }
    return removed;
}

TempFolder::TempFolder(const QString& base) {
    const QString parent = base.isEmpty() ? system_temp_folder() : base;
    const QDir dir(parent);
    for (int attempt = 0; attempt < 100 && path_.isEmpty(); ++attempt) {
        // The owner's process number in the name tells a later run whether a folder left without
        // its lock still has its owner.
        const QString name = dir.filePath(
            QLatin1String(FOLDER_PREFIX) + QString::number(QCoreApplication::applicationPid()) +
            QLatin1Char('_') + QString::number(QRandomGenerator::system()->generate64(), 36).right(8));
        if (!platform::make_private_folder(name)) {
            if (errno == EEXIST) continue;
            throw AppError(QStringLiteral("无法在临时文件夹 %1 中创建工作文件夹：%2。请检查环境变量 %3。")
                               .arg(QDir::toNativeSeparators(parent), errno_text(errno),
                                    QLatin1String(platform::temp_variable())));
        }
        platform::File lock = platform::create_locked(name + QLatin1Char('/') + QLatin1String(LOCK_NAME));
        if (!lock.is_open()) {
            const int error = errno;
            QDir(parent).rmdir(name);
            if (error == EEXIST) continue;  // swept away before it was locked: start again
            throw AppError(
                QStringLiteral("无法在临时文件夹 %1 中创建工作文件夹：%2。").arg(parent, errno_text(error)));
        }
        lock_ = std::make_unique<platform::File>(std::move(lock));
        path_ = name;
    }
    if (path_.isEmpty()) throw AppError(QStringLiteral("无法在临时文件夹 %1 中创建工作文件夹。").arg(parent));
    register_temporary(path_);
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    if (r.scratch.isEmpty()) r.scratch = path_;
}

TempFolder::~TempFolder() {
    remove();
}

void TempFolder::remove() noexcept {
    if (path_.isEmpty()) return;
    {
        Registry& r = registry();
        QMutexLocker lock(&r.mutex);
        if (r.scratch == path_) r.scratch.clear();
    }
    unregister_temporary(path_);
    // The contents first and the lock last: a kill in between leaves a folder that a later run
    // still knows by its lock as one of a dead process.
    remove_all_but_lock(path_);
    crash_point("work-folder-emptied");
    platform::remove_file(path_ + QLatin1Char('/') + QLatin1String(LOCK_NAME));
    // Windows removes an open file's name only when its last handle closes: the folder goes after.
    lock_.reset();
    QDir().rmdir(path_);
    path_.clear();
}

QString scratch_folder() {
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    return r.scratch;
}

void register_temporary(const QString& path) {
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    // The kind is read from the disk now, so a folder must exist before it is registered; a path
    // that does not exist yet is filed as a file.
    if (QFileInfo(path).isDir()) {
        r.folders.insert(path);
    } else {
        r.files.insert(path);
    }
}

void unregister_temporary(const QString& path) {
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    // The path may already be gone from the disk, so its kind is not looked up: it is taken out of
    // both sets, and an unknown path changes nothing.
    r.files.remove(path);
    r.folders.remove(path);
}

void remove_registered_temporaries() noexcept {
    Registry& r = registry();
    // Held throughout the deletions, so no other thread can change the sets while they are walked.
    QMutexLocker lock(&r.mutex);
    for (const QString& file : qAsConst(r.files))
        platform::remove_file(file);
    for (const QString& folder : qAsConst(r.folders))
        QDir(folder).removeRecursively();
    r.files.clear();
    r.folders.clear();
}

void hold_point(const char* name) {
    static const QByteArray wanted = qgetenv("TRELLION_HOLD_AT");
    if (wanted.isEmpty() || wanted != name) return;
    std::fprintf(stderr, "holding at %s\n", name);
    std::fflush(stderr);
    for (;;)
        std::this_thread::sleep_for(std::chrono::hours(1));
}

void crash_point(const char* name) {
    // Read once, at the first call; later changes to the variable have no effect.
    static const QByteArray wanted = qgetenv("TRELLION_CRASH_AT");
    if (!wanted.isEmpty() && wanted == name) platform::kill_this_process();
}
