// Writes input/codepage_data.cpp: the byte-to-character tables of the program's own strict decoders
// (GB 18030 and the code pages of legacy .xls workbooks), read once from the system's converter
// (glibc iconv) on a Linux machine, so that every system decodes these bytes alike. The tables go
// into the source as the Base64 text of one xz stream.
//
// The stream holds 16-bit little-endian words, table after table:
//   code page, then 256 words for the single bytes (a character, INVALID or LEAD);
//   for each lead byte, in order: the trail bytes' first value and count, then one word per trail
//   byte (a character, INVALID, or LEAD for a character beyond the Basic Multilingual Plane);
//   the count of those, then for each its two bytes (lead first, as one word) and its character
//   (two words, low first);
//   GB 18030 (code page 54936) adds its four-byte codes of the Basic Multilingual Plane as runs:
//   the count of runs, then per run its first index (two words, low first), its first character and
//   1, or 0 0 for a run of codes without a character; each run's characters count up by one.
// The four-byte codes beyond the Basic Multilingual Plane follow one rule, which this tool checks.
#include "base64.h"

#include <iconv.h>
#include <lzma.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr std::uint16_t INVALID = 0xFFFF;
constexpr std::uint16_t LEAD = 0xFFFE;
constexpr std::uint32_t FOUR_BYTE_BMP_CODES = 39420;
constexpr std::uint32_t FOUR_BYTE_SUPPLEMENTARY_FIRST = 0x2E248;

struct Codepage {
    std::uint16_t id;
    const char* iconv_name;
};

// The code pages a BIFF5 workbook may declare, by the names of glibc's converter.
const Codepage CODEPAGES[] = {
    {367, "ASCII"},   {437, "CP437"},       {737, "CP737"},     {775, "CP775"},   {850, "CP850"},
    {852, "CP852"},   {855, "CP855"},       {857, "CP857"},     {860, "CP860"},   {861, "CP861"},
    {862, "CP862"},   {863, "CP863"},       {864, "CP864"},     {865, "CP865"},   {866, "CP866"},
    {869, "CP869"},   {874, "CP874"},       {932, "CP932"},     {936, "CP936"},   {949, "CP949"},
    {950, "CP950"},   {1250, "CP1250"},     {1251, "CP1251"},   {1252, "CP1252"}, {1253, "CP1253"},
    {1254, "CP1254"}, {1255, "CP1255"},     {1256, "CP1256"},   {1257, "CP1257"}, {1258, "CP1258"},
    {1361, "JOHAB"},  {10000, "MACINTOSH"}, {54936, "GB18030"},
};

// The outcome of converting `bytes`: -1 invalid, -2 incomplete, else the one UTF-16 unit, or -3 when
// it gave more than one unit or did not use every byte.
int convert(iconv_t cd, const std::string& bytes, std::uint32_t* code_point = nullptr) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(bytes.data());
    std::size_t in_left = bytes.size();
    char out[16];
    char* to = out;
    std::size_t to_left = sizeof out;
    if (iconv(cd, &in, &in_left, &to, &to_left) == static_cast<std::size_t>(-1)) {
        return errno == EINVAL ? -2 : -1;
    }
    // Hebrew and Vietnamese hold a letter back to compose it with a following mark: flush it.
    iconv(cd, nullptr, nullptr, &to, &to_left);
    const std::size_t units = (sizeof out - to_left) / 4;
    if (in_left != 0 || units != 1) return -3;
    std::uint32_t c = 0;
    std::memcpy(&c, out, 4);
    if (code_point != nullptr) *code_point = c;
    return c > 0xFFFF ? -3 : int(c);
}

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::exit(1);
}

void put(std::vector<std::uint16_t>& out, std::uint32_t word) {
    out.push_back(std::uint16_t(word));
}

