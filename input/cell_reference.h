#pragma once

#include <charconv>
#include <string>
#include <string_view>

// The last column of a worksheet (XFD): the largest column number a cell record carries, and the
// largest a job's column option may name.
inline constexpr int MAX_COLUMNS = 16384;

// The 1-based column of a cell reference such as "AB12"; 0 when it starts with no letter, and
// MAX_COLUMNS + 1 for letters past the last column.
inline int column_of(std::string_view ref) {
    int column = 0;
    for (const char ch : ref) {
        const char c = static_cast<char>(ch & ~0x20);
        if (c < 'A' || c > 'Z') break;
        column = column * 26 + (c - 'A' + 1);
        if (column > MAX_COLUMNS) return MAX_COLUMNS + 1;
    }
    return column;
}

// The row of a cell reference or a range's end such as "C100"; 0 when there is none.
inline long long row_of(std::string_view ref) {
    std::size_t i = 0;
    while (i < ref.size() && !(ref[i] >= '0' && ref[i] <= '9'))
        ++i;
    long long row = 0;
    const auto r = std::from_chars(ref.data() + i, ref.data() + ref.size(), row);
    return r.ec == std::errc() ? row : 0;
}

// The letters of a 1-based column number, as a cell reference writes them: 1 "A", 27 "AA".
inline std::string column_letters(int column) {
    std::string letters;
    for (; column > 0; column = (column - 1) / 26)
        letters.insert(letters.begin(), char('A' + (column - 1) % 26));
    return letters;
}
