// The polar window's speed filter as a selection step: every entry (SOG, VMG, wind angle
// thresholds, circles around a polar point) must accept a row.
#include <cmath>

#include "brightwake/core/numeric/angles.h"
#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/selection/selection_filter_evaluation.h"
#include "brightwake/core/selection/selection_utilities.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

// The smallest circle radius, in knots.
constexpr double kMinCircleRadiusKn = 0.1;

enum class EntryType : std::uint8_t { sog, vmg, atw, circle };
// The plain modes accept a value equal to the threshold, the strict ones reject it. At a threshold
// of 6, a speed of exactly 6 passes above and below but neither strict mode.
enum class ThresholdMode : std::uint8_t { above, below, strict_above, strict_below };

// One entry read once from the JSON value; entries that can never judge a row are not kept.
struct PolarEntry {
  EntryType type = EntryType::sog;
  ThresholdMode mode = ThresholdMode::above;
  // NaN stands for not given. It lets fails_threshold accept any value and makes within_circle's
  // caller pass over a centre.
  double threshold = kNan;
  double center_abs_deg = kNan;
  double center_sog = kNan;
  double radius = kMinCircleRadiusKn;
};

// A missing key, a value that is not a number, such as the string "5", and a failed conversion all
// end as NaN, so callers need a single test.
double number_or_nan(const json::Value& object, std::string_view key) {
  const json::Value* v = object.find(key);
  double d = kNan;
  if (v == nullptr || !v->is_number() || !v->to_double(d)) return kNan;
  return d;
}

// Letter case is ignored, and a missing or unknown mode falls back to above.
ThresholdMode read_mode(const json::Value& entry) {
  const json::Value* v = entry.find("mode");
  if (v == nullptr || !v->is_string()) return ThresholdMode::above;
  const std::string m = to_lower(v->as_string());
  if (m == "below") return ThresholdMode::below;
  if (m == "strict_below") return ThresholdMode::strict_below;
  if (m == "strict_above") return ThresholdMode::strict_above;
  return ThresholdMode::above;
}

// A NaN threshold fails no comparison.
bool fails_threshold(ThresholdMode mode, double v, double t) {
  switch (mode) {
    case ThresholdMode::below: return v > t;
    case ThresholdMode::strict_below: return v >= t;
    case ThresholdMode::strict_above: return v <= t;
    // Leaves the switch for the final return, so above is also the fallback.
    case ThresholdMode::above: break;
  }
  return v < t;
}

// Keeps the list's order. needs_angle is only ever raised here, so the caller must start it at
// false.
std::vector<PolarEntry> read_entries(const json::Value& filters, bool& needs_angle) {
  std::vector<PolarEntry> out;
  for (const json::Value& e : filters.as_array()) {
    if (!e.is_object()) continue;
    const json::Value* type = e.find("type");
    if (type == nullptr || !type->is_string()) continue;
    const std::string t = to_lower(type->as_string());
    PolarEntry entry;
    if (t == "sog" || t == "vmg") {
      entry.type = t == "sog" ? EntryType::sog : EntryType::vmg;
      // Raised before the threshold is checked, so an entry that is then passed over can still
      // cause the angle to be read. Rows are judged by the kept entries alone.
      needs_angle = needs_angle || entry.type == EntryType::vmg;
      entry.threshold = number_or_nan(e, "thresholdKn");
      // An entry without a numeric threshold is passed over.
      const json::Value* th = e.find("thresholdKn");
      if (th == nullptr || !th->is_number()) continue;
      entry.mode = read_mode(e);
    } else if (t == "atw") {
      entry.type = EntryType::atw;
      needs_angle = true;
      // The sign is dropped because rows are compared by absolute angle: -45 and 45 mean the same.
      // Without a number the threshold is NaN, and the entry then asks only that a row has an
      // angle.
      entry.threshold = std::fabs(number_or_nan(e, "thresholdAbsDeg"));
      entry.mode = read_mode(e);
    } else if (t == "circle") {
      entry.type = EntryType::circle;
      needs_angle = true;
      entry.center_abs_deg = std::fabs(number_or_nan(e, "centerAbsAtwDeg"));
      entry.center_sog = number_or_nan(e, "centerSogKn");
      const double r = number_or_nan(e, "radiusKn");
      // NaN needs its own branch: std::max with NaN as first argument returns NaN, and no distance
      // would then be within the radius. A radius of 0 becomes 0.1.
      entry.radius = std::isnan(r) ? kMinCircleRadiusKn : std::max(r, kMinCircleRadiusKn);
    } else {
      continue;
    }
    out.push_back(entry);
  }
  return out;
}

