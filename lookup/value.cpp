/*
 * Turns a tagged value into text and compares two of them. The kind tag decides which stored field
 * counts: doubles go through double_text, integers through Qt, and texts and date-times come back
 * as stored. Equality checks the kind first, so an integer 1 and a double 1.0 differ.
 */
#include "lookup/value.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

QString double_text(double d) {
    if (std::isnan(d)) return QStringLiteral("nan");
    if (std::isinf(d)) return d < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");

    // Shortest round-trip digits in scientific form, e.g. "-1.38e+20" or "5e-324".
    char sci[64];
    const auto res = std::to_chars(sci, sci + sizeof sci, d, std::chars_format::scientific);
    *res.ptr = '\0';

    const bool negative = sci[0] == '-';
    const char* p = sci + (negative ? 1 : 0);
    char digits[32];
    int ndigits = 0;
    // NaN and the infinities have returned by now, so an 'e' is there to end the loop; the
    // shortest digits number at most 17.
    for (; *p != 'e'; ++p) {
        if (*p != '.') digits[ndigits++] = *p;
    }
    const int exponent = std::atoi(p + 1);

    std::string out;
    out.reserve(40);
    if (negative) out += '-';
    if (exponent >= -4 && exponent < 16) {
        if (exponent < 0) {
            out += "0.";
            // 0.00015 has digits "15" and exponent -4, so three zeros go in between.
            out.append(static_cast<size_t>(-exponent - 1), '0');
            out.append(digits, static_cast<size_t>(ndigits));
        } else {
            const int int_digits = exponent + 1;
            // 1500 has digits "15" and int_digits 4: two zeros pad it to "1500.0", and the ".0"
            // keeps it distinct from an integer's text.
            if (ndigits <= int_digits) {
                out.append(digits, static_cast<size_t>(ndigits));
                out.append(static_cast<size_t>(int_digits - ndigits), '0');
                out += ".0";
            } else {
                out.append(digits, static_cast<size_t>(int_digits));
                out += '.';
                out.append(digits + int_digits, static_cast<size_t>(ndigits - int_digits));
            }
        }
    } else {
        out += digits[0];
        if (ndigits > 1) {
            out += '.';
            out.append(digits + 1, static_cast<size_t>(ndigits - 1));
        }
        char exp[16];
        // The exponent gets at least two digits: 0.00001 gives "1e-05".
        std::snprintf(exp, sizeof exp, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
        out += exp;
    }
    return QString::fromLatin1(out.data(), static_cast<int>(out.size()));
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

bool Value::operator==(const Value& o) const {
    if (kind_ != o.kind_) return false;
    switch (kind_) {
        case Kind::None:
            return true;
        case Kind::Bool:
        case Kind::Int:
            return int_ == o.int_;
        case Kind::Double:
            // NaN compares unequal to itself, so two NaN values are matched explicitly.
            return double_ == o.double_ || (std::isnan(double_) && std::isnan(o.double_));
        case Kind::DateTime:
        case Kind::Text:
            return text_ == o.text_;
    }
    return false;
}
