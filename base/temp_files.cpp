#include "base/temp_files.h"

#include "base/errors.h"
#include "base/file_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QStringList>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace {

constexpr char FOLDER_PREFIX[] = "zemra_phone_";
constexpr char LOCK_NAME[] = "owner.lock";
constexpr char PART_PREFIX[] = ".zemra_";
constexpr char PART_SUFFIX[] = ".part";

struct Registry {
    QMutex mutex;
    QSet<QString> files;
    QSet<QString> folders;
    QSet<QString> swept;  // folders already cleared of stale parts
    QString scratch;
};

Registry& registry() {
    static Registry* instance = new Registry;  // never destroyed: used up to the very end
    return *instance;
}

bool ends_with(const char* text, const char* suffix) {
    const std::size_t n = std::strlen(text);
    const std::size_t m = std::strlen(suffix);
    return n >= m && std::strcmp(text + n - m, suffix) == 0;
}

// Opens `path` without following a link and without blocking, and takes its lock when it is a
// regular file of this user that nobody else holds. Returns the descriptor or -1.
int lock_if_abandoned(const QByteArray& path) {
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

int create_locked_file(const QByteArray& path) {
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX) != 0) {
        const int error = errno;
        ::close(fd);
        ::unlink(path.constData());
        errno = error;
        return -1;
    }
    // A sweep may take the lock in the instant before we do and remove the file: then it is gone.
    struct stat st;
    if (::fstat(fd, &st) != 0 || st.st_nlink == 0) {
        ::close(fd);
        errno = EEXIST;
        return -1;
    }
    return fd;
}

int remove_stale_parts(const QString& directory) {
    const QByteArray native = QFile::encodeName(directory);
    DIR* dir = ::opendir(native.constData());
    if (dir == nullptr) return 0;
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strncmp(entry->d_name, PART_PREFIX, sizeof PART_PREFIX - 1) != 0 ||
            !ends_with(entry->d_name, PART_SUFFIX))
            continue;
        const QByteArray path = native + '/' + entry->d_name;
        const int fd = lock_if_abandoned(path);
        if (fd < 0) continue;
        if (::unlink(path.constData()) == 0) ++removed;
        ::close(fd);
    }
    ::closedir(dir);
    return removed;
}

void remove_stale_parts_once(const QString& directory) {
    Registry& r = registry();
    {
        QMutexLocker lock(&r.mutex);
        if (r.swept.contains(directory)) return;
        r.swept.insert(directory);
    }
    remove_stale_parts(directory);
}

QString system_temp_folder() {
    const QByteArray set = qgetenv("TMPDIR");
    const QString folder = set.isEmpty() ? QStringLiteral("/tmp") : QDir::cleanPath(QFile::decodeName(set));
    const QByteArray native = QFile::encodeName(folder);
    struct stat st;
    QString problem;
    if (!QDir::isAbsolutePath(folder)) {
        problem = QStringLiteral("不是绝对路径");
    } else if (::stat(native.constData(), &st) != 0) {
        problem = errno_text(errno);
    } else if (!S_ISDIR(st.st_mode)) {
        problem = QStringLiteral("不是文件夹");
    } else if (::access(native.constData(), W_OK | X_OK) != 0) {
        problem = errno_text(errno);
    }
    if (!problem.isEmpty())
        throw AppError(
            QStringLiteral("临时文件夹不可用：%1（%2）。请检查环境变量 TMPDIR。").arg(folder, problem));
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
    const QByteArray native = QFile::encodeName(folder);
    DIR* dir = ::opendir(native.constData());
    if (dir == nullptr) return 0;
    QStringList stale;
    QList<int> locks;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strncmp(entry->d_name, FOLDER_PREFIX, sizeof FOLDER_PREFIX - 1) != 0) continue;
        const QByteArray path = native + '/' + entry->d_name;
        struct stat st;
        if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
        const int fd = lock_if_abandoned(path + '/' + LOCK_NAME);
        if (fd < 0) continue;
        stale.append(QFile::decodeName(path));
        locks.append(fd);
    }
    ::closedir(dir);
    int removed = 0;
    for (int i = 0; i < stale.size(); ++i) {
        // The lock file goes first, so that a folder only half removed is never taken for a live one.
        ::unlink(QFile::encodeName(stale[i] + QLatin1Char('/') + QLatin1String(LOCK_NAME)).constData());
        if (QDir(stale[i]).removeRecursively()) ++removed;
        ::close(locks[i]);
    }
    return removed;
}

TempFolder::TempFolder(const QString& base) {
    const QString parent = base.isEmpty() ? system_temp_folder() : base;
    for (int attempt = 0; attempt < 100 && path_.isEmpty(); ++attempt) {
        QByteArray name = QFile::encodeName(QDir(parent).filePath(QLatin1String(FOLDER_PREFIX))) + "XXXXXX";
        if (::mkdtemp(name.data()) == nullptr)
            throw AppError(QStringLiteral("无法在临时文件夹 %1 中创建工作文件夹：%2。请检查环境变量 TMPDIR。")
                               .arg(parent, errno_text(errno)));
        const int fd = create_locked_file(name + '/' + LOCK_NAME);
        if (fd < 0) {
            const int error = errno;
            ::rmdir(name.constData());
            if (error == EEXIST) continue;  // swept away before it was locked: start again
            throw AppError(
                QStringLiteral("无法在临时文件夹 %1 中创建工作文件夹：%2。").arg(parent, errno_text(error)));
        }
        lock_fd_ = fd;
        path_ = QFile::decodeName(name);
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
    QDir(path_).removeRecursively();
    if (lock_fd_ >= 0) ::close(lock_fd_);
    lock_fd_ = -1;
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
    if (QFileInfo(path).isDir()) {
        r.folders.insert(path);
    } else {
        r.files.insert(path);
    }
}

void unregister_temporary(const QString& path) {
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    r.files.remove(path);
    r.folders.remove(path);
}

void remove_registered_temporaries() noexcept {
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    for (const QString& file : qAsConst(r.files))
        ::unlink(QFile::encodeName(file).constData());
    for (const QString& folder : qAsConst(r.folders))
        QDir(folder).removeRecursively();
    r.files.clear();
    r.folders.clear();
}

void crash_point(const char* name) {
    static const QByteArray wanted = qgetenv("TRELLION_CRASH_AT");
    if (!wanted.isEmpty() && wanted == name) ::raise(SIGKILL);
}
