#include "base/utf8_text.h"

namespace {

constexpr char16_t REPLACEMENT = 0xFFFD;

inline bool is_high(char16_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
inline bool is_low(char16_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

// Characters that an XLSX text cell cannot hold.
inline bool dropped_in_xlsx(char16_t u) {
    return (u < 0x20 && u != 0x09 && u != 0x0A && u != 0x0D) || u == 0xFFFE || u == 0xFFFF;
}

inline bool is_hex(char16_t u) {
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
}

// True when text[i] is the underscore of a sequence _xHHHH_.
inline bool starts_escape(const char16_t* text, std::size_t size, std::size_t i) {
    return i + 7 <= size && text[i + 1] == 'x' && is_hex(text[i + 2]) && is_hex(text[i + 3]) &&
           is_hex(text[i + 4]) && is_hex(text[i + 5]) && text[i + 6] == '_';
}

inline char* put_code_point(char* p, char32_t c) {
    if (c < 0x80) {
        *p++ = static_cast<char>(c);
    } else if (c < 0x800) {
        *p++ = static_cast<char>(0xC0 | (c >> 6));
        *p++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *p++ = static_cast<char>(0xE0 | (c >> 12));
        *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *p++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *p++ = static_cast<char>(0xF0 | (c >> 18));
        *p++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *p++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    return p;
}

// Reads the code point at text[i] (a lone surrogate reads as U+FFFD) and advances i past it.
inline char32_t next_code_point(const char16_t* text, std::size_t size, std::size_t& i) {
    const char16_t u = text[i++];
    if (is_high(u) && i < size && is_low(text[i])) {
        return 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (text[i++] - 0xDC00);
    }
    if (is_high(u) || is_low(u)) return REPLACEMENT;
    return u;
}

// Encodes text[0, size) at p and returns the end; p has room for three bytes per unit.
char* encode_units(char* p, const char16_t* text, std::size_t size) {
    std::size_t i = 0;
    while (i < size) {
        // ASCII runs are by far the most common content: copy them without further tests.
        while (i < size && text[i] < 0x80)
            *p++ = static_cast<char>(text[i++]);
        if (i < size) p = put_code_point(p, next_code_point(text, size, i));
    }
    return p;
}

// Texts up to this many units are encoded on the stack and appended once: resizing `out` for the
// worst case would first fill the room with zeros, for every field of every row.
constexpr std::size_t STACK_UNITS = 256;

void append_utf8_units(std::string& out, const char16_t* text, std::size_t size) {
    if (size <= STACK_UNITS) {
        char buffer[STACK_UNITS * 3];
        out.append(buffer, encode_units(buffer, text, size));
        return;
    }
    const std::size_t start = out.size();
    // At most three bytes per UTF-16 unit (a pair of units gives four bytes).
    out.resize(start + size * 3);
    char* p = encode_units(&out[start], text, size);
    out.resize(static_cast<std::size_t>(p - out.data()));
}

// True when the text can go into a cell as it is, apart from escaping: nothing to remove, no lone
// surrogate, not too long.
bool clean_for_xlsx(const char16_t* text, std::size_t size) {
    if (size > static_cast<std::size_t>(XLSX_MAX_TEXT)) return false;
    for (std::size_t i = 0; i < size; ++i) {
        const char16_t u = text[i];
        if (u >= 0x20 && u < 0xD800) continue;
        if (dropped_in_xlsx(u)) return false;
        if (is_high(u) && i + 1 < size && is_low(text[i + 1])) {
            ++i;
        } else if (is_high(u) || is_low(u)) {
            return false;
        }
    }
    return true;
}

// Copies the text into `scratch` without the dropped characters, lone surrogates replaced, cut to
// XLSX_MAX_TEXT units without splitting a pair.
void clean_into(const char16_t* text, std::size_t size, std::u16string& scratch) {
    scratch.clear();
    constexpr std::size_t limit = XLSX_MAX_TEXT;
    std::size_t i = 0;
    while (i < size && scratch.size() < limit) {
        const char16_t u = text[i];
        if (dropped_in_xlsx(u)) {
            ++i;
        } else if (is_high(u) && i + 1 < size && is_low(text[i + 1])) {
            if (scratch.size() + 2 > limit) break;
            scratch.push_back(u);
            scratch.push_back(text[i + 1]);
            i += 2;
        } else {
            scratch.push_back(is_high(u) || is_low(u) ? REPLACEMENT : u);
            ++i;
        }
    }
}

// UTF-8 with every underscore that starts _xHHHH_ written as _x005F_, stopping before the written
// form would exceed XLSX_MAX_TEXT code points.
void append_escaped(std::string& out, const char16_t* text, std::size_t size) {
    static constexpr char ESCAPED_UNDERSCORE[] = "_x005F_";
    constexpr std::size_t escaped_length = sizeof ESCAPED_UNDERSCORE - 1;
    std::size_t code_points = 0;
    std::size_t i = 0;
    char buffer[4];
    while (i < size) {
        if (text[i] == '_' && starts_escape(text, size, i)) {
            if (code_points + escaped_length > static_cast<std::size_t>(XLSX_MAX_TEXT)) break;
            out.append(ESCAPED_UNDERSCORE, escaped_length);
            code_points += escaped_length;
            ++i;
            continue;
        }
        if (code_points + 1 > static_cast<std::size_t>(XLSX_MAX_TEXT)) break;
        const char* end = put_code_point(buffer, next_code_point(text, size, i));
        out.append(buffer, static_cast<std::size_t>(end - buffer));
        ++code_points;
    }
}

}  // namespace

void append_utf8(std::string& out, const QChar* text, int size) {
    append_utf8_units(out, reinterpret_cast<const char16_t*>(text), static_cast<std::size_t>(size));
}

void xlsx_cell_text(const QString& text, std::u16string& scratch, std::string& out) {
    out.clear();
    const auto* units = reinterpret_cast<const char16_t*>(text.constData());
    std::size_t size = static_cast<std::size_t>(text.size());
    if (!clean_for_xlsx(units, size)) {
        clean_into(units, size, scratch);
        units = scratch.data();
        size = scratch.size();
    }
    if (std::char_traits<char16_t>::find(units, size, u'_') == nullptr) {
        append_utf8_units(out, units, size);
    } else {
        append_escaped(out, units, size);
    }
}
