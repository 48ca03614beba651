#include "lookup/number_rules.h"

#include <QChar>

#include <charconv>
#include <cmath>
#include <cstddef>

// Everything here is scanned by hand: one pass over short texts, no regular expressions and no
// per-call set-up. The rules are fixed code, so there is nothing to prepare at start-up.

namespace {

// ---- Characters ------------------------------------------------------------------------------------

inline bool is_ascii_digit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

inline bool is_ascii_letter(char32_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

inline bool is_separator(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'-';
}

struct CodePoint {
    char32_t value;
    int units;
};

// The character starting at `i` (< size). An unpaired surrogate counts as one character.
inline CodePoint code_point_at(QStringView s, qsizetype i) {
    const char16_t c = s[i].unicode();
    if (QChar::isHighSurrogate(c) && i + 1 < s.size() && QChar::isLowSurrogate(s[i + 1].unicode()))
        return {QChar::surrogateToUcs4(c, s[i + 1].unicode()), 2};
    return {c, 1};
}

// The character ending just before `i` (> 0).
inline CodePoint code_point_before(QStringView s, qsizetype i) {
    const char16_t c = s[i - 1].unicode();
    if (QChar::isLowSurrogate(c) && i >= 2 && QChar::isHighSurrogate(s[i - 2].unicode()))
        return {QChar::surrogateToUcs4(s[i - 2].unicode(), c), 2};
    return {c, 1};
}

inline bool is_digit(char32_t c) {
    if (c < 0x80) return c >= u'0' && c <= u'9';
    // No decimal digits before ARABIC-INDIC DIGIT ZERO, nor between the OL CHIKI and VAI digits,
    // a range that holds all CJK text.
    if (c < 0x660 || (c >= 0x1C5A && c < 0xA620)) return false;
    return QChar::category(c) == QChar::Number_DecimalDigit;
}

// Units taken by the digit at `i`, or 0 when there is no digit at `i`.
inline int digit_units_at(QStringView s, qsizetype i) {
    if (i >= s.size()) return 0;
    const char16_t c = s[i].unicode();
    if (c < 0x80) return is_ascii_digit(c) ? 1 : 0;
    const CodePoint cp = code_point_at(s, i);
    return is_digit(cp.value) ? cp.units : 0;
}

inline int digit_value(char32_t c) {
    return c < 0x80 ? int(c - u'0') : QChar::digitValue(static_cast<uint>(c));
}

inline bool is_boundary_obstacle(char32_t c) {
    return is_digit(c) || is_ascii_letter(c);
}

// The character before `i`, if any, lets a piece start at `i`.
inline bool left_boundary(QStringView s, qsizetype i) {
    return i == 0 || !is_boundary_obstacle(code_point_before(s, i).value);
}

// The character at `i`, if any, lets a piece end at `i`.
inline bool right_boundary(QStringView s, qsizetype i) {
    return i >= s.size() || !is_boundary_obstacle(code_point_at(s, i).value);
}

// End of the run of digits starting at `i`; `count` receives the number of digits.
inline qsizetype digit_run(QStringView s, qsizetype i, qsizetype& count) {
    count = 0;
    while (int u = digit_units_at(s, i)) {
        i += u;
        ++count;
    }
    return i;
}

// End of exactly `n` digits starting at `i`, or -1.
inline qsizetype digits_exactly(QStringView s, qsizetype i, int n) {
    for (; n > 0; --n) {
        const int u = digit_units_at(s, i);
        if (!u) return -1;
        i += u;
    }
    return i;
}

inline qsizetype skip_separators(QStringView s, qsizetype i) {
    while (i < s.size() && is_separator(s[i].unicode()))
        ++i;
    return i;
}

// Whether the ASCII text `what` stands at `i`.
template <std::size_t N>
inline bool has_at(QStringView s, qsizetype i, const char (&what)[N]) {
    constexpr qsizetype n = N - 1;
    if (s.size() - i < n) return false;
    for (qsizetype k = 0; k < n; ++k) {
        if (s[i + k].unicode() != char16_t(what[k])) return false;
    }
    return true;
}

bool contains_digit(QStringView s) {
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (digit_units_at(s, i)) return true;
    }
    return false;
}

inline qsizetype code_point_count(QStringView s) {
    qsizetype n = 0;
    for (qsizetype i = 0; i < s.size(); i += code_point_at(s, i).units)
        ++n;
    return n;
}

// ---- NFKC and trimming -----------------------------------------------------------------------------

// Characters of everyday Chinese text that NFKC leaves alone: CJK ideographs and common CJK and
// general punctuation. None of them has a decomposition or combines with a neighbour.
inline bool is_nfkc_stable(char16_t c) {
    return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) || c == 0x3001 || c == 0x3002 ||
           (c >= 0x3008 && c <= 0x3011) || c == 0x2014 || c == 0x2018 || c == 0x2019 || c == 0x201C ||
           c == 0x201D || c == 0x00B7;
}

