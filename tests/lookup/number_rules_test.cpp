/*
 * Table-driven tests of the rules that turn a cell's value into phone-number candidates. A Value
 * goes into a CandidateExtractor, next() hands out candidates one by one with their raw and
 * normalized text, and MOBILE_PATTERN then judges the normalized text. Later tests take the stages
 * singly: the search for pieces, the number pattern, normalize_number and the text form of
 * doubles, which real-valued cells pass through. Helpers build digits of other scripts, some of
 * which take two UTF-16 units, so that lengths and positions are checked in characters.
 */
#include "lookup/number_rules.h"

#include <gtest/gtest.h>

#include <QChar>
#include <QString>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// The literals hold Chinese text and full-width digits, so they must be decoded as UTF-8; a
// Latin-1 conversion would turn every byte into a character of its own.
QString u(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// `n` copies of one character, which may lie outside the Basic Multilingual Plane.
QString repeat(char32_t c, int n) {
    QString s;
    // fromUcs4 writes a code point above 0xFFFF as a surrogate pair, so the result has n
    // characters but may have 2n QChars.
    for (int i = 0; i < n; ++i)
        s += QString::fromUcs4(&c, 1);
    return s;
}

// OSMANYA DIGIT ZERO..NINE: decimal digits outside the BMP that NFKC leaves alone.
constexpr char32_t OSMANYA_ZERO = 0x104A0;
// ARABIC-INDIC DIGIT ZERO..NINE.
constexpr char32_t ARABIC_ZERO = 0x0660;

// Writes a number in another script by moving each digit to the block that begins at `zero`: '3'
// with ARABIC_ZERO gives U+0663. The input must hold only '0' to '9', since other characters would
// be shifted to unrelated code points.
QString digits_of(char32_t zero, const char* ascii) {
    QString s;
    for (const char* p = ascii; *p; ++p) {
        const char32_t c = zero + char32_t(*p - '0');
        s += QString::fromUcs4(&c, 1);
    }
    return s;
}

// One expected or actual candidate, reduced to what the cases compare.
struct Found {
    // The piece after NFKC and trimming but with its separators kept: full-width digits appear
    // here as ASCII ones, while "138-0013-8000" keeps its hyphens.
    QString raw;
    QString normalized;
    // The verdict of MOBILE_PATTERN on `normalized`, added by take_all. The extractor also yields
    // pieces that fail the pattern, such as 1234567, so a candidate is not yet a mobile number.
    bool valid;

    bool operator==(const Found& o) const {
        return raw == o.raw && normalized == o.normalized && valid == o.valid;
    }
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the same
// namespace as Found. Without it a failed comparison would print the raw bytes of the struct
// instead of the texts.
void PrintTo(const Found& f, std::ostream* os) {
    *os << "(" << f.raw.toStdString() << " -> " << f.normalized.toStdString()
        << (f.valid ? ", valid)" : ", invalid)");
}

// Drains the extractor through a candidate supplied by the caller, which lets a test pass in one
// that still holds an earlier value's strings. Each result is copied out before the next call
// overwrites `c`.
std::vector<Found> take_all(CandidateExtractor& extractor, Candidate& c) {
    std::vector<Found> out;
    while (extractor.next(c))
        out.push_back({c.raw, c.normalized, MOBILE_PATTERN.matches(c.normalized)});
    return out;
}

constexpr ExtractionMode SMART = ExtractionMode::Smart;
constexpr ExtractionMode WHOLE = ExtractionMode::WholeCell;

struct ExtractionCase {
    Value value;
    ExtractionMode mode;
    // In the order in which next() must give them; an empty list means that the first call already
    // returns false.
    std::vector<Found> expected;
};

Value text(const char* utf8) {
    return Value::text(u(utf8));
}

Found valid(const char* raw, const char* normalized) {
    return {u(raw), u(normalized), true};
}
Found invalid(const char* raw, const char* normalized) {
    return {u(raw), u(normalized), false};
}
// The QString overloads serve numbers built by digits_of, which have no literal form here.
Found invalid(const QString& raw, const QString& normalized) {
    return {raw, normalized, false};
}
Found valid(const QString& raw, const QString& normalized) {
    return {raw, normalized, true};
}

// The table is a local static, built on the first call and shared afterwards, so the returned
// reference stays valid until the program exits.
const std::vector<ExtractionCase>& extraction_cases() {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Eight digits that complete an ASCII "138" to eleven. NFKC leaves them alone, so they reach
    // the pattern unchanged, and the number counts as valid because its first three digits are
    // ASCII. The ARABIC-INDIC number in the same table is invalid because its prefix is not.
    const QString osmanya_tail = digits_of(OSMANYA_ZERO, "00138000");
    // The window for a foreign code is counted back from the piece. "+44" and 9 spaces make 12
    // characters, so the code is seen and the number dropped; with 10 spaces the plus sign is the
    // 13th and the number is taken. The OSMANYA pair repeats this in code points: plus, one digit
    // and 10 hyphens are 12 characters but 13 UTF-16 units, so counting units would wrongly let
    // the number through. A tab after "+44" also separates the code from the number, unlike a
    // space.
    static const std::vector<ExtractionCase> cases = {
        // Smart mode: values taken whole.
        {text("+86 132 1300 0000"), SMART, {valid("+86 132 1300 0000", "13213000000")}},
        {text("1.38001380E+10"), SMART, {valid("1.38001380E+10", "13800138000")}},
        {Value::real(13800138000.0), SMART, {valid("13800138000.0", "13800138000")}},
        {Value::integer(13800138000), SMART, {valid("13800138000", "13800138000")}},
        {text("８６１３８００１３８０００"), SMART, {valid("8613800138000", "13800138000")}},
        {text("(+86) 138 0013 8000"), SMART, {valid("(+86) 138 0013 8000", "13800138000")}},
        {text("  138-0013-8000\r\n"), SMART, {valid("138-0013-8000", "13800138000")}},
        {text("'13800138000"), SMART, {valid("'13800138000", "13800138000")}},
        {text("=\"13800138000\""), SMART, {valid("=\"13800138000\"", "13800138000")}},
        {text("+447911123456"), SMART, {invalid("+447911123456", "+447911123456")}},
        {text("320113800138000123"), SMART, {invalid("320113800138000123", "320113800138000123")}},
        {text("12345678901"), SMART, {invalid("12345678901", "12345678901")}},
        {text("8612345678901"), SMART, {invalid("8612345678901", "12345678901")}},
        {text("16101234567"), SMART, {valid("16101234567", "16101234567")}},
        {text("17405123456"), SMART, {valid("17405123456", "17405123456")}},
        {text("16111234567"), SMART, {invalid("16111234567", "16111234567")}},
        {text("17406123456"), SMART, {invalid("17406123456", "17406123456")}},
        {Value::real(1.38e20), SMART, {invalid("1.38e+20", "138000000000000000000")}},
        {text("'1380013800.00"), SMART, {invalid("'1380013800.00", "1380013800")}},
        // Smart mode: pieces inside text.
        {text("客户电话：19200001234"), SMART, {valid("19200001234", "19200001234")}},
        {text("张三 13800138000 李四 13900139000"),
         SMART,
         {valid("13800138000", "13800138000"), valid("13900139000", "13900139000")}},
        {text("电话：138-0013-8000；手机：139 0013 9000"),
         SMART,
         {valid("138-0013-8000", "13800138000"), valid("139 0013 9000", "13900139000")}},
        {text("电话13800138000号"), SMART, {valid("13800138000", "13800138000")}},
        {text("手机86-138-0013-8000。"), SMART, {valid("86-138-0013-8000", "13800138000")}},
        {text("号码:0086 13800138000;"), SMART, {valid("0086 13800138000", "13800138000")}},
        {text("值1.38001380E+10元"), SMART, {valid("1.38001380E+10", "13800138000")}},
        {text("13800138000.5"), SMART, {valid("13800138000", "13800138000")}},
        {Value::real(13800138000.5), SMART, {valid("13800138000", "13800138000")}},
        {text("电话 13800138000.00 号"), SMART, {valid("13800138000.00", "13800138000")}},
        {text("编号 13800138000.001"), SMART, {valid("13800138000", "13800138000")}},
        {text("1.5E+3"), SMART, {invalid("1.5E+3", "1500")}},
        {text("编号1234567"), SMART, {invalid("1234567", "1234567")}},
        {text("身份证号320113800138000123"), SMART, {invalid("320113800138000123", "320113800138000123")}},
        {text("身份证 32011380013800012X"), SMART, {}},
        {text("ID13800138000"), SMART, {}},
        {text("ＩＤ13800138000"), SMART, {}},
        {text("13800138000abc 电话"), SMART, {}},
        {text("123456"), SMART, {}},
        {text("编号123456"), SMART, {}},
        {text("电话：１３８００１３８０００"), SMART, {valid("13800138000", "13800138000")}},
        {text("电话：①③⑧００１３８０００"), SMART, {valid("13800138000", "13800138000")}},
        {Value::text(u("电话 138") + osmanya_tail + u("号")),
         SMART,
         {valid(u("138") + osmanya_tail, u("138") + osmanya_tail)}},
        {Value::text(u("电话 ") + digits_of(ARABIC_ZERO, "13800138000")),
         SMART,
         {invalid(digits_of(ARABIC_ZERO, "13800138000"), digits_of(ARABIC_ZERO, "13800138000"))}},
        // Foreign country codes.
        {text("+44 7911 123456"), SMART, {}},
        {text("+44 7911123456"), SMART, {}},
        {text("+86 13800138000 +1 2125550123"), SMART, {valid("+86 13800138000", "13800138000")}},
        {Value::text(u("+44\t13800138000")), SMART, {valid("13800138000", "13800138000")}},
        {text("拨 +1 13800138000"), SMART, {}},
        {text("拨 +8-13800138000"), SMART, {}},
        {text("拨 +861 13800138000"), SMART, {}},
        {text("拨 +86 - 13800138000 吧"), SMART, {valid("+86 - 13800138000", "13800138000")}},
        {text("+4444 13800138000 x"), SMART, {valid("13800138000", "13800138000")}},
        // The code must lie within the 12 characters (code points) before the piece.
        {Value::text(u("+44") + repeat(' ', 9) + u("13800138000")), SMART, {}},
        {Value::text(u("+44") + repeat(' ', 10) + u("13800138000")),
         SMART,
         {valid("13800138000", "13800138000")}},
        {Value::text(u("+") + repeat(OSMANYA_ZERO + 4, 1) + repeat('-', 10) + u("13800138000")), SMART, {}},
        {Value::text(u("+") + repeat(OSMANYA_ZERO + 4, 1) + repeat('-', 11) + u("13800138000")),
         SMART,
         {valid("13800138000", "13800138000")}},
        // Non-finite doubles and empty values.
        {Value::real(nan), SMART, {}},
        {Value(), SMART, {}},
        {Value::boolean(true), SMART, {}},
        {text(""), SMART, {}},
        {text(" \t\u3000"), SMART, {}},
        // Strict mode: every non-empty value is one candidate.
        {text("客户电话：19200001234"), WHOLE, {invalid("客户电话:19200001234", "客户电话:19200001234")}},
        {text("号码"), WHOLE, {invalid("号码", "号码")}},
        {text("()"), WHOLE, {invalid("()", "")}},
        {text(" 138 0013 8000 "), WHOLE, {valid("138 0013 8000", "13800138000")}},
        {text("张三 13800138000 李四 13900139000"),
         WHOLE,
         {invalid("张三 13800138000 李四 13900139000", "张三13800138000李四13900139000")}},
        {Value::real(13800138000.0), WHOLE, {valid("13800138000.0", "13800138000")}},
        {Value::real(nan), WHOLE, {invalid("nan", "nan")}},
        {Value::real(-inf), WHOLE, {invalid("-inf", "-inf")}},
        {Value::date_time(u("2024-01-02 03:04:05")),
         WHOLE,
         {invalid("2024-01-02 03:04:05", "2024010203:04:05")}},
        {text(""), WHOLE, {}},
        {text("  \t "), WHOLE, {}},
        {Value::boolean(false), WHOLE, {}},
        {Value(), WHOLE, {}},
    };
    return cases;
}

TEST(CandidateExtraction, FollowsTheRulesForEveryCase) {
    // One extractor and one candidate are reused across all values, as the scan does, so state left
    // over from an earlier value shows up as a wrong candidate later.
    CandidateExtractor shared;
    // Keeps the strings of the previous case on purpose; next() has to replace them completely.
    Candidate reused;
    for (const ExtractionCase& c : extraction_cases()) {
        // The mode belongs in the trace because some texts occur in both modes with different
        // results: the one with 19200001234 gives a valid piece in smart mode and a single invalid
        // candidate as a whole cell.
        SCOPED_TRACE(c.value.text_form().toStdString() + (c.mode == WHOLE ? " [whole cell]" : " [smart]"));
        // The fresh extractor gives the reference result. If this check passes and the shared one
        // fails, reset() or next() has left something behind from an earlier case.
        CandidateExtractor fresh = extract_candidates(c.value, c.mode);
        Candidate own;
        EXPECT_EQ(take_all(fresh, own), c.expected);
        // The shared extractor has always run to its end here, because take_all stops only when
        // next() returns false. Resetting one that was abandoned halfway is covered by the next
        // test.
        shared.reset(c.value, c.mode);
        EXPECT_EQ(take_all(shared, reused), c.expected);
    }
}

TEST(CandidateExtraction, ConsumerMayStopAfterTheFirstCandidate) {
    // No mode is passed, and the expected pieces are those of smart mode; whole-cell mode would
    // return the entire line as one candidate.
    CandidateExtractor extractor(text("张三 13800138000 李四 13900139000 王五 13700137000"));
    Candidate c;
    ASSERT_TRUE(extractor.next(c));
    EXPECT_EQ(c.raw, u("13800138000"));

    // Abandoning the rest and moving on yields only the new value's candidates.
    extractor.reset(text("另一个 15900159000"));
    // The two numbers left over from the first text, 13900139000 and 13700137000, must not appear
    // before or after this one.
    ASSERT_TRUE(extractor.next(c));
    EXPECT_EQ(c.raw, u("15900159000"));
    EXPECT_FALSE(extractor.next(c));
    // Asked again after the end, next() must go on returning false until the next reset.
    EXPECT_FALSE(extractor.next(c));
}

// The extractor must keep its own hold on the text, because the caller may refill the Value it was
// built from while candidates are still being taken.
TEST(CandidateExtraction, ValueMayChangeWhileCandidatesAreTaken) {
    QString line = u("张三 13800138000 李四 13900139000");
    Value value = Value::text(line);
    CandidateExtractor extractor(value);
    // The new text has no digits, so an extractor that still read `value` would find nothing.
    value.set_text(u("无关"));
    // Index 3 is the first digit of the first number, after two Chinese characters and a space. An
    // extractor reading this string would see 93800138000.
    line[3] = QChar(u'9');
    Candidate c;
    ASSERT_TRUE(extractor.next(c));
    EXPECT_EQ(c.raw, u("13800138000"));
    ASSERT_TRUE(extractor.next(c));
    EXPECT_EQ(c.raw, u("13900139000"));
}

TEST(CandidateExtraction, KeptCandidatesAreNotOverwritten) {
    // A caller that stores a candidate keeps it even though the extractor reuses the object.
    CandidateExtractor extractor(text("13800138000 和 13900139000"));
    Candidate c;
    ASSERT_TRUE(extractor.next(c));
    // The copy has to be taken before the next call, which writes the second number into the same
    // `c`. It must own its strings and not view the extractor's buffers.
    const Candidate kept = c;
    ASSERT_TRUE(extractor.next(c));
    EXPECT_EQ(kept.raw, u("13800138000"));
    EXPECT_EQ(c.raw, u("13900139000"));
}

// Checks the search that works on plain text, with no Value, normalisation or country-code rule
// involved.
TEST(CandidatePattern, FindsPiecesAfterAGivenPosition) {
    const QString s = u("a 13800138000 b 13900139000");
    CandidatePiece piece;
    ASSERT_TRUE(CANDIDATE_PATTERN.find(s, 0, piece));
    // start and end are QChar offsets with end exclusive: the first number lies at 2 to 13, so the
    // length is 11.
    EXPECT_EQ(QStringView(s).mid(piece.start, piece.end - piece.start), u("13800138000"));
    // Searching on from the previous end is how a caller walks through all pieces; the same object
    // serves as both the source of the position and the output.
    ASSERT_TRUE(CANDIDATE_PATTERN.find(s, piece.end, piece));
    // Offsets count from the start of the string, not from the search position: 2 for "a ", 11
    // digits and 3 for " b " give 16.
    EXPECT_EQ(piece.start, 16);
    // The search now begins at 27, the length of the string, which must be accepted as a position
    // and yield no piece.
    EXPECT_FALSE(CANDIDATE_PATTERN.find(s, piece.end, piece));
}

// ---- The mobile-number rule ------------------------------------------------------------------------

TEST(MobilePattern, AcceptsExactlyTheAllocatedRanges) {
    // The text goes to the pattern as it stands, without normalisation, so spaces, a plus sign or
    // a missing digit must make it fail.
    struct Case {
        QString text;
        bool valid;
    };
    // Eight characters but sixteen QChars. "138" followed by these is eleven characters in
    // nineteen units, so the pattern cannot test the length with QString::size().
    const QString osmanya8 = digits_of(OSMANYA_ZERO, "00138000");
    // Cases sit on both sides of each narrow range: 16109 passes and 16110 fails, 17405 passes and
    // 17406 fails. For 161 the ASCII part is five digits long, so "16100" with six OSMANYA digits
    // is valid, while "1610" with seven is not, although both have eleven characters. The case
    // ending in a line break matters because the `$` of many regular expressions also matches
    // before a final newline.
    const std::vector<Case> cases = {
        {u("13012345678"), true},
        {u("13912345678"), true},
        {u("14512345678"), true},
        {u("14712345678"), true},
        {u("14012345678"), false},
        {u("14112345678"), false},
        {u("14212345678"), false},
        {u("14312345678"), false},
        {u("14412345678"), false},
        {u("14612345678"), false},
        {u("14812345678"), false},
        {u("14912345678"), false},
        {u("15012345678"), true},
        {u("15312345678"), true},
        {u("15512345678"), true},
        {u("15912345678"), true},
        {u("15412345678"), false},
        {u("16212345678"), true},
        {u("16512345678"), true},
        {u("16612345678"), true},
        {u("16712345678"), true},
        {u("16012345678"), false},
        {u("16312345678"), false},
        {u("16412345678"), false},
        {u("16812345678"), false},
        {u("16912345678"), false},
        {u("16100123456"), true},
        {u("16109123456"), true},
        {u("16110123456"), false},
        {u("16190123456"), false},
        {u("17012345678"), true},
        {u("17312345678"), true},
        {u("17512345678"), true},
        {u("17812345678"), true},
        {u("17912345678"), false},
        {u("17400123456"), true},
        {u("17405123456"), true},
        {u("17406123456"), false},
        {u("17410123456"), false},
        {u("17490123456"), false},
        {u("18012345678"), true},
        {u("18912345678"), true},
        {u("19012345678"), true},
        {u("19312345678"), true},
        {u("19512345678"), true},
        {u("19912345678"), true},
        {u("19412345678"), false},
        {u("10012345678"), false},
        {u("11012345678"), false},
        {u("12012345678"), false},
        {u("12912345678"), false},
        {u("03800138000"), false},
        {u("+1380013800"), false},
        {u("+13800138000"), false},
        {u("1380013800"), false},
        {u("138001380000"), false},
        {u("1380013800a"), false},
        {u("138 0013 8000"), false},
        {u("13800138000\n"), false},
        {u(""), false},
        // Only the prefix must be ASCII digits; the rest may be any digits.
        {u("138") + digits_of(ARABIC_ZERO, "00138000"), true},
        {u("138") + u("００１３８０００"), true},
        {u("138") + osmanya8, true},
        {u("16100") + digits_of(OSMANYA_ZERO, "123456"), true},
        {u("1610") + digits_of(OSMANYA_ZERO, "0123456"), false},
        {u("138") + digits_of(OSMANYA_ZERO, "0013800"), false},
        {u("138") + digits_of(OSMANYA_ZERO, "001380001"), false},
        {digits_of(ARABIC_ZERO, "13800138000"), false},
        {u("1") + digits_of(ARABIC_ZERO, "3800138000"), false},
    };
    for (const Case& c : cases) {
        // The function and the pattern object are both used as entry points and must agree on
        // every text.
        EXPECT_EQ(is_mobile(c.text), c.valid) << c.text.toStdString();
        EXPECT_EQ(MOBILE_PATTERN.matches(c.text), c.valid) << c.text.toStdString();
    }
}

// ---- normalize_number ------------------------------------------------------------------------------

TEST(NormalizeNumber, FollowsEachStep) {
    // The input is a Value and not a string because the type decides the path: the real 1.38e20 is
    // written out in full, while the text "1e20" stays as it is.
    struct Case {
        Value value;
        QString expected;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Some results follow from the order of steps. The integer -5 gives "5" because its minus sign
    // goes with the hyphens, yet a negative infinity keeps its sign. A date loses its hyphens and
    // space but not its colons. 1e300 expands to the exact value of the binary double, not to a
    // one with 300 zeros. A bare 86 is dropped only when exactly eleven digits follow: 13 digits
    // in total lose it, 12 or 14 keep it. "+86" goes whatever the length, so "+8612" gives "12",
    // and only one prefix is removed.
    const std::vector<Case> cases = {
        // No text form.
        {Value(), u("")},
        {Value::boolean(true), u("")},
        // Numbers that are not text.
        {Value::integer(13800138000), u("13800138000")},
        {Value::integer(-5), u("5")},
        {Value::real(13800138000.0), u("13800138000")},
        {Value::real(1e16), u("10000000000000000")},
        {Value::real(1.38e20), u("138000000000000000000")},
        {Value::real(1e300),
         u("1000000000000000052504760255204420248704468581108159154915854115511802457988908195"
           "7863713750804478640437044438328838781769425232353604305756447921847867069828483872"
           "0092657580373783023379478809005936895323497079994508111903896764088007465274278014"
           "2494579258788820056842838115669472196386865459400540160")},
        {Value::real(-0.0), u("0")},
        {Value::real(12.5), u("12.5")},
        {Value::real(std::nan("")), u("nan")},
        {Value::real(inf), u("inf")},
        {Value::real(-inf), u("-inf")},
        {Value::date_time(u("2024-01-02 03:04:05")), u("2024010203:04:05")},
        // NFKC and trimming.
        {text(" １３８００１３８０００\t"), u("13800138000")},
        {text("（138）0013－8000"), u("13800138000")},
        // Leading apostrophe, removed once.
        {text("' 138 0013 8000"), u("13800138000")},
        {text("''13800138000"), u("'13800138000")},
        // The ="..." formula form.
        {text("=\"13800138000\""), u("13800138000")},
        {text("=\"1.38001380E+10\""), u("13800138000")},
        {text("=\" +86 138-0013-8000\""), u("13800138000")},
        {text("=\"abc\""), u("=\"abc\"")},
        {text("=\"\""), u("=\"\"")},
        // Removal of white space of every kind, parentheses and hyphens.
        {text("138\u20280013\u16808000"), u("13800138000")},
        {text("(138) 0013-8000"), u("13800138000")},
        // One country prefix.
        {text("+8613800138000"), u("13800138000")},
        {text("008613800138000"), u("13800138000")},
        {text("8613800138000"), u("13800138000")},
        {text("86 138 0013 8000"), u("13800138000")},
        {text("861380013800"), u("861380013800")},
        {text("86138001380000"), u("86138001380000")},
        {text("+8612"), u("12")},
        {text("+86+8613800138000"), u("+8613800138000")},
        {Value::text(u("86") + digits_of(OSMANYA_ZERO, "13800138000")),
         digits_of(OSMANYA_ZERO, "13800138000")},
        {Value::text(u("86") + digits_of(OSMANYA_ZERO, "1380013800")),
         u("86") + digits_of(OSMANYA_ZERO, "1380013800")},
        // Characters other than digits survive.
        {text("Tel:13800138000"), u("Tel:13800138000")},
    };
    for (const Case& c : cases) {
        // The label is the text form, which is empty for blank and boolean values, so a failure
        // without a label points to the first two cases.
        EXPECT_EQ(normalize_number(c.value), c.expected) << c.value.text_form().toStdString();
    }
}

// Decimal and exponent text must be converted digit by digit, since a detour through double would
// change long numbers without notice.
TEST(NormalizeNumber, ConvertsDecimalsExactly) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // In "1.38001380E+10" the point moves ten places past eight decimals, leaving 138001380 with
    // two zeros added. 9007199254740993 is 2^53 + 1, which a double cannot hold. Only whole
    // results are converted: "120e-1" is 12, but "12e-1" would be 1.2. Results may have up to 20
    // digits, so "9.99e19" is expanded and "1e20" is not. The exponent of 23 digits would overflow
    // an integer and must leave the text alone. "8613800138000.0" shows that the decimal part goes
    // before the country prefix is looked for.
    const std::vector<Case> cases = {
        {"1.38001380E+10", "13800138000"},
        {"13800138000.00", "13800138000"},
        {"13800138000.5", "13800138000.5"},
        {"0.5", "0.5"},
        {"1E+25", "1E+25"},
        {"0.0", "0.0"},
        {"0E+5", "0"},
        {"0.000E+3", "0"},
        {"1.5E+3", "1500"},
        {"1.5e3", "1500"},
        {"1.0E-0", "1"},
        {"12e-1", "12e1"},  // 1.2 stays; the hyphen goes afterwards with the other separators
        {"120e-1", "12"},
        {"00012.0", "12"},
        {"1e19", "10000000000000000000"},
        {"9.99e19", "99900000000000000000"},
        {"1e20", "1e20"},
        {"12345678901234567.0", "12345678901234567"},
        {"9007199254740993.0", "9007199254740993"},
        {"13800138000.0000000000000000000000001", "13800138000.0000000000000000000000001"},
        {"1E+99999999999999999999999", "1E+99999999999999999999999"},
        {"0013800138000", "0013800138000"},
        {"13800138000.", "13800138000."},
        {".5", ".5"},
        {"1.2.3", "1.2.3"},
        {"8613800138000.0", "13800138000"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(normalize_number(text(c.text)), u(c.expected)) << c.text;
    }
    // Digits of other scripts are read by their value; the result is in ASCII digits.
    EXPECT_EQ(
        normalize_number(Value::text(digits_of(ARABIC_ZERO, "3") + u(".") + digits_of(ARABIC_ZERO, "0"))),
        u("3"));
    // 138 with exponent 2 gives 13800. These digits are surrogate pairs, so the parser has to read
    // whole code points to get their values.
    EXPECT_EQ(
        normalize_number(Value::text(digits_of(OSMANYA_ZERO, "138") + u("e") + digits_of(OSMANYA_ZERO, "2"))),
        u("13800"));
}

// Compares the extractor's output with Qt's own NFKC for about 27,700 characters, so a shortcut
// for common text cannot drift from the standard result.
TEST(NormalizeNumber, EverydayChineseTextComesOutAsUnderNfkc) {
    // Characters that the common-text fast path handles itself, each checked against the general
    // Unicode normalisation, alone and between ASCII neighbours.
    std::vector<char16_t> chars;
    for (char16_t c = 0x3400; c <= 0x4DBF; ++c)
        chars.push_back(c);
    for (char16_t c = 0x4E00; c <= 0x9FFF; ++c)
        chars.push_back(c);
    // Full-width forms are the ones here that change by a fixed distance: U+FF11 becomes U+0031,
    // 0xFEE0 lower.
    for (char16_t c = 0xFF01; c <= 0xFF5E; ++c)
        chars.push_back(c);
    for (char16_t c : {0x3000, 0x3001, 0x3002, 0x3008, 0x3009, 0x300A, 0x300B, 0x300C, 0x300D, 0x300E, 0x300F,
                       0x3010, 0x3011, 0x2014, 0x2018, 0x2019, 0x201C, 0x201D, 0x00B7})
        chars.push_back(c);
    CandidateExtractor extractor;
    Candidate c;
    for (char16_t ch : chars) {
        // The letter and the digit keep the character away from both ends. U+3000 becomes a space
        // under NFKC, which trimming would otherwise remove.
        const QString s = u("a") + QChar(ch) + u("1");
        // Whole-cell mode returns the complete text as one candidate; smart mode would pick out
        // pieces and find none in so short a string.
        extractor.reset(Value::text(s), WHOLE);
        ASSERT_TRUE(extractor.next(c));
        // Compares `raw` because `normalized` also loses white space, hyphens and parentheses,
        // which some of these characters turn into. The assertion is fatal, so a broken range
        // stops at its first character instead of reporting thousands.
        ASSERT_EQ(c.raw, s.normalized(QString::NormalizationForm_KC)) << int(ch);
    }
    // Text outside that set goes through the general normalisation.
    extractor.reset(Value::text(u("电话Ａ\u0301：１")), WHOLE);
    ASSERT_TRUE(extractor.next(c));
    // The full-width A and the combining acute accent have to join into one U+00C1. Mapping each
    // character on its own would leave two.
    EXPECT_EQ(c.raw, u("电话\u00C1:1"));
}

// ---- Text form of doubles --------------------------------------------------------------------------

TEST(DoubleText, IsTheShortestRoundTripForm) {
    struct Case {
        double value;
        const char* expected;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Plain notation holds from 0.0001 up to 1e15 and always shows a fraction, hence the ".0";
    // 1e16 and 0.000012 switch to an exponent of at least two digits. 0.1 + 0.2 needs 17 digits to
    // read back as the same double. Negative zero keeps its sign here, whereas normalize_number
    // gives "0" for it.
    const std::vector<Case> cases = {
        {13800138000.0, "13800138000.0"},
        {12.5, "12.5"},
        {0.0001, "0.0001"},
        {1e16, "1e+16"},
        {1.38e20, "1.38e+20"},
        {1e-05, "1e-05"},
        {std::nan(""), "nan"},
        {inf, "inf"},
        {-inf, "-inf"},
        {1e15, "1000000000000000.0"},
        {0.1 + 0.2, "0.30000000000000004"},
        {0.000012, "1.2e-05"},
        {-0.0, "-0.0"},
        {-2.5, "-2.5"},
        {123456789012345678.0, "1.2345678901234568e+17"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {-5e-324, "-5e-324"},
        {1e100, "1e+100"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(double_text(c.value), u(c.expected)) << c.expected;
        // A real Value must use the same form, because it becomes the raw text of a candidate:
        // 13800138000.0 appears with its ".0" in the extraction cases.
        EXPECT_EQ(Value::real(c.value).text_form(), u(c.expected)) << c.expected;
    }
}

}  // namespace
