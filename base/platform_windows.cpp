// The Windows side of the platform layer (see platform.h). Every name goes to the system as UTF-16,
// absolute ones with the "\\?\" prefix, so that no narrow code page and no 260-character limit
// applies. A file's lock is an open handle: another process can open the file exclusively (share
// mode 0) only when no handle of a live process is left.
#ifdef _WIN32

#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0A00
#endif

#include "base/platform.h"

#include "base/temp_files.h"

#include <QDir>
#include <QRandomGenerator>

#include <windows.h>

#include <aclapi.h>
#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

namespace platform {

namespace {

int errno_of(DWORD error) {
    switch (error) {
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
        case ERROR_BAD_PATHNAME:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_CURRENT_DIRECTORY:
            return EACCES;
        // Another program holds the file open (a workbook open in Excel): said as a busy file.
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return EBUSY;
        case ERROR_WRITE_PROTECT:
            return EROFS;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_DIRECTORY:
            return ENOTDIR;
        case ERROR_DIR_NOT_EMPTY:
            return ENOTEMPTY;
        case ERROR_FILENAME_EXCED_RANGE:
            return ENAMETOOLONG;
        case ERROR_NOT_SAME_DEVICE:
            return EXDEV;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return ENOMEM;
        case ERROR_INVALID_NAME:
        case ERROR_INVALID_PARAMETER:
            return EINVAL;
        case ERROR_NOT_SUPPORTED:
        case ERROR_INVALID_FUNCTION:
            return ENOSYS;
        case ERROR_TOO_MANY_OPEN_FILES:
            return EMFILE;
        default:
            return EIO;
    }
}

// errno from the last Windows error; returns false for the caller's convenience.
bool failed() {
    errno = errno_of(GetLastError());
    return false;
}

// The UTF-16 name the system takes: absolute, with the long-path prefix ("\\?\C:\…",
// "\\?\UNC\server\share\…"), which also turns off every rewriting of the name.
std::wstring wide(const QString& path) {
    if (path.startsWith(QLatin1String("\\\\?\\")) || path.startsWith(QLatin1String("//?/")))
        return QDir::toNativeSeparators(path).toStdWString();
    const QString absolute = QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path);
    QString name = QDir::toNativeSeparators(QDir::cleanPath(absolute));
    if (name.startsWith(QLatin1String("\\\\"))) {
        name = QLatin1String("\\\\?\\UNC\\") + name.mid(2);
    } else if (name.size() >= 2 && name.at(1) == QLatin1Char(':')) {
        if (name.size() == 2) name += QLatin1Char('\\');
        name = QLatin1String("\\\\?\\") + name;
    }
    return name.toStdWString();
}

// The name without the long-path prefix, as a user writes it.
QString from_wide(const wchar_t* name, std::size_t size) {
    QString path = QString::fromWCharArray(name, int(size));
    if (path.startsWith(QLatin1String("\\\\?\\UNC\\"))) {
        path = QLatin1String("\\\\") + path.mid(8);
    } else if (path.startsWith(QLatin1String("\\\\?\\"))) {
        path = path.mid(4);
    }
    return path;
}

HANDLE as_handle(std::intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

File file_of(HANDLE handle) {
    if (handle == INVALID_HANDLE_VALUE) {
        failed();
        return File();
    }
    return File(reinterpret_cast<std::intptr_t>(handle));
}

constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE open_existing(const QString& path, DWORD access, DWORD share, DWORD flags) {
    return CreateFileW(wide(path).c_str(), access, share, nullptr, OPEN_EXISTING, flags, nullptr);
}

// The security identifier that owns what this process creates, and the user's own.
struct ProcessOwners {
    std::unique_ptr<char[]> user;
    std::unique_ptr<char[]> owner;
};

std::unique_ptr<char[]> token_information(HANDLE token, TOKEN_INFORMATION_CLASS kind) {
    DWORD size = 0;
    GetTokenInformation(token, kind, nullptr, 0, &size);
    if (size == 0) return nullptr;
    auto data = std::make_unique<char[]>(size);
    if (!GetTokenInformation(token, kind, data.get(), size, &size)) return nullptr;
    return data;
}

const ProcessOwners& process_owners() {
    static const ProcessOwners owners = [] {
        ProcessOwners o;
        HANDLE token = nullptr;
        if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
            o.user = token_information(token, TokenUser);
            o.owner = token_information(token, TokenOwner);
            CloseHandle(token);
        }
        return o;
    }();
    return owners;
}

// True when the object behind `handle` (opened with READ_CONTROL) belongs to this user: its owner is
// the user or the owner this process gives what it creates.
bool owned_by_user(HANDLE handle) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        &descriptor) != ERROR_SUCCESS)
        return false;
    const ProcessOwners& mine = process_owners();
    const bool own =
        owner != nullptr &&
        ((mine.user && EqualSid(owner, reinterpret_cast<TOKEN_USER*>(mine.user.get())->User.Sid)) ||
         (mine.owner && EqualSid(owner, reinterpret_cast<TOKEN_OWNER*>(mine.owner.get())->Owner)));
    LocalFree(descriptor);
    return own;
}

