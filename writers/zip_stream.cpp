/*
 * Builds a zip archive by splitting the work between the caller, who fills text pieces, and one
 * worker thread, which checksums, deflates and writes them. begin() writes a provisional local
 * header, the pieces then travel through full_ to run() and come back through free_, and end()
 * waits for the worker to go idle before it overwrites the header with the real values. close()
 * lists the finished members after the last one. mutex_ guards the queues, the flags and error_;
 * the output buffer, checksum, sizes and deflate state are used without it, because they belong to
 * the worker while it is busy and to the caller once wait_idle() returns.
 */
#include "writers/zip_stream.h"

#include "base/errors.h"
#include "base/file_error.h"

#include <QDateTime>

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>

namespace {

constexpr std::size_t OUT_BYTES = 256 * 1024;
constexpr int PIECES = 4;  // being filled, waiting, being compressed, spare
constexpr std::uint64_t ZIP_LIMIT = 0xFFFFFFFFu;
constexpr std::size_t STORED_HEADER = 5;  // a stored block's first byte, its length, the complement

// Low byte first, as the zip format wants: 0x0800 becomes 00 08.
void put16(std::string& out, unsigned value) {
    out += char(value & 0xFF);
    out += char((value >> 8) & 0xFF);
}

// Only the low 32 bits are kept, so end() and close() compare with ZIP_LIMIT before the values go
// into the file.
void put32(std::string& out, std::uint64_t value) {
    put16(out, unsigned(value & 0xFFFF));
    put16(out, unsigned((value >> 16) & 0xFFFF));
}

// The time of writing in the archive's form (local time, in steps of two seconds).
std::pair<unsigned, unsigned> dos_time_now() {
    const QDateTime now = QDateTime::currentDateTime();
    const QDate day = now.date();
    const QTime clock = now.time();
    // The year field counts from 1980, so an earlier clock gives 1 January 1980: month 1 shifted
    // by five, plus day 1, is 33.
    if (day.year() < 1980) return {0, (1 << 5) | 1};
    // For example 13:45:30 gives 13 * 2048 + 45 * 32 + 15 = 28079.
    const unsigned time = unsigned(clock.hour() << 11 | clock.minute() << 5 | clock.second() / 2);
    const unsigned date = unsigned((day.year() - 1980) << 9 | day.month() << 5 | day.day());
    return {time, date};
}

// The fields that a local header and a central directory entry share, from "version needed" on,
// without the name.
void put_common(std::string& out, const std::string& name, std::uint32_t crc, std::uint64_t compressed,
                std::uint64_t size) {
    // Taken once per process, so a member's provisional header, final header and directory entry
    // all carry the same stamp.
    static const std::pair<unsigned, unsigned> stamp = dos_time_now();
    put16(out, 20);  // version needed: deflate
    // Flags: bit 11 says the name is UTF-8 (a copied workbook may have parts named so).
    const bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return (c & 0x80) == 0; });
    put16(out, ascii ? 0 : 0x0800);
    put16(out, 8);  // method: deflate
    put16(out, stamp.first);
    put16(out, stamp.second);
    put32(out, crc);
    put32(out, compressed);
    put32(out, size);
    put16(out, unsigned(name.size()));
    put16(out, 0);  // extra field
}

// The length depends on the name alone, which lets end() overwrite the header from begin() without
// touching the data behind it.
std::string local_header(const std::string& name, std::uint32_t crc, std::uint64_t compressed,
                         std::uint64_t size) {
    std::string out;
    put32(out, 0x04034b50);
    put_common(out, name, crc, compressed, size);
    out += name;
    return out;
}

}  // namespace

// One member's raw deflate stream (fastest level of the Intel storage library's deflate, which
// streams and compresses several hundred megabytes a second).
class ZipStream::Deflater {
public:
    Deflater() : level_buffer_(ISAL_DEF_LVL1_DEFAULT) {
        isal_deflate_init(&stream_);
        stream_.level = 1;
        stream_.level_buf = level_buffer_.data();
        stream_.level_buf_size = static_cast<std::uint32_t>(level_buffer_.size());
        // Raw deflate without a gzip or zlib wrapper, since the zip headers carry the checksum and
        // sizes themselves.
        stream_.gzip_flag = IGZIP_DEFLATE;
    }
    // Compresses `size` bytes (all of them, the stream's end after them when `last`), passing the
    // output to `sink` in blocks.
    template <typename Sink>
    bool feed(const std::uint8_t* data, std::size_t size, bool last, Sink&& sink) {
        stream_.next_in = const_cast<std::uint8_t*>(data);
        stream_.avail_in = static_cast<std::uint32_t>(size);
        stream_.end_of_stream = last ? 1 : 0;
        // Without a flush the library may hold back output between pieces, so some of a piece's
        // bytes can reach the sink during a later call.
        stream_.flush = NO_FLUSH;
        std::uint8_t out[64 * 1024];
        for (;;) {
            stream_.next_out = out;
            stream_.avail_out = sizeof out;
            if (isal_deflate(&stream_) != COMP_OK) return false;
            sink(out, sizeof out - stream_.avail_out);
            // Output may still wait inside while the last call filled the block.
            if (last ? stream_.internal_state.state == ZSTATE_END
                     : stream_.avail_in == 0 && stream_.avail_out != 0)
                return true;
        }
    }

private:
    std::vector<std::uint8_t> level_buffer_;
    isal_zstream stream_{};
};

