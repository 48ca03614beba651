/*
 * Turns a Value into text and compares two of them. Doubles get their digits from std::to_chars,
 * which are then laid out again by hand in positional or exponent form. The writer fills a
 * caller's buffer, and the QString versions are built on it.
 */
#include "base/value.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

int write_double_text(double d, char* out) {
    char* o = out;
    auto put = [&o](const char* s) {
        while (*s)
            *o++ = *s++;
    };
    // Not-a-number and the infinities must leave here: their to_chars text has no 'e', on which
    // the digit loop below relies to stop.
    if (std::isnan(d)) {
        put("nan");
        return int(o - out);
    }
    if (std::isinf(d)) {
        put(d < 0 ? "-inf" : "inf");
        return int(o - out);
    }

    // Shortest round-trip digits in scientific form, e.g. "-1.38e+20" or "5e-324".
    char sci[64];
    const auto res = std::to_chars(sci, sci + sizeof sci, d, std::chars_format::scientific);
    *res.ptr = '\0';

    // Read from the text, not by comparing d with 0, so negative zero keeps its sign and gives
    // "-0.0".
    const bool negative = sci[0] == '-';
    const char* p = sci + (negative ? 1 : 0);
    // A double needs at most 17 digits to round-trip.
    char digits[32];
    int ndigits = 0;
    for (; *p != 'e'; ++p) {
        if (*p != '.') digits[ndigits++] = *p;
    }
    const int exponent = std::atoi(p + 1);

    auto append = [&o](const char* s, int n) {
        for (int i = 0; i < n; ++i)
            *o++ = s[i];
    };
    auto zeros = [&o](int n) {
        for (int i = 0; i < n; ++i)
            *o++ = '0';
    };
    if (negative) *o++ = '-';
    if (exponent >= -4 && exponent < 16) {
        if (exponent < 0) {
            put("0.");
            // 0.0001 has the digit "1" and exponent -4: "0.", three zeros, "1".
            zeros(-exponent - 1);
            append(digits, ndigits);
        } else {
            const int int_digits = exponent + 1;
            // 13800138000 gives the digits "13800138" and exponent 10: 11 places before the point,
            // so three zeros follow, then ".0".
            if (ndigits <= int_digits) {
                append(digits, ndigits);
                zeros(int_digits - ndigits);
                put(".0");
            } else {
                // 12.5 gives "125" and exponent 1: two digits, the point, then "5".
                append(digits, int_digits);
                *o++ = '.';
                append(digits + int_digits, ndigits - int_digits);
            }
        }
    } else {
        *o++ = digits[0];
        if (ndigits > 1) {
            *o++ = '.';
            append(digits + 1, ndigits - 1);
        }
        char exp[16];
        const int n = std::snprintf(exp, sizeof exp, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
        append(exp, n);
    }
    return int(o - out);
}

QString double_text(double d) {
    char text[DOUBLE_TEXT_MAX];
    return QString::fromLatin1(text, write_double_text(d, text));
}

QString Value::text_form() const {
    switch (kind_) {
        case Kind::None:
        case Kind::Bool:
            return QString();
        case Kind::Int:
            return QString::number(int_);
        case Kind::Double:
            return double_text(double_);
        case Kind::DateTime:
        case Kind::Text:
            return text_;
    }
    return QString();
}

// Kinds must match first: the integer 1 and the double 1.0 are different values.
bool Value::operator==(const Value& o) const {
    if (kind_ != o.kind_) return false;
    switch (kind_) {
        case Kind::None:
            return true;
        // A boolean is kept in int_ as 0 or 1.
        case Kind::Bool:
        case Kind::Int:
            return int_ == o.int_;
        case Kind::Double:
            // Not-a-number equals itself here, unlike under plain ==. 0.0 equals -0.0, though
            // their texts differ.
            return double_ == o.double_ || (std::isnan(double_) && std::isnan(o.double_));
        case Kind::DateTime:
        case Kind::Text:
            return text_ == o.text_;
    }
    return false;
}
