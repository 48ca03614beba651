/*
 * Converts between spreadsheet serial day numbers and text such as "2024-01-31 06:00:00". In one
 * direction date_parts splits a serial into calendar date and milliseconds of the day, and the
 * writer lays these out as characters in the caller's buffer. In the other, excel_serial checks
 * the text by position and builds the serial from a day count plus a fraction of a day. Both
 * directions share days_from_civil and adjust for the 29 February 1900 that Excel counts but the
 * calendar lacks.
 */
#include "input/excel_dates.h"

#include <cmath>
#include <limits>

namespace {

// Days from 1970-01-01 to the civil date y-m-d (proleptic Gregorian).
long long days_from_civil(long long y, unsigned m, unsigned d) {
    // Years are counted from March here, so a leap day falls at the end of its year and January
    // and February belong to the year before.
    y -= m <= 2;
    // Rounds down for negative years too, which keeps yoe within 0 to 399.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

void civil_from_days(long long z, long long& y, unsigned& m, unsigned& d) {
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes the leap days out before dividing. On the last day of an era, 146096, this gives
    // 145999 / 365 = 399; without the last term it would give 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<long long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

constexpr long long MS_PER_DAY = 86400000;

// Writes `value` as `width` decimal digits (it has no more).
char* put_digits(char* out, long long value, int width) {
    for (int i = width - 1; i >= 0; --i) {
        // Needs a value that is not negative, since the remainder would otherwise fall below '0'.
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return out + width;
}

// "HH:MM:SS", and ".mmm000" when the milliseconds are not zero.
char* put_time(char* out, long long ms) {
    const long long seconds = ms / 1000;
    out = put_digits(out, seconds / 3600, 2);
    *out++ = ':';
    out = put_digits(out, seconds / 60 % 60, 2);
    *out++ = ':';
    out = put_digits(out, seconds % 60, 2);
    if (ms % 1000 != 0) {
        *out++ = '.';
        out = put_digits(out, ms % 1000, 3);
        out = put_digits(out, 0, 3);
    }
    return out;
}

// The calendar date and time of a serial day number; false outside years 1 to 9999.
struct DateParts {
    bool time_only = false;  // a value from 0 to below 1
    long long year = 0;
    unsigned month = 0, day = 0;
    long long ms = 0;  // of the day
};

bool date_parts(double serial, bool date1904, DateParts& parts) {
    // The bound keeps the cast to an integer in range; the year check at the end is the narrower
    // one.
    if (!std::isfinite(serial) || std::fabs(serial) > 1e7) return false;
    // Rounding down keeps the time of day positive for negative serials: -0.25 becomes day -1 at
    // 18:00, which is 1899-12-29 18:00:00.
    const double day_part = std::floor(serial);
    // Milliseconds of the day, rounded half to even as the reference reader does.
    long long ms = static_cast<long long>(std::nearbyint((serial - day_part) * MS_PER_DAY));
    // A value just below 1 can round up to a full day; it is then no longer a time and goes on as
    // 1900-01-01 00:00:00 in the 1900 system.
    if (serial >= 0 && serial < 1 && ms < MS_PER_DAY) {
        parts.time_only = true;
        parts.ms = ms;
        return true;
    }
    long long day = static_cast<long long>(day_part);
    if (!date1904 && serial > 0 && serial < 60) day += 1;  // Excel counts a 29 February 1900
    day += date1904 ? days_from_civil(1904, 1, 1) : days_from_civil(1899, 12, 30);
    // Carries a time that rounded up to 24:00:00 into the next day.
    day += ms / MS_PER_DAY;
    parts.ms = ms % MS_PER_DAY;
    civil_from_days(day, parts.year, parts.month, parts.day);
    return parts.year >= 1 && parts.year <= 9999;
}

}  // namespace

// Returns the number of characters written, at most 26, without a terminating zero; 0 means that
// the serial has no date and `out` is untouched.
int write_excel_date(double serial, bool date1904, char* out) {
    DateParts parts;
    if (!date_parts(serial, date1904, parts)) return 0;
    if (parts.time_only) return static_cast<int>(put_time(out, parts.ms) - out);
    char* p = put_digits(out, parts.year, 4);
    *p++ = '-';
    p = put_digits(p, parts.month, 2);
    *p++ = '-';
    p = put_digits(p, parts.day, 2);
    *p++ = ' ';
    return static_cast<int>(put_time(p, parts.ms) - out);
}

bool is_excel_date(double serial, bool date1904) {
    DateParts parts;
    return date_parts(serial, date1904, parts);
}

QString excel_date_text(double serial, bool date1904) {
    char buf[EXCEL_DATE_MAX];
    const int n = write_excel_date(serial, date1904, buf);
    return n == 0 ? QString() : QString::fromLatin1(buf, n);
}

namespace {

// `width` decimal digits at `at` of `text`, or -1.
long long digits_at(const QString& text, int at, int width) {
    if (at + width > text.size()) return -1;
    long long value = 0;
    for (int i = at; i < at + width; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9') return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

// The fraction of a day of "HH:MM:SS[.f…]" at `at`, which ends the text; -1 when it is not that.
double time_at(const QString& text, int at) {
    const long long h = digits_at(text, at, 2), m = digits_at(text, at + 3, 2),
                    s = digits_at(text, at + 6, 2);
    // The digit checks come first because they prove the text long enough for the two colons to be
    // indexed.
    if (h < 0 || m < 0 || s < 0 || h > 23 || m > 59 || s > 59 || text[at + 2] != QLatin1Char(':') ||
        text[at + 5] != QLatin1Char(':'))
        return -1;
    double seconds = double(h * 3600 + m * 60 + s);
    int i = at + 8;
    if (i < text.size()) {
        if (text[i] != QLatin1Char('.') || i + 1 == text.size()) return -1;
        double scale = 0.1;
        for (++i; i < text.size(); ++i, scale /= 10) {
            const char16_t c = text[i].unicode();
            if (c < u'0' || c > u'9') return -1;
            seconds += (c - u'0') * scale;
        }
    }
    return seconds / 86400.0;
}

}  // namespace

// Gives NaN for text of any other form, so callers must test for it. The serial is in the 1900
// system.
double excel_serial(const QString& iso) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    if (iso.size() >= 8 && iso[2] == QLatin1Char(':')) {
        const double time = time_at(iso, 0);
        return time < 0 ? nan : time;
    }
    const long long y = digits_at(iso, 0, 4), m = digits_at(iso, 5, 2), d = digits_at(iso, 8, 2);
    if (y < 1 || m < 1 || m > 12 || d < 1 || d > 31 || iso.size() < 10 || iso[4] != QLatin1Char('-') ||
        iso[7] != QLatin1Char('-'))
        return nan;
    long long day = days_from_civil(y, unsigned(m), unsigned(d)) - days_from_civil(1899, 12, 30);
    // 1900-02-28 is 60 days after the base and becomes 59; 1900-03-01 stays 61.
    if (day > 0 && day <= 60) day -= 1;  // before the 29 February 1900 that Excel counts
    double time = 0;
    if (iso.size() > 10) {
        if (iso[10] != QLatin1Char(' ') && iso[10] != QLatin1Char('T')) return nan;
        time = time_at(iso, 11);
        if (time < 0) return nan;
    }
    return double(day) + time;
}