bool is_link_tag(DWORD tag) {
    return tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT;
}

QString random_suffix() {
    return QString::number(QRandomGenerator::system()->generate64(), 16);
}

}  // namespace

void File::close() noexcept {
    if (handle_ != INVALID) CloseHandle(as_handle(handle_));
    handle_ = INVALID;
}

std::size_t File::write(const char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const DWORD piece = DWORD(std::min<std::size_t>(size - done, 1u << 30));
        DWORD written = 0;
        if (!WriteFile(as_handle(handle_), data + done, piece, &written, nullptr)) {
            failed();
            break;
        }
        done += written;
    }
    return done;
}

bool File::write_at(const char* data, std::size_t size, std::uint64_t offset) {
    std::size_t done = 0;
    while (done < size) {
        const DWORD piece = DWORD(std::min<std::size_t>(size - done, 1u << 30));
        OVERLAPPED at{};
        at.Offset = DWORD(offset + done);
        at.OffsetHigh = DWORD((offset + done) >> 32);
        DWORD written = 0;
        if (!WriteFile(as_handle(handle_), data + done, piece, &written, &at)) return failed();
        if (written == 0) {
            errno = ENOSPC;
            return false;
        }
        done += written;
    }
    return true;
}

std::int64_t File::read_at(char* data, std::size_t size, std::uint64_t offset) const {
    OVERLAPPED at{};
    at.Offset = DWORD(offset);
    at.OffsetHigh = DWORD(offset >> 32);
    DWORD got = 0;
    if (!ReadFile(as_handle(handle_), data, DWORD(std::min<std::size_t>(size, 1u << 30)), &got, &at)) {
        if (GetLastError() == ERROR_HANDLE_EOF) return 0;
        failed();
        return -1;
    }
    return got;
}

bool File::flush_to_disk() {
    return FlushFileBuffers(as_handle(handle_)) || failed();
}

bool File::truncate() {
    LARGE_INTEGER start{};
    return (SetFilePointerEx(as_handle(handle_), start, nullptr, FILE_BEGIN) &&
            SetEndOfFile(as_handle(handle_))) ||
           failed();
}

void File::make_public() noexcept {}

