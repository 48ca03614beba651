#pragma once

// The byte-to-character tables of our own strict decoders: GB 18030 and the code pages of legacy
// .xls workbooks. They were read once from glibc's converter (tools/codepage_tables.cpp), so that
// every system decodes these bytes alike, and are unpacked on first use.

#include "base/utf8.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern const char* const CODEPAGE_DATA;
extern const unsigned long CODEPAGE_DATA_LENGTH;
extern const unsigned long CODEPAGE_DATA_WORDS;

class CodepageTable {
public:
    static constexpr std::uint16_t GB18030 = 54936;
    static constexpr std::uint32_t NO_CHARACTER = 0x110000;

    // The table of a code page, or nullptr when there is none. Thread-safe; unpacks every table on
    // the first call.
    static const CodepageTable* find(std::uint16_t codepage);

    // Decodes the longest prefix of whole, valid characters of `data[0..size)` into `out` (room for
    // `size` units is enough; null only validates). Stops before an invalid sequence (`invalid`) or
    // an incomplete one at the end.
    DecodedText decode(const unsigned char* data, std::size_t size, ushort* out) const;

    // Public for the unpacking only.
    struct Row {
        std::uint16_t first = 0;
        std::uint16_t count = 0;  // 0: not a lead byte
        std::uint32_t offset = 0;
    };
    std::uint16_t codepage = 0;
    std::uint16_t single[256] = {};
    Row rows[256];
    std::vector<std::uint16_t> trails;
    std::vector<std::uint64_t> wide;        // (lead << 8 | trail) << 21 | character, sorted
    std::vector<std::uint32_t> run_starts;  // GB 18030's four-byte codes in the Basic Multilingual Plane
    std::vector<std::uint32_t> run_chars;   // a run's first character; NO_CHARACTER for a run of none

private:
    std::uint32_t wide_character(std::uint32_t code) const;
    std::uint32_t four_byte_character(std::uint32_t index) const;
};
