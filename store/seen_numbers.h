#pragma once

#include "base/sqlite_handle.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <memory>
#include <vector>

// The valid numbers already kept in one de-duplication scope, exact. Numbers live as whole numbers
// in an open-addressing hash table in memory; once the table has reached MEMORY_NUMBERS numbers
// (128 MiB of slots), further numbers go to a small SQLite file of their own beside the results
// store, so memory stays bounded however many distinct numbers a job meets.
class SeenNumbers {
public:
    static constexpr std::size_t MAX_SLOTS = std::size_t(1) << 24;
    static constexpr std::size_t MEMORY_NUMBERS = MAX_SLOTS / 4 * 3;

    // `overflow_path`: the file that takes the numbers beyond the memory table; created only when
    // needed and removed by the destructor.
    explicit SeenNumbers(QString overflow_path, std::size_t memory_numbers = MEMORY_NUMBERS);
    ~SeenNumbers();
    SeenNumbers(const SeenNumbers&) = delete;
    SeenNumbers& operator=(const SeenNumbers&) = delete;

    // Adds a valid normalised number (11 digits); true when it was not there before.
    bool insert(QStringView phone);
    // Forgets every number (a new scope begins).
    void clear();
    std::size_t size() const { return count_ + overflow_count_; }

private:
    bool insert_memory(std::uint64_t key);
    bool insert_overflow(std::uint64_t key);
    // Creates the overflow file; throws AppError and leaves no file when it cannot.
    void open_overflow();
    void grow();

    std::vector<std::uint64_t> slots_;  // 0 marks an empty slot; keys are never 0
    std::size_t count_ = 0;
    std::size_t memory_numbers_;
    QString overflow_path_;
    Connection overflow_;        // the file, once the memory table is full
    Statement overflow_insert_;  // finalised before the connection closes
    std::size_t overflow_count_ = 0;
};
