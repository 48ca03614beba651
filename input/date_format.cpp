/*
 * Decides whether a number format shows a date or a time, either from its built-in id or by
 * scanning its format code. The scan runs left to right, stepping over quoted text, escaped
 * characters and brackets, and stops at the first date letter or the end of the first section.
 * Both tests are pure functions without shared state.
 */
#include "input/date_format.h"

bool is_date_format_id(int id) {
    return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) ||
           (id >= 50 && id <= 58);
}

namespace {

bool is_elapsed_time(const QString& inside) {
    const QString lower = inside.toLower();
    return lower == QLatin1String("h") || lower == QLatin1String("hh") || lower == QLatin1String("m") ||
           lower == QLatin1String("mm") || lower == QLatin1String("s") || lower == QLatin1String("ss");
}

}  // namespace

bool is_date_format_code(const QString& code) {
    const int n = code.size();
    for (int i = 0; i < n; ++i) {
        const QChar c = code.at(i);
        switch (c.unicode()) {
            case ';':
                return false;  // only the first section counts
            case '"': {
                const int close = code.indexOf(QLatin1Char('"'), i + 1);
                // An unclosed quote, like an unclosed bracket below, ends the scan as not a date.
                if (close < 0) return false;
                i = close;
                break;
            }
            case '\\':
            case '_':
            case '*':
                // A trailing backslash just moves i past n, which ends the loop.
                ++i;  // the next character is literal, padding or fill
                break;
            case '[': {
                const int close = code.indexOf(QLatin1Char(']'), i + 1);
                if (close < 0) return false;
                // Other bracket content is skipped whole, so the d in "[Red]0.00" does not count,
                // while "[h]:mm" returns true here.
                if (is_elapsed_time(code.mid(i + 1, close - i - 1))) return true;
                i = close;
                break;
            }
            case 'y':
            case 'Y':
            case 'm':
            case 'M':
            case 'd':
            case 'D':
            case 'h':
            case 'H':
            case 's':
            case 'S':
                return true;
            default:
                break;
        }
    }
    return false;
}