// Full-width ASCII forms and the ideographic space: NFKC maps each to one ASCII character.
inline char16_t nfkc_ascii_of(char16_t c) {
    if (c >= 0xFF01 && c <= 0xFF5E) return char16_t(c - 0xFEE0);
    if (c == 0x3000) return u' ';
    return 0;
}

// A text and whether it lies in the caller's own buffer or in the value's text.
struct TextRef {
    QStringView text;
    bool in_buffer = false;
};

// `src` after NFKC, trimmed of white space: a view of `src` when NFKC leaves it as it is, else of
// `buf`. Pure ASCII and the usual Chinese text are mapped here without the general Unicode machinery.
TextRef nfkc_trimmed(const QString& src, QString& buf) {
    const QChar* p = src.constData();
    const qsizetype n = src.size();
    qsizetype i = 0;
    while (i < n && p[i].unicode() < 0x80)
        ++i;
    if (i == n) return {QStringView(src).trimmed(), false};

    bool maps = false;
    for (qsizetype j = i; j < n; ++j) {
        const char16_t c = p[j].unicode();
        if (c < 0x80 || is_nfkc_stable(c)) continue;
        if (!nfkc_ascii_of(c)) {
            buf = src.normalized(QString::NormalizationForm_KC);
            return {QStringView(buf).trimmed(), true};
        }
        maps = true;
    }
    if (!maps) return {QStringView(src).trimmed(), false};
    buf.resize(int(n));
    QChar* o = buf.data();
    for (qsizetype j = 0; j < n; ++j) {
        const char16_t c = p[j].unicode();
        const char16_t a = c < 0x80 ? 0 : nfkc_ascii_of(c);
        o[j] = QChar(a ? a : c);
    }
    return {QStringView(buf).trimmed(), true};
}

// ---- Normalisation of a prepared text -------------------------------------------------------------

// The ="..." formula form: the characters allowed between the quotes.
bool is_formula_content(QStringView s) {
    if (s.isEmpty()) return false;
    for (qsizetype i = 0; i < s.size();) {
        const char16_t c = s[i].unicode();
        if (c == u'+' || c == u' ' || c == u'.' || c == u'e' || c == u'E' || c == u'-') {
            ++i;
        } else if (const int u = digit_units_at(s, i)) {
            i += u;
        } else {
            return false;
        }
    }
    return true;
}

constexpr int MAX_DECIMAL_DIGITS = 20;  // adjusted exponent 19 at most

