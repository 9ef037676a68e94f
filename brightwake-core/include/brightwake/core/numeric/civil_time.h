// Civil time in UTC: calendar dates of day numbers over the whole signed 64-bit range, day numbers
// and decimal years of Unix millisecond times, and the UTC date and time texts.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace bw::core {

inline constexpr std::int64_t kMsPerDay = 86'400'000;
inline constexpr std::int64_t kMsPerHour = 3'600'000;
inline constexpr std::int64_t kMsPerMinute = 60'000;
// Times a page's Date can hold (+-100,000,000 days); beyond them a time is out of range.
inline constexpr double kMaxAbsTimeMs = 8.64e15;
// The code of a request refused for a time outside them.
inline constexpr std::string_view kTimeOutOfRangeCode = "time_out_of_range";

// Whether a Unix millisecond time is one a page's clock holds: finite and within kMaxAbsTimeMs.
inline bool holds_page_time(double ms) { return std::isfinite(ms) && std::fabs(ms) <= kMaxAbsTimeMs; }
// Whether `ms` is a finite time outside what a page's clock holds. A value that is absent or not
// finite is no time at all here: each request says what that means.
bool beyond_page_clock(double ms);
inline bool beyond_page_clock(const std::optional<double>& ms) { return ms && beyond_page_clock(*ms); }
// Why a request is refused whose `field` gives a time outside what a page's clock holds.
std::string time_out_of_range_message(std::string_view field);

struct CivilDate {
  std::int64_t year = 1970;  // proleptic Gregorian, may be zero or negative
  unsigned month = 1;        // 1..12
  unsigned day = 1;          // 1..31
  bool operator==(const CivilDate&) const = default;
};

// Days since 1970-01-01 to a date, exact for every signed 64-bit day count.
CivilDate civil_date_from_days(std::int64_t days);

// floor(ms / 86,400,000), saturating at the 64-bit range, NaN as 0.
std::int64_t utc_day_number(double ms);

// Year plus the elapsed fraction of it; none for a time that is not finite or out of range.
std::optional<double> decimal_year_from_timestamp(double ms);

// decimal_year_from_timestamp for many times, the last year's first and next day kept: times in
// that year skip the calendar and give the same value to the bit.
class DecimalYearCursor {
 public:
  std::optional<double> operator()(double ms) {
    // Qualified: a source of a unity batch may hold its own constant of the same name.
    if (!std::isfinite(ms) || std::fabs(ms) > ::bw::core::kMaxAbsTimeMs) return std::nullopt;
    const double days = ms / static_cast<double>(::bw::core::kMsPerDay);
    const double day = std::floor(days);
    if (!(day >= start_day_ && day < next_day_)) keep_year_of(day);
    return year_ + (days - start_day_) / (next_day_ - start_day_);
  }
  // The years of many times, each as one call gives it, NaN for none: the times in the year of the
  // first go through one loop without branches, the rest one by one.
  void fill(std::span<const double> ms, std::span<double> years);

 private:
  void keep_year_of(double day);

  double year_ = 0;
  double start_day_ = 0;  // days since 1970-01-01 of the kept year's 1 January
  double next_day_ = 0;   // and of the next year's; equal while no year is kept
};

// "2024-05-01": the year with at least four digits, month and day with two.
std::string utc_date_label(double ms);
// "2024-05-01 10:20:30.123 UTC" after rounding to whole milliseconds (halves away from zero; NaN
// as 0; beyond the 64-bit range clamped).
std::string format_utc_timestamp_text(double ms);

}  // namespace bw::core