// Tests the point against the centre on both sides of the wind, since the centre angle has no
// sign. A centre at 90 degrees and 6 knots lies at about (6, 0) and (-6, 0); a point at (6.05, 0)
// is 0.05 away and inside the smallest circle.
bool within_circle(const PolarEntry& e, double px, double py) {
  for (const double sign : {1.0, -1.0}) {
    // Centre angles are rounded to whole degrees, as the row's angle is, so both lie on the same
    // grid: 44.6 is treated as 45.
    const double phi = round_half_away(sign * e.center_abs_deg) * kDegToRad;
    if (std::hypot(px - e.center_sog * std::sin(phi), py + e.center_sog * std::cos(phi)) <= e.radius) return true;
  }
  return false;
}

}  // namespace

RowRanges polar_speed_filter_rows(const SelectionRequest& request, const ResidentLog& log) {
  const json::Value& speed_filter = request.filters.polar.speed_filter;
  const json::Value* filters = speed_filter.is_object() ? speed_filter.find("filters") : nullptr;
  // Without a list there is nothing to judge and all rows pass, even those without a speed. A list
  // that is present, even an empty one, goes through the scan, which requires a speed.
  if (filters == nullptr || !filters->is_array()) return RowRanges{RowRange{0, log.length}};
  bool needs_angle = false;
  const std::vector<PolarEntry> entries = read_entries(*filters, needs_angle);
  // A circle whose centre is not usable is passed over, but it still asks for the angle.
  const SelectionColumn sog = SelectionColumn::of(log, "sog");
  const AngleSourceReader angle_reader(log, parse_angle_source(request.filters.polar.angle_source),
                                       request.wind_angle_deg);
  return scan_rows(log.length, [&](std::uint64_t r) {
    const std::optional<double> speed = sog.at(r);
    if (!speed) return false;
    std::optional<double> angle;
    if (needs_angle) {
      // Read once per row and shared by the entries. It stays empty if the source has no value
      // there.
      if (auto raw = angle_reader.at(r)) angle = normalize_signed_angle(*raw);
    }
    for (const PolarEntry& e : entries) {
      switch (e.type) {
        case EntryType::sog:
          if (fails_threshold(e.mode, *speed, e.threshold)) return false;
          break;
        case EntryType::vmg:
          // The absolute value treats upwind and downwind alike: 6 knots at 60 or at 120 degrees
          // both give 3.
          if (!angle || fails_threshold(e.mode, std::fabs(*speed * std::cos(*angle * kDegToRad)), e.threshold)) {
            return false;
          }
          break;
        case EntryType::atw:
          if (!angle || fails_threshold(e.mode, std::fabs(*angle), e.threshold)) return false;
          break;
        case EntryType::circle: {
          // Comes before the centre test, so a row without an angle is rejected even when the
          // centre is unusable.
          if (!angle) return false;
          // This break leaves only the switch; the remaining entries still judge the row.
          if (!std::isfinite(e.center_abs_deg) || !std::isfinite(e.center_sog)) break;
          const double theta = round_half_away(*angle) * kDegToRad;
          // An angle of 0 points along negative y, so 6 knots dead ahead is (0, -6). within_circle
          // uses the same axes, and the two must change together.
          if (!within_circle(e, *speed * std::sin(theta), -*speed * std::cos(theta))) return false;
          break;
        }
      }
    }
    return true;
  });
}

}  // namespace bw::core
