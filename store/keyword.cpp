/*
 * Tests texts for a keyword: the constructor lowers the ASCII letters of the term once, and
 * found_in lowers the text as it compares, or uses a plain byte search when the term has no letter
 * to fold.
 */
#include "store/keyword.h"

#include <cstring>
#include <string_view>

namespace {

unsigned char ascii_lower(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

}  // namespace

Keyword::Keyword(std::string_view term) {
    bytes_.reserve(term.size());
    for (const char ch : term) {
        const unsigned char c = ascii_lower(static_cast<unsigned char>(ch));
        folds_ = folds_ || (c >= 'a' && c <= 'z');
        bytes_.push_back(static_cast<char>(c));
    }
}

bool Keyword::found_in(const unsigned char* text, std::size_t size) const {
    const std::size_t n = bytes_.size();
    if (n > size) return false;
    if (!folds_) {
#ifdef __GLIBC__
        return memmem(text, size, bytes_.data(), n) != nullptr;
#else
        // (No memmem in the Windows C library.)
        return std::string_view(reinterpret_cast<const char*>(text), size).find(bytes_) !=
               std::string_view::npos;
#endif
    }
    const auto* want = reinterpret_cast<const unsigned char*>(bytes_.data());
    for (std::size_t start = 0; start + n <= size; ++start) {
        std::size_t k = 0;
        // Bytes from 0x80 up pass ascii_lower unchanged, so the bytes of a multi-byte UTF-8
        // character have to match exactly.
        while (k < n && ascii_lower(text[start + k]) == want[k])
            ++k;
        if (k == n) return true;
    }
    return false;
}
