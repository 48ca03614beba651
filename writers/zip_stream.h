#pragma once

#include "base/platform.h"

#include <QString>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// A zip archive written front to back into a file that the caller opened, one deflated member after
// the other, as a workbook package needs it. A member's text is handed over in pieces: a thread of the
// archive's own compresses and writes each piece while the caller builds the next one, so building
// the text and compressing it take two cores. At most a few pieces are in flight, so memory does not
// grow with the member's size.
//
// A member may begin with room kept for a head that is known only at its end (a worksheet's
// dimension): that room becomes a stored block of the deflate stream, filled in when the member
// ends. Each member's local header is written with its checksum and sizes once they are known (the
// file is written in place, so no data descriptors are needed). Members and the archive stay below
// 4 GiB; a member that would pass that limit fails instead of writing a damaged archive.
//
// Every failure throws AppError with a complete message naming `path` (the file the user will see);
// after a failure the archive takes nothing more. Used by one thread at a time (besides its own).
class ZipStream {
public:
    // Bytes of text that make one piece.
    static constexpr std::size_t PIECE_BYTES = 1 << 20;

    // `file` is open for writing and empty; it stays the caller's.
    ZipStream(platform::File& file, const QString& path);
    // Stops the thread; an unfinished archive stays unfinished.
    ~ZipStream();
    ZipStream(const ZipStream&) = delete;
    ZipStream& operator=(const ZipStream&) = delete;

    // Starts member `name` (UTF-8), keeping `head_room` bytes (0, or 64 to 65,535) at its start for
    // the head given to end().
    void begin(const char* name, std::size_t head_room = 0);
    // The piece being filled: append to it, then call piece_done().
    std::string& piece() noexcept { return *piece_; }
    // Hands the piece over once it is full.
    void piece_done() {
        if (piece_->size() >= PIECE_BYTES) hand_over();
    }
    // Ends the member: `head` (at most head_room - 5 bytes; padded with spaces, which XML takes as
    // white space between elements, to fill the room) goes before the text.
    void end(std::string_view head = {});
    // A whole member at once.
    void add(const char* name, std::string_view text);
    // Writes the central directory. The file then holds the complete archive.
    void close();

private:
    struct Member {
        std::string name;
        std::uint64_t offset = 0;  // of its local header
        std::uint32_t crc = 0;
        std::uint64_t compressed = 0;
        std::uint64_t size = 0;
    };
    class Deflater;

    void hand_over();
    void wait_idle();
    void run();
    void write_out(const void* data, std::size_t size);  // buffered, in order
    void flush_out();
    void put_at(std::uint64_t offset, const std::string& bytes);
    [[noreturn]] void fail_write(int error);
    [[noreturn]] void fail_size();
    void check();

    platform::File& file_;
    QString path_;
    std::vector<Member> members_;
    bool open_member_ = false;
    std::size_t head_room_ = 0;
    std::uint64_t data_start_ = 0;  // of the member's data, where the head room begins
    bool closed_ = false;

    // Written by whoever holds the output: the thread while a member is open, the caller otherwise.
    std::uint64_t offset_ = 0;
    std::string out_;

    // Hand-over between the caller and the thread.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string*> full_;  // pieces waiting for the thread, in order
    std::vector<std::string*> free_;
    std::vector<std::unique_ptr<std::string>> pieces_;
    std::string* piece_ = nullptr;
    bool ending_ = false;  // the thread finishes the member's stream after the waiting pieces
    bool busy_ = false;    // the thread is working on a piece or the stream's end
    bool stop_ = false;
    QString error_;  // the thread's failure, raised on the caller's next call

    // The thread's side of the member: running checksum, sizes and the deflate state.
    std::unique_ptr<Deflater> deflater_;
    std::uint32_t crc_ = 0;
    std::uint64_t size_ = 0;
    std::uint64_t compressed_ = 0;

    std::thread thread_;
};
