#pragma once

#include <QString>

#include <memory>

namespace platform {
class File;
}

// The program's temporary files and folders. Each is owned by a lock (platform::create_locked) that
// its process holds while it lives and that the system drops when the process ends in any way, so a
// later run can tell the leftovers of a dead process from the live temporaries of a running one and
// remove only the former.

// Removes the hidden temporary result files (".zemra_….part") that dead processes left directly in
// `directory`: regular files of this user whose lock nobody holds. Returns how many were removed.
int remove_stale_parts(const QString& directory);

// remove_stale_parts, at most once per folder for the life of the process.
void remove_stale_parts_once(const QString& directory);

// The system's temporary folder as the user set it (TMPDIR, else /tmp; on Windows TMP, else TEMP), checked:
// it must be an existing folder that this user may write in. Throws AppError naming the folder otherwise.
QString system_temp_folder();

// Removes the work folders ("zemra_phone_<pid>_…") that dead processes left in `base` (default: the
// system's temporary folder): folders of this user with a lock file that nobody holds, and folders
// without a lock file whose name is of our form and whose owner process is gone, or that are older
// than a day. Other folders without a lock file are not recognised as ours and stay. Each goes
// contents first, lock last. Returns how many were removed; never throws.
int remove_stale_temp_folders(const QString& base = QString());

// A work folder "zemra_phone_<pid>_XXXXXXXX" in the system's temporary folder, private to this user, that
// holds this process's results stores and the workbook library's scratch files. It holds its lock
// for its whole life and removes itself, with everything in it, when destroyed.
class TempFolder {
public:
    // Throws AppError naming the temporary folder when it cannot be made.
    explicit TempFolder(const QString& base = QString());
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const QString& path() const noexcept { return path_; }
    bool isValid() const noexcept { return !path_.isEmpty(); }
    // Removes the folder with everything in it; errors are ignored.
    void remove() noexcept;

private:
    QString path_;
    std::unique_ptr<platform::File> lock_;
};

// The folder where the workbook library puts its scratch files: the process's work folder once one
// exists (set by TempFolder), otherwise empty, and then the library uses files without a name.
QString scratch_folder();

// Registers a temporary file or work folder of this process so that remove_registered_temporaries
// finds it; unregister when it is gone or has become a result.
void register_temporary(const QString& path);
void unregister_temporary(const QString& path);

// Removes every registered temporary file and folder at once: the last thing a process does when
// the user insists on ending it before it could finish in order.
void remove_registered_temporaries() noexcept;

// A deterministic crash for tests: when the environment variable TRELLION_CRASH_AT equals `name`,
// the process is killed on the spot, as a power cut or `kill -9` would at that point.
void crash_point(const char* name);

// A deterministic stand-in for a call that never returns (a read of a file on a share that does not
// answer), for tests: when the environment variable TRELLION_HOLD_AT equals `name`, the calling
// thread writes "holding at <name>" to the standard error and waits for ever.
void hold_point(const char* name);
