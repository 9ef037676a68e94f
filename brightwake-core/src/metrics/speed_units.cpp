// Speed units of the windows.
#include "brightwake/core/metrics/speed_units.h"

#include <string>
#include <utility>

#include "brightwake/core/text/ascii.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

// Further spellings of the canonical units, by position in kWindowSpeedUnits.
constexpr std::array<std::pair<std::string_view, std::size_t>, 8> kSpeedUnitSpellings = {{
    {"kt", 0}, {"kts", 0}, {"knot", 0}, {"knots", 0}, {"kph", 1}, {"km/h", 1}, {"mps", 2}, {"m/s", 2}}};

}  // namespace

// Canonical names are tried before the alias table, whose numbers are positions in
// kWindowSpeedUnits. The result comes from that list, not from the input or its lower-cased copy:
// " KTS " becomes "kts", matches position 0 and gives the first canonical unit.
std::optional<std::string_view> parse_speed_unit(std::string_view text) {
  const std::string t = ascii_lower(bw::trim(text));
  for (std::string_view unit : kWindowSpeedUnits) {
    if (t == unit) return unit;
  }
  for (const auto& [spelling, unit] : kSpeedUnitSpellings) {
    if (t == spelling) return kWindowSpeedUnits[unit];
  }
  return std::nullopt;
}

std::string_view speed_unit_label(std::string_view canonical_unit) {
  if (canonical_unit == "kmh") return "km/h";
  if (canonical_unit == "ms") return "m/s";
  return canonical_unit;
}

// The conversion goes through knots: source to knots, then knots to the requested unit, so "km/h"
// to "ms" is kKnotsPerKmh * kMsPerKnot. An unknown source unit gives no factor.
std::optional<double> speed_unit_factor(std::string_view source_unit, std::string_view requested_unit) {
  std::string s;
  // Dropping separators lets "km/h", "KM-H" and "km_h" all arrive at "kmh".
  for (char c : ascii_lower(bw::trim(source_unit))) {
    if (c != ' ' && c != '-' && c != '/' && c != '_') s.push_back(c);
  }
  double to_knots;
  if (s == "kn" || s == "kt" || s == "kts" || s == "knot" || s == "knots") to_knots = 1;
  else if (s == "kmh" || s == "kph") to_knots = kKnotsPerKmh;
  else if (s == "ms" || s == "mps") to_knots = kKnotsPerMs;
  else return std::nullopt;
  // An unknown requested unit falls back to knots, unlike an unknown source unit.
  const std::string_view requested = parse_speed_unit(requested_unit).value_or("kn");
  const double display = requested == "kmh" ? kKmhPerKnot : requested == "ms" ? kMsPerKnot : 1.0;
  return to_knots * display;
}

std::optional<double> normalize_unit_text(std::string_view units, std::string_view requested_unit) {
  return speed_unit_factor(units, requested_unit);
}

bool is_kmh_metric_key(std::string_view key) {
  const std::string k = ascii_lower(bw::trim(key));
  // The form with the trailing "_1" may stand anywhere in the key; the other two must end it.
  return k.find("_km_h_1") != std::string::npos || k.ends_with("_km_h") || k.ends_with("kmh");
}

bool is_imported_knots_key(std::string_view key) {
  // These comparisons are exact: unlike is_kmh_metric_key, nothing is trimmed or lower-cased, so
  // "SOG" does not match.
  return key == "sog" || key == "bsp" || key == "tws_kn" || key == "aws_kn";
}

bool is_knots_metric_key(std::string_view key) { return is_imported_knots_key(key) || key == "vmg" || key == "vmc"; }

}  // namespace bw::core
