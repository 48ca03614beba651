#pragma once

#include "input/collect.h"
#include "store/list_columns.h"
#include "store/log_checkpointer.h"
#include "store/results_store.h"
#include "store/seen_numbers.h"

#include <QString>
#include <QStringView>

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// How a job's store is written.
struct StoreOptions {
    // Write the result list's column table beside the rows (the batch command needs none when it
    // keeps no store).
    bool list_columns = true;
    // The store's file is removed once the job is over and nothing reads it while the job runs (the
    // batch command's temporary store): it is written without a write-ahead log, its journal in
    // memory.
    bool discarded = false;
    // Write the result rows. Without them the store holds the job's inputs only (the batch command's
    // temporary store when nothing reads the rows: no summary and no kept store); the rows then go
    // to the job's files alone.
    bool rows = true;
    // Other than the defaults only for tests that want chunks of a few rows, or checkpoints after a
    // few commits (0: the threshold for the store's kind).
    std::size_t chunk_rows = LIST_CHUNK_ROWS;
    int checkpoint_pages = 0;
};

// One row of the store's inputs table, read back for the job.
struct StoredInput {
    qint64 id = 0;
    QString path;
    QString key;
    QString relative;
    qint64 size = 1;
};

// The scan job's side of its results store: every statement a job runs on the store goes through
// here. Inputs are recorded and read back on the caller's thread before any row; result rows are
// then collected in batches that a thread of the store's own inserts and commits while the caller
// reads on, so the scan and the store's work run side by side. The numbers kept for de-duplication
// are held by SeenNumbers (memory, bounded), not in the store.
//
// The results table has no index beside its ids: each commit appends table pages only. The result
// list's column table is written by the same thread as the rows arrive, chunk by chunk, from the
// rows in memory; after the last row only its last chunk and the order by number remain
// (finish_list). The write-ahead log is copied into the file by a LogCheckpointer, off the writing
// thread.
class StoreWriter {
public:
    // Rows handed to the writing thread at once, at most; two such batches exist.
    static constexpr std::size_t BATCH_ROWS = 8192;
    // A row waits at most this long (plus one commit) before readers can see it.
    static constexpr double COMMIT_SECONDS = 0.5;

    // Creates the store at `path` (a new file) with its tables committed; throws AppError with the
    // library's message and leaves nothing behind when it cannot.
    explicit StoreWriter(const QString& path, const StoreOptions& options = StoreOptions());
    // Closes the store (close()) if that was not done; a failure is not reported here.
    ~StoreWriter();
    StoreWriter(const StoreWriter&) = delete;
    StoreWriter& operator=(const StoreWriter&) = delete;

    // ---- Inputs, before any row.
    // Inserts an input; a file whose path key is there already is ignored (false). The pasted text
    // always gets its own row.
    bool insert_input(const InputRow& row);
    // Commits the inputs inserted since the last call.
    void commit_inputs();
    // Every input in id order.
    std::vector<StoredInput> inputs();

    // ---- De-duplication.
    // Starts a new scope: the numbers kept so far no longer count.
    void begin_scope();
    // Marks a valid normalised number as kept in the current scope; false when it was kept before.
    bool mark_seen(QStringView phone) { return seen_.insert(phone); }

    // ---- Rows.
    // The slot for the next row. The caller fills every field, then calls add_row(). Throws AppError
    // when the slots are all taken because the store keeps refusing its rows. Without `rows` it is
    // one slot, filled again for every row, and add_row() keeps nothing.
    ResultRow& next_row();
    // Makes the filled slot a row of the store. A full batch, or the first row after COMMIT_SECONDS
    // since the last hand-over, goes to the writing thread. Throws AppError when the store refused
    // a batch and refuses it again now; no row is lost by that, the rows wait for the next attempt.
    void add_row();
    // Returns once every row added so far is committed. Throws AppError when the store refuses them;
    // they stay for the next call.
    void flush();
    // Flushes, then completes the result list's column table in one transaction, so that readers
    // use it: from the rows kept in memory, or, when a refused batch left it behind the store, by
    // reading every row back. Throws AppError from the store; the list then reads the rows
    // themselves. Does nothing without `list_columns`, or once done.
    void finish_list();
    bool has_list() const { return listed_; }

    // Stops the store's threads and closes it; rows not flushed are dropped. A store that is kept
    // ends with its whole log copied into its file, so the file alone holds every row (unless a
    // reader still has the store open). Throws AppError when a checkpoint failed, during the job or
    // now: the rows are then still in the log beside the file. Nothing else may be called after.
    void close();

    // The connection, for tests that make the store refuse commits. Used by the writing thread
    // while rows are being written.
    sqlite3* handle() const { return db_.get(); }
    // Waits until the checkpoints have copied what they copy by themselves after the last commit
    // (none runs or is due); at once for a discarded store, which has no log. For tests that look
    // at the files between flushes.
    void wait_for_checkpoints() {
        if (checkpointer_) checkpointer_->wait_idle();
    }

private:
    void hand_over(bool wait);
    void check_log() const;
    void write_loop();
    void wait_idle(std::unique_lock<std::mutex>& lock);
    void submit();

    Connection db_;
    std::unique_ptr<LogCheckpointer> checkpointer_;  // none for a discarded store, which has no log
    Statement insert_file_;
    Statement insert_pasted_;
    std::optional<Transaction> inputs_transaction_;  // the inputs inserted since the last commit
    std::unique_ptr<ListColumnsWriter> columns_;     // used by the writing thread while rows are written
    std::unique_ptr<ResultInserter> inserter_;
    SeenNumbers seen_;
    bool listed_ = false;
    bool closed_ = false;
    const bool rows_;

    std::vector<ResultRow> filling_;  // rows being added by the caller
    std::size_t filled_ = 0;
    double last_hand_over_ = 0;

    // Shared with the writing thread, under mutex_.
    std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable idle_;
    std::vector<ResultRow> writing_;  // the batch given to the writing thread
    std::size_t writing_count_ = 0;
    bool busy_ = false;     // the writing thread holds writing_
    bool refused_ = false;  // writing_ was refused by the store and waits for another attempt
    bool stopping_ = false;
    QString error_;
    std::thread thread_;
};
