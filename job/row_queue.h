#pragma once

#include "base/result_fields.h"

#include <QString>

#include <array>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Hands result rows in batches to a thread of its own, where `consume` takes them one by one in
// the order they were added: the encoding and writing of a result file then runs on the second core
// beside the scan. The producer copies each row into a slot of the batch it fills (the texts that
// repeat as shared copies, the number and the raw text into the slot's own buffers, so that a row
// allocates nothing once the slots have grown); a full batch is swapped with the one the thread has
// finished. There are two batches, so memory stays flat and the producer waits only while the
// consumer is a whole batch behind.
//
// The consumer's first error stops it: the rows after it are dropped. add() throws that error (an
// AppError with its message) from then on, and drain() throws it unless add() has already.
class RowQueue {
public:
    static constexpr std::size_t BATCH_ROWS = 4096;
    using Consume = std::function<void(const ResultRow& row)>;

    explicit RowQueue(Consume consume, std::size_t batch_rows = BATCH_ROWS);
    // Stops the thread once it is done with the batch it holds; rows not handed over are dropped.
    ~RowQueue();
    RowQueue(const RowQueue&) = delete;
    RowQueue& operator=(const RowQueue&) = delete;

    // Queues a copy of `row`. Throws AppError when the consumer has failed.
    void add(const ResultRow& row);
    // Returns once every row added so far is consumed. Throws AppError when the consumer has failed
    // and add() has not said so.
    void drain();

private:
    void hand_over();
    void run();
    void throw_error();

    // The producer's, on a cache line of their own: it changes them on every row, while the thread
    // reads its own members on every row.
    alignas(64) std::vector<ResultRow> filling_;
    std::size_t filled_ = 0;
    bool reported_ = false;  // add() has thrown the consumer's error

    // The thread's; shared with the producer under mutex_.
    alignas(64) Consume consume_;
    std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable idle_;
    std::vector<ResultRow> consuming_;
    std::size_t consuming_count_ = 0;
    bool busy_ = false;  // the thread holds consuming_
    bool stopping_ = false;
    QString error_;
    std::thread thread_;
};
