// Small stateless routines that analyses of several subsystems share: the mark rounded at a leg
// change, medians, sRGB decoding, boat points, team name texts, cross-log entry indexing, the
// nearest rounding candidate, leg segment progress and tick value rounding.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/json/record_fwd.h"
#include "brightwake/json/value.h"

namespace bw::core {

struct RoundingMarkChoice {
  std::string role;  // "windward", "leeward", "transition", "single-mark" or the caller's leg kind
  double value = 0;  // the chosen mark's coordinate along the direction
  std::uint8_t favored_side_match = 2;  // 1 equal, 0 differs, 2 unknown
  bool operator==(const RoundingMarkChoice&) const = default;
};

// The mark ("portMark", "starboardMark") rounded at a leg change, rotated by the direction in
// degrees; the fallback point ({x, y}) when the description has neither mark.
std::optional<RoundingMarkChoice> resolve_rounding_mark(const json::Value& marks, std::optional<std::string_view> leg_kind,
                                                        double direction_deg, const json::Value* fallback_point);

// Where a gate detection event's mark lies along the wind (metres, as f32): a mark counts when its x
// and y are finite and below 1e8 in magnitude; of two, the further for "leeward", the nearer for
// "windward" (the port mark on a tie), their mean for another side; with none, the point's.
std::optional<double> gate_position_along_wind(const json::Value& event, std::optional<std::string_view> side,
                                               double wind_deg, const json::Value* point);

// The lower of the middle values after sorting the list in place; none when empty or not all finite.
std::optional<double> lower_median_all_finite(std::vector<double>& values);
// The median of the finite values (mean of the middle two for an even count); none when none is finite.
std::optional<double> median_of_finite(std::span<const double> values);

struct LinearRgb {
  double red = 0;
  double green = 0;
  double blue = 0;
  bool operator==(const LinearRgb&) const = default;
};
// IEC 61966-2-1 decoding of each channel (0 to 1).
LinearRgb srgb_to_linear(double red, double green, double blue);

// A point of the boat scene geometry, metres in the boat's frame.
struct BoatPoint {
  double x = 0;
  double y = 0;
  static const json::RecordSpec& json_record();
  bool operator==(const BoatPoint&) const = default;
};
json::Value write_boat_point(const BoatPoint& point);

// Runs of Unicode white space of a string collapsed to single blanks, ends dropped; "" for any
// other value.
std::string collapse_whitespace(const json::Value& value);
// Whether a (collapsed) team name identifies a boat: not empty, at most 160 characters, not a
// placeholder such as "team" or "boat 12".
bool is_meaningful_team_name(std::string_view name);

struct CrossLogEntry {
  std::int64_t key = 0;
  double first = 0;
  double second = 0;
  std::size_t side_index = 0;  // into the side table
};
struct CrossLogIndexed {
  double first = 0;
  double second = 0;
  std::uint64_t side_word = 0;
  bool operator==(const CrossLogIndexed&) const = default;
};
// Inserts every entry whose key fits i32; a later entry of a key replaces an earlier one.
void index_crosslog_entries(std::vector<CrossLogEntry> entries, std::span<const std::uint64_t> side_table,
                            std::map<std::int32_t, CrossLogIndexed>& index);

struct RoundingCandidate {
  std::uint64_t source_order = 0;  // the order field of the candidate's source record
  double value = 0;
  std::string key;
};
// Position of the candidate nearest the target: smaller distance (total order), then smaller key,
// then smaller source order; the earlier candidate on a full tie. The list must not be empty.
std::size_t nearest_rounding_candidate(std::span<const RoundingCandidate> candidates, double target);

struct LegSegment {
  std::size_t start = 0;
  std::size_t end = 0;
  double factor = 1;
};
struct LegSegmentProgress {
  std::size_t start = 0;
  std::size_t end = 0;
  double factor = 1;
  double progress = 0;
  double span = 0;
  bool operator==(const LegSegmentProgress&) const = default;
};
// Span (ms) and accumulated directed progress (m, capped once reached) of each segment; the first
// segment has no progress. Indexes outside the columns read as missing values.
std::vector<LegSegmentProgress> leg_segment_progress(std::vector<LegSegment> segments, std::span<const double> span_column,
                                                     std::span<const double> progress_column, double span_threshold,
                                                     double progress_cap);

// Each value divided by the scale and rounded to 12 decimals; results that are not finite are dropped.
std::vector<double> scale_and_round_values(std::vector<double> values, double scale);

}  // namespace bw::core