void add_table(const Codepage& page, std::vector<std::uint16_t>& out) {
    iconv_t cd = iconv_open("UTF-32LE", page.iconv_name);
    if (cd == reinterpret_cast<iconv_t>(-1)) die(std::string("no converter for ") + page.iconv_name);
    put(out, page.id);
    std::vector<int> leads;
    for (int b = 0; b < 256; ++b) {
        const int r = convert(cd, std::string(1, char(b)));
        if (r == -3) die(std::string(page.iconv_name) + ": a single byte gives more than one character");
        if (r == -2) leads.push_back(b);
        if (r == INVALID || r == LEAD)
            die(std::string(page.iconv_name) + ": a character that marks no character");
        put(out, r >= 0 ? std::uint32_t(r) : r == -2 ? LEAD : INVALID);
    }
    const bool gb18030 = page.id == 54936;
    struct Wide {
        std::uint16_t code;
        std::uint32_t character;
    };
    std::vector<Wide> wide;
    for (const int lead : leads) {
        std::vector<std::uint16_t> row(256, INVALID);
        int first = -1;
        int last = -1;
        for (int t = 0; t < 256; ++t) {
            if (gb18030 && t >= 0x30 && t <= 0x39) {
                if (convert(cd, std::string{char(lead), char(t)}) != -2)
                    die("GB18030: a digit after a lead byte does not start a four-byte code");
                continue;
            }
            std::uint32_t c = 0;
            const int r = convert(cd, std::string{char(lead), char(t)}, &c);
            if (r == -2) die(std::string(page.iconv_name) + ": a code longer than two bytes");
            if (r == -3 && c > 0xFFFF) {
                row[std::size_t(t)] = LEAD;
                wide.push_back({std::uint16_t(lead << 8 | t), c});
            } else if (r == -3) {
                die(std::string(page.iconv_name) + ": a two-byte code gives more than one character");
            } else if (r == INVALID || r == LEAD) {
                die(std::string(page.iconv_name) + ": a character that marks no character");
            } else if (r >= 0) {
                row[std::size_t(t)] = std::uint16_t(r);
            } else {
                continue;
            }
            if (first < 0) first = t;
            last = t;
        }
        if (first < 0) first = last = 0;
        put(out, std::uint32_t(first));
        put(out, std::uint32_t(last - first + 1));
        for (int t = first; t <= last; ++t)
            put(out, row[std::size_t(t)]);
    }
    put(out, std::uint32_t(wide.size()));
    for (const Wide& w : wide) {
        put(out, w.code);
        put(out, w.character & 0xFFFF);
        put(out, w.character >> 16);
    }
    if (gb18030) {
        std::vector<std::uint16_t> runs;
        std::uint32_t count = 0;
        constexpr std::uint32_t NONE = 0x20000;
        std::uint32_t expected = NONE;  // the character the current run would give next
        for (std::uint32_t index = 0; index < 126u * 10 * 126 * 10; ++index) {
            const std::string bytes{char(0x81 + index / 12600), char(0x30 + index / 1260 % 10),
                                    char(0x81 + index / 10 % 126), char(0x30 + index % 10)};
            std::uint32_t c = 0;
            const int r = convert(cd, bytes, &c);
            if (r == -2 || (r == -3 && c <= 0xFFFF)) die("GB18030: an unexpected four-byte code");
            if (index >= FOUR_BYTE_BMP_CODES) {
                const bool supplementary = index >= FOUR_BYTE_SUPPLEMENTARY_FIRST &&
                                           index < FOUR_BYTE_SUPPLEMENTARY_FIRST + 0x100000;
                const bool fits =
                    supplementary ? r == -3 && c == index - FOUR_BYTE_SUPPLEMENTARY_FIRST + 0x10000 : r == -1;
                if (!fits) die("GB18030: a four-byte code outside the plane does not follow the rule");
                continue;
            }
            const std::uint32_t value = r >= 0 ? std::uint32_t(r) : NONE;
            const bool continues = index > 0 && (value == NONE ? expected == NONE : value == expected);
            if (!continues) {
                put(runs, index & 0xFFFF);
                put(runs, index >> 16);
                put(runs, value == NONE ? 0 : value);
                put(runs, value == NONE ? 0 : 1);
                ++count;
            }
            expected = value == NONE ? NONE : value + 1;
        }
        put(out, count);
        out.insert(out.end(), runs.begin(), runs.end());
    }
    iconv_close(cd);
}

std::string xz(const std::vector<std::uint16_t>& words) {
    std::string raw;
    for (const std::uint16_t w : words) {
        raw += char(w & 0xFF);
        raw += char(w >> 8);
    }
    std::string out(raw.size() + raw.size() / 2 + 4096, '\0');
    std::size_t size = 0;
    if (lzma_easy_buffer_encode(9 | LZMA_PRESET_EXTREME, LZMA_CHECK_CRC32, nullptr,
                                reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size(),
                                reinterpret_cast<std::uint8_t*>(out.data()), &size, out.size()) != LZMA_OK)
        die("xz failed");
    out.resize(size);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.cpp\n", argv[0]);
        return 2;
    }
    std::vector<std::uint16_t> words;
    for (const Codepage& page : CODEPAGES)
        add_table(page, words);
    const std::string b64 = base64(xz(words));
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << "// Generated by tools/codepage_tables.cpp from the system's converter. Do not edit.\n"
        << "#include \"input/codepage_tables.h\"\n\n"
        << "// clang-format off\n"
        << "const char* const CODEPAGE_DATA =\n";
    const std::size_t line = 100;
    for (std::size_t i = 0; i < b64.size(); i += line)
        out << "    \"" << b64.substr(i, line) << "\"\n";
    out << "    \"\";\n"
        << "// clang-format on\n"
        << "const unsigned long CODEPAGE_DATA_LENGTH = " << b64.size() << "UL;\n"
        << "const unsigned long CODEPAGE_DATA_WORDS = " << words.size() << "UL;\n";
    out.close();
    if (!out) die(std::string("cannot write ") + argv[1]);
    std::fprintf(stderr, "%zu words, %zu Base64 characters\n", words.size(), b64.size());
    return 0;
}