// Exact decimal conversion. When `s` is digits, optionally "." and digits, optionally an exponent,
// and holds a "." or an exponent, it is read as an exact decimal number; when that number is whole
// and its adjusted exponent lies in 0..19, its integer digits (ASCII, no leading zeros) are written
// to `out` and their count returned. Otherwise returns 0 and the text stays as it is.
int decimal_integer(QStringView s, char16_t (&out)[MAX_DECIMAL_DIGITS]) {
    qsizetype int_digits = 0, frac_digits = 0;
    const qsizetype int_end = digit_run(s, 0, int_digits);
    if (int_digits == 0) return 0;
    qsizetype i = int_end;
    qsizetype frac_start = i;
    if (i < s.size() && s[i] == u'.') {
        frac_start = i + 1;
        i = digit_run(s, frac_start, frac_digits);
        if (frac_digits == 0) return 0;
    }
    qint64 exponent = 0;
    bool has_exponent = false;
    if (i < s.size() && (s[i] == u'e' || s[i] == u'E')) {
        has_exponent = true;
        ++i;
        bool negative = false;
        if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) negative = s[i++] == u'-';
        qsizetype exp_digits = 0;
        // Far beyond any text length: saturate instead of overflowing.
        constexpr qint64 EXPONENT_LIMIT = qint64(1) << 40;
        while (const int u = digit_units_at(s, i)) {
            if (exponent < EXPONENT_LIMIT) exponent = exponent * 10 + digit_value(code_point_at(s, i).value);
            i += u;
            ++exp_digits;
        }
        if (exp_digits == 0) return 0;
        if (negative) exponent = -exponent;
    }
    if (i != s.size() || (frac_digits == 0 && !has_exponent)) return 0;

    // Walk the coefficient's digits, skipping the point.
    auto next_digit = [&](qsizetype& at) {
        if (at == int_end) at = frac_start;
        const CodePoint cp = code_point_at(s, at);
        at += cp.units;
        return digit_value(cp.value);
    };
    const qsizetype total = int_digits + frac_digits;
    qsizetype at = 0, leading_zeros = 0;
    while (leading_zeros < total) {
        qsizetype probe = at;
        if (next_digit(probe) != 0) break;
        at = probe;
        ++leading_zeros;
    }
    const qsizetype significant = total - leading_zeros;
    if (significant == 0) {
        const qint64 adjusted = exponent - frac_digits;
        if (adjusted < 0 || adjusted >= MAX_DECIMAL_DIGITS) return 0;
        out[0] = u'0';
        return 1;
    }
    const qint64 adjusted = significant - 1 + exponent - frac_digits;
    if (adjusted < 0 || adjusted >= MAX_DECIMAL_DIGITS) return 0;
    const int whole_digits = int(adjusted) + 1;
    int written = 0;
    qsizetype k = 0;
    for (; k < significant; ++k) {
        const int d = next_digit(at);
        if (k < whole_digits) {
            out[written++] = char16_t(u'0' + d);
        } else if (d != 0) {
            return 0;  // a non-zero fractional part
        }
    }
    while (written < whole_digits)
        out[written++] = u'0';
    return written;
}

