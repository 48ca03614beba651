/*
 * Unpacks the embedded code page tables and decodes bytes with them. The text constant goes
 * through Base64 and xz decoding into 16-bit words, which unpack_tables() reads strictly in
 * sequence into one CodepageTable per code page; find() does this once and keeps the result.
 * decode() looks at a byte in `single` first and, for a lead byte, goes on to the row of trail
 * bytes, the sorted `wide` list or GB 18030's four-byte ranges.
 */
#include "input/codepage_tables.h"

#include <lzma.h>

#include <algorithm>
#include <map>
#include <memory>

namespace {

// Markers inside the 16-bit tables; both values are Unicode noncharacters. In `single`, LEAD means
// that a further byte must follow; in `trails`, that the character is to be looked up in `wide`.
constexpr std::uint16_t INVALID = 0xFFFF;
constexpr std::uint16_t LEAD = 0xFFFE;
// Bounds on the linear index that decode() computes from a four-byte code: 84 31 A4 39 gives
// 39419, the last one below the first bound, and 90 30 81 30 gives 189000 (0x2E248), which stands
// for U+10000.
constexpr std::uint32_t FOUR_BYTE_BMP_CODES = 39420;
constexpr std::uint32_t FOUR_BYTE_SUPPLEMENTARY_FIRST = 0x2E248;

std::vector<std::uint8_t> unpacked_data() {
    std::vector<std::uint8_t> packed;
    packed.reserve(CODEPAGE_DATA_LENGTH / 4 * 3);
    std::uint32_t bits = 0;
    int count = 0;
    for (unsigned long i = 0; i < CODEPAGE_DATA_LENGTH; ++i) {
        const char c = CODEPAGE_DATA[i];
        int v;
        if (c >= 'A' && c <= 'Z') {
            v = c - 'A';
        } else if (c >= 'a' && c <= 'z') {
            v = c - 'a' + 26;
        } else if (c >= '0' && c <= '9') {
            v = c - '0' + 52;
        } else if (c == '+' || c == '/') {
            v = c == '+' ? 62 : 63;
        } else {
            continue;  // '=' padding
        }
        bits = bits << 6 | std::uint32_t(v);
        if (++count == 4) {
            packed.push_back(std::uint8_t(bits >> 16));
            packed.push_back(std::uint8_t(bits >> 8));
            packed.push_back(std::uint8_t(bits));
            bits = 0;
            count = 0;
        }
    }
    // Three left-over digits hold 18 bits, two bytes and 2 filler bits; two digits hold 12 bits,
    // one byte and 4 filler bits.
    if (count == 3) {
        packed.push_back(std::uint8_t(bits >> 10));
        packed.push_back(std::uint8_t(bits >> 2));
    } else if (count == 2) {
        packed.push_back(std::uint8_t(bits >> 4));
    }
    std::vector<std::uint8_t> data(CODEPAGE_DATA_WORDS * 2);
    // The largest value means no memory limit for the decoder.
    std::uint64_t memory = UINT64_MAX;
    std::size_t in = 0;
    std::size_t out = 0;
    if (lzma_stream_buffer_decode(&memory, 0, nullptr, packed.data(), &in, packed.size(), data.data(), &out,
                                  data.size()) != LZMA_OK ||
        out != data.size())
        data.clear();  // never with the data this program was built with; every table is then missing
    return data;
}

// Reads the unpacked words one after another (see tools/codepage_tables.cpp for their order).
class Words {
public:
    // Keeps a reference, so the vector must outlive this object.
    explicit Words(const std::vector<std::uint8_t>& data) : data_(data) {}
    bool more() const { return at_ + 1 < data_.size(); }
    std::uint16_t next() {
        // Past the end this yields 0 and makes more() false, so the counts read from short data
        // become 0 and the unpacking loop ends.
        if (at_ + 1 >= data_.size()) {
            at_ = data_.size();
            return 0;
        }
        const std::uint16_t w = std::uint16_t(data_[at_] | data_[at_ + 1] << 8);
        at_ += 2;
        return w;
    }

private:
    const std::vector<std::uint8_t>& data_;
    std::size_t at_ = 0;
};

std::map<std::uint16_t, std::unique_ptr<CodepageTable>> unpack_tables() {
    std::map<std::uint16_t, std::unique_ptr<CodepageTable>> tables;
    const std::vector<std::uint8_t> data = unpacked_data();
    Words words(data);
    while (words.more()) {
        auto table = std::make_unique<CodepageTable>();
        table->codepage = words.next();
        for (std::uint16_t& c : table->single)
            c = words.next();
        // Rows follow for lead bytes only, in ascending order of the byte; a row left at count 0
        // accepts no trail byte.
        for (int lead = 0; lead < 256; ++lead) {
            if (table->single[lead] != LEAD) continue;
            CodepageTable::Row& row = table->rows[lead];
            row.first = words.next();
            row.count = words.next();
            row.offset = std::uint32_t(table->trails.size());
            for (int t = 0; t < row.count; ++t)
                table->trails.push_back(words.next());
        }
        const std::uint16_t wide = words.next();
        for (int i = 0; i < wide; ++i) {
            const std::uint64_t code = words.next();
            // The low half is read in its own statement because the operands of | may be evaluated
            // in either order, which could swap the two words.
            const std::uint32_t low = words.next();
            const std::uint32_t character = low | std::uint32_t(words.next()) << 16;
            // 21 bits are enough for the highest character, 0x10FFFF, and with the code on top,
            // sorting the entries sorts them by code.
            table->wide.push_back(code << 21 | character);
        }
        std::sort(table->wide.begin(), table->wide.end());
        if (table->codepage == CodepageTable::GB18030) {
            // Run starts have to arrive in ascending order: four_byte_character() searches them by
            // bisection and nothing sorts them here.
            const std::uint16_t runs = words.next();
            for (int i = 0; i < runs; ++i) {
                const std::uint32_t low = words.next();
                table->run_starts.push_back(low | std::uint32_t(words.next()) << 16);
                const std::uint16_t first = words.next();
                table->run_chars.push_back(words.next() != 0 ? first : CodepageTable::NO_CHARACTER);
            }
        }
        const std::uint16_t codepage = table->codepage;
        tables[codepage] = std::move(table);
    }
    return tables;
}

}  // namespace

