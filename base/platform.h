#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

// Every call of the program that differs by operating system, with one side for POSIX systems
// (platform_posix.cpp) and one for Windows (platform_windows.cpp) that keep the same promises:
// - a file is created exclusively and never over an existing one; a finished file gets its final
//   name in one step that fails when the name is taken;
// - a file's lock lives exactly as long as an open handle of its process, so the leftovers of a dead
//   process can be told from the files of a live one;
// - a nameless scratch file vanishes when its handle closes, however its process ends;
// - a request to stop (SIGINT/SIGTERM; Ctrl+C, Ctrl+Break or a closed console) reaches the program;
// - file names are the system's own: bytes on POSIX systems (through QFile's name encoding), UTF-16
//   on Windows, never a narrow code page.
// A failed call returns false (or an invalid File) and leaves the error in errno; the Windows side
// translates its error codes, so that every failure reads the same through errno_text.
namespace platform {

// An open file: a descriptor on POSIX systems, a handle on Windows. Closed when destroyed.
class File {
public:
    File() noexcept = default;
    explicit File(std::intptr_t handle) noexcept : handle_(handle) {}
    ~File() { close(); }
    File(File&& other) noexcept : handle_(other.handle_) { other.handle_ = INVALID; }
    File& operator=(File&& other) noexcept {
        if (this != &other) {
            close();
            handle_ = other.handle_;
            other.handle_ = INVALID;
        }
        return *this;
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool is_open() const noexcept { return handle_ != INVALID; }
    std::intptr_t handle() const noexcept { return handle_; }
    void close() noexcept;

    // Writes `size` bytes at the current position; returns how many were written, all of them
    // unless it failed (errno set).
    std::size_t write(const char* data, std::size_t size);
    // Writes all `size` bytes at `offset`, leaving the current position alone.
    bool write_at(const char* data, std::size_t size, std::uint64_t offset);
    // Reads up to `size` bytes at `offset`; returns how many (0 at the end), or -1.
    std::int64_t read_at(char* data, std::size_t size, std::uint64_t offset) const;
    // Waits until everything written is on the disk.
    bool flush_to_disk();
    // Cuts the file to length 0.
    bool truncate();
    // Gives a private file the permissions of any file the user saves (a no-op on Windows, where
    // the folder's permissions apply anyway).
    void make_public() noexcept;
    // True when `path`, not followed if it is a link, names this very file.
    bool is_named(const QString& path) const;

private:
    static constexpr std::intptr_t INVALID = -1;
    std::intptr_t handle_ = INVALID;
};

// Creates `path` exclusively for writing, with the permissions of any file the user saves; fails
// with EEXIST when the name is taken.
File create_new(const QString& path);

// Creates `path` exclusively for writing, private to the user, holding the file's lock until the
// File is closed or its process ends. The file stays open for other handles (a library may write
// it by name meanwhile). Fails with EEXIST when the name is taken, also when a sweep removed the
// file in the instant between its creation and its lock.
File create_locked(const QString& path);

// Opens `path`, without following a link, when it is a regular file of this user whose lock nobody
// holds, and takes its lock; an invalid File otherwise.
File lock_if_abandoned(const QString& path);

// Removes the name of a file whose lock `file` holds (see lock_if_abandoned), then closes it.
bool remove_locked(const QString& path, File& file);

// Creates a scratch file without a lasting name in `folder`, open for reading and writing, that
// vanishes when the File is closed or its process ends. `prefix` starts its name while it has one.
File create_nameless(const QString& folder, const QString& prefix);

// Gives the finished, closed or locked file at `from` the name `to`, in one step that fails with
// EEXIST when `to` exists, so that the final name never shows an empty or partial file. Returns 0
// or the error number.
int move_no_replace(const QString& from, const QString& to);

// Gives the file at `from` the name `to` in one step, replacing a file of that name.
bool replace(const QString& from, const QString& to);

// Removes a file's name (the file itself goes when its last handle closes).
bool remove_file(const QString& path);

// Creates the folder `path` (its parent must exist), private to the user; EEXIST when it exists.
bool make_private_folder(const QString& path);

// What a path names, the link itself when `follow` is false. A Windows junction is a link.
enum class EntryType { File, Folder, Link, Other };
struct EntryInfo {
    EntryType type = EntryType::Other;
    qint64 size = 0;
};
bool entry_info(const QString& path, bool follow, EntryInfo& info);

// True when `path`, not followed if a link, is a folder that belongs to this user.
bool is_own_folder(const QString& path);

// What changes when a file is replaced or written: its identity on its volume and its change time.
struct FileStamp {
    std::uint64_t volume = 0;
    std::uint64_t id = 0;
    std::int64_t changed_ns = 0;
    bool operator==(const FileStamp& other) const {
        return volume == other.volume && id == other.id && changed_ns == other.changed_ns;
    }
    bool operator!=(const FileStamp& other) const { return !(*this == other); }
};
bool file_stamp(const QString& path, FileStamp& stamp);

// The entries of one folder in the order the system lists them, without "." and "..".
class FolderListing {
public:
    // errno is set when the folder cannot be listed (see is_open).
    explicit FolderListing(const QString& folder);
    ~FolderListing();
    FolderListing(const FolderListing&) = delete;
    FolderListing& operator=(const FolderListing&) = delete;