// Unicode White_Space, all of it in the Basic Multilingual Plane.
inline bool is_white_space(char16_t c) {
    if (c < 0x80) return c == u' ' || (c >= 0x09 && c <= 0x0D);
    return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
           c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

inline bool is_removed_in_number(char16_t c) {
    return c == u'(' || c == u')' || c == u'-' || c == 0xFF08 || c == 0xFF09 || is_white_space(c);
}

// normalize_number on a text that has been through NFKC and trimming: the apostrophe and formula
// forms, the decimal conversion, the removal of separators and the country prefix, in this order.
// `t` must not point into `out`.
void normalize_text(QStringView t, QString& out) {
    if (!t.isEmpty() && t[0] == u'\'') t = t.mid(1).trimmed();

    if (t.size() >= 4 && t[0] == u'=' && t[1] == u'"' && t.back() == u'"') {
        const QStringView inner = t.mid(2, t.size() - 3);
        if (is_formula_content(inner)) t = inner;
    }

    char16_t digits[MAX_DECIMAL_DIGITS];
    if (const int n = decimal_integer(t, digits)) t = QStringView(digits, n);

    // Separators and white space go; then one country prefix.
    out.resize(int(t.size()));
    QChar* o = out.data();
    int kept = 0;
    for (const QChar c : t) {
        if (!is_removed_in_number(c.unicode())) o[kept++] = c;
    }
    out.resize(kept);

    const QStringView v(out);
    int prefix = 0;
    if (has_at(v, 0, "+86")) {
        prefix = 3;
    } else if (has_at(v, 0, "0086")) {
        prefix = 4;
    } else if (has_at(v, 0, "86") && v.size() >= 13 && v.size() <= 26 && code_point_count(v) == 13) {
        prefix = 2;
    }
    if (prefix) out.remove(0, prefix);
}

// Copies into `out`, reusing its storage.
template <typename Char>
inline void assign(QString& out, const Char* s, qsizetype n) {
    out.resize(int(n));
    std::copy(s, s + n, out.data());
}
inline void assign(QString& out, QStringView s) {
    assign(out, s.data(), s.size());
}

// Integer digits of a finite whole double, exactly ("-5", "10000000000000000", 309 digits at most).
QStringView whole_double_digits(double d, char16_t (&buf)[400]) {
    char chars[400];
    const auto res = std::to_chars(chars, chars + sizeof chars, d, std::chars_format::fixed, 0);
    const int n = int(res.ptr - chars);
    for (int i = 0; i < n; ++i)
        buf[i] = char16_t(chars[i]);
    return QStringView(buf, n);
}

// normalize_number on a value whose text (NFKC, trimmed) is `text`.
void normalize_value(const Value& value, QStringView text, QString& out) {
    if (value.kind() == Value::Kind::Double) {
        const double d = value.as_double();
        if (!std::isfinite(d)) {
            assign(out, text);
            return;
        }
        if (std::trunc(d) == d) {
            char16_t buf[400];
            normalize_text(whole_double_digits(d, buf), out);
            return;
        }
    }
    normalize_text(text, out);
}

// The text of a value as extraction sees it: the text form after NFKC and trimming. Lies in `held`
// (the value's own text, shared) or in `buf`.
TextRef value_text(const Value& value, QString& held, QString& buf) {
    switch (value.kind()) {
        case Value::Kind::None:
        case Value::Kind::Bool:
            return {};
        case Value::Kind::Int: {
            char chars[24];
            const auto res = std::to_chars(chars, chars + sizeof chars, value.as_int());
            assign(buf, chars, res.ptr - chars);
            return {QStringView(buf), true};
        }
        case Value::Kind::Double: {
            char chars[DOUBLE_TEXT_MAX];
            assign(buf, chars, write_double_text(value.as_double(), chars));
            return {QStringView(buf), true};
        }
        case Value::Kind::DateTime:
        case Value::Kind::Text:
            held = value.as_text();
            return nfkc_trimmed(held, buf);
    }
    return {};
}

// ---- Whole-value test ------------------------------------------------------------------------------

// An optional "+" and seven or more digits, the whole text.
bool is_plus_long_digits(QStringView s) {
    const qsizetype start = !s.isEmpty() && s[0] == u'+' ? 1 : 0;
    qsizetype count = 0;
    return digit_run(s, start, count) == s.size() && count >= 7;
}

// The whole text is an optional apostrophe followed by either "+"?, seven or more digits and an
// optional "." with zeros, or digits, optional "." and digits, and a required exponent.
bool is_scalar(QStringView s) {
    const qsizetype start = !s.isEmpty() && s[0] == u'\'' ? 1 : 0;
    const qsizetype n = s.size();

    qsizetype i = start + (start < n && s[start] == u'+' ? 1 : 0);
    qsizetype count = 0;
    i = digit_run(s, i, count);
    if (count >= 7) {
        if (i == n) return true;
        if (s[i] == u'.' && i + 1 < n) {
            qsizetype j = i + 1;
            while (j < n && s[j] == u'0')
                ++j;
            if (j == n) return true;
        }
    }

    i = digit_run(s, start, count);
    if (count == 0) return false;
    if (i < n && s[i] == u'.') {
        i = digit_run(s, i + 1, count);
        if (count == 0) return false;
    }
    if (i >= n || (s[i] != u'e' && s[i] != u'E')) return false;
    ++i;
    if (i < n && (s[i] == u'+' || s[i] == u'-')) ++i;
    return digit_run(s, i, count) == n && count > 0;
}

// ---- The mobile-number rule ------------------------------------------------------------------------

// Length of the allocated prefix that `s` (at least five units) begins with: 3 or 5; 0 for none.
int mobile_prefix_length(QStringView s) {
    const char16_t c0 = s[0].unicode(), c1 = s[1].unicode(), c2 = s[2].unicode();
    if (c0 != u'1' || !is_ascii_digit(c2)) return 0;
    switch (c1) {
        case u'3':
        case u'8':
            return 3;
        case u'4':
            return c2 == u'5' || c2 == u'7' ? 3 : 0;
        case u'5':
        case u'9':
            return c2 == u'4' ? 0 : 3;
        case u'6':
            if (c2 == u'1') return s[3] == u'0' && is_ascii_digit(s[4].unicode()) ? 5 : 0;
            return c2 == u'2' || c2 == u'5' || c2 == u'6' || c2 == u'7' ? 3 : 0;
        case u'7':
            if (c2 == u'4') return s[3] == u'0' && s[4].unicode() >= u'0' && s[4].unicode() <= u'5' ? 5 : 0;
            return c2 == u'9' ? 0 : 3;
        default:
            return 0;
    }
}

// ---- Candidate shapes ------------------------------------------------------------------------------

// End of a country prefix "+86", "86" or "0086" at `i`, or -1.
inline qsizetype country_prefix_end(QStringView s, qsizetype i) {
    if (has_at(s, i, "+86")) return i + 3;
    if (has_at(s, i, "86")) return i + 2;
    if (has_at(s, i, "0086")) return i + 4;
    return -1;
}

// "1", an ASCII digit 3-9, then `more` digits; returns the end or -1.
inline qsizetype mobile_head(QStringView s, qsizetype i, int more) {
    if (i + 1 >= s.size() || s[i] != u'1') return -1;
    const char16_t second = s[i + 1].unicode();
    if (second < u'3' || second > u'9') return -1;
    return digits_exactly(s, i + 2, more);
}

// At least one separator, then exactly four digits.
inline qsizetype separated_group(QStringView s, qsizetype i) {
    if (i < 0 || i >= s.size() || !is_separator(s[i].unicode())) return -1;
    return digits_exactly(s, skip_separators(s, i), 4);
}

inline qsizetype grouped_body(QStringView s, qsizetype i) {
    return separated_group(s, separated_group(s, mobile_head(s, i, 1)));
}

qsizetype match_grouped(QStringView s, qsizetype p) {
    const qsizetype prefix_end = country_prefix_end(s, p);
    if (prefix_end >= 0) {
        const qsizetype end = grouped_body(s, skip_separators(s, prefix_end));
        if (end >= 0 && right_boundary(s, end)) return end;
    }
    const qsizetype end = grouped_body(s, p);
    return end >= 0 && right_boundary(s, end) ? end : -1;
}

qsizetype match_prefixed(QStringView s, qsizetype p) {
    const qsizetype prefix_end = country_prefix_end(s, p);
    if (prefix_end < 0) return -1;
    const qsizetype end = mobile_head(s, skip_separators(s, prefix_end), 9);
    return end >= 0 && right_boundary(s, end) ? end : -1;
}

qsizetype match_scientific(QStringView s, qsizetype p) {
    const qsizetype n = s.size();
    qsizetype count = 0;
    qsizetype i = digit_run(s, s[p] == u'+' ? p + 1 : p, count);
    if (count == 0) return -1;
    if (i < n && s[i] == u'.') {
        i = digit_run(s, i + 1, count);
        if (count == 0) return -1;
    }
    if (i >= n || (s[i] != u'e' && s[i] != u'E')) return -1;
    ++i;
    if (i < n && (s[i] == u'+' || s[i] == u'-')) ++i;
    i = digit_run(s, i, count);
    return count > 0 && right_boundary(s, i) ? i : -1;
}

qsizetype match_digit_run(QStringView s, qsizetype p) {
    qsizetype count = 0;
    const qsizetype run_end = digit_run(s, s[p] == u'+' ? p + 1 : p, count);
    if (count < 7) return -1;
    if (run_end + 1 < s.size() && s[run_end] == u'.' && s[run_end + 1] == u'0') {
        qsizetype tail_end = run_end + 1;
        while (tail_end < s.size() && s[tail_end] == u'0')
            ++tail_end;
        if (right_boundary(s, tail_end)) return tail_end;
    }
    return right_boundary(s, run_end) ? run_end : -1;
}

}  // namespace

