// Speed units of the windows: the requested unit read into its canonical text, the default, the
// factor from a stored unit into the requested one, and the metric keys stored in km/h.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace bw::core {

inline constexpr double kKnotsPerKmh = 0.5399568034557235;  // 1 / 1.852, as written
inline constexpr double kKnotsPerMs = 1.9438461717893492;   // 1 / 0.514444, as written
inline constexpr double kKmhPerKnot = 1.852;
inline constexpr double kMsPerKnot = 0.514444;

// Message the callers report, each under its own code, when parse_speed_unit gives none.
inline constexpr std::string_view kSpeedUnitMessage = "Speed unit must be kn, kmh, or ms";

// The canonical units a window request names; parse_speed_unit also takes other spellings of them.
inline constexpr std::array<std::string_view, 3> kWindowSpeedUnits = {"kn", "kmh", "ms"};

// "kn", "kmh" or "ms"; none for anything but the accepted spellings (trimmed, A-Z lower-cased).
std::optional<std::string_view> parse_speed_unit(std::string_view text);
inline std::string_view default_speed_unit() { return "kn"; }
// "kn", "km/h" or "m/s" for a canonical unit; the text itself otherwise.
std::string_view speed_unit_label(std::string_view canonical_unit);
// Factor from a value in `source_unit` to the requested unit (which falls back to knots); none
// when the source is not a speed unit.
std::optional<double> speed_unit_factor(std::string_view source_unit, std::string_view requested_unit);
// A value definition's units read as a speed: the same reading and factor as `speed_unit_factor`.
std::optional<double> normalize_unit_text(std::string_view units, std::string_view requested_unit);
// Keys whose values are stored in km/h under a name that says so; never converted.
bool is_kmh_metric_key(std::string_view key);
// Keys every importer stores in knots whatever unit the file used ("sog", "bsp", "tws_kn", "aws_kn").
bool is_imported_knots_key(std::string_view key);
// Those, and the speeds the analyses derive from them ("vmg", "vmc"): in knots in every log.
bool is_knots_metric_key(std::string_view key);

}  // namespace bw::core
