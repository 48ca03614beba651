/*
 * Turns a spreadsheet date serial into text: a bare time for serials from 0 up to 1, otherwise
 * date and time. The serial is split into whole days and milliseconds, the days are shifted to a
 * count from 1970-01-01, and that count is converted back to a calendar date. An empty string
 * means that the serial is not finite or out of range.
 */
#include "input/excel_dates.h"

#include <cmath>
#include <cstdio>

namespace {

// Days from 1970-01-01 to the civil date y-m-d (proleptic Gregorian).
long long days_from_civil(long long y, unsigned m, unsigned d) {
    // Years are counted from March, which puts the leap day last; January and February belong to
    // the year before.
    y -= m <= 2;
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
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<long long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

constexpr long long MS_PER_DAY = 86400000;

QString time_text(long long ms) {
    char buf[32];
    const long long seconds = ms / 1000;
    int n = std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60,
                          seconds % 60);
    // Milliseconds are padded to six digits: 500 gives ".500000".
    if (ms % 1000 != 0)
        n += std::snprintf(buf + n, sizeof buf - static_cast<size_t>(n), ".%03lld000", ms % 1000);
    return QString::fromLatin1(buf, n);
}

}  // namespace

QString excel_date_text(double serial, bool date1904) {
    if (!std::isfinite(serial) || std::fabs(serial) > 1e7) return QString();
    // Rounding down keeps the time part non-negative: -0.25 becomes day -1 plus 18 hours.
    const double day_part = std::floor(serial);
    // Milliseconds of the day, rounded half to even as the reference reader does.
    long long ms = static_cast<long long>(std::nearbyint((serial - day_part) * MS_PER_DAY));
    if (serial >= 0 && serial < 1 && ms < MS_PER_DAY) return time_text(ms);
    long long day = static_cast<long long>(day_part);
    // From the 1899-12-30 base, serial 1 would give 1899-12-31; the extra day makes it 1900-01-01.
    // Serial 61 needs none and gives 1900-03-01.
    if (!date1904 && serial > 0 && serial < 60) day += 1;  // Excel counts a 29 February 1900
    day += date1904 ? days_from_civil(1904, 1, 1) : days_from_civil(1899, 12, 30);
    // Rounding can yield a full 86400000 ms, which must carry into the next day instead of
    // printing 24:00:00.
    day += ms / MS_PER_DAY;
    ms %= MS_PER_DAY;
    long long y;
    unsigned m, d;
    civil_from_days(day, y, m, d);
    if (y < 1 || y > 9999) return QString();
    char buf[16];
    const int n = std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u ", y, m, d);
    return QString::fromLatin1(buf, n) + time_text(ms);
}
