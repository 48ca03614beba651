#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <ostream>

// Path of a committed fixture under tests/fixtures.
QString fixture_path(const QString& name);

// Writes `bytes` to `path`, creating or truncating it; fails the test on error.
void write_file(const QString& path, const QByteArray& bytes);

// The whole content of `path`; fails the test on error.
QByteArray read_file(const QString& path);

// Names of everything in folder `dir`, hidden entries included, sorted.
QStringList folder_entries(const QString& dir);

// Lets GoogleTest print texts readably in failure messages (UTF-8).
void PrintTo(const QString& text, std::ostream* os);

// Skips the running test on Windows, saying why: for what exists only on POSIX systems (signals,
// named pipes, file names in bytes, folder permissions, the umask).
#ifdef _WIN32
#define SKIP_ON_WINDOWS(reason) GTEST_SKIP() << "不适用于 Windows：" << (reason)
#else
#define SKIP_ON_WINDOWS(reason) static_cast<void>(0)
#endif

// `path` with the system's own separators (backslashes on Windows), as the program shows paths.
QString native(const QString& path);
QStringList native(const QStringList& paths);
// The key the program gives the existing, canonical `path`: the path itself on POSIX systems, in
// lower case with backslashes on Windows.
QString key_of(const QString& path);

// Makes `link` a symbolic link to the file or folder `target`. False where the system cannot make
// one: Windows lets only administrators or developer mode do it, and Wine makes none.
bool make_link(const QString& target, const QString& link);
// Why a test that needs make_link is skipped when it returned false.
#define NO_LINKS_REASON "此系统不能创建符号链接（Windows 需要管理员权限或开发者模式，Wine 不支持）"

// Whether a file named `name` made in folder `dir` is listed there under that very name (the test
// file is removed again). Wine keeps a Windows name as its UTF-8 bytes on the Linux file system and
// cuts it at 255 bytes without a word, where Windows itself allows 255 UTF-16 units.
bool folder_keeps_name(const QString& dir, const QString& name);
#define CUT_NAMES_REASON                                                                                                             \
    "此文件系统把长文件名按字节截断（Wine 在 Linux 上按 255 字节截断，真实的 Windows 按 255 个 UTF-16 " \
    "单位计）"

// Sets the last change of the file or folder `path` to `hours` hours ago; false on failure.
bool make_older(const QString& path, int hours);

// Sends `signal` (SIGINT, SIGTERM, SIGKILL) to the process `pid`; POSIX systems only (false on Windows).
bool send_signal(qint64 pid, int signal);

// Makes a named pipe at `path`; POSIX systems only (false on Windows).
bool make_fifo(const QString& path);

// While this lives, no file of the process may grow beyond `bytes` (on every thread): writing past
// the limit fails with EFBIG instead of raising SIGXFSZ. Works for root too. Windows has no such
// limit: there it does nothing, and its tests skip.
class FileSizeLimit {
public:
    explicit FileSizeLimit(unsigned long long bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    unsigned long long saved_current_ = 0;
    unsigned long long saved_maximum_ = 0;
    void (*previous_)(int) = nullptr;
};

// While this lives, folder and file permissions bind the calling thread (and threads it starts)
// even when the tests run as root, as they do in CI: the thread gives up the capabilities that let
// root read and write everywhere, and takes them back at the end. For anyone else it does nothing.
class PermissionsBindRoot {
public:
    PermissionsBindRoot();
    ~PermissionsBindRoot();
    PermissionsBindRoot(const PermissionsBindRoot&) = delete;
    PermissionsBindRoot& operator=(const PermissionsBindRoot&) = delete;

private:
    bool dropped_ = false;
    unsigned int saved_[6] = {};  // the thread's capability sets as the kernel gave them
};