const CodepageTable* CodepageTable::find(std::uint16_t codepage) {
    // The map is not changed after it is built, so the pointers handed out stay valid until the
    // program ends.
    static const std::map<std::uint16_t, std::unique_ptr<CodepageTable>> tables = unpack_tables();
    const auto it = tables.find(codepage);
    return it == tables.end() ? nullptr : it->second.get();
}

std::uint32_t CodepageTable::wide_character(std::uint32_t code) const {
    // The code with character bits of zero is the smallest possible key for it, so the search
    // lands on its entry if there is one. Returns 0 otherwise, which decode() rejects.
    const auto it = std::lower_bound(wide.begin(), wide.end(), std::uint64_t(code) << 21);
    return it != wide.end() && *it >> 21 == code ? std::uint32_t(*it & 0x1FFFFF) : 0;
}

std::uint32_t CodepageTable::four_byte_character(std::uint32_t index) const {
    // Finds the first run that starts after the index; the one before it holds the index. With
    // starts 0 and 36, index 40 falls in the second run, 4 past its first character.
    const auto it = std::upper_bound(run_starts.begin(), run_starts.end(), index);
    if (it == run_starts.begin()) return NO_CHARACTER;
    const std::size_t run = std::size_t(it - run_starts.begin()) - 1;
    const std::uint32_t first = run_chars[run];
    return first == NO_CHARACTER ? NO_CHARACTER : first + (index - run_starts[run]);
}

DecodedText CodepageTable::decode(const unsigned char* s, std::size_t size, ushort* out) const {
    DecodedText r;
    std::size_t i = 0;
    std::size_t o = 0;
    const auto put = [&](std::uint32_t c) {
        if (c > 0xFFFF) {
            if (out != nullptr) {
                // 0xD7C0 is 0xD800 less 0x40, which takes off the 0x10000 offset in the same step:
                // U+20000 gives D840 DC00.
                out[o] = ushort(0xD7C0 + (c >> 10));
                out[o + 1] = ushort(0xDC00 | (c & 0x3FF));
            }
            o += 2;
        } else {
            if (out != nullptr) out[o] = ushort(c);
            ++o;
        }
    };
    while (i < size) {
        const unsigned b = s[i];
        const std::uint16_t c = single[b];
        if (c == b) {  // ASCII in nearly every code page: the common case
            if (out != nullptr) out[o] = ushort(c);
            ++o;
            ++i;
            continue;
        }
        if (c == INVALID) {
            r.invalid = true;
            break;
        }
        if (c != LEAD) {
            put(c);
            ++i;
            continue;
        }
        // Breaking without `invalid` leaves `used` at the lead byte, so the caller can try again
        // from there with more bytes.
        if (i + 1 >= size) break;  // incomplete
        const unsigned t = s[i + 1];
        // In GB 18030 a digit as second byte marks a four-byte code, so it must be caught before
        // the two-byte lookup.
        if (codepage == GB18030 && t >= 0x30 && t <= 0x39) {
            if (i + 3 >= size) break;  // incomplete
            const unsigned b3 = s[i + 2];
            const unsigned b4 = s[i + 3];
            if (b3 < 0x81 || b3 > 0xFE || b4 < 0x30 || b4 > 0x39) {
                r.invalid = true;
                break;
            }
            // The bytes act as digits of a mixed-base number with 10, 126 and 10 values in the
            // last three places: 81 30 81 30 is 0 and 81 30 82 30 is 10.
            const std::uint32_t index =
                (((b - 0x81) * 10 + (t - 0x30)) * 126 + (b3 - 0x81)) * 10 + (b4 - 0x30);
            std::uint32_t character = 0;
            if (index < FOUR_BYTE_BMP_CODES) {
                const std::uint32_t bmp = four_byte_character(index);
                if (bmp != NO_CHARACTER) character = bmp;
            } else if (index >= FOUR_BYTE_SUPPLEMENTARY_FIRST &&
                       index < FOUR_BYTE_SUPPLEMENTARY_FIRST + 0x100000) {
                character = index - FOUR_BYTE_SUPPLEMENTARY_FIRST + 0x10000;
            }
            if (character == 0) {
                r.invalid = true;
                break;
            }
            put(character);
            i += 4;
            continue;
        }
        const Row& row = rows[b];
        // Unsigned on purpose: a trail byte below `first` wraps to a huge number, so the one
        // comparison with `count` rejects both sides of the row.
        const unsigned at = t - row.first;
        std::uint32_t character = at < row.count ? trails[row.offset + at] : INVALID;
        // A 16-bit trail entry cannot hold a character above 0xFFFF; LEAD sends such a lookup to
        // `wide` by the whole two-byte code.
        if (character == LEAD) character = wide_character(std::uint32_t(b << 8 | t));
        if (character == INVALID || character == 0) {
            r.invalid = true;
            break;
        }
        put(character);
        i += 2;
    }
    // On each way out of the loop, `i` is at the start of the first sequence not decoded, and `o`
    // counts UTF-16 units even when `out` is null.
    r.used = i;
    r.produced = o;
    return r;
}
