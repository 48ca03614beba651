#include "store/seen_numbers.h"

#include "base/errors.h"
#include "base/sqlite_handle.h"

#include "base/platform.h"

#include <QFile>

namespace {

constexpr std::size_t FIRST_SLOTS = 1 << 16;

// A valid number is 11 ASCII digits starting with 1: its value plus one is never 0.
std::uint64_t key_of(QStringView phone) {
    std::uint64_t value = 0;
    for (const QChar ch : phone)
        value = value * 10 + static_cast<std::uint64_t>(ch.unicode() - u'0');
    return value + 1;
}

// Fibonacci hashing spreads numbers that differ only in their last digits over the whole table.
std::size_t slot_of(std::uint64_t key, std::size_t mask) {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> 20) & mask;
}

void remove_file_set(const QString& path) {
    for (const char* suffix : {"", "-journal"})
        platform::remove_file(path + QLatin1String(suffix));
}

}  // namespace

SeenNumbers::SeenNumbers(QString overflow_path, std::size_t memory_numbers)
    : memory_numbers_(memory_numbers), overflow_path_(std::move(overflow_path)) {}

SeenNumbers::~SeenNumbers() {
    clear();
}

void SeenNumbers::clear() {
    std::vector<std::uint64_t>().swap(slots_);
    count_ = 0;
    if (overflow_) {
        overflow_insert_ = Statement();
        overflow_.close();
        remove_file_set(overflow_path_);
    }
    overflow_count_ = 0;
}

bool SeenNumbers::insert(QStringView phone) {
    const std::uint64_t key = key_of(phone);
    if (count_ < memory_numbers_) return insert_memory(key);
    // The memory table is full: a number is new only when neither the table nor the file has it.
    if (!slots_.empty()) {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = slot_of(key, mask); slots_[i] != 0; i = (i + 1) & mask) {
            if (slots_[i] == key) return false;
        }
    }
    return insert_overflow(key);
}

bool SeenNumbers::insert_memory(std::uint64_t key) {
    if (slots_.empty()) slots_.assign(FIRST_SLOTS, 0);
    std::size_t mask = slots_.size() - 1;
    std::size_t i = slot_of(key, mask);
    for (;; i = (i + 1) & mask) {
        if (slots_[i] == key) return false;
        if (slots_[i] == 0) break;
    }
    slots_[i] = key;
    ++count_;
    // At most three quarters full, so probes stay short.
    if (count_ * 4 > slots_.size() * 3 && slots_.size() < MAX_SLOTS) grow();
    return true;
}

void SeenNumbers::grow() {
    std::vector<std::uint64_t> old(slots_.size() * 2, 0);
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (const std::uint64_t key : old) {
        if (key == 0) continue;
        std::size_t i = slot_of(key, mask);
        while (slots_[i] != 0)
            i = (i + 1) & mask;
        slots_[i] = key;
    }
}

void SeenNumbers::open_overflow() {
    const QByteArray native = platform::library_path(overflow_path_);
    remove_file_set(overflow_path_);
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(native.constData(), &raw,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    Connection db(raw);
    try {
        if (rc != SQLITE_OK) throw_store_error(raw);
        // Nothing else ever reads this file and it is removed at the end: no journal, no syncing.
        db.exec(
            "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA cache_size=-16384; "
            "CREATE TABLE seen (phone INTEGER PRIMARY KEY)");
        overflow_insert_ = db.prepare("INSERT OR IGNORE INTO seen (phone) VALUES (?)");
    } catch (...) {
        db.close();
        remove_file_set(overflow_path_);
        throw;
    }
    overflow_ = std::move(db);
}

bool SeenNumbers::insert_overflow(std::uint64_t key) {
    if (!overflow_) open_overflow();
    overflow_insert_.bind_int64(1, static_cast<qint64>(key));
    overflow_insert_.step();
    overflow_insert_.reset();
    if (sqlite3_changes(overflow_.get()) == 0) return false;
    ++overflow_count_;
    return true;
}
