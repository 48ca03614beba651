/*
 * Carries the steps that readers share: a sequence that opens its input on the first pull and
 * releases it once, text delivery through a reused buffer, and the opening of files.
 * ExpectCollected puts what collection found at a path on a list kept per thread; open_input_file
 * looks the path up there and refuses a file that does not fit.
 */
#include "input/reader_support.h"

#include "base/file_error.h"

#include <QFileInfo>

#include <cerrno>
#include <cstring>

const QString LINE_TOO_LONG_MESSAGE = QStringLiteral("单行超过 4 MB，请将号码分行后重试。");

bool LazyCellReader::next(CellRecord& record) {
    if (state_ == State::Closed) return false;
    try {
        if (state_ == State::Fresh) {
            // Set before open() runs, so that an open() that throws halfway still gets its
            // release() from close().
            state_ = State::Open;
            open();
        }
        if (pull(record)) return true;
    } catch (...) {
        close();
        throw;
    }
    close();
    return false;
}

void LazyCellReader::close() {
    if (state_ == State::Closed) return;
    const bool was_open = state_ == State::Open;
    // Set before release(), so a further close() returns at once. A reader that was never pulled
    // has nothing to release and skips it.
    state_ = State::Closed;
    if (was_open) release();
}

void deliver_text(CellRecord& record, QString& scratch, const QChar* chars, int count) {
    // Drop the record's reference first so that `scratch` is the only owner and keeps its storage.
    record.value.set_none();
    scratch.resize(count);
    if (count > 0) std::memcpy(scratch.data(), chars, static_cast<size_t>(count) * sizeof(QChar));
    record.value.set_text(scratch);
}

qint64 code_points(const QChar* chars, qint64 count) {
    qint64 low_surrogates = 0;
    // Counts the second halves of pairs, to be taken off the total: a letter and one pair are
    // three units and give 2. A surrogate without its partner counts as one.
    for (qint64 i = 1; i < count; ++i) {
        if (chars[i].isLowSurrogate() && chars[i - 1].isHighSurrogate()) ++low_surrogates;
    }
    return count - low_surrogates;
}

namespace {

struct Expectation {
    QString path;
    CollectedFile found;
    const Expectation* previous;
};

thread_local const Expectation* expected = nullptr;

const CollectedFile* expectation_for(const QString& path) {
    // Newest first, so of two nested guards for one path the inner one holds. Paths are compared
    // as written, not by key.
    for (const Expectation* e = expected; e; e = e->previous)
        if (e->path == path) return &e->found;
    return nullptr;
}

}  // namespace

ExpectCollected::ExpectCollected(const QString& path, const CollectedFile& found) : previous_(expected) {
    expected = new Expectation{path, found, expected};
}

ExpectCollected::~ExpectCollected() {
    // Takes off the top entry, whichever it is, so guards must end on their own thread and in the
    // reverse order of their creation.
    const Expectation* mine = expected;
    expected = static_cast<const Expectation*>(previous_);
    delete mine;
}

const QString FILE_SWAPPED_MESSAGE = QStringLiteral("无法读取文件：它在找到之后被换成了另一个文件，未读取。");

void open_input_file(QFile& file, const QString& path, platform::FileStamp* stamp) {
    const CollectedFile* found = expectation_for(path);
    platform::OpenedFile opened;
    // Cleared first, so that a failure leaving it at 0 is told apart as a refusal by file type,
    // not a system error.
    errno = 0;
    if (!platform::open_regular(path, !found || found->follow_link, opened)) {
        const int error = errno;
        if (error == 0) {
            if (opened.type == platform::EntryType::Folder)
                throw AppError(QStringLiteral("无法读取文件：这是一个文件夹。"));
            if (opened.type == platform::EntryType::Link)
                throw AppError(QStringLiteral(
                    "无法读取文件：它在找到之后被换成了链接，未读取（文件夹中的链接不会被跟随）。"));
            throw AppError(QStringLiteral("无法读取文件：不是普通文件（管道、设备等无法读取）。"));
        }
        const QFileInfo info(path);
        if (error == ENOENT || !info.exists()) throw AppError(QStringLiteral("无法读取文件：文件不存在。"));
        if (error == EACCES) throw AppError(QStringLiteral("无法读取文件：没有读取权限。"));
        throw AppError(QStringLiteral("无法读取文件：%1").arg(errno_text(error)));
    }
    // The identity compared is that of the file now open, and the descriptor has no owner yet, so
    // it is closed by hand before the throw.
    if (found && found->known &&
        (opened.stamp.volume != found->identity.volume || opened.stamp.id != found->identity.id)) {
        platform::close_descriptor(opened.fd);
        throw AppError(FILE_SWAPPED_MESSAGE);
    }
    if (stamp) *stamp = opened.stamp;
    if (!file.open(opened.fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        // Saved before the descriptor is closed, as closing may change errno.
        const int error = errno;
        platform::close_descriptor(opened.fd);
        throw AppError(QStringLiteral("无法读取文件：%1").arg(errno_text(error)));
    }
}

// Reads errno itself, so it must be called straight after the failed read, before another call can
// change the value.
void throw_read_error(const QFile& file) {
    throw AppError(QStringLiteral("读取文件时出错：%1").arg(file_error_text(file, errno)));
}
