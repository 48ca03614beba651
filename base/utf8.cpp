/*
 * Decodes UTF-8 to UTF-16 in one pass, with the validity rules built into the ranges allowed for
 * the first and second byte. Validation runs the same loop with no output buffer, so both accept
 * exactly the same bytes.
 */
#include "base/utf8.h"

#include <QChar>

#include <cstring>

// ASCII runs take an eight-bytes-at-a-time path.
DecodedText utf8_decode(const unsigned char* s, size_t size, ushort* out) {
    // `i` moves only past whole characters, so on any exit it is the count of good bytes.
    DecodedText r;
    size_t i = 0;
    ushort* o = out;
    while (i < size) {
        while (i + 8 <= size) {
            quint64 word;
            std::memcpy(&word, s + i, 8);
            // The mask picks the top bit of each of the eight bytes; one non-ASCII byte sends the
            // whole word to the code below.
            if (word & 0x8080808080808080ULL) break;
            if (o) {
                for (int k = 0; k < 8; ++k)
                    o[k] = s[i + k];
                o += 8;
            }
            i += 8;
        }
        // The fast loop may have used up the input exactly; s[i] would then lie past the end.
        if (i >= size) break;
        const unsigned c = s[i];
        if (c < 0x80) {
            if (o) *o++ = static_cast<ushort>(c);
            ++i;
            continue;
        }
        int len;
        // Range of the second byte, narrowed below for four lead bytes: E0 and F0 to shut out
        // overlong forms, ED surrogates, F4 values above U+10FFFF.
        unsigned lo = 0x80, hi = 0xBF;
        char32_t cp;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        } else {
            // 80 to C1 and F5 to FF cannot start a character.
            r.invalid = true;
            break;
        }
        bool complete = true;
        for (int k = 1; k < len; ++k) {
            // Input ending in E4 B8 stops here with `used` at the E4 and `invalid` false.
            if (i + k >= size) {
                complete = false;
                break;
            }
            const unsigned b = s[i + k];
            if (b < (k == 1 ? lo : 0x80u) || b > (k == 1 ? hi : 0xBFu)) {
                r.invalid = true;
                break;
            }
            // E4 B8 AD: 4, then 0x138, then 0x4E2D.
            cp = (cp << 6) | (b & 0x3F);
        }
        if (!complete || r.invalid) break;
        if (o) {
            if (cp >= 0x10000) {
                *o++ = QChar::highSurrogate(cp);
                *o++ = QChar::lowSurrogate(cp);
            } else {
                *o++ = static_cast<ushort>(cp);
            }
        }
        i += static_cast<size_t>(len);
    }
    r.used = i;
    r.produced = o ? static_cast<size_t>(o - out) : 0;
    return r;
}

bool is_valid_utf8(const char* data, size_t size) {
    const DecodedText r = utf8_decode(reinterpret_cast<const unsigned char*>(data), size, nullptr);
    // The size test rejects an incomplete tail, which does not set `invalid`.
    return !r.invalid && r.used == size;
}