// ---- Public rules ----------------------------------------------------------------------------------

bool is_mobile(QStringView s) {
    const qsizetype n = s.size();
    if (n < 11 || n > 22) return false;
    const int prefix = mobile_prefix_length(s);
    if (!prefix) return false;
    if (n == 11) {
        // The usual case: eleven ASCII digits.
        bool ascii = true;
        for (qsizetype i = prefix; i < 11; ++i)
            ascii &= is_ascii_digit(s[i].unicode());
        if (ascii) return true;
    }
    qsizetype count = 0;
    return digit_run(s, prefix, count) == n && count == 11 - prefix;
}

bool CandidatePattern::find(QStringView s, qsizetype from, CandidatePiece& piece) const {
    const qsizetype n = s.size();
    for (qsizetype p = from; p < n;) {
        const char16_t c = s[p].unicode();
        int units = 1;
        bool may_start = c == u'+' || is_ascii_digit(c);
        if (!may_start && c >= 0x80) {
            const CodePoint cp = code_point_at(s, p);
            units = cp.units;
            may_start = is_digit(cp.value);
        }
        if (may_start && left_boundary(s, p)) {
            qsizetype end = match_grouped(s, p);
            if (end < 0) end = match_prefixed(s, p);
            if (end < 0) end = match_scientific(s, p);
            if (end < 0) end = match_digit_run(s, p);
            if (end >= 0) {
                piece.start = p;
                piece.end = end;
                return true;
            }
        }
        p += units;
    }
    return false;
}

