#pragma once

#include <QtGlobal>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Row ids put in the result list's order by the values of one column: ascending or descending by
// value (texts by their UTF-8 bytes, as the database's binary collation compares them), ties by id
// ascending. Shared by the list's two ways of reading a store (its rows, or its column table).

// Rows given as (id, code) in id order, where rank[code] is the code's place in the chosen order: the
// ids placed by counting, bucket after bucket, each bucket in id order.
std::vector<qint64> ids_by_rank(const std::vector<std::pair<qint64, std::uint32_t>>& rows,
                                const std::vector<std::uint32_t>& rank);

// Ids in ascending order of a value, in runs of equal values (each run in id order), where same[i]
// marks ids[i] as having the value of ids[i - 1]: put in descending order of the value, each run
// still in id order.
void reverse_runs(std::vector<qint64>& ids, const std::vector<char>& same);

// Rows given as (key, id) in id order, where the keys order as the values do (number_key for whole
// numbers).
using KeyedRows = std::vector<std::pair<std::uint64_t, qint64>>;
std::vector<qint64> ids_by_key(KeyedRows& rows, bool descending);

// The key of a whole number: ordered as the numbers are.
inline std::uint64_t number_key(std::int64_t value) {
    return static_cast<std::uint64_t>(value) ^ (std::uint64_t(1) << 63);
}

// Sorts `entries` by their `first` member (a std::uint64_t), stably: entries with equal keys keep
// their order. A radix sort, a byte of the key at a time, over the bytes in which the keys differ;
// `scratch` is working storage the caller may keep between calls.
template <typename Entry>
void sort_by_key(std::vector<Entry>& entries, std::vector<Entry>& scratch) {
    constexpr int BYTES = 8;
    const std::size_t n = entries.size();
    if (n < 2) return;
    std::array<std::array<std::size_t, 256>, BYTES> counts{};
    for (const Entry& e : entries) {
        for (int b = 0; b < BYTES; ++b)
            ++counts[std::size_t(b)][(e.first >> (8 * b)) & 0xFF];
    }
    scratch.resize(n);
    for (int b = 0; b < BYTES; ++b) {
        std::array<std::size_t, 256>& count = counts[std::size_t(b)];
        const std::uint64_t first_byte = (entries.front().first >> (8 * b)) & 0xFF;
        if (count[first_byte] == n) continue;  // every key has this byte: nothing to order by it
        std::size_t start = 0;
        for (std::size_t& c : count) {
            const std::size_t size = c;
            c = start;
            start += size;
        }
        for (const Entry& e : entries)
            scratch[count[(e.first >> (8 * b)) & 0xFF]++] = e;
        entries.swap(scratch);
    }
}

// The digits of a text of at most 16 digits, packed a half byte each (1 to 10), left-aligned: one
// number that orders as the text's bytes do, equal only for equal texts. False for any other text.
bool pack_digits(std::string_view text, std::uint64_t& packed);

// Rows whose texts are nearly all distinct (numbers as found, normalised numbers), added in id
// order. While every text is made of at most 16 digits, each is held as one
// number that orders as its bytes do (a digit a half byte, 1 to 10, then zeros) and the rows are
// ordered by ids_by_key; otherwise by a comparison sort, mostly on the first eight bytes held as one
// number.
class TextOrder {
public:
    void reserve(std::size_t rows);
    void add(std::string_view text, qint64 id);
    std::size_t size() const { return digits_ ? packed_.size() : entries_.size(); }
    std::vector<qint64> ids(bool descending);

private:
    struct Entry {
        std::uint64_t head;  // the first eight bytes, big-endian, zero-padded
        std::uint64_t offset;
        std::uint32_t size;
        qint64 id;
    };
    void add_entry(std::string_view text, qint64 id);

    bool digits_ = true;
    KeyedRows packed_;  // (packed digits, id) while digits_
    std::string bytes_;
    std::vector<Entry> entries_;
};
