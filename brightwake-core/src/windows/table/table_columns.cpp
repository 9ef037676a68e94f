// Table metric keys, synthetic columns, cell texts and comparison modes.
#include "brightwake/core/windows/table/table_columns.h"

#include <array>
#include <cmath>
#include <utility>

#include "brightwake/core/columns/value_key.h"
#include "brightwake/core/numeric/number_text.h"
#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/text/ascii.h"
#include "brightwake/core/windows/metric_conversion.h"
#include "brightwake/core/windows/window_context.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

// Values of larger magnitude than this are not shown: they stand for "no value" in float columns.
constexpr double kLargestShownMagnitude = 1.701e38;
// Above this magnitude a value is written without decimals.
constexpr double kWholeNumberMagnitude = 100;
// Ceiling on the digits a column may ask for: a column with 12 gets 8.
constexpr std::uint64_t kMaxDecimals = 8;

// label fills both the heading and the abbreviation of the column, and split tells whether the
// column may be shown by port and starboard. The views do not own their text, so entries need
// constants or literals behind them.
struct SyntheticColumn {
  std::string_view key;
  std::string_view alias;  // the lower-cased request text
  std::string_view label;
  std::string_view point_mode;
  bool split;
};
constexpr std::array<SyntheticColumn, 7> kSyntheticColumns = {{
    {kTableTimeKey, "!time", "Time", "duration_ms", true},
    {kTableDistanceKey, "!dist", "Dist", "integer", true},
    {kTableManeuversKey, "!mans", "Mans", "integer", true},
    {kTableProgressKey, "!progress", "VMG Progress", "integer", true},
    {kTableNetRankKey, "!netrank", "Net rank", "signed_integer", false},
    {kTableEndRankKey, "!endrank", "End rank", "rank", false},
    {kTableStartRankKey, "!startrank", "Start rank", "rank", false},
}};

// floor(value + 0.5) as a signed 64-bit integer, saturated (NaN gives 0).
std::int64_t rounded(double value) { return saturating_i64(round_half_up(value)); }

// Ranks never show below 1: 0.3 rounds to 0 and is written as 1, while 2.5 gives 3.
std::string rank_text(double value) { return std::to_string(std::max<std::int64_t>(rounded(value), 1)); }

// Handles the modes whose text ignores the column's digits. An empty result means the mode is not
// one of these, and format_table_value goes on to its next rule.
std::optional<std::string> point_mode_text(double value, std::string_view mode) {
  if (mode == "rank") return rank_text(value);
  if (mode == "integer") return format_signed_integer(rounded(value));
  if (mode == "duration_ms") {
    // Negative times count as 0 and part seconds are cut, not rounded: 61999 ms is 61 seconds.
    return format_duration_clock_label(saturating_u64(std::floor(std::max(value, 0.0) / 1000)));
  }
  if (mode == "signed_integer") {
    const std::int64_t n = rounded(value);
    // The sign is taken from the rounded number, so 0.4 becomes 0 without a plus and 0.5 becomes
    // +1.
    return n > 0 ? "+" + format_signed_integer(n) : format_signed_integer(n);
  }
  return std::nullopt;
}

// These keys have a fixed precision that overrides the column's digits and the rule for values
// above 100.
std::optional<std::string> key_text(double value, std::string_view key) {
  if (key == "dtl") return format_numeric_presentation(value, 1, false);
  if (key == "ttl" || key == "leader") return format_numeric_presentation(value, 2, false);
  if (key == "leg" || key == "swd" || key == "updistabs") return format_signed_integer(rounded(value));
  if (key == "rank") return rank_text(value);
  return std::nullopt;
}

}  // namespace

std::string normalize_table_metric_key(std::string_view text) {
  const std::string lowered = ascii_lower(trim(text));
  // A second alias of the progress column; the table above has room for one per entry.
  if (lowered == "!updist") return std::string(kTableProgressKey);
  for (const SyntheticColumn& c : kSyntheticColumns) {
    if (lowered == c.alias) return std::string(c.key);
  }
  // Gets the text as it came in, not the lowered copy, which serves the alias lookup alone.
  return normalize_value_key(text);
}

