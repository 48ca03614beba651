// Base64 (RFC 4648, with padding) for the build tools that embed binary data in generated sources.
#pragma once

#include <string>

// Packs each group of three bytes into 24 bits and reads them back as four 6-bit indexes. A last
// group of one or two bytes is filled up with '=', so "M" gives "TQ==", and empty input gives an
// empty string.
inline std::string base64(const std::string& data) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string b64;
    b64.reserve((data.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < data.size(); i += 3) {
        const std::size_t n = data.size() - i < 3 ? data.size() - i : 3;
        // Without the unsigned cast, a byte from 0x80 up could sign-extend and set bits outside
        // its own eight.
        unsigned v = static_cast<unsigned char>(data[i]) << 16;
        if (n > 1) v |= static_cast<unsigned char>(data[i + 1]) << 8;
        if (n > 2) v |= static_cast<unsigned char>(data[i + 2]);
        b64 += alphabet[(v >> 18) & 63];
        b64 += alphabet[(v >> 12) & 63];
        b64 += n > 1 ? alphabet[(v >> 6) & 63] : '=';
        b64 += n > 2 ? alphabet[v & 63] : '=';
    }
    return b64;
}
