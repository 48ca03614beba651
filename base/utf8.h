#pragma once

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.

#include <QtGlobal>

#include <cstddef>

// What one decoding step did.
struct DecodedText {
    size_t used = 0;       // bytes of whole, valid characters
    size_t produced = 0;   // UTF-16 units written
    bool invalid = false;  // the bytes at `used` are invalid (else an incomplete tail, if any)
};

// Decodes `size` bytes into `out` (room for `size` units is enough) up to the first invalid byte or
// an incomplete character at the end. With `out` null it only validates.
DecodedText utf8_decode(const unsigned char* s, size_t size, ushort* out);

// Whether the bytes are whole, valid UTF-8 from start to end.
bool is_valid_utf8(const char* data, size_t size);
