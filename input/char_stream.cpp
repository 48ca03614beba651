#include "input/char_stream.h"

#include "input/reader_support.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr size_t READ_CHUNK = 256 * 1024;
}

CharStream::CharStream(const QString& path, const QString& encoding)
    : decoder_(TextDecoder::create(encoding)), bytes_(READ_CHUNK + 8) {
    open_input_file(file_, path);
    size_ = std::max<qint64>(file_.size(), 1);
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
        const qint64 n = file_.read(bytes_.data() + carried_, static_cast<qint64>(READ_CHUNK));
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
            eof_ = true;
            break;
        }
    }
    return chars_.size() > before;
}

double CharStream::fraction() const {
    return std::min(static_cast<double>(bytes_taken_) / static_cast<double>(size_), 0.99);
}

void CharStream::close() {
    file_.close();
    chars_ = QString();
    pos_ = 0;
}
