// Stored time values written as editable texts: a time of day and a signed span of time.
#pragma once

#include <string>

namespace bw::core {

// "hh:mm:ss" with the fraction of the value kept digit for digit; hours are not reduced to a day
// ("25:00:00", "12:34:56.25").
std::string format_clock_text(double seconds);
// "ss", "mm:ss", "hh:mm:ss" or "<d>d hh:mm:ss" with the fraction kept; negative spans (and -0) lead
// with U+2212 ("−01:05", "1d 01:01:01.5").
std::string format_duration_text(double seconds);

}  // namespace bw::core