bool File::is_named(const QString& path) const {
    BY_HANDLE_FILE_INFORMATION held;
    if (!GetFileInformationByHandle(as_handle(handle_), &held)) return failed();
    HANDLE named = open_existing(path, FILE_READ_ATTRIBUTES, SHARE_ALL,
                                 FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
    if (named == INVALID_HANDLE_VALUE) return failed();
    BY_HANDLE_FILE_INFORMATION info;
    const bool ok = GetFileInformationByHandle(named, &info) || failed();
    CloseHandle(named);
    return ok && info.dwVolumeSerialNumber == held.dwVolumeSerialNumber &&
           info.nFileIndexHigh == held.nFileIndexHigh && info.nFileIndexLow == held.nFileIndexLow;
}

File create_new(const QString& path) {
    return file_of(CreateFileW(wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                               nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// Creation opens the handle that is the lock, in one step: no sweep can come in between. Others
// may read, write (the workbook library opens the file by its name), rename and remove it.
File create_locked(const QString& path) {
    return file_of(CreateFileW(wide(path).c_str(), GENERIC_WRITE, SHARE_ALL, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
}

File lock_if_abandoned(const QString& path) {
    // Share mode 0 succeeds only when no other handle is open, and keeps others out meanwhile.
    HANDLE handle =
        open_existing(path, GENERIC_READ | DELETE | READ_CONTROL, 0, FILE_FLAG_OPEN_REPARSE_POINT);
    File file = file_of(handle);
    if (!file.is_open()) return file;
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
        !owned_by_user(handle))
        return File();
    return file;
}

bool remove_locked(const QString&, File& file) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    const bool removed = SetFileInformationByHandle(as_handle(file.handle()), FileDispositionInfo,
                                                    &disposition, sizeof disposition) ||
                         failed();
    const int error = errno;
    file.close();  // the name goes with the last handle
    errno = error;
    return removed;
}

File create_nameless(const QString& folder, const QString& prefix) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString path = QDir(folder).filePath(prefix + random_suffix());
        HANDLE handle = CreateFileW(
            wide(path).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
            FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (handle != INVALID_HANDLE_VALUE) return File(reinterpret_cast<std::intptr_t>(handle));
        if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    failed();
    return File();
}

// Without MOVEFILE_REPLACE_EXISTING the move fails when the target exists; every handle of ours
// shares deleting, which a rename of an open file needs.
int move_no_replace(const QString& from, const QString& to) {
    if (!MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_WRITE_THROUGH))
        return errno_of(GetLastError());
    crash_point("writer-final-name");
    return 0;
}

bool replace(const QString& from, const QString& to) {
    return MoveFileExW(wide(from).c_str(), wide(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ||
           failed();
}

bool remove_file(const QString& path) {
    return DeleteFileW(wide(path).c_str()) || failed();
}

// The folder inherits the permissions of its parent, which in the user's temporary folder are the
// user's own.
bool make_private_folder(const QString& path) {
    return CreateDirectoryW(wide(path).c_str(), nullptr) || failed();
}

bool entry_info(const QString& path, bool follow, EntryInfo& info) {
    if (follow) {
        HANDLE handle = open_existing(path, FILE_READ_ATTRIBUTES, SHARE_ALL, FILE_FLAG_BACKUP_SEMANTICS);
        if (handle == INVALID_HANDLE_VALUE) return failed();
        BY_HANDLE_FILE_INFORMATION data;
        const DWORD type = GetFileType(handle);
        const bool ok = GetFileInformationByHandle(handle, &data) || failed();
        CloseHandle(handle);
        if (!ok) return false;
        info.type = type != FILE_TYPE_DISK                                    ? EntryType::Other
                    : (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EntryType::Folder
                                                                              : EntryType::File;
        info.size = qint64(std::uint64_t(data.nFileSizeHigh) << 32 | data.nFileSizeLow);
        return true;
    }
    // The listing's view of the entry tells a link (symbolic or junction) by its reparse tag.
    WIN32_FIND_DATAW data;
    HANDLE find =
        FindFirstFileExW(wide(path).c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) {
        // A drive or share root has no entry of its own.
        WIN32_FILE_ATTRIBUTE_DATA root;
        if (!GetFileAttributesExW(wide(path).c_str(), GetFileExInfoStandard, &root)) return failed();
        data.dwFileAttributes = root.dwFileAttributes;
        data.dwReserved0 = 0;
        data.nFileSizeHigh = root.nFileSizeHigh;
        data.nFileSizeLow = root.nFileSizeLow;
    } else {
        FindClose(find);
    }
    const bool link =
        (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && is_link_tag(data.dwReserved0);
    info.type = link                                                      ? EntryType::Link
                : (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EntryType::Folder
                : (data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) != 0    ? EntryType::Other
                                                                          : EntryType::File;
    info.size = qint64(std::uint64_t(data.nFileSizeHigh) << 32 | data.nFileSizeLow);
    return true;
}

bool is_own_folder(const QString& path) {
    EntryInfo info;
    if (!entry_info(path, false, info) || info.type != EntryType::Folder) return false;
    HANDLE handle = open_existing(path, READ_CONTROL, SHARE_ALL,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
    if (handle == INVALID_HANDLE_VALUE) return false;
    const bool own = owned_by_user(handle);
    CloseHandle(handle);
    return own;
}

bool file_stamp(const QString& path, FileStamp& stamp) {
    HANDLE handle = open_existing(path, FILE_READ_ATTRIBUTES, SHARE_ALL, FILE_FLAG_BACKUP_SEMANTICS);
    if (handle == INVALID_HANDLE_VALUE) return failed();
    BY_HANDLE_FILE_INFORMATION info;
    FILE_BASIC_INFO basic{};
    const bool ok = (GetFileInformationByHandle(handle, &info) &&
                     GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) ||
                    failed();
    CloseHandle(handle);
    if (!ok) return false;
    stamp.volume = info.dwVolumeSerialNumber;
    stamp.id = std::uint64_t(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
    // The change time, and the last write for systems that keep no change time.
    const std::int64_t changed =
        basic.ChangeTime.QuadPart != 0 ? basic.ChangeTime.QuadPart : basic.LastWriteTime.QuadPart;
    stamp.changed_ns = changed * 100;
    return true;
}

namespace {

struct Listing {
    HANDLE find = INVALID_HANDLE_VALUE;
    WIN32_FIND_DATAW data;
};

}  // namespace

FolderListing::FolderListing(const QString& folder) {
    auto listing = std::make_unique<Listing>();
    std::wstring pattern = wide(folder);
    if (!pattern.empty() && pattern.back() != L'\\') pattern += L'\\';
    pattern += L'*';
    listing->find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &listing->data, FindExSearchNameMatch,
                                     nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (listing->find == INVALID_HANDLE_VALUE) {
        failed();
        return;
    }
    pending_ = true;
    handle_ = listing.release();
}

FolderListing::~FolderListing() {
    auto* listing = static_cast<Listing*>(handle_);
    if (listing == nullptr) return;
    FindClose(listing->find);
    delete listing;
}

bool FolderListing::next(QString& name) {
    auto* listing = static_cast<Listing*>(handle_);
    while (true) {
        if (!pending_ && !FindNextFileW(listing->find, &listing->data)) {
            if (GetLastError() == ERROR_NO_MORE_FILES) {
                errno = 0;
                return false;
            }
            return failed();
        }
        pending_ = false;
        const wchar_t* text = listing->data.cFileName;
        if (text[0] == L'.' && (text[1] == 0 || (text[1] == L'.' && text[2] == 0))) continue;
        name = QString::fromWCharArray(text);
        return true;
    }
}

QString real_path(const QString& path) {
    HANDLE handle = open_existing(path, 0, SHARE_ALL, FILE_FLAG_BACKUP_SEMANTICS);
    if (handle == INVALID_HANDLE_VALUE) return QString();
    std::wstring name(MAX_PATH, L'\0');
    DWORD size = GetFinalPathNameByHandleW(handle, name.data(), DWORD(name.size()), FILE_NAME_NORMALIZED);
    if (size >= name.size()) {
        name.resize(size + 1);
        size = GetFinalPathNameByHandleW(handle, name.data(), DWORD(name.size()), FILE_NAME_NORMALIZED);
    }
    CloseHandle(handle);
    if (size == 0 || size >= name.size()) return QString();
    return from_wide(name.data(), size);
}

QByteArray library_path(const QString& path) {
    return QDir::toNativeSeparators(path).toUtf8();
}

QString from_library_path(const char* path) {
    return QString::fromUtf8(path);
}

std::filesystem::path std_path(const QString& path) {
    return std::filesystem::path(wide(path));
}

bool open_stream_source(const QString& path, StreamSource& source) {
    source = StreamSource();
    const bool standard_input = path == QLatin1String("-");
    const int fd =
        standard_input ? _fileno(stdin) : _wopen(wide(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0) {
        // A folder cannot be opened as a file.
        EntryInfo info;
        if (!standard_input && entry_info(path, true, info) && info.type == EntryType::Folder) {
            source.folder = true;
            return true;
        }
        return false;
    }
    if (standard_input) _setmode(fd, _O_BINARY);
    source.fd = fd;
    source.owned = !standard_input;
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    LARGE_INTEGER size{};
    source.regular = GetFileType(handle) == FILE_TYPE_DISK && GetFileSizeEx(handle, &size);
    source.size = source.regular ? qint64(size.QuadPart) : 0;
    return true;
}

// A pipe is asked how many bytes wait in it; a console or a file gives its bytes without a long wait
// (a console read waits for the user's line, as any console program does).
bool wait_readable(int fd, int milliseconds) {
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (GetFileType(handle) != FILE_TYPE_PIPE) return true;
    const ULONGLONG until = GetTickCount64() + ULONGLONG(milliseconds);
    for (;;) {
        DWORD waiting = 0;
        // A failed look is the writer's end (or an error that the read will report).
        if (!PeekNamedPipe(handle, nullptr, 0, nullptr, &waiting, nullptr) || waiting > 0) return true;
        if (GetTickCount64() >= until) return false;
        Sleep(10);
    }
}

bool open_regular(const QString& path, bool follow, OpenedFile& opened) {
    opened = OpenedFile();
    // Looked at first: a pipe or a device is never opened for reading.
    EntryInfo info;
    if (!entry_info(path, follow, info)) return false;
    if (info.type != EntryType::File) {
        opened.type = info.type;
        errno = 0;
        return false;
    }
    // FILE_FLAG_OPEN_REPARSE_POINT opens a link (symbolic or junction) itself, never what it points
    // to; the check below then refuses it, also one swapped in since the look above.
    HANDLE handle = open_existing(path, GENERIC_READ, SHARE_ALL,
                                  FILE_ATTRIBUTE_NORMAL | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT));
    if (handle == INVALID_HANDLE_VALUE) return failed();
    BY_HANDLE_FILE_INFORMATION data;
    FILE_BASIC_INFO basic{};
    const DWORD kind = GetFileType(handle);
    if (!GetFileInformationByHandle(handle, &data) ||
        !GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) {
        failed();
        const int error = errno;
        CloseHandle(handle);
        errno = error;
        return false;
    }
    const DWORD attributes = data.dwFileAttributes;
    const EntryType type = kind != FILE_TYPE_DISK                                        ? EntryType::Other
                           : (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && !follow ? EntryType::Link
                           : (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0                ? EntryType::Folder
                                                                                         : EntryType::File;
    if (type != EntryType::File) {
        CloseHandle(handle);
        opened.type = type;
        errno = 0;
        return false;
    }
    const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        errno = EMFILE;
        return false;
    }
    opened.fd = fd;
    opened.type = EntryType::File;
    opened.size = qint64(std::uint64_t(data.nFileSizeHigh) << 32 | data.nFileSizeLow);
    opened.stamp.volume = data.dwVolumeSerialNumber;
    opened.stamp.id = std::uint64_t(data.nFileIndexHigh) << 32 | data.nFileIndexLow;
    const std::int64_t changed =
        basic.ChangeTime.QuadPart != 0 ? basic.ChangeTime.QuadPart : basic.LastWriteTime.QuadPart;
    opened.stamp.changed_ns = changed * 100;
    return true;
}

void close_descriptor(int fd) noexcept {
    if (fd >= 0) _close(fd);
}

File lock_guard_file(const QString& path, const std::function<void()>& waits) {
    HANDLE handle = CreateFileW(wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, SHARE_ALL, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    File file = file_of(handle);
    if (!file.is_open()) return file;
    // A lock of one handle: two handles of one process exclude each other too.
    OVERLAPPED at{};
    if (LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) return file;
    if (GetLastError() != ERROR_LOCK_VIOLATION && GetLastError() != ERROR_IO_PENDING) {
        failed();
        return File();
    }
    if (waits) waits();
    OVERLAPPED again{};
    if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &again)) {
        failed();
        return File();
    }
    return file;
}

qint64 read_some(int fd, char* data, qint64 size) {
    // A pipe's read returns what has come; a file's what is left, up to `size`.
    return qint64(_read(fd, data, unsigned(size < (1 << 30) ? size : (1 << 30))));
}

bool flush_descriptor(int fd) {
    return _commit(fd) == 0;
}

// The system takes TMP before TEMP.
const char* temp_variable() {
    return qEnvironmentVariableIsEmpty("TMP") && !qEnvironmentVariableIsEmpty("TEMP") ? "TEMP" : "TMP";
}

QString temp_folder_setting() {
    wchar_t buffer[MAX_PATH + 2];
    const DWORD size = GetTempPathW(MAX_PATH + 2, buffer);
    if (size == 0 || size > MAX_PATH + 1) return QDir::cleanPath(QDir::tempPath());
    return QDir::cleanPath(QDir::fromNativeSeparators(QString::fromWCharArray(buffer, int(size))));
}

int check_writable_folder(const QString& path) {
    const DWORD attributes = GetFileAttributesW(wide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return errno_of(GetLastError());
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return ENOTDIR;
    // Whether a file can be made is known only by making one.
    const QString probe = QDir(path).filePath(QStringLiteral(".zemra_probe_") + random_suffix());
    HANDLE handle = CreateFileW(wide(probe).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return errno_of(GetLastError());
    CloseHandle(handle);
    return 0;
}

namespace {

std::function<void()>* stop_handler = nullptr;

// Runs on a thread that the system starts for each event. Ctrl+C and Ctrl+Break are answered at
// once; after a closed console (or the end of the session) the system ends the process as soon as
// this returns, so it waits for the program to end by itself (the system allows a few seconds).
BOOL WINAPI on_console_event(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            (*stop_handler)();
            return TRUE;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            (*stop_handler)();
            Sleep(INFINITE);
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

void watch_stop_requests(std::function<void()> handler) {
    static std::function<void()> installed;
    installed = std::move(handler);
    stop_handler = &installed;
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

namespace {
std::atomic<UINT> console_code_page{0};  // the console's own, while this program has changed it
}  // namespace

void use_utf8_console() {
    const UINT own = GetConsoleOutputCP();
    // No console (0), or one that shows UTF-8 already.
    if (own == 0 || own == CP_UTF8 || !SetConsoleOutputCP(CP_UTF8)) return;
    console_code_page.store(own);
    std::atexit(restore_console);
}

void restore_console() {
    const UINT own = console_code_page.exchange(0);
    if (own != 0) SetConsoleOutputCP(own);
}

double coarse_seconds() noexcept {
    return double(GetTickCount64()) * 1e-3;
}

void name_this_thread(const char* name) {
    // SetThreadDescription exists from Windows 10 1607 on: looked up, not linked.
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    static const auto set_description = reinterpret_cast<SetDescription>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
    if (set_description != nullptr)
        set_description(GetCurrentThread(), QString::fromUtf8(name).toStdWString().c_str());
}

// The exit code is the one the toolkit's own kill gives a process, by which a parent that started
// it through the toolkit sees a crash, as after SIGKILL on POSIX systems.
bool process_alive(qint64 pid) {
    if (pid <= 0) return false;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
    // No such process; one the user may not look at runs.
    if (process == nullptr) return GetLastError() != ERROR_INVALID_PARAMETER;
    DWORD code = 0;
    const bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    CloseHandle(process);
    return running;
}

void kill_this_process() {
    TerminateProcess(GetCurrentProcess(), 0xf291);
    std::_Exit(137);
}

}  // namespace platform

#endif