ZipStream::ZipStream(platform::File& file, const QString& path) : file_(file), path_(path) {
    out_.reserve(OUT_BYTES);
    for (int i = 0; i < PIECES; ++i) {
        pieces_.push_back(std::make_unique<std::string>());
        // The extra 64 KiB lets the append that crosses PIECE_BYTES usually fit without a
        // reallocation.
        pieces_.back()->reserve(PIECE_BYTES + 64 * 1024);
        free_.push_back(pieces_.back().get());
    }
    piece_ = free_.back();
    free_.pop_back();
    thread_ = std::thread([this] { run(); });
}

// run() looks at stop_ before the queue, so a piece already being compressed is finished but
// waiting ones are dropped.
ZipStream::~ZipStream() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void ZipStream::check() {
    if (closed_) throw AppError(QStringLiteral("写入 XLSX 结果文件失败：文件已完成。"));
    std::lock_guard<std::mutex> lock(mutex_);
    if (!error_.isEmpty()) throw AppError(error_);
}

void ZipStream::fail_write(int error) {
    throw AppError(QStringLiteral("写入结果文件失败 %1：%2").arg(path_, errno_explained(error)));
}

void ZipStream::fail_size() {
    throw AppError(
        QStringLiteral("写入 XLSX 结果文件失败：%1 的一个部分超过了 4 GiB，无法保存。").arg(path_));
}

// out_ is never full on entry, so each round makes progress. With 200 KiB buffered and 100 KiB
// arriving, 56 KiB fill the buffer and go to the file, and 44 KiB stay behind.
void ZipStream::write_out(const void* data, std::size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const std::size_t n = std::min(size, OUT_BYTES - out_.size());
        out_.append(bytes, n);
        bytes += n;
        size -= n;
        if (out_.size() == OUT_BYTES) flush_out();
    }
}

void ZipStream::flush_out() {
    if (!file_.write_at(out_.data(), out_.size(), offset_)) {
        // Saved first, because later calls may change errno.
        const int error = errno;
        out_.clear();
        fail_write(error);
    }
    offset_ += out_.size();
    out_.clear();
}

// Leaves offset_ and out_ alone, so the target range must already have been flushed to the file.
void ZipStream::put_at(std::uint64_t offset, const std::string& bytes) {
    if (!file_.write_at(bytes.data(), bytes.size(), offset)) fail_write(errno);
}

void ZipStream::begin(const char* name, std::size_t head_room) {
    check();
    Member member;
    member.name = name;
    // The logical position is what has reached the file plus what is still buffered.
    member.offset = offset_ + out_.size();
    const std::string header = local_header(member.name, 0, 0, 0);
    write_out(header.data(), header.size());
    data_start_ = offset_ + out_.size();
    head_room_ = head_room;
    // The room is written as zeros now and overwritten at the end.
    const std::string room(head_room, '\0');
    write_out(room.data(), room.size());
    members_.push_back(std::move(member));
    open_member_ = true;
    // No lock is needed here: the worker is idle, and it sees these values through the mutex when
    // the first piece or the end is handed over.
    crc_ = 0;
    size_ = 0;
    compressed_ = 0;
    deflater_ = std::make_unique<Deflater>();
}

void ZipStream::hand_over() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!error_.isEmpty()) throw AppError(error_);
    full_.push_back(piece_);
    piece_ = nullptr;
    changed_.notify_all();
    // Blocks when all the pieces are queued or being compressed, which slows the caller to the
    // worker's pace and bounds memory.
    changed_.wait(lock, [this] { return !free_.empty() || !error_.isEmpty(); });
    if (!error_.isEmpty()) throw AppError(error_);
    piece_ = free_.back();
    free_.pop_back();
}

void ZipStream::wait_idle() {
    std::unique_lock<std::mutex> lock(mutex_);
    // An empty queue is not enough, as the last piece may still be in work (busy_) or the stream's
    // end still to be written (ending_).
    changed_.wait(lock, [this] { return (full_.empty() && !ending_ && !busy_) || !error_.isEmpty(); });
    if (!error_.isEmpty()) throw AppError(error_);
}

