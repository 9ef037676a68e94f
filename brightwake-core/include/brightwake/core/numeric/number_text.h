// Numbers written as display text outside JSON: fixed decimals rounded half away from zero from
// the exact binary value, and the two duration labels of the windows.
#pragma once

#include <cstdint>
#include <string>

namespace bw::core {

// Fixed-point text with min(digits, 8) decimals; "-" when not finite; magnitudes of 1e21 and more in
// the shortest exponent form ("1e+21"). With strip_negative_zero a value rounding to zero has no sign.
std::string format_numeric_presentation(double value, std::uint64_t digits, bool strip_negative_zero);

// Shortest decimal that reads back as the same double, never with an exponent and without a point
// for whole values ("5", "-0.5", "0.0000001", "-0"); "inf", "-inf" and "NaN" when not finite.
std::string format_plain_number(double value);

// Decimal text of a whole number: a minus sign when negative, the digits without grouping.
std::string format_signed_integer(std::int64_t value);

// Whole seconds as "m:ss" below an hour, else "h:mm:ss" ("1:15", "1:02:05").
std::string format_duration_clock_label(std::uint64_t seconds);
// Milliseconds as seconds with "s": whole seconds plainly ("30s"), else up to three decimals with
// trailing zeros dropped ("1.5s", "0.25s").
std::string format_duration_seconds_label(double ms);

}  // namespace bw::core
