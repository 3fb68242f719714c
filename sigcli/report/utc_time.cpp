#include "report/utc_time.h"

#include <cstdio>

namespace ordelsig_cli {

namespace {

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar, and
// back, counted in eras of 400 years (146097 days each) whose years start
// in March, so that a leap day ends its year.
long long days_from_civil(long long y, unsigned m, unsigned d) {
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

void civil_from_days(long long z, long long *y, unsigned *m, unsigned *d) {
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    *d = doy - (153 * mp + 2) / 5 + 1;
    *m = mp < 10 ? mp + 3 : mp - 9;
    *y = static_cast<long long>(yoe) + era * 400 + (*m <= 2);
}

bool leap(long long y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned days_in_month(long long y, unsigned m) {
    constexpr unsigned DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leap(y) ? 29 : DAYS[m - 1];
}

// The digits of text[at, at + n) as a number, or -1.
long long digits(std::string_view text, size_t at, size_t n) {
    long long value = 0;
    for (size_t i = at; i < at + n; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

constexpr long long SECONDS_PER_DAY = 86400;

}  // namespace

bool parse_utc_time(std::string_view text, long long *unixTime) {
    // 0123456789012345678 9
    // YYYY-MM-DDTHH:MM:SS Z
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':' || text[19] != 'Z')
        return false;
    const long long y = digits(text, 0, 4), mo = digits(text, 5, 2), d = digits(text, 8, 2);
    const long long h = digits(text, 11, 2), mi = digits(text, 14, 2), s = digits(text, 17, 2);
    if (y < 0 || mo < 1 || mo > 12 || d < 1 || h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 59)
        return false;
    if (d > days_in_month(y, static_cast<unsigned>(mo)))
        return false;
    *unixTime = days_from_civil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * SECONDS_PER_DAY +
                h * 3600 + mi * 60 + s;
    return true;
}

std::string format_utc_time(long long unixTime) {
    long long days = unixTime / SECONDS_PER_DAY;
    long long rest = unixTime % SECONDS_PER_DAY;
    if (rest < 0) {
        rest += SECONDS_PER_DAY;
        --days;
    }
    long long y;
    unsigned m, d;
    civil_from_days(days, &y, &m, &d);
    char text[32];
    if (y < 0 || y > 9999)
        std::snprintf(text, sizeof text, "%lld", unixTime);
    else
        std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02lld:%02lld:%02lldZ", y, m, d, rest / 3600,
                      rest / 60 % 60, rest % 60);
    return text;
}

}  // namespace ordelsig_cli
