// The POSIX side of the platform layer (see platform.h).
#ifndef _WIN32

#include "base/platform.h"

#include "base/temp_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <thread>

namespace platform {

namespace {

// Implements file, folder, locking, signal and process helpers on POSIX system calls. Paths are
// encoded to the file system's bytes just before a call, and an open file is held as a descriptor
// inside File or in an opened-source struct. Failures mostly come back as false or a closed File
// with the cause in errno, so cleanup that could overwrite errno saves and restores it; a few
// functions return the error code itself. Temporary files are guarded by flock: create_locked
// takes the lock, lock_if_abandoned succeeds only once the holder is gone, and remove_locked
// unlinks the name before letting go.
QByteArray native(const QString& path) {
    return QFile::encodeName(path);
}

int fd_of(std::intptr_t handle) {
    return static_cast<int>(handle);
}

// The process's file creation mask, read without changing it (umask() would, for a moment, for every
// thread).
mode_t current_umask() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        // Files under /proc report size 0, so the loop ends on an empty read and not on the file
        // size; a blank line still carries its newline.
        for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                // The value is octal: "Umask:\t0022" leaves "0022" after the cut and trim, which
                // parses to 18, that is 022.
                const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok) return mode_t(mask);
            }
        }
    }
    return 022;
}

// True means a real failure that move_no_replace must report. The four listed codes give false:
// there a link cannot be made, but a rename may still work.
bool link_supported_error(int error) {
    return error != EPERM && error != EOPNOTSUPP && error != EMLINK && error != ENOSYS;
}

EntryType type_of(mode_t mode) {
    return S_ISREG(mode)   ? EntryType::File
           : S_ISDIR(mode) ? EntryType::Folder
           : S_ISLNK(mode) ? EntryType::Link
                           : EntryType::Other;
}

FileStamp stamp_of(const struct stat& st) {
    FileStamp stamp;
    stamp.volume = std::uint64_t(st.st_dev);
    stamp.id = std::uint64_t(st.st_ino);
    // Seconds and nanoseconds join into one count: 5 s and 7 ns give 5000000007. This is the
    // inode's change time, which also moves when permissions change, not only on writes.
    stamp.changed_ns = std::int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return stamp;
}

}  // namespace

void File::close() noexcept {
    if (handle_ != INVALID) ::close(fd_of(handle_));
    handle_ = INVALID;
}

