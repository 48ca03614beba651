#pragma once

#include <QString>

#include <array>
#include <system_error>

class QFileDevice;

// What the system said went wrong with a file or a folder, as the user is told it. The error numbers
// (errno) map onto these kinds (ERRNO_KINDS), and each kind is said once, in Chinese, with what to do
// where that helps (SYSTEM_ERROR_TEXTS). The same table serves Windows: the platform layer's Windows
// side turns Windows' error codes into these error numbers (platform.h), and so does its C runtime.
enum class SystemError {
    ReadOnly,
    Denied,
    NoSpace,
    Quota,
    Missing,
    NotAFolder,
    IsAFolder,
    NameTooLong,
    TooManyOpen,
    InputOutput,
    Busy,
    Exists,
    NotEmpty,
    CrossDevice,
    Loop,
    NoMemory,
    Interrupted,
    InvalidName,
    TooLarge,
    Network,
    Unsupported,
    Unknown,
};

struct SystemErrorText {
    SystemError kind;
    // What went wrong, without a final stop: it may stand inside a sentence.
    const char* reason;
    // What the user can do, a whole sentence; empty when nothing helps.
    const char* advice;
};

// One row per kind, in the order of the kinds.
extern const std::array<SystemErrorText, 22> SYSTEM_ERROR_TEXTS;

struct SystemCode {
    int code;
    // The code's own name, kept in the message for support ("EROFS").
    const char* name;
    SystemError kind;
};

// The POSIX error numbers the program can meet, with their kinds (those a system does not have are
// left out). A number not listed is Unknown.
extern const SystemCode ERRNO_KINDS[];
extern const int ERRNO_KIND_COUNT;

SystemError errno_kind(int error);
const SystemErrorText& system_error_text(SystemError kind);

// The reason for an errno value and the system's own code: "磁盘空间不足（代码 ENOSPC）". It ends
// without a stop and can stand after a "：" or inside brackets.
QString errno_text(int error);
// The same followed by what to do, as whole sentences: "磁盘空间不足（代码 ENOSPC）。请清理磁盘或换一个保存
// 位置。"; for the end of a message the user can act on.
QString errno_explained(int error);

// The errno value of a failure the C++ standard library reports (std::filesystem): its own when the
// library says it in errno's terms, else the one its condition stands for, else EIO.
int error_number(const std::error_code& error);

// Creates the folder `path` and any missing folder above it; returns 0, or the errno value of the
// failure. A file standing where a folder must be is ENOTDIR on every system (the standard library
// says EINVAL or EEXIST there on Windows).
int create_folders(const QString& path);

// The errno value of a failed operation of the toolkit's `file`: `saved_errno`, errno as the failure
// left it, or, when that is 0 (always on Windows), one that the toolkit's own kind of failure and the
// file's name stand for: EISDIR for a folder; EACCES for a file that exists but cannot be opened,
// or a name that cannot be made in a folder the user may not write; else ENOENT (a name that is
// not there, whether its folder is).
int file_errno(const QFileDevice& file, int saved_errno);
// errno_text of file_errno.
QString file_error_text(const QFileDevice& file, int saved_errno);

// The system's code that errno_text puts into a message ("（代码 ENOSPC）"), and the message without it:
// a message box shows the code among its details, the log keeps the whole message.
QString system_code_of(const QString& message);
QString without_system_code(const QString& message);