bool is_synthetic_table_key(std::string_view key) {
  for (const SyntheticColumn& c : kSyntheticColumns) {
    if (key == c.key) return true;
  }
  return false;
}

bool is_table_rank_key(std::string_view key) {
  return key == kTableNetRankKey || key == kTableEndRankKey || key == kTableStartRankKey;
}

TableWindowColumn metric_table_column(const ResidentSession& session, std::string_view key,
                                      std::string_view speed_unit) {
  const ValueDefinition definition = window_value_definition(session, key);
  WindowMetricLabels labels = window_metric_labels(key, definition, speed_unit);
  TableWindowColumn column;
  column.key = std::string(key);
  column.label = std::move(labels.label);
  column.abbreviation = std::move(labels.abbreviation);
  // vmg is the rows' own speed in knots, whatever its row says.
  column.units = key == "vmg"
                     ? std::string(window_speed_unit(speed_unit).label)
                     : metric_speed_by_row_units(session, key, definition, speed_unit, KmhKeys::as_stored).units;
  column.digits = labels.digits;
  column.point_mode = std::move(labels.point_mode);
  return column;
}

// units and digits are not set, since the point modes in the table produce their text without
// them.
std::optional<TableWindowColumn> synthetic_table_column(std::string_view key) {
  for (const SyntheticColumn& c : kSyntheticColumns) {
    if (key != c.key) continue;
    TableWindowColumn column;
    column.key = c.key;
    column.label = c.label;
    column.abbreviation = c.label;
    column.point_mode = c.point_mode;
    column.supports_port_starboard_split = c.split;
    return column;
  }
  return std::nullopt;
}

// Rules apply in order: missing value, point mode, key, then decimals. A "dtl" column with mode
// "integer" is therefore written as a whole number, not with the one decimal its key would give.
std::string format_table_value(std::optional<double> value, const TableWindowColumn& column) {
  if (!value || !std::isfinite(*value) || std::fabs(*value) > kLargestShownMagnitude) return "-";
  const double v = *value;
  const std::string mode = ascii_lower(trim(column.point_mode));
  if (auto text = point_mode_text(v, mode)) return std::move(*text);
  if (auto text = key_text(v, normalize_value_key(column.key))) return std::move(*text);
  // The limit itself is not above it: 100 keeps its decimals, 100.4 is written without.
  const std::uint64_t decimals =
      std::fabs(v) > kWholeNumberMagnitude ? 0 : std::min<std::uint64_t>(column.digits, kMaxDecimals);
  // The sign turns into a letter: 3.2 ends in L, -3.2 in W with the same digits, and 0 takes W.
  if (mode == "wwlw" || mode == "windward") {
    return format_numeric_presentation(std::fabs(v), decimals, false) + (v > 0 ? "L" : "W");
  }
  if (mode == "absolute") return format_numeric_presentation(std::fabs(v), decimals, false);
  return format_numeric_presentation(v, decimals, false);
}

std::string_view comparison_mode_of_column(const ResidentSession& session, std::string_view key,
                                           bool kind_minus_one_majority, bool same_leg_spread) {
  constexpr std::string_view kLower = "lower";
  constexpr std::string_view kHigher = "higher";
  if (key == kTableTimeKey || key == kTableManeuversKey || key == kTableStartRankKey || key == kTableEndRankKey) {
    return kLower;
  }
  if (key == kTableNetRankKey) return kHigher;
  // The caller's same_leg_spread reverses the sense of progress: lower when it is set, higher
  // otherwise.
  if (key == kTableProgressKey) return same_leg_spread ? kLower : kHigher;
  const auto definition = value_definition_for_key(session, key);
  if (!definition) return kHigher;
  const std::string compare = ascii_lower(definition->compare_mode);
  // Has to come before the substring test: "lowerupwind" contains "lower" and would otherwise give
  // lower even with kind_minus_one_majority set.
  if (compare == "lowerupwind") return kind_minus_one_majority ? kHigher : kLower;
  return compare.find("lower") != std::string::npos ? kLower : kHigher;
}

}  // namespace bw::core