bool follows_foreign_code(QStringView s, qsizetype piece_start) {
    // The window: up to 12 characters before the piece.
    qsizetype window_start = piece_start;
    for (int k = 0; k < 12 && window_start > 0; ++k)
        window_start -= code_point_before(s, window_start).units;

    qsizetype i = piece_start;
    while (i > window_start && (s[i - 1] == u' ' || s[i - 1] == u'-'))
        --i;
    if (i == piece_start) return false;
    const qsizetype code_end = i;
    int digits = 0;
    while (i > window_start && digits <= 3) {
        const CodePoint cp = code_point_before(s, i);
        if (!is_digit(cp.value)) break;
        i -= cp.units;
        ++digits;
    }
    if (digits < 1 || digits > 3 || i == window_start || s[i - 1] != u'+') return false;
    return !(code_end - i == 2 && has_at(s, i, "86"));
}

QString normalize_number(const Value& value) {
    QString held, buf, out;
    const TextRef ref = value_text(value, held, buf);
    if (value.has_text_form()) normalize_value(value, ref.text, out);
    return out;
}

// ---- CandidateExtractor ----------------------------------------------------------------------------

void CandidateExtractor::reset(const Value& value, ExtractionMode mode) {
    const bool whole_cell = mode == ExtractionMode::WholeCell;
    state_ = State::Done;
    pos_ = 0;
    const TextRef ref = value_text(value, held_, buffer_);
    const QStringView t = ref.text;
    if (t.isEmpty()) return;
    in_buffer_ = ref.in_buffer;
    text_start_ = t.data() - (in_buffer_ ? buffer_ : held_).constData();
    text_size_ = t.size();
    // In smart mode a text without digits can be neither a number nor hold one.
    if (!whole_cell && !contains_digit(t)) return;

    normalize_value(value, t, normalized_);
    if (whole_cell || MOBILE_PATTERN.matches(normalized_) ||
        (is_scalar(t) && is_plus_long_digits(normalized_)))
        state_ = State::Whole;
    else
        state_ = State::Scan;
}

bool CandidateExtractor::next(Candidate& out) {
    switch (state_) {
        case State::Done:
            return false;
        case State::Whole:
            state_ = State::Done;
            assign(out.raw, text());
            assign(out.normalized, normalized_);
            return true;
        case State::Scan: {
            const QStringView t = text();
            CandidatePiece piece;
            while (CANDIDATE_PATTERN.find(t, pos_, piece)) {
                pos_ = piece.end;
                if (follows_foreign_code(t, piece.start)) continue;
                const QStringView raw = t.mid(piece.start, piece.end - piece.start);
                assign(out.raw, raw);
                normalize_text(raw, out.normalized);
                return true;
            }
            state_ = State::Done;
            return false;
        }
    }
    return false;
}
