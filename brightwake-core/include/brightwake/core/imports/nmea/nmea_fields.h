// Field readers of NMEA 0183 sentences (time of day, degrees and minutes, speeds with units) and the
// priority by which one sentence type's value outranks another's for the same moment.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "brightwake/foundation/text.h"

namespace bw::core {

// `bw::trim` with the ASCII blanks removed inline: a field whose ends are ASCII, nearly every one,
// needs no call; an end that is not ASCII goes to the Unicode rule.
inline std::string_view trim_nmea_field(std::string_view t) {
  const auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!t.empty() && blank(t.front())) t.remove_prefix(1);
  while (!t.empty() && blank(t.back())) t.remove_suffix(1);
  if (!t.empty() && (static_cast<unsigned char>(t.front()) >= 0x80 || static_cast<unsigned char>(t.back()) >= 0x80)) {
    return bw::trim(t);
  }
  return t;
}

// Unit factors of speed fields, to knots.
inline constexpr double kNmeaKilometresPerHourToKnots = 0.539957;
inline constexpr double kNmeaMetresPerSecondToKnots = 1.94384;
inline constexpr double kNmeaStatuteMilesPerHourToKnots = 0.868976;

// "hhmmss[.sss]" to milliseconds since midnight; a leap second (ss = 60) is accepted.
std::optional<std::int64_t> parse_nmea_time_of_day_ms(std::string_view field);
// Up to three leading digits, padded on the right: "5" -> 500, "1239" -> 123, "x" -> 0.
std::int64_t fraction_digits_to_ms(std::string_view digits);

// "ddmm.mmmm" or "dddmm.mmmm" with its N/S/E/W field; north and east positive. The hemisphere
// letter is not matched to the axis.
std::optional<double> parse_nmea_degrees_minutes(std::optional<std::string_view> value,
                                                 std::optional<std::string_view> hemisphere);
// A speed with its unit letter (K, M, S; N or anything else as knots).
std::optional<double> parse_nmea_speed_knots(std::optional<std::string_view> value,
                                             std::optional<std::string_view> unit);

// Priority of a sentence type (lower case, three letters) for a value name; 0 when it does not rank.
std::int32_t nmea_sentence_priority(std::string_view value_name, std::string_view sentence_type);

}  // namespace bw::core
