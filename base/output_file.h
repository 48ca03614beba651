#pragma once

#include "base/platform.h"

#include <QString>

#include <string>

// One file the program saves for the user, written safely apart from what it holds. Its bytes go
// into a hidden temporary file in the target folder (".zemra_<random><extension>.part", created
// exclusively, owner-only, locked while this object lives, so that a later run can remove it when
// this process dies). `sync` forces them to disk; `commit` then gives the file the permissions the
// umask allows and the first free final name in one step that never replaces anything (a second
// link, then the temporary name dropped), so an existing file is never overwritten, two files never
// take the same name, and no final name ever shows an empty or partial file; `commit_replacing`
// instead moves it onto one fixed name in one atomic step (a cache the program owns). An object
// that is abandoned removes its temporary file.
//
// What a file holds is its encoder's business (writers/csv_encoder, writers/xlsx_book): the encoder
// writes into `file()` or hands bytes to `write`. Used by one thread at a time.
class OutputFile {
public:
    // Creates `directory` (with missing parents) and the temporary file for a file to be named
    // `stem` + `extension`. `noun` names the kind of file in messages ("结果文件"). Throws AppError;
    // nothing is left behind then.
    OutputFile(const QString& directory, const QString& stem, const QString& extension,
               const QString& noun = QStringLiteral("结果文件"));
    // Abandons an uncommitted file (as abort()).
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // The open temporary file, for an encoder that writes it itself; open until sync().
    platform::File& file() noexcept { return file_; }

    // Writes all of `bytes` and empties it. On failure the bytes not yet written stay in `bytes`, so
    // the file never holds a gap, and AppError names the file.
    void write(std::string& bytes);
    // Writes all `size` bytes at `data`. On failure AppError names the file, which is then unusable.
    void write(const char* data, std::size_t size);
    // Forces the content to disk; from then on the temporary file only holds the lock and takes no
    // more bytes. A failure leaves the file unusable (fail).
    void sync();
    // Gives the synced file the first free name of stem, "_部分" when `partial`, "_N", extension, and
    // returns its full path in the system's own separators. Throws AppError; the temporary file stays
    // until abort() then.
    QString commit(bool partial = false);
    // Moves the synced file onto `target`, replacing what is there, in one atomic step.
    void commit_replacing(const QString& target);

    // Marks the file as unusable: later calls fail with `message` (also thrown here).
    [[noreturn]] void fail(const QString& message);
    // Empty while the file can still be completed; else why not.
    const QString& broken() const noexcept { return broken_; }

    // Abandons the file and removes its temporary name. Safe in every state; nothing after a commit.
    void abort() noexcept;
    // After abort: empty, or a sentence for the user naming the temporary file that could not be
    // removed (a folder made read-only meanwhile) and why.
    const QString& leftover() const noexcept { return leftover_; }

    const QString& directory() const noexcept { return directory_; }
    const QString& stem() const noexcept { return stem_; }
    const QString& extension() const noexcept { return extension_; }
    const QString& temp() const noexcept { return temp_; }
    bool synced() const noexcept { return synced_; }
    bool committed() const noexcept { return committed_; }
    // The file as the user will find it (its temporary name is the program's own), for messages.
    QString shown_name() const;

private:
    void create_temp();
    // The temporary file must still be the one written, and synced; it becomes public.
    void check_committable();
    void committed_as(const QString& path) noexcept;

    QString directory_;
    QString stem_;
    QString extension_;
    QString noun_;
    QString temp_;
    bool temp_named_ = false;  // the temporary file still has its name, ours to remove
    bool synced_ = false;
    bool committed_ = false;
    QString broken_;
    QString leftover_;
    // The open temporary file; after sync it only keeps the lock until the file is moved.
    platform::File file_;
};
