/*
 * Turns one column's values into an ordered list of row ids: by counting where codes have known
 * ranks, by 64-bit keys, or by comparing texts. TextOrder starts out with packed digits and
 * switches to byte entries at the first text that does not pack, never going back; ids() then
 * sorts the form in use, in place.
 */
#include "store/row_order.h"

#include <algorithm>
#include <numeric>

std::vector<qint64> ids_by_rank(const std::vector<std::pair<qint64, std::uint32_t>>& rows,
                                const std::vector<std::uint32_t>& rank) {
    std::vector<std::size_t> start(rank.size() + 1, 0);
    // Counts go one place up, so after the running sum start[r] is the number of rows ranked below
    // r. Ranks 1, 0, 1 of two codes give {0, 1, 2}, then {0, 1, 3}: bucket 1 begins at index 1.
    // Each rank must be below rank.size().
    for (const auto& row : rows)
        ++start[rank[row.second] + 1];
    std::partial_sum(start.begin(), start.end(), start.begin());
    std::vector<qint64> ids(rows.size());
    for (const auto& row : rows)
        ids[start[rank[row.second]]++] = row.first;
    return ids;
}

namespace {

constexpr std::size_t PACKED_DIGITS = 16;

}  // namespace

bool pack_digits(std::string_view text, std::uint64_t& packed) {
    if (text.size() > PACKED_DIGITS) return false;
    packed = 0;
    for (std::size_t i = 0; i < PACKED_DIGITS; ++i) {
        std::uint64_t nibble = 0;
        if (i < text.size()) {
            const char c = text[i];
            if (c < '0' || c > '9') return false;
            // Zero is kept for "no digit here", so a prefix sorts first: "1" begins 0x20, "10"
            // begins 0x21.
            nibble = std::uint64_t(c - '0') + 1;
        }
        packed = (packed << 4) | nibble;
    }
    return true;
}

namespace {

std::string unpack_digits(std::uint64_t packed) {
    std::string text;
    for (int shift = 60; shift >= 0; shift -= 4) {
        const auto nibble = static_cast<unsigned>((packed >> shift) & 0xF);
        // A zero half byte ends the text; an empty text packs to 0 and comes back empty.
        if (nibble == 0) break;
        text.push_back(static_cast<char>('0' + nibble - 1));
    }
    return text;
}

}  // namespace

std::vector<qint64> ids_by_key(KeyedRows& rows, bool descending) {
    std::sort(rows.begin(), rows.end(), [descending](const auto& a, const auto& b) {
        if (a.first != b.first) return descending ? a.first > b.first : a.first < b.first;
        // std::sort is not stable, so ties need the id, ascending in both directions.
        return a.second < b.second;
    });
    std::vector<qint64> ids;
    ids.reserve(rows.size());
    for (const auto& row : rows)
        ids.push_back(row.second);
    return ids;
}

void reverse_runs(std::vector<qint64>& ids, const std::vector<char>& same) {
    const std::size_t n = ids.size();
    std::reverse(ids.begin(), ids.end());
    // Position j now holds what was at n - 1 - j; it shares a run with position j + 1 when the
    // entry at n - 1 - j was marked the same as the one before it.
    for (std::size_t start = 0; start < n;) {
        std::size_t end = start + 1;
        // With ids {1, 2, 3} and same {0, 1, 0}, the reversal gives {3, 2, 1}; same[1] joins the
        // last two, which are turned back to give {3, 1, 2}. same[0] is never read.
        while (end < n && same[n - end] != 0)
            ++end;
        std::reverse(ids.begin() + std::ptrdiff_t(start), ids.begin() + std::ptrdiff_t(end));
        start = end;
    }
}

void TextOrder::reserve(std::size_t rows) {
    if (digits_) packed_.reserve(rows);
}

void TextOrder::add(std::string_view text, qint64 id) {
    if (digits_) {
        std::uint64_t packed = 0;
        if (pack_digits(text, packed)) {
            packed_.emplace_back(packed, id);
            return;
        }
        // The first text that is not a short run of digits: every row so far as its bytes.
        digits_ = false;
        entries_.reserve(packed_.capacity());
        for (const auto& [digits, row] : packed_)
            add_entry(unpack_digits(digits), row);
        packed_ = {};
    }
    add_entry(text, id);
}

void TextOrder::add_entry(std::string_view text, qint64 id) {
    std::uint64_t head = 0;
    // The unsigned cast keeps bytes above 0x7F sorting after ASCII.
    for (std::size_t i = 0; i < 8; ++i)
        head = (head << 8) | (i < text.size() ? static_cast<unsigned char>(text[i]) : 0U);
    // An offset stays valid when bytes_ reallocates, where a pointer would not.
    entries_.push_back({head, bytes_.size(), static_cast<std::uint32_t>(text.size()), id});
    bytes_.append(text.data(), text.size());
}

std::vector<qint64> TextOrder::ids(bool descending) {
    if (digits_) return ids_by_key(packed_, descending);
    const auto text_of = [this](const Entry& e) { return std::string_view(bytes_).substr(e.offset, e.size); };
    std::sort(entries_.begin(), entries_.end(), [&](const Entry& a, const Entry& b) {
        if (a.head != b.head) return descending ? a.head > b.head : a.head < b.head;
        // Equal heads do not mean equal texts: longer ones may differ later, and zero padding
        // hides a trailing NUL.
        const int order = text_of(a).compare(text_of(b));
        if (order != 0) return descending ? order > 0 : order < 0;
        return a.id < b.id;
    });
    std::vector<qint64> ids;
    ids.reserve(entries_.size());
    for (const Entry& entry : entries_)
        ids.push_back(entry.id);
    return ids;
}
