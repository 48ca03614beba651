#pragma once

// Number recognition: what counts as a phone number in a raw value, how it is normalised, and when a
// normalised text is a valid mainland-China mobile number.
//
// All text handled here is QString/QStringView (UTF-16). "Characters" are code points: a digit
// outside the Basic Multilingual Plane (a surrogate pair) counts as one character and one digit.
// A digit is any character of general category Nd; only A-Z and a-z are letters for the boundary
// rules; white space is every Unicode white-space character.

#include "base/named_values.h"
#include "base/value.h"

#include <QString>
#include <QStringView>

// ---- The mobile-number rule ------------------------------------------------------------------------

// True when the whole normalised text is exactly eleven digits beginning with an allocated mobile
// prefix: 130-139, 145, 147, 150-153, 155-159, 162, 165-167, 16100-16109, 170-173, 175-178,
// 17400-17405, 180-189, 190-193, 195-199. The prefix digits are ASCII; the rest may be any digits.
bool is_mobile(QStringView normalized);

// The mobile-number rule as a named constant: `MOBILE_PATTERN.matches(phone)`.
struct MobilePattern {
    bool matches(QStringView normalized) const { return is_mobile(normalized); }
};
inline constexpr MobilePattern MOBILE_PATTERN{};

// ---- The candidate rule ----------------------------------------------------------------------------

// A piece of text found by the candidate rule: [start, end) in UTF-16 units.
struct CandidatePiece {
    qsizetype start = 0;
    qsizetype end = 0;
};

// The number shapes searched for inside a text, tried in this order at each position:
//   1. grouped:    optional "+86"/"86"/"0086" and separators, then 1[3-9]D, separators, DDDD,
//                  separators, DDDD ("138 0013 8000", "+86 138-0013-8000");
//   2. prefixed:   "+86"/"86"/"0086", separators, then 1[3-9] and nine digits ("+86-13800138000");
//   3. scientific: optional "+", digits, optional "." and digits, "e"/"E", optional sign, digits;
//   4. digit run:  optional "+", seven or more digits, and a tail of "." and zeros when the
//                  boundary holds after that tail.
// Separators are space, tab and hyphen-minus. A piece is neither preceded nor followed by a digit or
// an ASCII letter, so a run of digits is always taken whole. Pieces never overlap.
struct CandidatePattern {
    // Finds the first piece that starts at or after `from`; false when there is none.
    bool find(QStringView text, qsizetype from, CandidatePiece& piece) const;
};
inline constexpr CandidatePattern CANDIDATE_PATTERN{};

// True when the up to 12 characters before `piece_start` end with a foreign country code: "+", one
// to three digits other than exactly "86", then one or more spaces or hyphens.
bool follows_foreign_code(QStringView text, qsizetype piece_start);

// ---- Normalisation ---------------------------------------------------------------------------------

// The normalised text of one value (empty for no value and booleans): integral doubles become their
// integer digits; NFKC; trimmed; a leading apostrophe and the ="..." formula form are undone; exact
// decimal numbers with a dot or an exponent become integer digits when the value is a whole number
// of 1 to 20 digits; white space, parentheses and hyphens are removed; then one country prefix
// ("+86", "0086", or "86" on a 13-character text) is dropped.
QString normalize_number(const Value& value);

// ---- Candidate extraction --------------------------------------------------------------------------

// One number candidate: the text as it stands in the input (after NFKC and trimming) and its
// normalised form. Valid or not is for the caller to decide with MOBILE_PATTERN.
struct Candidate {
    QString raw;
    QString normalized;
};

// How candidates are found in a cell or line: smart extraction takes a value that as a whole is a
// number, else the number-shaped pieces inside its text; the whole-cell check takes every non-empty
// value as exactly one candidate, so that badly formed entries (and headers) show up as invalid.
enum class ExtractionMode { Smart, WholeCell };

// Its names: shown in the window; stored in settings under the key "strict", whose value says
// whether the whole-cell check is on (as every earlier version wrote it).
inline constexpr NamedValue<ExtractionMode> EXTRACTION_MODES[] = {
    {ExtractionMode::Smart, "false", "智能提取"},
    {ExtractionMode::WholeCell, "true", "整格/行校验"},
};

// Produces the candidates of one value, one at a time and in text order. The scan keeps one
// extractor and calls reset() per value: its buffers, and those of the Candidate passed to next(),
// are reused, so plain values cost no allocation. The caller may stop taking candidates at any point.
//
// Smart mode: the value is taken whole when its normalised form is a valid mobile number, or when it
// is one plain long number; otherwise the pieces of CANDIDATE_PATTERN are taken, except those that
// follow a foreign country code. Whole-cell mode: every non-empty value is exactly one candidate. No
// value, booleans and blank text give none.
class CandidateExtractor {
public:
    CandidateExtractor() = default;
    explicit CandidateExtractor(const Value& value, ExtractionMode mode = ExtractionMode::Smart) {
        reset(value, mode);
    }

    // Starts on a new value. The extractor keeps what it needs of the value; the value itself may
    // change or go away afterwards.
    void reset(const Value& value, ExtractionMode mode = ExtractionMode::Smart);

    // Writes the next candidate into `out` (reusing its storage) and returns true, or returns false
    // when the value has no more candidates.
    bool next(Candidate& out);

    // Lets go of the value's text (the extractor shares it), so that a reader which delivers every
    // value in one reused buffer can write the next one without a new allocation.
    void release() {
        held_ = QString();
        state_ = State::Done;
    }

private:
    enum class State : quint8 { Done, Whole, Scan };

    QStringView text() const {
        return QStringView(in_buffer_ ? buffer_ : held_).mid(text_start_, text_size_);
    }

    QString held_;        // the value's own text (shared, not copied)
    QString buffer_;      // the text when it had to be built or normalised
    QString normalized_;  // normalised form of the whole value
    bool in_buffer_ = false;
    qsizetype text_start_ = 0;
    qsizetype text_size_ = 0;
    qsizetype pos_ = 0;
    State state_ = State::Done;
};

// The lazy sequence of candidates of one value: `Candidate c; for (auto e = extract_candidates(v);
// e.next(c);) ...`. Hot loops should keep one CandidateExtractor and reset() it instead.
inline CandidateExtractor extract_candidates(const Value& value,
                                             ExtractionMode mode = ExtractionMode::Smart) {
    return CandidateExtractor(value, mode);
}
