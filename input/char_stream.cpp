#include "input/char_stream.h"

#include "input/reader_support.h"

#include "base/file_error.h"
#include "base/platform.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {
constexpr size_t READ_CHUNK = 256 * 1024;
}

// The 8 extra bytes are room for an incomplete character: a read places up to READ_CHUNK bytes
// behind carried_, so carried_ must never exceed 8.
CharStream::CharStream(const QString& path, Encoding encoding)
    : decoder_(TextDecoder::create(encoding)), bytes_(READ_CHUNK + 8) {
    open_input_file(file_, path);
    opened_size_ = file_.size();
    size_ = std::max<qint64>(opened_size_, 1);
}

CharStream::CharStream(const Waiting& source, Encoding encoding)
    : decoder_(TextDecoder::create(encoding)), bytes_(READ_CHUNK + 8), waits_(true), cancel_(source.cancel) {
    const bool standard_input = source.name == QLatin1String("-");
    const QString shown = standard_input ? QStringLiteral("标准输入") : source.name;
    platform::StreamSource opened;
    if (!platform::open_stream_source(source.name, opened))
        throw AppError(QStringLiteral("无法读取 %1：%2").arg(shown, errno_text(errno)));
    if (opened.folder) throw AppError(QStringLiteral("无法读取 %1：这是一个文件夹。").arg(shown));
    file_.open(opened.fd, QIODevice::ReadOnly | QIODevice::Unbuffered,
               opened.owned ? QFileDevice::AutoCloseHandle : QFileDevice::DontCloseHandle);
    // A regular file needs no polling, and its known size turns on the shortened-file check. For
    // other sources opened_size_ stays 0, so that check cannot fire.
    if (opened.regular) {
        opened_size_ = opened.size;
        waits_ = false;
    }
    size_ = std::max<qint64>(opened_size_, 1);
}

void CharStream::wait_for_bytes() {
    for (;;) {
        check_cancel(cancel_);
        if (platform::wait_readable(file_.handle(), 100)) return;
    }
}

bool CharStream::fill() {
    return read_more(true);
}

void CharStream::prefetch(int count) {
    while (available() < count && !eof_ && !failed())
        read_more(false);
}

bool CharStream::read_more(bool raise) {
    // The characters before a decoding error are delivered first; asking for more raises it.
    if (failed()) {
        if (raise) throw AppError(decoder_->error());
        return false;
    }
    if (eof_) return false;
    if (pos_ > 0) {
        chars_.remove(0, pos_);
        pos_ = 0;
    }
    const int before = chars_.size();
    // Loop until new characters appear: a chunk may end inside one character.
    while (chars_.size() == before) {
        qint64 n = 0;
        if (waits_) {
            // A stream's lines are handled as they come: what it holds is read, not a whole chunk.
            wait_for_bytes();
            n = platform::read_some(file_.handle(), bytes_.data() + carried_,
                                    static_cast<qint64>(READ_CHUNK));
        } else {
            n = file_.read(bytes_.data() + carried_, static_cast<qint64>(READ_CHUNK));
        }
        if (n < 0) throw_read_error(file_);
        const size_t have = carried_ + static_cast<size_t>(n);
        const bool last = n == 0;
        const size_t used =
            decoder_->decode(bytes_.data(), have, last, bytes_taken_ - static_cast<qint64>(carried_), chars_);
        bytes_taken_ += n;
        carried_ = have - used;
        if (carried_ > 0) std::memmove(bytes_.data(), bytes_.data() + used, carried_);
        if (!decoder_->error().isEmpty()) {
            if (chars_.size() == before && raise) throw AppError(decoder_->error());
            break;
        }
        if (last) {
            // A file that ends before the size it had when it was opened was cut while being read
            // (truncated, or replaced): what was read is not the whole input.
            if (bytes_taken_ < opened_size_)
                throw AppError(
                    QStringLiteral("读取文件时出错：文件在读取过程中变短（打开时 %1 字节，只读到 %2 字节）。")
                        .arg(opened_size_)
                        .arg(bytes_taken_));
            eof_ = true;
            break;
        }
    }
    return chars_.size() > before;
}

double CharStream::fraction() const {
    // A source without a known size has size_ 1, so this gives 0.99 from its first byte on.
    return std::min(static_cast<double>(bytes_taken_) / static_cast<double>(size_), 0.99);
}

void CharStream::close() {
    file_.close();
    chars_ = QString();
    pos_ = 0;
}
