// Civil time in UTC.
#include "brightwake/core/numeric/civil_time.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "brightwake/core/numeric/datetime_text.h"
#include "brightwake/core/numeric/numbers.h"

namespace bw::core {

namespace {

// Floor division for the era computation; 128-bit so that days near the 64-bit ends cannot overflow.
__int128 floor_div(__int128 a, __int128 b) { return a >= 0 ? a / b : (a - (b - 1)) / b; }

std::string year_text(std::int64_t year) {
  char buf[32];
  // Adding 1 before the negation and again after the unsigned cast keeps the smallest 64-bit year
  // from overflowing: -5 becomes 4, then 5, printed as "-0005".
  if (year < 0) std::snprintf(buf, sizeof buf, "-%04llu", static_cast<unsigned long long>(-(year + 1)) + 1);
  else std::snprintf(buf, sizeof buf, "%04lld", static_cast<long long>(year));
  return buf;
}

std::string date_text(const CivilDate& d) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "-%02u-%02u", d.month, d.day);
  return year_text(d.year) + buf;
}

}  // namespace

// Years are counted from March, which puts the leap day last, in eras of 400 years or 146097 days.
// Day 0 gives era 4, year 369 of the era, day 306 and month index 10, which is 1970-01-01.
CivilDate civil_date_from_days(std::int64_t days) {
  const __int128 z = static_cast<__int128>(days) + 719468;  // day 0 of era 0 is 0000-03-01
  const __int128 era = floor_div(z, 146097);
  const __int128 doe = z - era * 146097;
  // The corrections take out the leap days before dividing by 365, so the last day of a leap year
  // stays in its own year.
  const __int128 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const __int128 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const __int128 mp = (5 * doy + 2) / 153;
  CivilDate d;
  d.day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  d.month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  // January and February belong to the March year before, hence the added 1.
  d.year = static_cast<std::int64_t>(yoe + 400 * era + (d.month <= 2 ? 1 : 0));
  return d;
}

// NaN and infinities answer false: they are no time at all rather than one out of range.
bool beyond_page_clock(double ms) { return std::isfinite(ms) && !holds_page_time(ms); }

std::string time_out_of_range_message(std::string_view field) {
  return std::string(field) + " gives a time outside what a clock holds (at most 8.64e15 ms from 1970)";
}

// Floor, not truncation: -1 ms belongs to day -1, not day 0.
std::int64_t utc_day_number(double ms) { return saturating_i64(std::floor(ms / static_cast<double>(kMsPerDay))); }

std::optional<double> decimal_year_from_timestamp(double ms) { return DecimalYearCursor{}(ms); }

void DecimalYearCursor::keep_year_of(double day) {
  const std::int64_t year = civil_date_from_days(static_cast<std::int64_t>(day)).year;
  year_ = static_cast<double>(year);
  start_day_ = static_cast<double>(days_from_civil(year, 1, 1));
  next_day_ = static_cast<double>(days_from_civil(year + 1, 1, 1));
}

// The first time goes through the cursor's call operator, and the others are then computed with
// the year the cursor holds. Times without a year become NaN, and only the shorter of the two
// lengths is filled.
void DecimalYearCursor::fill(std::span<const double> ms, std::span<double> years) {
  const std::size_t n = std::min(ms.size(), years.size());
  if (n == 0) return;
  constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
  years[0] = (*this)(ms[0]).value_or(kNone);
  // With integral first and next days, floor(days) lies between them exactly when days does.
  const double year = year_, start = start_day_, next = next_day_;
  const auto kept = [&](double t, double days) {
    return std::fabs(t) <= ::bw::core::kMaxAbsTimeMs && days >= start && days < next;
  };
  bool all_kept = true;
  for (std::size_t i = 1; i < n; ++i) {
    const double days = ms[i] / static_cast<double>(::bw::core::kMsPerDay);
    all_kept &= kept(ms[i], days);
    // Computed for every time without a branch; results for times outside the held year are
    // provisional until the second pass.
    years[i] = year + (days - start) / (next - start);
  }
  if (all_kept) return;
  for (std::size_t i = 1; i < n; ++i) {
    // The test uses the copied year bounds, not the cursor's moving ones, so exactly the
    // provisional results are replaced. The times are read again here, so the output must not
    // overlay the input.
    if (!kept(ms[i], ms[i] / static_cast<double>(::bw::core::kMsPerDay))) years[i] = (*this)(ms[i]).value_or(kNone);
  }
}

std::string utc_date_label(double ms) { return date_text(civil_date_from_days(utc_day_number(ms))); }

std::string format_utc_timestamp_text(double ms) {
  // Rounding comes before the split into fields, so 999.6 ms carries into the seconds as
  // 00:00:01.000.
  const std::int64_t whole = saturating_i64(std::round(ms));
  std::int64_t days = whole / kMsPerDay;
  std::int64_t rest = whole % kMsPerDay;
  // Division truncates towards zero; -1 ms has to become the last millisecond of the day before,
  // 1969-12-31 23:59:59.999.
  if (rest < 0) {
    rest += kMsPerDay;
    --days;
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, " %02lld:%02lld:%02lld.%03lld UTC", static_cast<long long>(rest / 3600000),
                static_cast<long long>(rest / 60000 % 60), static_cast<long long>(rest / 1000 % 60),
                static_cast<long long>(rest % 1000));
  return date_text(civil_date_from_days(days)) + buf;
}

}  // namespace bw::core