// Continues after partial writes and interruptions. A result below size means a write failed, with
// errno still set by it.
std::size_t File::write(const char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd_of(handle_), data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

// Writes at an absolute offset without moving the file position. With offset 100 and 40 bytes
// already done, the next piece goes to 140.
bool File::write_at(const char* data, std::size_t size, std::uint64_t offset) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd_of(handle_), data + done, size - done, off_t(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        // A write of nothing would repeat forever, so it is reported as a full disk.
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Makes one read, repeated only if interrupted, so the count may be less than size; 0 is the end
// of the file and -1 an error in errno.
std::int64_t File::read_at(char* data, std::size_t size, std::uint64_t offset) const {
    while (true) {
        const ssize_t n = ::pread(fd_of(handle_), data, size, off_t(offset));
        if (n < 0 && errno == EINTR) continue;
        return n;
    }
}

bool File::flush_to_disk() {
    return ::fsync(fd_of(handle_)) == 0;
}

bool File::truncate() {
    return ::ftruncate(fd_of(handle_), 0) == 0;
}

void File::make_public() noexcept {
    // fchmod ignores the creation mask, so it is applied by hand: with 022, 0666 becomes 0644, the
    // mode create_new would have given. Needed for files made with 0600.
    if (is_open()) ::fchmod(fd_of(handle_), 0666 & ~current_umask());
}

// Compares device and inode, so it notices when the name was removed or now belongs to another
// file. lstat keeps a symbolic link to the held file from counting as a match.
bool File::is_named(const QString& path) const {
    struct stat held {};
    struct stat named {};
    return ::fstat(fd_of(handle_), &held) == 0 && ::lstat(native(path).constData(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

File create_new(const QString& path) {
    // O_EXCL makes the existence check and the creation one step; an existing name, even a
    // dangling link, fails with EEXIST.
    return File(::open(native(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
}

// flock, not fcntl locks: those belong to the process, and any close of the file by any thread
// would drop them.
File create_locked(const QString& path) {
    const QByteArray name = native(path);
    File file(::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!file.is_open()) return file;
    if (::flock(fd_of(file.handle()), LOCK_EX) != 0) {
        const int error = errno;
        file.close();
        ::unlink(name.constData());
        errno = error;
        return File();
    }
    // A sweep may take the lock in the instant before we do and remove the file: then it is gone.
    struct stat st;
    // A link count of 0 means the lock is held on a file that no longer has a name. The caller
    // sees the same error as for a name already taken.
    if (::fstat(fd_of(file.handle()), &st) != 0 || st.st_nlink == 0) {
        errno = EEXIST;
        return File();
    }
    return file;
}

File lock_if_abandoned(const QString& path) {
    // O_NOFOLLOW refuses a link at the name, and O_NONBLOCK keeps a named pipe there from stalling
    // the open.
    File file(::open(native(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file.is_open()) return file;
    struct stat st;
    const int fd = fd_of(file.handle());
    // Only a regular file of the effective user qualifies. LOCK_NB fails at once while the creator
    // still holds its lock; on success the returned File carries the lock.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        ::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return File();
    return file;
}

bool remove_locked(const QString& path, File& file) {
    // The name goes while the lock is still held, so no other sweep can lock this file in between.
    const bool removed = ::unlink(native(path).constData()) == 0;
    const int error = errno;
    file.close();
    errno = error;
    return removed;
}

File create_nameless(const QString& folder, const QString& prefix) {
    QByteArray name = native(QDir(folder).filePath(prefix)) + "XXXXXX";
    // mkostemp replaces the six X in the buffer with the name it chose. Once unlinked, the file
    // lives on until its last descriptor is closed.
    File file(::mkostemp(name.data(), O_CLOEXEC));
    if (file.is_open()) ::unlink(name.constData());
    return file;
}

// The first choice is a second link, after which the temporary name is dropped; file systems
// without links get a rename that refuses to replace; only where neither exists is the name held by
// an empty placeholder until the rename replaces it.
int move_no_replace(const QString& from_path, const QString& to_path) {
    const QByteArray from = native(from_path);
    const QByteArray to = native(to_path);
    if (::link(from.constData(), to.constData()) == 0) {
        // At this point both names lead to the same complete file, so stopping here loses no data.
        crash_point("writer-final-name");
        ::unlink(from.constData());
        return 0;
    }
    if (errno == EEXIST) return EEXIST;
    if (link_supported_error(errno)) return errno;
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) return 0;
    // These codes mean that the kernel or file system lacks the no-replace rename; any other error
    // is final.
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
    // O_EXCL claims the name, so an existing target still gives EEXIST and is not overwritten by
    // the plain rename below.
    const int fd = ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return errno;
    ::close(fd);
    // If the rename fails, the placeholder is removed again, and the rename's error is kept across
    // that unlink.
    if (::rename(from.constData(), to.constData()) != 0) {
        const int error = errno;
        ::unlink(to.constData());
        return error;
    }
    return 0;
}

bool replace(const QString& from, const QString& to) {
    return ::rename(native(from).constData(), native(to).constData()) == 0;
}

bool remove_file(const QString& path) {
    return ::unlink(native(path).constData()) == 0;
}

bool make_private_folder(const QString& path) {
    return ::mkdir(native(path).constData(), 0700) == 0;
}

// With follow false a link is reported as a link, and the size is that of the link itself. info is
// left untouched on failure.
bool entry_info(const QString& path, bool follow, EntryInfo& info) {
    struct stat st;
    const QByteArray name = native(path);
    if ((follow ? ::stat(name.constData(), &st) : ::lstat(name.constData(), &st)) != 0) return false;
    info.type = S_ISREG(st.st_mode)   ? EntryType::File
                : S_ISDIR(st.st_mode) ? EntryType::Folder
                : S_ISLNK(st.st_mode) ? EntryType::Link
                                      : EntryType::Other;
    info.size = qint64(st.st_size);
    return true;
}

bool is_own_folder(const QString& path) {
    struct stat st;
    // lstat makes a link to a folder fail the test, even if the user owns both.
    return ::lstat(native(path).constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

bool file_stamp(const QString& path, FileStamp& stamp) {
    struct stat st {};
    if (::stat(native(path).constData(), &st) != 0) return false;
    stamp = stamp_of(st);
    return true;
}

FolderListing::FolderListing(const QString& folder) : handle_(::opendir(native(folder).constData())) {}

FolderListing::~FolderListing() {
    if (handle_ != nullptr) ::closedir(static_cast<DIR*>(handle_));
}

bool FolderListing::next(QString& name) {
    while (true) {
        // readdir returns null both at the end and on an error, so errno is cleared first: still 0
        // after a false result means the listing is complete.
        errno = 0;
        const dirent* entry = ::readdir(static_cast<DIR*>(handle_));
        if (entry == nullptr) return false;
        const char* text = entry->d_name;
        if (text[0] == '.' && (text[1] == 0 || (text[1] == '.' && text[2] == 0))) continue;
        name = QFile::decodeName(text);
        return true;
    }
}

// Resolves links and dot segments; the result is empty when the path does not exist.
QString real_path(const QString& path) {
    return QFileInfo(path).canonicalFilePath();
}

QByteArray library_path(const QString& path) {
    return native(path);
}

QString from_library_path(const char* path) {
    return QFile::decodeName(path);
}

std::filesystem::path std_path(const QString& path) {
    return std::filesystem::path(native(path).toStdString());
}

bool flush_descriptor(int fd) {
    return ::fsync(fd) == 0;
}

const char* temp_variable() {
    return "TMPDIR";
}

QString temp_folder_setting() {
    const QByteArray set = qgetenv(temp_variable());
    // An unset and an empty variable are treated alike.
    return set.isEmpty() ? QStringLiteral("/tmp") : QDir::cleanPath(QFile::decodeName(set));
}

int check_writable_folder(const QString& path) {
    const QByteArray name = native(path);
    struct stat st;
    if (::stat(name.constData(), &st) != 0) return errno;
    if (!S_ISDIR(st.st_mode)) return ENOTDIR;
    // Adding a file to a folder takes search permission as well as write permission.
    if (::access(name.constData(), W_OK | X_OK) != 0) return errno;
    return 0;
}

// The signals are blocked in every thread and taken by one thread of their own, which can then use
// any function.
void watch_stop_requests(std::function<void()> handler) {
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    // Threads inherit the mask of the one that starts them, so this must run before other threads
    // are started; one with the signals unblocked could be ended by them.
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    std::thread([stop_signals, handler = std::move(handler)] {
        name_this_thread("stop-requests");
        int received = 0;
        while (true) {
            // The handler runs once for each signal taken, so it may be called repeatedly and must
            // cope with that.
            if (sigwait(&stop_signals, &received) == 0) handler();
        }
    }).detach();
}

bool open_stream_source(const QString& path, StreamSource& source) {
    source = StreamSource();
    const bool standard_input = path == QLatin1String("-");
    // Without O_NONBLOCK, opening a named pipe waits for its writer.
    const int fd =
        standard_input ? STDIN_FILENO : ::open(native(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        // A folder is a successful result with folder set and no descriptor handed over, so the
        // one opened here is closed first.
        if (!standard_input) ::close(fd);
        source.folder = true;
        return true;
    }
    // Reads block again; wait_readable keeps them from blocking for long.
    if (!standard_input) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    source.fd = fd;
    // Tells the caller whether to close the descriptor; standard input is not its to close.
    source.owned = !standard_input;
    source.regular = S_ISREG(st.st_mode);
    source.size = source.regular ? qint64(st.st_size) : 0;
    return true;
}

bool wait_readable(int fd, int milliseconds) {
    pollfd watch{fd, POLLIN, 0};
    const int ready = ::poll(&watch, 1, milliseconds);
    // Bytes, the writer's end, or an error that the read will report; an interruption counts as a
    // wait that ended early.
    return ready > 0 || (ready < 0 && errno != EINTR);
}

bool open_regular(const QString& path, bool follow, OpenedFile& opened) {
    opened = OpenedFile();
    const QByteArray name = native(path);
    struct stat st {};
    // Looked at first: opening some devices acts on them, and a pipe's open may wait for its writer.
    if ((follow ? ::stat(name.constData(), &st) : ::lstat(name.constData(), &st)) != 0) return false;
    if (!S_ISREG(st.st_mode)) {
        opened.type = type_of(st.st_mode);
        // errno 0 with a false result means that the name exists but is not a regular file, and
        // opened.type says what it is.
        errno = 0;
        return false;
    }
    // O_NONBLOCK: should the name have become a pipe meanwhile, the open does not wait for it.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
    if (fd < 0) {
        // With O_NOFOLLOW a link at the name fails with ELOOP, which is turned into the same "not
        // a regular file" answer as above.
        if (errno != ELOOP || follow) return false;
        opened.type = EntryType::Link;
        errno = 0;
        return false;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int error = errno;
        ::close(fd);
        opened.type = type_of(st.st_mode);
        errno = error;
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    opened.fd = fd;
    opened.type = EntryType::File;
    // Size and stamp come from the descriptor, so they describe the file really opened, even if
    // the name changed hands since the first look.
    opened.size = qint64(st.st_size);
    opened.stamp = stamp_of(st);
    return true;
}

void close_descriptor(int fd) noexcept {
    if (fd >= 0) ::close(fd);
}

File lock_guard_file(const QString& path, const std::function<void()>& waits) {
    File file(::open(native(path).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.is_open()) return file;
    // flock: a lock of one open file, so that two handles of one process exclude each other too.
    const int fd = fd_of(file.handle());
    // The first try does not block, so that waits is called, once, only when another holder makes
    // this caller wait.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return file;
    if (errno != EWOULDBLOCK) return File();
    if (waits) waits();
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    // The move must be written out, since a conditional expression does not move a local by
    // itself.
    return rc == 0 ? std::move(file) : File();
}

qint64 read_some(int fd, char* data, qint64 size) {
    for (;;) {
        const ssize_t n = ::read(fd, data, size_t(size));
        // Like read, it may return fewer bytes than asked; 0 is the end and -1 an error.
        if (n >= 0 || errno != EINTR) return qint64(n);
    }
}

void use_utf8_console() {}

void restore_console() {}

double coarse_seconds() noexcept {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    // Only differences between two results mean anything, as the clock has no fixed calendar
    // start. 12 s and 500000000 ns give 12.5.
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

void name_this_thread(const char* name) {
    // Linux takes at most 15 characters; a longer name is refused and the old one stays.
    pthread_setname_np(pthread_self(), name);
}

bool process_alive(qint64 pid) {
    // kill gives 0 and negative numbers another meaning, process groups, so they must not reach
    // it.
    if (pid <= 0) return false;
    // Signal 0 only checks: EPERM is a live process of another user.
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

void kill_this_process() {
    ::raise(SIGKILL);
    // 137 is 128 + 9, the status shells show for a process ended by SIGKILL.
    std::_Exit(137);
}

}  // namespace platform

#endif
