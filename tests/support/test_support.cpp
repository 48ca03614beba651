/*
 * Gives tests file helpers, links, pipes, signals and two guards that change process or thread
 * limits for as long as they live. The platform-dependent helpers are defined twice, once for
 * Windows and once for POSIX systems, and where Windows has no counterpart they return false or do
 * nothing. The file helpers report trouble as non-fatal GoogleTest failures, so the calling test
 * runs on afterwards. Each guard saves the old state in its constructor and puts it back in its
 * destructor, so guards of one kind must end in the reverse order of their creation.
 */
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <system_error>

QString fixture_path(const QString& name) {
    return QStringLiteral(TRELLION_FIXTURES "/") + name;
}

void write_file(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        ADD_FAILURE() << "cannot write " << path.toStdString();
        return;
    }
    EXPECT_EQ(f.write(bytes), bytes.size());
}

QByteArray read_file(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        // The failure does not stop the test: the caller goes on with an empty array.
        ADD_FAILURE() << "cannot read " << path.toStdString();
        return {};
    }
    return f.readAll();
}

void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toUtf8().constData() << '"';
}

QStringList folder_entries(const QString& dir) {
    // The System flag also brings in entries such as named pipes, which a plain listing leaves out
    // on POSIX systems.
    QStringList names =
        QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

QStringList native(const QStringList& paths) {
    QStringList out;
    for (const QString& path : paths)
        out.append(native(path));
    return out;
}

bool folder_keeps_name(const QString& dir, const QString& name) {
    const QString path = QDir(dir).filePath(name);
    QFile file(path);
    // NewOnly refuses a name that already exists, so the removal below can only hit the file made
    // here.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return false;
    file.close();
    const bool kept = QDir(dir).entryList(QDir::Files | QDir::Hidden).contains(name);
    QFile::remove(path);
    return kept;
}

#ifdef _WIN32

QString key_of(const QString& path) {
    return native(path).toLower();
}

bool make_link(const QString& target, const QString& link) {
    const std::filesystem::path to(target.toStdWString());
    const std::filesystem::path from(link.toStdWString());
    std::error_code error;
    // Windows has separate kinds of link for folders and files, so the target is looked at first;
    // a missing target gets a file link.
    if (std::filesystem::is_directory(to))
        std::filesystem::create_directory_symlink(to, from, error);
    else
        std::filesystem::create_symlink(to, from, error);
    return !error && std::filesystem::is_symlink(from, error);
}

bool make_older(const QString& path, int hours) {
    // A folder opens for its times only with backup semantics, which the standard library's
    // last_write_time does not ask for.
    const HANDLE handle = CreateFileW(reinterpret_cast<const wchar_t*>(path.utf16()), FILE_WRITE_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER time;
    time.LowPart = now.dwLowDateTime;
    time.HighPart = now.dwHighDateTime;
    // The 64-bit union carries the borrow between the two halves of the time. One hour is
    // 36,000,000,000 units.
    time.QuadPart -= ULONGLONG(hours) * 3600ULL * 10000000ULL;  // in 100 ns
    FILETIME then;
    then.dwLowDateTime = time.LowPart;
    then.dwHighDateTime = time.HighPart;
    // The two null pointers leave the creation and access times as they are.
    const bool done = SetFileTime(handle, nullptr, nullptr, &then);
    CloseHandle(handle);
    return done;
}

bool send_signal(qint64, int) {
    return false;
}

bool make_fifo(const QString&) {
    return false;
}

FileSizeLimit::FileSizeLimit(unsigned long long) {}
FileSizeLimit::~FileSizeLimit() = default;

// Windows: no user passes over the permissions of folders and files.
PermissionsBindRoot::PermissionsBindRoot() = default;
PermissionsBindRoot::~PermissionsBindRoot() = default;

#else

QString key_of(const QString& path) {
    return path;
}

bool make_link(const QString& target, const QString& link) {
    return QFile::link(target, link);
}

bool make_older(const QString& path, int hours) {
    std::error_code error;
    const std::filesystem::path at(QFile::encodeName(path).toStdString());
    std::filesystem::last_write_time(
        at, std::filesystem::file_time_type::clock::now() - std::chrono::hours(hours), error);
    return !error;
}

bool send_signal(qint64 pid, int signal) {
    // True means only that the signal could be sent, not that the process has acted on it.
    return ::kill(pid_t(pid), signal) == 0;
}

bool make_fifo(const QString& path) {
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

FileSizeLimit::FileSizeLimit(unsigned long long bytes) {
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    saved_current_ = limit.rlim_cur;
    saved_maximum_ = limit.rlim_max;
    // The signal is ignored before the limit drops, so no write in between can end the process;
    // the destructor goes the other way round.
    previous_ = signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered. The hard maximum stays, which lets the destructor raise the
    // soft one again without privileges.
    limit.rlim_cur = rlim_t(bytes);
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
}

FileSizeLimit::~FileSizeLimit() {
    const rlimit limit{rlim_t(saved_current_), rlim_t(saved_maximum_)};
    setrlimit(RLIMIT_FSIZE, &limit);
    signal(SIGXFSZ, previous_);
}

namespace {

// The header that the capget and capset system calls expect; pid 0 means the calling thread.
struct CapabilityHeader {
    std::uint32_t version;
    int pid;
};
constexpr std::uint32_t CAPABILITY_VERSION_3 = 0x20080522;
// CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH and CAP_FOWNER.
constexpr unsigned int PERMISSION_CAPABILITIES = (1u << 1) | (1u << 2) | (1u << 3);

}  // namespace

PermissionsBindRoot::PermissionsBindRoot() {
    if (::geteuid() != 0) return;
    CapabilityHeader header{CAPABILITY_VERSION_3, 0};
    if (::syscall(SYS_capget, &header, saved_) != 0) {
        ADD_FAILURE() << "capget failed";
        return;
    }
    // Version 3 uses two groups of three words: effective, permitted and inheritable, first for
    // capabilities 0 to 31, then for the rest.
    unsigned int reduced[6];
    std::memcpy(reduced, saved_, sizeof reduced);
    // The mask is binary 1110, so bits 1 to 3 are cleared. The permitted set in word 1 keeps them,
    // and without that the destructor could not take them back.
    reduced[0] &= ~PERMISSION_CAPABILITIES;  // effective set, first 32 capabilities
    if (::syscall(SYS_capset, &header, reduced) != 0) {
        ADD_FAILURE() << "capset failed";
        return;
    }
    // Set only after both calls succeeded, so the destructor never writes back sets that were not
    // read or not changed.
    dropped_ = true;
}

PermissionsBindRoot::~PermissionsBindRoot() {
    if (!dropped_) return;
    CapabilityHeader header{CAPABILITY_VERSION_3, 0};
    ::syscall(SYS_capset, &header, saved_);
}

#endif
