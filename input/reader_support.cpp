/*
 * Runs the open, pull and release cycle that the readers share, and holds their helpers for
 * filling records, counting characters and opening files.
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
            // Set before open() so that an open() that throws is still followed by release(),
            // which must therefore cope with a half-opened input.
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
    // Set before release(), so a second close() does nothing. A reader that was never pulled has
    // nothing to release.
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
    // Starts at 1 because a pair needs a predecessor; an unpaired surrogate counts as one.
    for (qint64 i = 1; i < count; ++i) {
        if (chars[i].isLowSurrogate() && chars[i - 1].isHighSurrogate()) ++low_surrogates;
    }
    return count - low_surrogates;
}

void open_input_file(QFile& file, const QString& path) {
    file.setFileName(path);
    errno = 0;
    if (file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        if (!QFileInfo(path).isDir()) return;
        file.close();
        throw AppError(QStringLiteral("无法读取文件：这是一个文件夹。"));
    }
    // Saved at once, since the file queries below may change errno.
    const int error = errno;
    const QFileInfo info(path);
    if (!info.exists()) throw AppError(QStringLiteral("无法读取文件：文件不存在。"));
    if (!info.isReadable()) throw AppError(QStringLiteral("无法读取文件：没有读取权限。"));
    throw AppError(QStringLiteral("无法读取文件：%1").arg(file_error_text(file, error)));
}

void throw_read_error(const QFile& file) {
    throw AppError(QStringLiteral("读取文件时出错：%1").arg(file_error_text(file, errno)));
}
