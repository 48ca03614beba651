#pragma once

// Pieces shared by the readers of the cell reader: the lazy open/close discipline, the limits, the
// reuse of a text buffer between records, and the opening of input files with Chinese messages.

#include "base/platform.h"
#include "input/cell_reader.h"

#include <QFile>
#include <QString>

// Longest text line, terminator included, in characters (text files and pasted text).
constexpr qint64 MAX_LINE_CHARS = 4194304;
// Longest CSV or TSV field in characters.
constexpr qint64 MAX_FIELD_CHARS = 8388608;
// Most memory one CSV or TSV record may take while it is read: the text of its fields (UTF-16) and
// one small entry per field, 64 MiB.
constexpr qint64 MAX_RECORD_BYTES = 64 * 1024 * 1024;
// Bytes examined by encoding detection.
constexpr qint64 ENCODING_SAMPLE_BYTES = 65536;
// Characters examined by CSV dialect detection.
constexpr int DIALECT_SAMPLE_CHARS = 8192;

extern const QString LINE_TOO_LONG_MESSAGE;

// The discipline every reader follows: nothing is opened before the first pull; an error or a
// cancellation closes the reader before it propagates; after close() the sequence is over.
class LazyCellReader : public CellReader {
public:
    bool next(CellRecord& record) final;
    void close() final;

protected:
    // Opens the input; called once, on the first pull.
    virtual void open() = 0;
    // The next record, or false at the end of the input.
    virtual bool pull(CellRecord& record) = 0;
    // Releases the input; called once, whatever ended the sequence. Must not throw.
    virtual void release() noexcept = 0;

private:
    enum class State { Fresh, Open, Closed };
    State state_ = State::Fresh;
};

// Fills `record.value` with the text of `chars[0..count)` through `scratch`, whose storage is reused
// from record to record as long as the caller keeps no copy of the previous value.
void deliver_text(CellRecord& record, QString& scratch, const QChar* chars, int count);

// Number of Unicode code points in `chars[0..count)`: a surrogate pair counts once.
qint64 code_points(const QChar* chars, qint64 count);

// What collection found at an input's path: whether a link may stand there (a file named
// explicitly; never one found in a folder) and which file it was. A reader opening the path refuses
// another file swapped in since, and a link where none may stand.
struct CollectedFile {
    bool known = false;
    bool follow_link = true;
    platform::FileStamp identity;  // its volume and id are compared
};

// For as long as it lives, the readers on this thread that open `path` hold it to `found`.
class ExpectCollected {
public:
    ExpectCollected(const QString& path, const CollectedFile& found);
    ~ExpectCollected();
    ExpectCollected(const ExpectCollected&) = delete;
    ExpectCollected& operator=(const ExpectCollected&) = delete;

private:
    const void* previous_;
};

// Opens `path` for unbuffered reading, or throws AppError with a message saying why not. Only a
// regular file is opened (a pipe or a device never), and it is held to what collection found there
// (ExpectCollected); `stamp`, when given, receives the opened file's identity.
void open_input_file(QFile& file, const QString& path, platform::FileStamp* stamp = nullptr);

// The words for a file swapped for another since it was found or first opened.
extern const QString FILE_SWAPPED_MESSAGE;

// Throws AppError for a failed read of `file`.
[[noreturn]] void throw_read_error(const QFile& file);