void ZipStream::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stop_ || !full_.empty() || ending_; });
        if (stop_) return;
        std::string* piece = full_.empty() ? nullptr : full_.front();
        if (piece != nullptr) full_.pop_front();
        const bool last = piece == nullptr;  // the end is asked for only after the last piece
        busy_ = true;
        // Compressing without the lock is what lets the caller fill and queue pieces meanwhile.
        lock.unlock();
        QString error;
        try {
            const auto* data = reinterpret_cast<const std::uint8_t*>(piece != nullptr ? piece->data() : "");
            const std::size_t size = piece != nullptr ? piece->size() : 0;
            crc_ = crc32_gzip_refl(crc_, data, size);
            size_ += size;
            const bool ok = deflater_->feed(data, size, last, [this](const std::uint8_t* out, std::size_t n) {
                compressed_ += n;
                write_out(out, n);
            });
            if (!ok) error = QStringLiteral("写入 XLSX 结果文件失败：压缩 %1 的内容时出错。").arg(path_);
            // Puts the member's last bytes in the file, so that end() can overwrite its start and
            // offset_ alone marks the archive's end.
            if (last) flush_out();
        } catch (const AppError& e) {
            // An exception must not leave the thread, so its text is kept for the caller to throw.
            error = e.message();
        }
        lock.lock();
        busy_ = false;
        // The piece goes back even after an error.
        if (piece != nullptr) {
            piece->clear();
            free_.push_back(piece);
        }
        if (last) ending_ = false;
        if (!error.isEmpty() && error_.isEmpty()) error_ = error;
        changed_.notify_all();
    }
}

void ZipStream::end(std::string_view head) {
    check();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // An empty piece is not queued and simply stays the current one.
        if (!piece_->empty()) {
            full_.push_back(piece_);
            piece_ = nullptr;
        }
        ending_ = true;
    }
    changed_.notify_all();
    wait_idle();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (piece_ == nullptr) {
            piece_ = free_.back();
            free_.pop_back();
        }
    }
    deflater_.reset();
    open_member_ = false;

    Member& member = members_.back();
    std::uint32_t crc = crc_;
    std::uint64_t size = size_;
    std::uint64_t compressed = compressed_;
    // A stored block ends on a byte boundary, so the worker's stream can follow it directly. With
    // a head room of 64 the length is 59, and the block starts 00 3B 00 C4 FF.
    if (head_room_ > 0) {
        // A stored block, not the last, that holds the head and the padding.
        const std::size_t length = head_room_ - STORED_HEADER;
        std::string block;
        block += '\0';
        put16(block, unsigned(length));
        put16(block, unsigned(~length & 0xFFFF));
        block += head.substr(0, length);
        // A head of 40 bytes in those 59 gets 19 spaces; a longer head was already cut by
        // substr().
        block.append(length - std::min(length, head.size()), ' ');
        put_at(data_start_, block);
        const auto* text = reinterpret_cast<const std::uint8_t*>(block.data() + STORED_HEADER);
        // The text was checksummed before the head was known, so the two checksums are joined in
        // file order, which needs the length of the second part.
        crc = std::uint32_t(crc32_combine(crc32_gzip_refl(0, text, length), crc, z_off_t(size)));
        size += length;
        // The five header bytes count only here: 64 compressed bytes for 59 of text.
        compressed += head_room_;
    }
    if (size > ZIP_LIMIT || compressed > ZIP_LIMIT || offset_ > ZIP_LIMIT) fail_size();
    member.crc = crc;
    member.size = size;
    member.compressed = compressed;
    put_at(member.offset, local_header(member.name, crc, compressed, size));
}

// The text stays a single piece whatever its length, because piece_done() is not called.
void ZipStream::add(const char* name, std::string_view text) {
    begin(name);
    piece().append(text);
    end();
}

void ZipStream::close() {
    check();
    // out_ is empty once the last member has ended, so this is where the directory will begin.
    const std::uint64_t directory_offset = offset_;
    std::string directory;
    for (const Member& m : members_) {
        put32(directory, 0x02014b50);
        put16(directory, 20);  // made by: version 2.0
        put_common(directory, m.name, m.crc, m.compressed, m.size);
        put16(directory, 0);  // comment
        put16(directory, 0);  // disk
        put16(directory, 0);  // internal attributes
        put32(directory, 0);  // external attributes
        put32(directory, m.offset);
        directory += m.name;
    }
    std::string tail;
    put32(tail, 0x06054b50);
    put16(tail, 0);
    put16(tail, 0);
    put16(tail, unsigned(members_.size()));
    put16(tail, unsigned(members_.size()));
    put32(tail, directory.size());
    put32(tail, directory_offset);
    put16(tail, 0);
    if (directory_offset + directory.size() > ZIP_LIMIT) fail_size();
    write_out(directory.data(), directory.size());
    write_out(tail.data(), tail.size());
    flush_out();
    // Set only after the flush succeeded; from then on check() refuses further calls.
    closed_ = true;
}
