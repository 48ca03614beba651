#include "store/store_writer.h"

#include "base/error_text.h"
#include "base/errors.h"
#include "base/platform.h"
#include "base/temp_files.h"

namespace {

// A store thrown away after the job, with no reader beside its writer, needs no write-ahead log:
// its pages go straight into the file, written once instead of once into the log and once more by
// each checkpoint. A refused batch still rolls back, through the journal kept in memory (a few
// pages: the rows only append). Nothing is synced, its schema neither: a crash loses only what is
// thrown away.
Connection init_store(const QString& path, bool discarded) {
    return init_results(path, discarded);
}

}  // namespace

StoreWriter::StoreWriter(const QString& path, const StoreOptions& options)
    : db_(init_store(path, options.discarded)),
      // A discarded store has no log to copy.
      checkpointer_(options.discarded
                        ? nullptr
                        : std::make_unique<LogCheckpointer>(path, db_.get(), options.checkpoint_pages)),
      insert_file_(
          db_.prepare("INSERT OR IGNORE INTO inputs (path, path_key, relative, size) VALUES (?, ?, ?, ?)")),
      insert_pasted_(db_.prepare("INSERT INTO inputs (path, path_key, relative, size) VALUES (?, ?, ?, ?)")),
      columns_(options.list_columns ? std::make_unique<ListColumnsWriter>(db_, options.chunk_rows) : nullptr),
      inserter_(std::make_unique<ResultInserter>(db_, columns_.get())),
      seen_(path + QStringLiteral("-seen")),
      rows_(options.rows),
      filling_(options.rows ? BATCH_ROWS : 1),
      last_hand_over_(platform::coarse_seconds()),
      writing_(BATCH_ROWS),
      thread_([this] { write_loop(); }) {}

StoreWriter::~StoreWriter() {
    try {
        close();
    } catch (...) {
    }
}

void StoreWriter::close() {
    if (closed_) return;
    closed_ = true;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    work_.notify_one();
    thread_.join();
    inserter_.reset();
    columns_.reset();
    insert_file_ = Statement();
    insert_pasted_ = Statement();
    QString error;
    if (checkpointer_) {
        error = checkpointer_->error();
        checkpointer_.reset();
        if (error.isEmpty()) {
            // What the checkpoints left, copied now: the close copies only when no reader is left.
            const int rc =
                sqlite3_wal_checkpoint_v2(db_.get(), "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
            if (rc != SQLITE_OK && rc != SQLITE_BUSY) error = store_error_message(db_.get());
        }
    }
    inputs_transaction_.reset();
    db_.close();
    if (!error.isEmpty()) throw AppError(error);
}

void StoreWriter::check_log() const {
    if (!checkpointer_) return;
    const QString error = checkpointer_->error();
    if (!error.isEmpty()) throw AppError(error);
}

bool StoreWriter::insert_input(const InputRow& row) {
    if (!inputs_transaction_) inputs_transaction_.emplace(db_);
    Statement& stmt = row.path_key == PASTED_KEY ? insert_pasted_ : insert_file_;
    stmt.bind_text(1, row.path);
    stmt.bind_text(2, row.path_key);
    stmt.bind_text(3, row.relative);
    stmt.bind_int64(4, row.size);
    stmt.step();
    stmt.reset();
    return sqlite3_changes(db_.get()) > 0;
}

void StoreWriter::commit_inputs() {
    if (!inputs_transaction_) return;
    inputs_transaction_->commit();
    inputs_transaction_.reset();
}

std::vector<StoredInput> StoreWriter::inputs() {
    std::vector<StoredInput> inputs;
    Statement stmt = db_.prepare("SELECT id, path, path_key, relative, size FROM inputs ORDER BY id");
    while (stmt.step()) {
        StoredInput input;
        input.id = stmt.column_int64(0);
        input.path = stmt.column_text(1);
        input.key = stmt.column_text(2);
        input.relative = stmt.column_text(3);
        input.size = qMax<qint64>(1, stmt.column_int64(4));
        inputs.push_back(std::move(input));
    }
    return inputs;
}

void StoreWriter::begin_scope() {
    seen_.clear();
}

ResultRow& StoreWriter::next_row() {
    if (!rows_) return filling_.front();
    if (filled_ == filling_.size()) hand_over(false);
    return filling_[filled_];
}

void StoreWriter::add_row() {
    if (!rows_) return;
    ++filled_;
    if (filled_ == filling_.size() || platform::coarse_seconds() - last_hand_over_ >= COMMIT_SECONDS)
        hand_over(false);
}

void StoreWriter::flush() {
    hand_over(true);
}

void StoreWriter::finish_list() {
    if (closed_) return;
    flush();
    // The log is copied while the list is completed.
    if (checkpointer_) checkpointer_->request();
    if (!columns_ || listed_) return;
    Transaction transaction(db_);
    try {
        // The rows kept in memory describe the store only when every batch went in as it was added.
        bool matches = columns_->valid();
        {
            // Each bound alone, so that each is one step down the table's tree rather than a scan of
            // every row (as min and max together in one query are).
            Statement ids = db_.prepare(
                "SELECT coalesce((SELECT min(id) FROM results), 1), coalesce((SELECT max(id) FROM results), "
                "0)");
            ids.step();
            matches = matches && ids.column_int64(0) == 1 && ids.column_int64(1) == columns_->rows();
        }
        if (matches) {
            columns_->finish();
        } else {
            build_list_columns(db_);
        }
        transaction.commit();
    } catch (...) {
        columns_->invalidate();
        throw;
    }
    listed_ = true;
}

void StoreWriter::wait_idle(std::unique_lock<std::mutex>& lock) {
    idle_.wait(lock, [this] { return !busy_; });
}

// Called with mutex_ held.
void StoreWriter::submit() {
    busy_ = true;
    refused_ = false;
    work_.notify_one();
}

// Gives the filled slots to the writing thread once it is done with the previous batch. A batch the
// store refused goes first, again: rows reach the store in the order they were added, once each.
void StoreWriter::hand_over(bool wait) {
    if (closed_) return;
    check_log();
    std::unique_lock<std::mutex> lock(mutex_);
    wait_idle(lock);
    if (refused_) {
        submit();
        wait_idle(lock);
        if (refused_) throw AppError(error_);
    }
    if (filled_ > 0) {
        writing_.swap(filling_);
        writing_count_ = filled_;
        filled_ = 0;
        submit();
        if (wait) {
            wait_idle(lock);
            if (refused_) throw AppError(error_);
        }
    }
    last_hand_over_ = platform::coarse_seconds();
}

void StoreWriter::write_loop() {
    platform::name_this_thread("store-writer");
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        work_.wait(lock, [this] { return busy_ || stopping_; });
        if (!busy_) return;
        lock.unlock();
        QString error;
        try {
            if (checkpointer_) checkpointer_->catch_up();
            // One transaction per batch, rolled back whole when the store refuses any part of it.
            inserter_->insert(writing_.data(), writing_count_);
            // (A test seam: the process killed once a batch of rows is committed.)
            crash_point("store-rows-committed");
        } catch (const std::exception& e) {
            error = error_text(e, store_failure);
        }
        lock.lock();
        refused_ = !error.isEmpty();
        error_ = error;
        busy_ = false;
        idle_.notify_all();
    }
}
