#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <numeric>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The distinct texts of one column, each with a code given in order of first appearance.
class TextCodes {
public:
    std::uint32_t code(std::string_view text) {
        const auto found = codes_.find(text);
        if (found != codes_.end()) return found->second;
        const auto code = static_cast<std::uint32_t>(texts_.size());
        texts_.emplace_back(text);
        codes_.emplace(texts_.back(), code);
        return code;
    }
    std::size_t size() const { return texts_.size(); }
    const std::string& text(std::uint32_t code) const { return texts_[code]; }
    // The place of every code when the texts are ordered by their bytes (the database's binary
    // collation), reversed for a descending order.
    std::vector<std::uint32_t> ranks(bool descending) const { return text_ranks(texts_, descending); }

    // The same for any list of texts, indexed by code.
    template <typename Texts>
    static std::vector<std::uint32_t> text_ranks(const Texts& texts, bool descending) {
        std::vector<std::uint32_t> order(texts.size());
        std::iota(order.begin(), order.end(), 0U);
        // char_traits<char> compares as unsigned char, like the database's byte comparison.
        std::sort(order.begin(), order.end(), [&texts](std::uint32_t a, std::uint32_t b) {
            return std::string_view(texts[a]) < std::string_view(texts[b]);
        });
        if (descending) std::reverse(order.begin(), order.end());
        std::vector<std::uint32_t> rank(order.size());
        for (std::uint32_t place = 0; place < order.size(); ++place)
            rank[order[place]] = place;
        return rank;
    }

private:
    std::deque<std::string> texts_;  // never moved, so the map's views stay valid
    std::unordered_map<std::string_view, std::uint32_t> codes_;
};
