#include "input/xml_tokenizer.h"

#include "base/errors.h"
#include "input/zip_archive.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr size_t READ_BYTES = 256 * 1024;
// A text piece is handed out at this length even when its end is not in the buffer yet.
constexpr size_t TEXT_PIECE_BYTES = 1 << 20;
constexpr size_t NPOS = static_cast<size_t>(-1);

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// What a byte is to a tag: white space, the end of a name, a "<" that no attribute value may hold,
// a character that an attribute's value decodes.
enum : unsigned { SPACE = 1, NAME_END = 2, LESS = 4, DECODED = 8 };

constexpr std::array<unsigned char, 256> CHAR_CLASSES = [] {
    std::array<unsigned char, 256> classes{};
    for (const unsigned char c : {' ', '\t', '\r', '\n'})
        classes[c] = SPACE | NAME_END | (c == ' ' ? 0u : unsigned{DECODED});
    for (const unsigned char c : {'>', '/', '='})
        classes[c] = NAME_END;
    classes['<'] = LESS;
    classes['&'] = DECODED;
    return classes;
}();

unsigned char_class(char c) {
    return CHAR_CLASSES[static_cast<unsigned char>(c)];
}

// Compared in place (names are short).
bool same_bytes(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

std::string_view local_of(std::string_view name) {
    const size_t colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if ((a[i] | 0x20) != (b[i] | 0x20)) return false;
    }
    return true;
}