    bool is_open() const noexcept { return handle_ != nullptr; }
    // The next entry's name; false at the end (errno 0) or on an error (errno set).
    bool next(QString& name);

private:
    void* handle_ = nullptr;
    bool pending_ = false;  // Windows: the first entry is already read
};

// The real path of an existing file or folder, with every link and junction resolved; empty when it
// cannot be resolved.
QString real_path(const QString& path);

// The name that C libraries (SQLite, libzip, the workbook library) take for `path`: the system's
// bytes on POSIX systems, UTF-8 on Windows (where those libraries turn it into UTF-16).
QByteArray library_path(const QString& path);

// The path that a C library gives back (see library_path).
QString from_library_path(const char* path);

// `path` for the C++ standard library's file functions.
std::filesystem::path std_path(const QString& path);

// Waits until everything written through the C runtime descriptor `fd` is on the disk.
bool flush_descriptor(int fd);

// A source that may still be being written while it is read: the standard input or a named pipe.
struct StreamSource {
    int fd = -1;           // a C runtime descriptor open for reading
    bool owned = false;    // closed by its reader (not the standard input)
    bool folder = false;   // the name is a folder (then fd is -1)
    bool regular = false;  // a regular file, whose whole size is known
    qint64 size = 0;       // of a regular file
};
// Opens `path` ("-" is the standard input) for reading without waiting for a pipe's writer; false
// with errno set when it cannot be opened.
bool open_stream_source(const QString& path, StreamSource& source);
// Waits at most `milliseconds` for bytes, the writer's end or an error on descriptor `fd`; true when
// a read will not wait long.
bool wait_readable(int fd, int milliseconds);
// Reads what descriptor `fd` holds now, at most `size` bytes, waiting only while it holds none: a
// pipe's few bytes are returned at once, where a buffered read would wait for `size` of them. The
// count, 0 at the end, -1 with errno set on an error.
qint64 read_some(int fd, char* data, qint64 size);

// A file opened for reading by open_regular: a C runtime descriptor (the caller closes it) and what
// the name turned out to be.
struct OpenedFile {
    int fd = -1;
    EntryType type = EntryType::Other;
    qint64 size = 0;
    FileStamp stamp;  // of the opened file
};
// Opens `path` for reading only when it is a regular file, without ever waiting for what stands
// behind the name: a named pipe, a device or a socket is refused before it is opened, and the file
// that was opened is checked again (a name swapped meanwhile). With `follow` false a link is never
// followed, also one swapped in at the last instant (Windows: a reparse point is opened itself and
// refused). True with `fd` open for a regular file; false with `type` saying what the name is
// (Folder, Link, Other) and errno 0, or with errno set when it could not be looked at or opened.
bool open_regular(const QString& path, bool follow, OpenedFile& opened);
// Closes a C runtime descriptor (open_regular's, when it is not handed on).
void close_descriptor(int fd) noexcept;

// Opens (creating it when missing) the file `path` whose lock guards something that several
// processes of the user share, and takes that lock, waiting while another handle holds it (of this
// or another process); `waits` is called once before such a wait. The lock lasts as long as the File.
File lock_guard_file(const QString& path, const std::function<void()>& waits = {});

// The system's temporary folder as the user set it, and the environment variable that sets it.
QString temp_folder_setting();
const char* temp_variable();

// 0 when `path` is an existing folder in which this user may create files; ENOTDIR when it is not
// a folder; the error number otherwise.
int check_writable_folder(const QString& path);

// Calls `handler` once for each request to stop the program, on a thread of its own where it may
// do anything: SIGINT and SIGTERM on POSIX systems; Ctrl+C, Ctrl+Break and closing the console on
// Windows. After a closed console Windows ends the process soon after the handler returns, so there
// the request waits for the program to end by itself. Call once, before starting other threads.
void watch_stop_requests(std::function<void()> handler);

// Makes a console show the UTF-8 text the program writes (Windows; elsewhere the terminal does). The
// console's code page is the shell's too: the one it had is given back when the program exits.
void use_utf8_console();

// Gives the console back the code page it had before use_utf8_console; for an exit that skips the
// handlers of a normal one (std::_Exit). Does nothing when nothing was changed.
void restore_console();

// Seconds on a monotonic clock that moves with the system's tick (a few milliseconds): cheap enough
// to be read for every row.
double coarse_seconds() noexcept;

// Names the calling thread for debuggers and process lists (at most 15 characters).
void name_this_thread(const char* name);

// True while the process `pid` of this system runs (also one of another user); false once it ended.
bool process_alive(qint64 pid);

// Ends the process on the spot, as a power cut would: nothing is cleaned up.
[[noreturn]] void kill_this_process();

}  // namespace platform
