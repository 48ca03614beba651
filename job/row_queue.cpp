#include "job/row_queue.h"

#include "base/error_text.h"
#include "base/errors.h"
#include "base/platform.h"

namespace {

// The slot's own copy of a text that is new on every row: its characters copied into the slot's
// buffer, never a shared copy, which would make the producer's next change of its text allocate.
inline void copy_text(QString& out, const QString& text) {
    out.resize(0);
    out.append(text.constData(), text.size());
}

// A text that repeats from row to row: shared, without touching a reference count while it stays
// the same.
inline void share(QString& out, const QString& text) {
    if (!out.isSharedWith(text)) out = text;
}

void copy_row(ResultRow& slot, const ResultRow& row) {
    copy_text(slot.phone, row.phone);
    share(slot.location, row.location);
    share(slot.carrier, row.carrier);
    share(slot.virtual_, row.virtual_);
    slot.status = row.status;
    share(slot.province, row.province);
    share(slot.city, row.city);
    share(slot.source, row.source);
    share(slot.sheet, row.sheet);
    slot.row_no = row.row_no;
    slot.col_no = row.col_no;
    copy_text(slot.raw, row.raw);
}

}  // namespace

RowQueue::RowQueue(Consume consume, std::size_t batch_rows)
    : filling_(batch_rows),
      consume_(std::move(consume)),
      consuming_(batch_rows),
      thread_([this] { run(); }) {}

RowQueue::~RowQueue() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    work_.notify_one();
    thread_.join();
}

void RowQueue::add(const ResultRow& row) {
    if (reported_) throw_error();
    copy_row(filling_[filled_], row);
    if (++filled_ == filling_.size()) hand_over();
}

void RowQueue::drain() {
    hand_over();
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [this] { return !busy_; });
    if (!error_.isEmpty() && !reported_) {
        lock.unlock();
        throw_error();
    }
}

void RowQueue::throw_error() {
    reported_ = true;
    QString error;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        error = error_;
    }
    throw AppError(error);
}

// Gives the filled slots to the thread once it is done with the previous batch.
void RowQueue::hand_over() {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        idle_.wait(lock, [this] { return !busy_; });
        if (!error_.isEmpty()) {
            // The consumer takes no more rows.
            filled_ = 0;
            if (reported_) return;
            lock.unlock();
            throw_error();
        }
        if (filled_ == 0) return;
        consuming_.swap(filling_);
        consuming_count_ = filled_;
        filled_ = 0;
        busy_ = true;
    }
    work_.notify_one();
}

void RowQueue::run() {
    platform::name_this_thread("result-writer");
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        work_.wait(lock, [this] { return busy_ || stopping_; });
        if (!busy_) return;
        lock.unlock();
        QString error;
        try {
            const ResultRow* rows = consuming_.data();
            const std::size_t count = consuming_count_;
            for (std::size_t i = 0; i < count; ++i)
                consume_(rows[i]);
        } catch (const std::exception& e) {
            error = error_text(e);
        }
        lock.lock();
        if (!error.isEmpty()) error_ = error;
        busy_ = false;
        idle_.notify_all();
    }
}
