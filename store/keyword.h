#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The result list's keyword as texts are tested against it: a plain substring test in which ASCII
// letters match in either case and every other byte, the LIKE wildcards and the backslash included,
// stands for itself.
class Keyword {
public:
    // `term`: the keyword's UTF-8 bytes.
    explicit Keyword(std::string_view term);

    // Whether the UTF-8 text holds the keyword.
    bool found_in(const unsigned char* text, std::size_t size) const;
    bool found_in(std::string_view text) const {
        return found_in(reinterpret_cast<const unsigned char*>(text.data()), text.size());
    }

private:
    std::string bytes_;   // ASCII letters in lower case
    bool folds_ = false;  // the keyword has an ASCII letter
};
