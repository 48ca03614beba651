#pragma once

#include <QString>

#include <sqlite3.h>

#include <condition_variable>
#include <mutex>
#include <thread>

// Copies the store's write-ahead log into the database file on a thread and a connection of its
// own, so that the thread inserting rows never stops for it. The writing connection's automatic
// checkpoints are turned off; after each of its commits the log's length is noted, and once
// THRESHOLD_BYTES of pages wait to be copied the checkpointer copies what it can without waiting for
// anyone (a passive checkpoint), again and again until less than CATCH_UP_BYTES is left. The
// writer copies that rest itself before its next transaction (catch_up): the log is then wholly in
// the file and that transaction writes it again from its start, so it does not grow without end.
// Readers may hold the log back; then it grows until they let go, as with automatic checkpoints.
//
// A failure (the disk full, say) stops the checkpoints; error() then tells it and the store's
// owner reports it like any other failure of the store. The rows stay in the log either way.
class LogCheckpointer {
public:
    // 40 MiB of log. At four times that, the job's first checkpoint came only near its end and the
    // job waited for most of the copy; at 40 MiB the end of a job of a million numbers takes 0.3 s
    // instead of 1.2 s.
    static constexpr int THRESHOLD_BYTES = 40 * 1024 * 1024;
    static constexpr int CATCH_UP_BYTES = 8 * 1024 * 1024;

    // Watches the commits of `writer`, the store's only writing connection, to the file `path`.
    // The checkpointer's own connection is opened on its thread, at the first checkpoint.
    // `threshold_pages` other than 0 (tests that want checkpoints after a few commits) replaces
    // THRESHOLD_BYTES in pages of the store.
    LogCheckpointer(const QString& path, sqlite3* writer, int threshold_pages = 0);
    // Waits for a checkpoint under way, closes the connection and stops watching the writer.
    ~LogCheckpointer();
    LogCheckpointer(const LogCheckpointer&) = delete;
    LogCheckpointer& operator=(const LogCheckpointer&) = delete;

    // Starts a checkpoint now, whatever the log's length (the last rows are in).
    void request();
    // On the writing connection, outside any transaction: when the checkpoints have nearly caught
    // up, copies the rest of the log, so that the next transaction starts it again.
    void catch_up();
    // The message of the first failed checkpoint; empty while none failed.
    QString error() const;
    // Waits until no checkpoint runs or is due: the copy has gone as far as it goes by itself after
    // the writer's last commit. For tests that look at the files between commits.
    void wait_idle();

private:
    static int on_commit(void* self, sqlite3* db, const char* name, int frames);
    bool due() const;
    void run();
    // Runs one passive checkpoint on `db` and notes its outcome; called with mutex_ held, which it
    // releases while the checkpoint runs. False when it failed.
    bool checkpoint(sqlite3* db, std::unique_lock<std::mutex>& lock);

    QString path_;
    sqlite3* writer_;
    int threshold_;  // pages
    int catch_up_;   // pages

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;  // after each round of checkpoints, and when the thread ends
    int frames_ = 0;                // pages in the log after the writer's last commit
    int checked_ = 0;               // pages in the log when the last checkpoint ran
    int copied_ = 0;                // of those, pages it copied into the database file
    bool wanted_ = false;           // a checkpoint was asked for regardless of the threshold
    bool handed_over_ = false;      // the rest is the writer's to copy (catch_up)
    bool running_ = false;
    bool stopping_ = false;
    bool ended_ = false;  // the thread has ended
    QString error_;
    std::thread thread_;
};
