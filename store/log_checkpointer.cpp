#include "store/log_checkpointer.h"

#include "base/platform.h"
#include "base/sqlite_handle.h"

#include <QFile>

namespace {

// The store's page size in bytes.
int page_bytes(sqlite3* db) {
    sqlite3_stmt* raw = nullptr;
    int bytes = 4096;
    if (sqlite3_prepare_v2(db, "PRAGMA page_size", -1, &raw, nullptr) == SQLITE_OK &&
        sqlite3_step(raw) == SQLITE_ROW)
        bytes = qMax(512, sqlite3_column_int(raw, 0));
    sqlite3_finalize(raw);
    return bytes;
}

}  // namespace

LogCheckpointer::LogCheckpointer(const QString& path, sqlite3* writer, int threshold_pages)
    : path_(path),
      writer_(writer),
      threshold_(threshold_pages > 0 ? threshold_pages : THRESHOLD_BYTES / page_bytes(writer)),
      catch_up_(qMax(1, CATCH_UP_BYTES / page_bytes(writer))) {
    sqlite3_wal_autocheckpoint(writer_, 0);
    sqlite3_wal_hook(writer_, &LogCheckpointer::on_commit, this);
    thread_ = std::thread([this] { run(); });
}

LogCheckpointer::~LogCheckpointer() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
    sqlite3_wal_hook(writer_, nullptr, nullptr);
}

// After 12000 pages were copied, a commit reporting 300 resets both counters; otherwise the next
// checkpoint at a threshold of 10000 would wait for page 22000.
int LogCheckpointer::on_commit(void* self, sqlite3*, const char*, int frames) {
    auto& c = *static_cast<LogCheckpointer*>(self);
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(c.mutex_);
        // Fewer pages than were copied: the log was started again from its beginning.
        if (frames < c.copied_) c.copied_ = c.checked_ = 0;
        c.frames_ = frames;
        wake = c.due();
    }
    if (wake) c.wake_.notify_one();
    return SQLITE_OK;
}

void LogCheckpointer::request() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        wanted_ = true;
    }
    wake_.notify_one();
}

void LogCheckpointer::wait_idle() {
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [this] { return stopping_ || ended_ || (!running_ && !due()); });
}

QString LogCheckpointer::error() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return error_;
}

// Called with mutex_ held.
bool LogCheckpointer::due() const {
    // Counts from checked_, not copied_, so pages held back by a reader don't set off a checkpoint
    // at every commit.
    return !running_ && error_.isEmpty() && (wanted_ || frames_ - checked_ >= threshold_);
}

void LogCheckpointer::catch_up() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!handed_over_ || running_ || !error_.isEmpty()) return;
    handed_over_ = false;
    checkpoint(writer_, lock);
}

bool LogCheckpointer::checkpoint(sqlite3* db, std::unique_lock<std::mutex>& lock) {
    running_ = true;
    lock.unlock();
    int log = -1;
    int copied = -1;
    const int rc = sqlite3_wal_checkpoint_v2(db, "main", SQLITE_CHECKPOINT_PASSIVE, &log, &copied);
    const QString message = rc == SQLITE_OK || rc == SQLITE_BUSY ? QString() : store_error_message(db);
    lock.lock();
    running_ = false;
    // A busy result keeps the previous counts, which run() sees as no progress.
    if (rc == SQLITE_OK && log >= 0) {
        checked_ = log;
        copied_ = copied;
    }
    // Busy: another checkpoint was under way; the next commit tries again.
    if (message.isEmpty()) return true;
    error_ = message;
    return false;
}

void LogCheckpointer::run() {
    platform::name_this_thread("store-checkpt");
    // Whatever ends the thread, a wait for the checkpoints ends with it.
    struct Ended {
        LogCheckpointer& c;
        ~Ended() {
            {
                std::lock_guard<std::mutex> lock(c.mutex_);
                c.ended_ = true;
            }
            c.idle_.notify_all();
        }
    } ended{*this};
    Connection db;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || due(); });
        if (stopping_) return;
        wanted_ = false;
        if (!db) {
            sqlite3* raw = nullptr;
            const int rc = sqlite3_open_v2(platform::library_path(path_).constData(), &raw,
                                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
            db = Connection(raw);
            if (rc != SQLITE_OK) {
                error_ = store_error_message(raw);
                return;
            }
            sqlite3_wal_autocheckpoint(raw, 0);
            sqlite3_exec(raw, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
        }
        // While the writer keeps adding, each round copies what came during the one before: a
        // fraction of it, so the rest soon is small enough for the writer to copy at once.
        for (;;) {
            const int before = copied_;
            if (!checkpoint(db.get(), lock)) return;
            if (stopping_ || copied_ <= before || frames_ - copied_ <= catch_up_) break;
        }
        handed_over_ = copied_ > 0 && frames_ - copied_ <= catch_up_;
        idle_.notify_all();
    }
}