void append_utf8(std::string& out, unsigned long code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Appends the entity or character reference `ref` (between "&" and ";").
void append_reference(std::string& out, std::string_view ref) {
    if (ref == "lt") {
        out += '<';
    } else if (ref == "gt") {
        out += '>';
    } else if (ref == "amp") {
        out += '&';
    } else if (ref == "quot") {
        out += '"';
    } else if (ref == "apos") {
        out += '\'';
    } else if (ref.size() >= 2 && ref[0] == '#') {
        const bool hex = ref[1] == 'x';
        const std::string_view digits = ref.substr(hex ? 2 : 1);
        if (digits.empty() || digits.size() > 8) throw XmlTokenizer::Malformed{};
        unsigned long code = 0;
        for (const char c : digits) {
            int d;
            if (c >= '0' && c <= '9') {
                d = c - '0';
            } else if (hex && (c | 0x20) >= 'a' && (c | 0x20) <= 'f') {
                d = (c | 0x20) - 'a' + 10;
            } else {
                throw XmlTokenizer::Malformed{};
            }
            code = code * (hex ? 16 : 10) + static_cast<unsigned long>(d);
        }
        // Only the characters XML allows.
        const bool allowed = code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
                             (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
        if (!allowed) throw XmlTokenizer::Malformed{};
        append_utf8(out, code);
    } else {
        throw XmlTokenizer::Malformed{};  // no other entity is declared
    }
}

// Appends `raw` with its references decoded; `attribute` makes white space characters spaces,
// otherwise line ends become line feeds.
void decode(std::string_view raw, std::string& out, bool attribute) {
    size_t i = 0;
    while (i < raw.size()) {
        size_t j = i;
        while (j < raw.size() && raw[j] != '&' && raw[j] != '\r' &&
               !(attribute && (raw[j] == '\t' || raw[j] == '\n')))
            ++j;
        out.append(raw.data() + i, j - i);
        if (j == raw.size()) break;
        const char c = raw[j];
        if (c == '&') {
            const size_t semi = raw.find(';', j + 1);
            if (semi == std::string_view::npos) throw XmlTokenizer::Malformed{};
            append_reference(out, raw.substr(j + 1, semi - j - 1));
            i = semi + 1;
        } else if (c == '\r') {
            out += attribute ? ' ' : '\n';
            i = j + 1 < raw.size() && raw[j + 1] == '\n' ? j + 2 : j + 1;
        } else {
            out += ' ';
            i = j + 1;
        }
    }
}

// Appends `raw` with its line ends made line feeds (a CDATA section: nothing else is decoded).
void decode_line_ends(std::string_view raw, std::string& out) {
    for (size_t i = 0; i < raw.size();) {
        const size_t cr = raw.find('\r', i);
        if (cr == std::string_view::npos) {
            out.append(raw.data() + i, raw.size() - i);
            return;
        }
        out.append(raw.data() + i, cr - i);
        out += '\n';
        i = cr + 1 < raw.size() && raw[cr + 1] == '\n' ? cr + 2 : cr + 1;
    }
}

}  // namespace

XmlTokenizer::XmlTokenizer(ZipEntry& entry, QString part, size_t max_token)
    : entry_(entry), part_(std::move(part)), max_token_(max_token), buffer_(READ_BYTES) {}

void XmlTokenizer::token_too_large() const {
    throw AppError(QStringLiteral("工作簿中的“%1”含有过大的 XML 结构，已拒绝读取。").arg(part_));
}

// Reads more of the entry behind what is held, keeping the bytes from begin_ on (moved to the
// front). False at the end of the entry.
bool XmlTokenizer::more() {
    if (at_eof_) return false;
    if (begin_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    if (buffer_.size() - end_ < READ_BYTES / 2) {
        if (end_ >= max_token_) token_too_large();
        buffer_.resize(std::max(buffer_.size() * 2, end_ + READ_BYTES));
    }
    const qint64 n = entry_.read(buffer_.data() + end_, static_cast<qint64>(buffer_.size() - end_));
    if (n == 0) {
        at_eof_ = true;
        return false;
    }
    end_ += static_cast<size_t>(n);
    return true;
}

// The offset from begin_ of the first `c` at or after `from`, reading on as needed; NPOS when the
// entry ends first.
size_t XmlTokenizer::find(size_t from, char c) {
    for (;;) {
        const char* base = buffer_.data() + begin_;
        const size_t held = end_ - begin_;
        if (from < held) {
            const void* hit = std::memchr(base + from, c, held - from);
            if (hit) return static_cast<size_t>(static_cast<const char*>(hit) - base);
            from = held;
        }
        if (!more()) return NPOS;
    }
}

size_t XmlTokenizer::find(size_t from, std::string_view s) {
    for (;;) {
        const size_t at = find(from, s[0]);
        if (at == NPOS) return NPOS;
        if (starts_with(at, s)) return at;
        from = at + 1;
    }
}

bool XmlTokenizer::starts_with(size_t at, std::string_view s) {
    while (end_ - begin_ < at + s.size()) {
        if (!more()) return false;
    }
    return std::memcmp(buffer_.data() + begin_ + at, s.data(), s.size()) == 0;
}

// The offset of the ">" that ends the tag starting at begin_, past quoted attribute values.
size_t XmlTokenizer::tag_end(size_t from) {
    for (;;) {
        const size_t close = find(from, '>');
        if (close == NPOS) return NPOS;
        // The first quote before it, if any, opens a value that may hold a ">".
        const char* base = buffer_.data() + begin_;
        const char* span = base + from;
        const auto* double_quote = static_cast<const char*>(std::memchr(span, '"', close - from));
        const auto* single_quote = static_cast<const char*>(std::memchr(span, '\'', close - from));
        const char* quote = !double_quote   ? single_quote
                            : !single_quote ? double_quote
                                            : std::min(double_quote, single_quote);
        if (!quote) return close;
        const size_t value_end = find(static_cast<size_t>(quote - base) + 1, *quote);
        if (value_end == NPOS) return NPOS;
        from = value_end + 1;
    }
}

bool XmlTokenizer::readable() {
    if (started_) return readable_;
    started_ = true;
    while (end_ - begin_ < 4 && more()) {
    }
    const auto* b = reinterpret_cast<const unsigned char*>(buffer_.data() + begin_);
    const size_t held = end_ - begin_;
    if (held >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
        begin_ += 3;
    } else if (held >= 2 &&
               (b[0] == 0 || b[1] == 0 || (b[0] == 0xFE && b[1] == 0xFF) || (b[0] == 0xFF && b[1] == 0xFE))) {
        readable_ = false;  // UTF-16 or UTF-32
        return false;
    }
    // The XML declaration's encoding, then the prolog up to the root element: no DOCTYPE.
    size_t at = 0;
    if (starts_with(0, "<?xml")) {
        const size_t close = find(0, "?>");
        if (close == NPOS) return readable_;  // malformed: the tokens say so
        const std::string_view decl(buffer_.data() + begin_, close);
        const size_t key = decl.find("encoding");
        if (key != std::string_view::npos) {
            size_t q = decl.find_first_of("\"'", key);
            const size_t q_end = q == std::string_view::npos ? q : decl.find(decl[q], q + 1);
            if (q_end != std::string_view::npos) {
                const std::string_view name = decl.substr(q + 1, q_end - q - 1);
                readable_ = equal_ignoring_case(name, "utf-8") || equal_ignoring_case(name, "us-ascii");
            }
        }
        at = close + 2;
    }
    while (readable_) {
        while (at < end_ - begin_ || more()) {
            if (at >= end_ - begin_ || !is_space(buffer_[begin_ + at])) break;
            ++at;
        }
        if (starts_with(at, "<!--")) {
            const size_t close = find(at + 4, "-->");
            if (close == NPOS) break;
            at = close + 3;
        } else if (starts_with(at, "<?")) {
            const size_t close = find(at + 2, "?>");
            if (close == NPOS) break;
            at = close + 2;
        } else {
            if (starts_with(at, "<!DOCTYPE")) readable_ = false;
            break;
        }
    }
    return readable_;
}

XmlTokenizer::Kind XmlTokenizer::next() {
    if (!started_ && !readable()) throw Malformed{};
    if (pending_end_) {
        pending_end_ = false;
        empty_ = false;
        return Kind::End;
    }
    for (;;) {
        if (begin_ == end_ && !more()) {
            if (!root_seen_ || !open_starts_.empty()) throw Malformed{};
            return Kind::Eof;
        }
        if (buffer_[begin_] != '<') {
            if (open_starts_.empty()) {
                // Outside the root element only white space.
                while (begin_ < end_ && is_space(buffer_[begin_]))
                    ++begin_;
                if (begin_ < end_ && buffer_[begin_] != '<') throw Malformed{};
                continue;
            }
            cdata_ = false;
            return text_piece();
        }
        if (end_ - begin_ < 2 && !more()) throw Malformed{};
        const char c = buffer_[begin_ + 1];
        if (c == '/') return end_tag();
        if (c == '?') {
            const size_t close = find(2, "?>");
            if (close == NPOS) throw Malformed{};
            begin_ += close + 2;
            continue;
        }
        if (c == '!') {
            if (starts_with(0, "<!--")) {
                const size_t close = find(4, "-->");
                if (close == NPOS) throw Malformed{};
                begin_ += close + 3;
                continue;
            }
            if (!open_starts_.empty() && starts_with(0, "<![CDATA[")) {
                const size_t close = find(9, "]]>");
                if (close == NPOS) throw Malformed{};
                if (close > max_token_) token_too_large();
                text_ = std::string_view(buffer_.data() + begin_ + 9, close - 9);
                cdata_ = true;
                begin_ += close + 3;
                return Kind::Text;
            }
            throw Malformed{};
        }
        return start_tag();
    }
}

XmlTokenizer::Kind XmlTokenizer::start_tag() {
    if (root_closed_) throw Malformed{};
    // Nearly always the whole tag is in the buffer and one pass reads it; else its end is found
    // first (reading on), then the same pass reads it.
    size_t close = parse_start_tag(end_ - begin_);
    if (close == NPOS) {
        close = tag_end(1);
        if (close == NPOS) throw Malformed{};
        if (close > max_token_) token_too_large();
        close = parse_start_tag(close + 1);
        if (close == NPOS) throw Malformed{};
    }
    if (close > max_token_) token_too_large();
    root_seen_ = true;
    begin_ += close + 1;
    if (empty_) {
        pending_end_ = true;
        if (open_starts_.empty()) root_closed_ = true;
    } else {
        open_starts_.push_back(open_.size());
        open_.append(qualified_);
    }
    return Kind::Start;
}

// Reads the start tag at begin_ within the first `limit` bytes held: its name, its attributes and
// whether it is empty. Returns the offset of its ">", or NPOS when the tag goes on past `limit`.
// The name and the attributes stay in the buffer until the next call reads on; an empty element's
// End comes from that call without reading.
size_t XmlTokenizer::parse_start_tag(size_t limit) {
    const char* tag = buffer_.data() + begin_;
    const char* stop = tag + limit;
    const char* p = tag + 1;
    const char* colon = nullptr;
    while (p < stop && !(char_class(*p) & NAME_END)) {
        if (*p == ':') colon = p;
        ++p;
    }
    if (p == stop) return NPOS;
    // The members are set from locals: read back at once, a member just written stalls the load.
    const std::string_view qualified(tag + 1, static_cast<size_t>(p - tag - 1));
    if (qualified.empty()) throw Malformed{};
    qualified_ = qualified;
    name_ = colon ? std::string_view(colon + 1, static_cast<size_t>(p - colon - 1)) : qualified;
    attributes_.clear();
    empty_ = false;
    for (;;) {
        const char* before = p;
        while (p < stop && (char_class(*p) & SPACE))
            ++p;
        if (p == stop) return NPOS;
        if (*p == '>') return static_cast<size_t>(p - tag);
        if (*p == '/') {
            if (p + 1 == stop) return NPOS;
            if (p[1] != '>') throw Malformed{};
            empty_ = true;
            return static_cast<size_t>(p + 1 - tag);
        }
        if (p == before) throw Malformed{};  // attributes stand apart
        const char* name_start = p;
        colon = nullptr;
        while (p < stop && !(char_class(*p) & NAME_END)) {
            if (*p == ':') colon = p;
            ++p;
        }
        const char* name_stop = p;
        while (p < stop && (char_class(*p) & SPACE))
            ++p;
        if (p == stop) return NPOS;
        if (name_stop == name_start || *p != '=') throw Malformed{};
        ++p;
        while (p < stop && (char_class(*p) & SPACE))
            ++p;
        if (p == stop) return NPOS;
        if (*p != '"' && *p != '\'') throw Malformed{};
        const char quote = *p++;
        const char* value_start = p;
        unsigned seen = 0;
        while (p < stop && *p != quote)
            seen |= char_class(*p++);
        if (p == stop) return NPOS;
        if (seen & LESS) throw Malformed{};
        const char* local = colon ? colon + 1 : name_start;
        Attribute& attribute = attributes_.emplace_back();
        attribute.name = std::string_view(local, static_cast<size_t>(name_stop - local));
        attribute.value = std::string_view(value_start, static_cast<size_t>(p - value_start));
        attribute.plain = (seen & DECODED) == 0;
        ++p;
    }
}

XmlTokenizer::Kind XmlTokenizer::end_tag() {
    if (open_starts_.empty()) throw Malformed{};
    const size_t start = open_starts_.back();
    const std::string_view open(open_.data() + start, open_.size() - start);
    const char* at = buffer_.data() + begin_ + 2;
    size_t close;
    // Nearly always the tag is "</", the name it opened with, ">".
    if (end_ - begin_ > open.size() + 2 && at[open.size()] == '>' &&
        same_bytes(std::string_view(at, open.size()), open)) {
        close = open.size() + 2;
    } else {
        close = find(2, '>');
        if (close == NPOS) throw Malformed{};
        at = buffer_.data() + begin_ + 2;
        std::string_view qualified(at, close - 2);
        while (!qualified.empty() && is_space(qualified.back()))
            qualified.remove_suffix(1);
        if (open != qualified) throw Malformed{};
    }
    name_ = local_of(std::string_view(at, open.size()));
    open_.resize(start);
    open_starts_.pop_back();
    if (open_starts_.empty()) root_closed_ = true;
    begin_ += close + 1;
    return Kind::End;
}

XmlTokenizer::Kind XmlTokenizer::text_piece() {
    size_t stop = 0;
    for (size_t from = 0;;) {
        const char* base = buffer_.data() + begin_;
        const size_t held = end_ - begin_;
        const void* hit = std::memchr(base + from, '<', held - from);
        if (hit) {
            stop = static_cast<size_t>(static_cast<const char*>(hit) - base);
            break;
        }
        if (held >= TEXT_PIECE_BYTES) {
            // A long text goes out in pieces, each cut before a reference or line end it would split.
            stop = held;
            const std::string_view piece(base, stop);
            const size_t amp = piece.rfind('&');
            if (amp != std::string_view::npos && piece.find(';', amp) == std::string_view::npos) stop = amp;
            if (stop > 0 && base[stop - 1] == '\r') --stop;
            if (stop == 0) throw Malformed{};
            break;
        }
        from = held;
        if (!more()) throw Malformed{};  // the document ends inside an element
    }
    text_ = std::string_view(buffer_.data() + begin_, stop);
    begin_ += stop;
    return Kind::Text;
}

bool XmlTokenizer::attribute(std::string_view local, std::string_view& raw) const {
    for (const Attribute& a : attributes_) {
        if (a.name == local) {
            raw = a.value;
            return true;
        }
    }
    return false;
}

bool XmlTokenizer::attribute_value(std::string_view local, std::string_view& value, std::string& held) const {
    for (const Attribute& a : attributes_) {
        if (!same_bytes(a.name, local)) continue;
        if (a.plain) {
            value = a.value;
        } else {
            held.clear();
            decode(a.value, held, true);
            value = held;
        }
        return true;
    }
    return false;
}

void XmlTokenizer::append_text(std::string& out) const {
    if (cdata_) {
        decode_line_ends(text_, out);
        return;
    }
    decode(text_, out, false);
}

void XmlTokenizer::decode_attribute(std::string_view raw, std::string& out) {
    decode(raw, out, true);
}
