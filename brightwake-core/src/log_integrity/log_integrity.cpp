// The log integrity kernel of profile "tolerant_v1": one pass with constant work per point, the
// planar estimate gating every trigonometric distance, adjacent findings merged as they come.
#include "brightwake/core/log_integrity/log_integrity.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>

#include "brightwake/core/numeric/angles.h"
#include "brightwake/core/numeric/geodesy.h"
#include "brightwake/core/numeric/great_circle.h"
#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/numeric/statistics.h"
#include "brightwake/json/record.h"

namespace bw::core {

const json::RecordSpec& LogIntegrityContext::json_record() {
  using json::field;
  static const json::RecordSpec record_spec("LogIntegrityContext", {
      field("nowMs", &LogIntegrityContext::nowMs),
      field("ignoreLargeTimeGaps", &LogIntegrityContext::ignoreLargeTimeGaps).defaulted(),
      field("invalidCoordinateCount", &LogIntegrityContext::invalidCoordinateCount).defaulted(),
      field("sourceRowCount", &LogIntegrityContext::sourceRowCount).defaulted(),
  });
  return record_spec;
}

const json::RecordSpec& LogIntegrityIssue::json_record() {
  using json::field;
  using R = LogIntegrityIssue;
  static const json::RecordSpec record_spec("LogIntegrityIssue", {
      field("code", &R::code),
      field("severity", &R::severity),
      field("confidence", &R::confidence),
      field("startIndex", &R::startIndex),
      field("endIndex", &R::endIndex),
      field("startTs", &R::startTs),
      field("endTs", &R::endTs),
      field("count", &R::count),
      field("evidence", &R::evidence),
  });
  return record_spec;
}

const json::RecordSpec& LogIntegrityResult::json_record() {
  using json::field;
  using R = LogIntegrityResult;
  static const json::RecordSpec record_spec("LogIntegrityResult", {
      field("contractName", &R::contractName),
      field("contractVersion", &R::contractVersion),
      field("profile", &R::profile),
      field("profileVersion", &R::profileVersion),
      field("checkedPoints", &R::checkedPoints),
      field("baselineCadenceMs", &R::baselineCadenceMs),
      field("issueCounts", &R::issueCounts),
      field("maxSeverity", &R::maxSeverity),
      field("issues", &R::issues),
      field("omittedIssueCount", &R::omittedIssueCount),
      field("checkFailed", &R::checkFailed),
      field("failureReason", &R::failureReason),
  });
  return record_spec;
}

namespace {

constexpr double kEarliestPlausibleMs = 946'684'800'000.0;  // 2000-01-01T00:00:00Z
constexpr double kFutureToleranceMs = 86'400'000.0;         // one day past nowMs
constexpr double kMinRecordedSogKnots = -1.0;
constexpr double kMaxRecordedSogKnots = 100.0;
constexpr double kFrozenStepLimitMs = 60'000.0;   // a longer step breaks a frozen run
constexpr double kFrozenRadiusM = 5.0;
constexpr double kFrozenQuickInsideM = 4.9;        // quick distance at or below: inside without trigonometry
constexpr double kFrozenQuickOutsideM = 5.1;       // quick distance at or above: outside without trigonometry
constexpr double kMovingSogKnots = 3.0;
constexpr double kFrozenMinDurationMs = 120'000.0;
constexpr double kFrozenMovingRatio = 0.8;
constexpr double kSpeedCheckStepLimitMs = 120'000.0;
constexpr double kQuickDistanceGateM = 499.0;      // below it the exact distance is not computed
constexpr double kJumpDistanceM = 500.0;
constexpr double kImpossibleSpeedKnots = 100.0;
constexpr double kCourseStepLimitMs = 60'000.0;    // also the jump-and-return window
constexpr double kQuickCourseSpeedKnots = 2.9;
constexpr double kCourseDisagreementDeg = 120.0;
constexpr double kCourseMinDurationMs = 60'000.0;
constexpr double kReturnDistanceM = 100.0;
constexpr double kClockReversalMs = -5'000.0;
constexpr std::uint64_t kDuplicateRunPoints = 3;
constexpr double kGapCandidateMs = 60'000.0;
constexpr double kGapCadenceFactor = 100.0;

enum class Code : std::uint8_t {
  implausible_clock,
  impossible_recorded_sog,
  frozen_gps_while_moving,
  impossible_position_speed,
  sustained_cog_disagreement,
  gps_jump_and_return,
  clock_reversal,
  duplicate_timestamps,
  large_time_gap,
  invalid_coordinates_discarded,
};
constexpr std::size_t kCodeCount = 10;

struct CodeTexts {
  std::string_view code;
  std::string_view severity;
  std::string_view confidence;
};

constexpr std::array<CodeTexts, kCodeCount> kCodeTexts{{
    {"implausible_clock", "error", "high"},
    {"impossible_recorded_sog", "likely_glitch", "high"},
    {"frozen_gps_while_moving", "likely_glitch", "high"},
    {"impossible_position_speed", "likely_glitch", "high"},
    {"sustained_cog_disagreement", "review", "medium"},
    {"gps_jump_and_return", "likely_glitch", "high"},
    {"clock_reversal", "likely_glitch", "high"},
    {"duplicate_timestamps", "review", "high"},
    {"large_time_gap", "review", "high"},
    {"invalid_coordinates_discarded", "likely_glitch", "high"},
}};

int severity_rank(std::string_view severity) {
  if (severity == "error") return 3;
  if (severity == "likely_glitch") return 2;
  if (severity == "review") return 1;
  return 0;
}

struct Evidence {
  std::string_view name;
  double value;
};

std::uint32_t clamp_u32(std::uint64_t v) { return static_cast<std::uint32_t>(std::min(v, kU32Max)); }

// The issue list while the pass runs, with the merge rule: a finding joins the most recent issue
// of its code that ends at most one point before it starts.
class IssueLog {
 public:
  explicit IssueLog(const IntegrityColumn& timestamp) : timestamp_(timestamp) {}

  void add_integrity_issue(Code code, std::uint64_t start, std::uint64_t end, std::uint64_t count,
                           std::initializer_list<Evidence> evidence) {
    const std::uint32_t s = clamp_u32(start);
    const std::uint32_t e = clamp_u32(std::max(end, std::uint64_t{s}));
    const auto c = static_cast<std::size_t>(code);
    LogIntegrityIssue* match = nullptr;
    // Issues of one code end in recording order almost always, so the latest end rules out most
    // searches at once; the backward search keeps the rule exact otherwise.
    if (has_code_[c] && std::uint64_t{max_end_[c]} + 1 >= s) {
      const std::vector<std::size_t>& positions = by_code_[c];
      for (auto it = positions.rbegin(); it != positions.rend(); ++it) {
        if (std::uint64_t{issues_[*it].endIndex} + 1 >= s) {
          match = &issues_[*it];
          break;
        }
      }
    }
    if (match) {
      match->endIndex = std::max(match->endIndex, e);
      if (auto ts = timestamp_at(match->endIndex)) match->endTs = ts;
      match->count = clamp_u32(std::uint64_t{match->count} + count);
      for (const Evidence& item : evidence) {
        if (!std::isfinite(item.value)) continue;
        auto stored = std::find_if(match->evidence.begin(), match->evidence.end(),
                                   [&](const auto& entry) { return entry.first == item.name; });
        if (stored == match->evidence.end()) {
          match->evidence.emplace(std::string(item.name), item.value);
        } else {
          stored->second = std::max(std::fabs(stored->second), std::fabs(item.value));
        }
      }
      max_end_[c] = std::max(max_end_[c], match->endIndex);
      return;
    }
    LogIntegrityIssue issue;
    issue.code = std::string(kCodeTexts[c].code);
    issue.severity = std::string(kCodeTexts[c].severity);
    issue.confidence = std::string(kCodeTexts[c].confidence);
    issue.startIndex = s;
    issue.endIndex = e;
    issue.startTs = timestamp_at(s);
    issue.endTs = timestamp_at(e);
    issue.count = clamp_u32(count);
    for (const Evidence& item : evidence) {
      if (std::isfinite(item.value)) issue.evidence.emplace(std::string(item.name), item.value);
    }
    by_code_[c].push_back(issues_.size());
    max_end_[c] = has_code_[c] ? std::max(max_end_[c], e) : e;
    has_code_[c] = true;
    issues_.push_back(std::move(issue));
  }

  std::vector<LogIntegrityIssue> take() { return std::move(issues_); }

 private:
  std::optional<double> timestamp_at(std::uint64_t i) const {
    if (i >= timestamp_.size()) return std::nullopt;
    const double t = timestamp_[i];
    if (!std::isfinite(t)) return std::nullopt;
    return t;
  }

  const IntegrityColumn& timestamp_;
  std::vector<LogIntegrityIssue> issues_;
  std::array<std::vector<std::size_t>, kCodeCount> by_code_;
  std::array<std::uint32_t, kCodeCount> max_end_{};
  std::array<bool, kCodeCount> has_code_{};
};

struct IntegrityPoint {
  double lat = 0;
  double lon = 0;
  bool valid = false;
  // Latitude trigonometry, worked out on first use: a point joins up to five great-circle pairs.
  bool has_trig = false;
  TrigPosition trig;

  const TrigPosition& with_trig() {
    if (!has_trig) {
      trig = trig_position(lat, lon);
      has_trig = true;
    }
    return trig;
  }
};

// Fills `p` in place: the rolling window below never copies its points.
void read_point(const LogIntegrityInput& in, std::size_t i, IntegrityPoint& p) {
  p.lat = in.latitude[i];
  p.lon = in.longitude[i];
  p.has_trig = false;
  p.valid = std::isfinite(p.lat) && std::isfinite(p.lon) && std::fabs(p.lat) <= 90.0 && std::fabs(p.lon) <= 180.0 &&
            !(p.lat == 0.0 && p.lon == 0.0);
}

double great_circle_m(IntegrityPoint& a, IntegrityPoint& b) { return haversine_distance_nan_m(a.with_trig(), b.with_trig()); }

// The planar estimate's east and north legs; the distance is their hypotenuse.
struct QuickLegs {
  double east = NAN;
  double north = NAN;
};

inline QuickLegs quick_legs(double lat1, double lon1, double lat2, double lon2) {
  if (!std::isfinite(lat1) || !std::isfinite(lon1) || !std::isfinite(lat2) || !std::isfinite(lon2)) return {};
  const double mean = (lat1 + lat2) / 2.0;
  if (!std::isfinite(mean)) return {};
  // The scale polynomials describe one hemisphere; evaluated at the signed latitude their odd
  // terms shrink east-west distances south of the equator (8.7% at 60°S) and jumps go unseen.
  const double phi = std::fabs(mean);
  return {metres_per_degree_lon(phi) * longitude_difference_deg(lon1, lon2), metres_per_degree_lat(phi) * (lat2 - lat1)};
}

// Whether a distance whose square is `square` lies plainly below or plainly above `limit`; neither
// when too near to tell. Plain flags, not an optional: the per-row tests stay in registers.
// The band is far wider than the few units in the last place between the square's root and
// std::hypot; tiny limits (a step of almost no time) lose the relative bound to subnormal rounding.
constexpr double kSquareBand = 1e-9;
constexpr double kSmallestLimitSquare = 1e-200;
[[gnu::always_inline]] inline bool square_plainly_below(double square, double limit) {
  const double limit_square = limit * limit;
  return limit_square >= kSmallestLimitSquare && square < limit_square * (1 - kSquareBand);
}
[[gnu::always_inline]] inline bool square_plainly_above(double square, double limit) {
  const double limit_square = limit * limit;
  return limit_square >= kSmallestLimitSquare && square > limit_square * (1 + kSquareBand);
}

// The quick distance between two points, compared with limits through its square: std::hypot is
// evaluated only when the square lies too near a limit to decide (the comparisons agree exactly).
class QuickDistance {
 public:
  QuickDistance() = default;
  QuickDistance(const IntegrityPoint& a, const IntegrityPoint& b) { assign(a, b); }

  // In place: a copied-in temporary is written as two halves and read back whole, which stalls.
  void assign(const IntegrityPoint& a, const IntegrityPoint& b) {
    legs_ = quick_legs(a.lat, a.lon, b.lat, b.lon);
    square_ = legs_.east * legs_.east + legs_.north * legs_.north;
  }
  // The parts a step block worked out for two valid points (the same operations as `assign`).
  void assign(double east, double north, double square, double bearing) {
    legs_.east = east;
    legs_.north = north;
    square_ = square;
    bearing_ = bearing;
  }
  void clear() {
    legs_ = QuickLegs();
    square_ = NAN;
    bearing_ = NAN;
  }

  // Whether the distance is plainly below or plainly above `limit` (neither when too near to tell).
  [[gnu::always_inline]] bool plainly_below(double limit) const { return square_plainly_below(square_, limit); }
  [[gnu::always_inline]] bool plainly_above(double limit) const { return square_plainly_above(square_, limit); }
  double exact() const { return std::hypot(legs_.east, legs_.north); }
  const QuickLegs& legs() const { return legs_; }
  // The legs' approximate direction, for a step assigned from a step block.
  double bearing() const { return bearing_; }
  [[gnu::always_inline]] bool less(double limit) const {
    if (plainly_below(limit)) return true;
    return !plainly_above(limit) && exact() < limit;
  }
  [[gnu::always_inline]] bool less_equal(double limit) const {
    if (plainly_below(limit)) return true;
    return !plainly_above(limit) && exact() <= limit;
  }
  [[gnu::always_inline]] bool greater_equal(double limit) const {
    if (plainly_above(limit)) return true;
    return !plainly_below(limit) && exact() >= limit;
  }

 private:
  QuickLegs legs_;
  double square_ = NAN;
  double bearing_ = NAN;
};

double implied_speed_knots(double distance_m, double dt_ms) {
  return distance_m / (dt_ms / 1000.0) * kKnotsPerMetrePerSecond;
}
// The distance over a step of dt_ms at the quick course speed: the implied speed grows with the
// distance, so a quick distance plainly below or above it decides whether the speed is below.
// Rounded differently from the implied speed, by far less than the band of the plain tests.
[[gnu::always_inline]] inline double quick_course_speed_distance_m(double dt_ms) {
  constexpr double kMetresPerMs = kQuickCourseSpeedKnots / 1000.0 / kKnotsPerMetrePerSecond;
  return dt_ms * kMetresPerMs;
}
bool quick_course_speed_below(const QuickDistance& step, double dt_ms) {
  const double limit = quick_course_speed_distance_m(dt_ms);
  if (step.plainly_below(limit)) return true;
  return !step.plainly_above(limit) && implied_speed_knots(step.exact(), dt_ms) < kQuickCourseSpeedKnots;
}
// Whether the positions plainly move at the moving speed without the great-circle distance: up to
// 80° of latitude and over steps up to 10 km the great-circle distance lies within 0.6% of the
// quick estimate (the scale polynomials follow the ellipsoid, the great circle a sphere), so a
// quick speed 5% above the moving speed settles it. Anything else takes the exact distance.
[[gnu::always_inline]] inline bool plainly_moving(const QuickDistance& step, double lat_a, double lat_b,
                                                   double dt_ms) {
  constexpr double kLatitudeLimit = 80.0;
  constexpr double kStepLimitM = 10'000.0;
  constexpr double kMetresPerMs = 1.05 * kMovingSogKnots / 1000.0 / kKnotsPerMetrePerSecond;
  if (!(std::fabs(lat_a) <= kLatitudeLimit && std::fabs(lat_b) <= kLatitudeLimit)) return false;
  return step.plainly_above(dt_ms * kMetresPerMs) && step.plainly_below(kStepLimitM);
}
// a - b brought into [-180, 180).
double wrapped_difference(double a, double b) { return longitude_difference_deg(b, a); }

// Whether a plainly moving step (see plainly_moving) agrees with the recorded course without the
// great-circle bearing: over such steps that bearing lies within 0.3° of the quick legs' direction
// (from 1 cm on, where rounding moves either by less than 1e-5°), so a course within 115° of the
// direction cannot differ from it by 120°.
constexpr double kPlainBearingMinimumStepM = 0.01;
[[gnu::always_inline]] inline bool plainly_agreeing_course(const QuickDistance& step, double course_deg) {
  constexpr double kAgreeingDeg = 115.0;
  if (!step.plainly_above(kPlainBearingMinimumStepM)) return false;
  return std::fabs(wrapped_difference(course_deg, step.bearing())) < kAgreeingDeg;
}

// Likewise, whether a plainly moving step plainly points away from the recorded course (by 120° or
// more) while its difference stays a degree short of `largest`, the largest of the stretch so far:
// the exact difference then cannot raise it, and the great-circle bearing is not needed.
[[gnu::always_inline]] inline bool plainly_disagreeing_below(const QuickDistance& step, double course_deg,
                                                             double largest) {
  constexpr double kDisagreeingDeg = 125.0;
  constexpr double kMarginDeg = 1.0;
  if (!step.plainly_above(kPlainBearingMinimumStepM)) return false;
  const double difference = std::fabs(wrapped_difference(course_deg, step.bearing()));
  return difference >= kDisagreeingDeg && difference + kMarginDeg <= largest;
}

// The steps into a block of rows worked out apart from the pass (quick legs, their square and
// direction), and which rows are quiet: a quiet row between two valid points records nothing and
// changes no run but the frozen one, so the pass only counts it. No row depends on another here.
// Only steps between two valid points are read (finite, in range), for which the longitude
// difference needs no remainder: b - a + 180 lies in [-180, 540].
constexpr std::size_t kIntegrityBlockRows = 256;
struct IntegrityStepBlock {
  // What decides quietness beside the columns.
  bool now_usable = false;
  double now_ms = 0;
  std::size_t sog_length = 0;
  std::size_t course_range = 0;

  std::array<double, kIntegrityBlockRows + 1> lat{};  // from the row before the block on
  std::array<double, kIntegrityBlockRows + 1> lon{};
  std::array<double, kIntegrityBlockRows + 1> ts{};
  std::array<double, kIntegrityBlockRows> east{};
  std::array<double, kIntegrityBlockRows> north{};
  std::array<double, kIntegrityBlockRows> square{};
  std::array<double, kIntegrityBlockRows> bearing{};
  std::array<bool, kIntegrityBlockRows> quiet{};

  void fill(const LogIntegrityInput& in, std::size_t first, std::size_t count) {
    // Rows first - 1 to first + count - 1; the first block has no row before it.
    const std::size_t skip = first == 0 ? 1 : 0;
    in.latitude.read(first + skip - 1, count + 1 - skip, lat.data() + skip);
    in.longitude.read(first + skip - 1, count + 1 - skip, lon.data() + skip);
    in.timestamp.read(first + skip - 1, count + 1 - skip, ts.data() + skip);
    for (std::size_t k = 0; k < kIntegrityBlockRows; ++k) {
      const double lat1 = lat[k], lat2 = lat[k + 1];
      const double phi = std::fabs((lat1 + lat2) / 2.0);
      // longitude_difference_deg for in-range longitudes, its remainder exact
      double r = lon[k + 1] - lon[k] + 180.0;
      r = r >= 360.0 ? r - 360.0 : r;
      r = r < 0 ? r + 360.0 : r;
      const double e = metres_per_degree_lon(phi) * (r - 180.0);
      const double no = metres_per_degree_lat(phi) * (lat2 - lat1);
      east[k] = e;
      north[k] = no;
      square[k] = e * e + no * no;
    }
    for (std::size_t k = 0; k < kIntegrityBlockRows; ++k) {
      bearing[k] = approximate_plane_bearing_deg(east[k], north[k]);
    }
    for (std::size_t k = 0; k < count; ++k) quiet[k] = first + k >= 1 && quiet_row(in, first + k, k);
  }

  // Row i (>= 1) at block index k, its points taken as valid: the clock, the recorded speed, the
  // time step (positive, short of every step limit and of a gap), the position speed and jump
  // checks (a step plainly under their gate) and the course check all plainly pass.
  bool quiet_row(const LogIntegrityInput& in, std::size_t i, std::size_t k) const {
    const double t0 = ts[k + 1], t1 = ts[k];
    if (!std::isfinite(t0) || !std::isfinite(t1)) return false;
    if (t0 < kEarliestPlausibleMs || (now_usable && t0 > now_ms + kFutureToleranceMs)) return false;
    const double dt = t0 - t1;
    if (!(dt > 0 && dt < kGapCandidateMs && dt <= kFrozenStepLimitMs && dt <= kCourseStepLimitMs)) return false;
    if (!square_plainly_below(square[k], kQuickDistanceGateM)) return false;
    const double s = i < sog_length ? (*in.sog)[i] : NAN;
    if (std::isfinite(s) && (s < kMinRecordedSogKnots || s > kMaxRecordedSogKnots)) return false;
    if (i >= course_range) return true;
    const double c = (*in.cog)[i];
    if (!(std::isfinite(s) && std::isfinite(c) && s >= kMovingSogKnots)) return true;
    QuickDistance step;
    step.assign(east[k], north[k], square[k], bearing[k]);
    const double slow_limit = quick_course_speed_distance_m(dt);
    if (step.plainly_below(slow_limit)) return true;
    if (!step.plainly_above(slow_limit)) return false;
    return plainly_moving(step, lat[k], lat[k + 1], dt) && plainly_agreeing_course(step, c);
  }
};

// Whether the quick distance between two valid points lies plainly below `limit`, decided from an
// upper bound without the scale polynomials: over latitudes in [0, 90] they stay below 111,303 (east,
// largest 111,302.42) and 111,700 (north, largest 111,690.66) metres per degree, and the wrapped
// longitude step is no longer than the plain one but for its rounding. A bound a millionth under the
// plain-below limit leaves far more room than rounding takes, so the quick test would answer the same.
[[gnu::always_inline]] inline bool quick_distance_plainly_below_by_bound(const IntegrityPoint& a,
                                                                          const IntegrityPoint& b, double limit) {
  constexpr double kLargestEastScale = 111'303.0;
  constexpr double kLargestNorthScale = 111'700.0;
  constexpr double kLongitudeStepRounding = 1e-12;
  constexpr double kRoom = 1 - 1e-6;
  const double east = kLargestEastScale * (std::fabs(b.lon - a.lon) + kLongitudeStepRounding);
  const double north = kLargestNorthScale * std::fabs(b.lat - a.lat);
  return east * east + north * north < limit * limit * (1 - kSquareBand) * kRoom;
}

// Stretches whose positions stay within the frozen radius of their first point.
struct FrozenRun {
  bool active = false;
  bool has_anchor = false;
  std::size_t start = 0;
  IntegrityPoint anchor;
  std::uint64_t finite = 0;
  std::uint64_t moving = 0;

  void begin(std::size_t i, const IntegrityPoint& p) {
    active = true;
    start = i;
    anchor = p;
    finite = 0;
    moving = 0;
  }
  void clear() { *this = FrozenRun{}; }
  // Row i within the speed column: `dt` is the time step from row i - 1 (NaN when undefined), `s`
  // the recorded speed.
  [[gnu::always_inline]] void advance(std::size_t i, IntegrityPoint& p0, double dt, double s, const IntegrityColumn& ts,
                                      IssueLog& log) {
    if (!p0.valid) {
      if (i >= 1) finish(i - 1, ts, log);
      clear();
      return;
    }
    const bool brk = i >= 1 && !(dt > 0 && dt <= kFrozenStepLimitMs);
    if (!has_anchor) {
      if (brk) finish(i - 1, ts, log);
      begin(i, p0);
    } else {
      bool outside = false;
      // Most rows of a run lie plainly inside: the bound settles them without the quick legs.
      if (!quick_distance_plainly_below_by_bound(anchor, p0, kFrozenQuickInsideM)) {
        const QuickDistance q(anchor, p0);
        if (q.less_equal(kFrozenQuickInsideM)) outside = false;
        else if (q.greater_equal(kFrozenQuickOutsideM)) outside = true;
        else outside = great_circle_m(anchor, p0) > kFrozenRadiusM;
      }
      if (outside || brk) {
        finish(i - 1, ts, log);
        begin(i, p0);
      }
    }
    if (std::isfinite(s)) {
      ++finite;
      if (s >= kMovingSogKnots) ++moving;
    }
    has_anchor = true;
  }
  void finish(std::size_t e, const IntegrityColumn& ts, IssueLog& log) {
    if (!active) return;
    active = false;
    const double t0 = ts[start], t1 = ts[e];
    const double duration = std::isfinite(t0) && std::isfinite(t1) ? t1 - t0 : 0.0;
    const double ratio = finite == 0 ? 0.0 : static_cast<double>(moving) / static_cast<double>(finite);
    if (duration >= kFrozenMinDurationMs && ratio >= kFrozenMovingRatio) {
      log.add_integrity_issue(Code::frozen_gps_while_moving, start, e, e - start + 1,
                              {{"durationMs", duration}, {"radiusM", kFrozenRadiusM}, {"movingSogRatio", ratio}});
    }
  }
};

// Stretches whose recorded course points away from the direction the positions move.
struct CourseRun {
  bool active = false;
  std::size_t start = 0;
  double duration = 0;
  double largest = 0;

  // An inactive run holds nothing (every field changes only with `active` set), so ending it is free.
  [[gnu::always_inline]] void end(std::size_t last, IssueLog& log) {
    if (active) finish(last, log);
  }
  void finish(std::size_t last, IssueLog& log) {
    if (duration >= kCourseMinDurationMs) {
      log.add_integrity_issue(Code::sustained_cog_disagreement, start, last, last - start + 1,
                              {{"durationMs", duration}, {"maximumDifferenceDeg", largest}});
    }
    *this = CourseRun{};
  }
};

struct DuplicateRun {
  bool active = false;
  std::uint64_t length = 0;
  std::size_t start = 0;

  // An inactive run has no length, so ending it is free.
  [[gnu::always_inline]] void end(std::size_t last, IssueLog& log) {
    if (active) finish(last, log);
  }
  void finish(std::size_t last, IssueLog& log) {
    if (length >= kDuplicateRunPoints) {
      log.add_integrity_issue(Code::duplicate_timestamps, start, last, length,
                              {{"consecutivePoints", static_cast<double>(length)}});
    }
    active = false;
    length = 0;
  }
};

struct GapCandidate {
  std::size_t index = 0;  // the later point of the step
  double step = 0;
};

std::string lengths_differ_reason(std::size_t ts, std::size_t lat, std::size_t lon) {
  return "core column lengths differ (timestamp=" + std::to_string(ts) + ", latitude=" + std::to_string(lat) +
         ", longitude=" + std::to_string(lon) + ")";
}

void order_and_fill(std::vector<LogIntegrityIssue> issues, LogIntegrityResult& result) {
  std::stable_sort(issues.begin(), issues.end(), [](const LogIntegrityIssue& a, const LogIntegrityIssue& b) {
    const int ra = severity_rank(a.severity), rb = severity_rank(b.severity);
    if (ra != rb) return ra > rb;
    if (a.startIndex != b.startIndex) return a.startIndex < b.startIndex;
    return a.code < b.code;
  });
  int best = -1;
  for (const LogIntegrityIssue& issue : issues) {
    std::uint32_t& count = result.issueCounts[issue.code];
    count = clamp_u32(std::uint64_t{count} + 1);
    const int rank = severity_rank(issue.severity);
    if (rank >= best) {
      best = rank;
      result.maxSeverity = issue.severity;
    }
  }
  if (issues.size() > kLogIntegrityReportedIssues) {
    result.omittedIssueCount = clamp_u32(issues.size() - kLogIntegrityReportedIssues);
    issues.resize(kLogIntegrityReportedIssues);
  }
  result.issues = std::move(issues);
}

}  // namespace

double integrity_quick_distance_m(double lat1, double lon1, double lat2, double lon2) {
  const QuickLegs legs = quick_legs(lat1, lon1, lat2, lon2);
  return std::hypot(legs.east, legs.north);
}

LogIntegrityResult log_integrity_failed_result(std::uint64_t checked_points, std::string reason) {
  LogIntegrityResult result;
  result.checkedPoints = clamp_u32(checked_points);
  result.checkFailed = true;
  result.failureReason = std::move(reason);
  return result;
}

json::Value log_integrity_result_to_value(const LogIntegrityResult& result) {
  return json::contract_to_value(result);
}

json::Value log_integrity_issue_to_value(const LogIntegrityIssue& issue) { return json::contract_to_value(issue); }

std::vector<float> nan_padded_float_column(ByteSpan bytes, std::uint64_t point_count) {
  std::vector<float> out(point_count, std::numeric_limits<float>::quiet_NaN());
  const std::uint64_t n = std::min<std::uint64_t>(point_count, bytes.size() / 4);
  if (n != 0) std::memcpy(out.data(), bytes.data(), 4 * n);
  return out;
}

LogIntegrityResult analyze_log_integrity(const LogIntegrityInput& in) {
  const std::size_t n = in.timestamp.size();
  if (in.latitude.size() != n || in.longitude.size() != n) {
    return log_integrity_failed_result(std::min({n, in.latitude.size(), in.longitude.size()}),
                                       lengths_differ_reason(n, in.latitude.size(), in.longitude.size()));
  }
  if (n == 0) return log_integrity_failed_result(0, "log has no core points");

  const IntegrityColumn& ts = in.timestamp;
  const LogIntegrityContext& context = in.context;
  const bool now_usable = context.nowMs && std::isfinite(*context.nowMs) && *context.nowMs > 0;
  const std::size_t sog_length = in.sog ? in.sog->size() : 0;
  const std::size_t frozen_range = in.sog ? std::min(n, sog_length) : 0;
  const std::size_t course_range = in.sog && in.cog ? std::min({n, sog_length, in.cog->size()}) : 0;

  IssueLog log(ts);
  std::uint64_t invalid_positions = 0;
  std::vector<double> positive_steps;
  positive_steps.reserve(n - 1);
  std::vector<GapCandidate> gaps;
  FrozenRun frozen;
  CourseRun course;
  DuplicateRun duplicates;
  std::uint64_t duplicate_total = 0;
  std::size_t first_duplicate = 0, last_duplicate = 0;
  bool any_duplicate = false;

  // Rolling window of the last three points, so each position is read and checked once; a ring,
  // so no point is copied along.
  std::array<IntegrityPoint, 3> window_points;
  std::size_t ring_slot = 0;
  std::array<QuickDistance, 2> steps;
  IntegrityStepBlock block;
  block.now_usable = now_usable;
  block.now_ms = now_usable ? *context.nowMs : 0;
  block.sog_length = sog_length;
  block.course_range = course_range;
  double t1 = NAN, t2 = NAN;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t k = i % kIntegrityBlockRows;
    if (k == 0) block.fill(in, i, std::min(kIntegrityBlockRows, n - i));
    // Slots i % 3, (i + 2) % 3 and (i + 1) % 3, turned by one each row.
    const std::size_t slot0 = ring_slot;
    const std::size_t slot1 = slot0 == 0 ? 2 : slot0 - 1;
    const std::size_t slot2 = slot0 == 2 ? 0 : slot0 + 1;
    ring_slot = slot2;
    IntegrityPoint& p0 = window_points[slot0];
    IntegrityPoint& p1 = window_points[slot1];
    IntegrityPoint& p2 = window_points[slot2];
    read_point(in, i, p0);
    // Quick distances from p1 to p0 and from p2 to p1.
    QuickDistance& step = steps[i % 2];
    const QuickDistance& previous_step = steps[(i + 1) % 2];
    if (i >= 1 && p1.valid && p0.valid) step.assign(block.east[k], block.north[k], block.square[k], block.bearing[k]);
    else step.clear();
    t2 = t1;
    t1 = i >= 1 ? ts[i - 1] : NAN;
    const double t0 = ts[i];
    const bool t0_finite = std::isfinite(t0);
    // Time step from i - 1; NaN when undefined (every comparison below is then false).
    const double dt = i >= 1 && t0_finite && std::isfinite(t1) ? t0 - t1 : NAN;

    if (block.quiet[k] && p1.valid && p0.valid) {
      // What the checks below would do for this row.
      if (i < frozen_range) frozen.advance(i, p0, dt, (*in.sog)[i], ts, log);
      if (i < course_range) course.end(i - 1, log);
      positive_steps.push_back(dt);
      duplicates.end(i - 1, log);
      continue;
    }

    if (t0_finite && (t0 < kEarliestPlausibleMs || (now_usable && t0 > *context.nowMs + kFutureToleranceMs))) {
      log.add_integrity_issue(Code::implausible_clock, i, i, 1, {{"timestampMs", t0}});
    }
    if (!p0.valid) ++invalid_positions;

    if (in.sog) {
      const double s = i < sog_length ? (*in.sog)[i] : NAN;
      if (std::isfinite(s) && (s < kMinRecordedSogKnots || s > kMaxRecordedSogKnots)) {
        log.add_integrity_issue(Code::impossible_recorded_sog, i, i, 1, {{"sogKnots", s}});
      }
      if (i < frozen_range) frozen.advance(i, p0, dt, s, ts, log);
    }

    if (i == 0) continue;

    if (dt > 0 && dt <= kSpeedCheckStepLimitMs && p1.valid && p0.valid && !step.less(kQuickDistanceGateM)) {
      const double d = great_circle_m(p1, p0);
      const double v = implied_speed_knots(d, dt);
      if (d >= kJumpDistanceM && v >= kImpossibleSpeedKnots) {
        log.add_integrity_issue(Code::impossible_position_speed, i - 1, i, 1,
                                {{"distanceM", d}, {"deltaMs", dt}, {"impliedSpeedKnots", v}});
      }
    }

    if (i < course_range) {
      bool disagreeing = false;
      double difference = 0;
      const double s = (*in.sog)[i];
      const double c = (*in.cog)[i];
      if (dt > 0 && dt <= kCourseStepLimitMs && p1.valid && p0.valid && std::isfinite(s) && std::isfinite(c) &&
          s >= kMovingSogKnots && !quick_course_speed_below(step, dt)) {
        const bool plain = plainly_moving(step, p1.lat, p0.lat, dt);
        if ((plain || implied_speed_knots(great_circle_m(p1, p0), dt) >= kMovingSogKnots) &&
            !(plain && plainly_agreeing_course(step, c))) {
          if (plain && course.active && plainly_disagreeing_below(step, c, course.largest)) {
            disagreeing = true;
            difference = course.largest;  // the stretch's largest stays
          } else {
            const double bearing = initial_bearing_deg(p1.with_trig(), p0.with_trig()).value_or(NAN);
            difference = std::fabs(wrapped_difference(c, bearing));
            disagreeing = difference >= kCourseDisagreementDeg;
          }
        }
      }
      if (disagreeing) {
        if (!course.active) course.start = i - 1;
        course.duration += dt;
        course.largest = std::max(course.largest, difference);
        course.active = true;
      } else {
        course.end(i - 1, log);
      }
    }

    if (i >= 2) {
      const double window = std::isfinite(t2) && t0_finite ? t0 - t2 : NAN;
      if (window > 0 && window <= kCourseStepLimitMs && p2.valid && p1.valid && p0.valid &&
          !previous_step.less(kQuickDistanceGateM) && !step.less(kQuickDistanceGateM)) {
        const double out = great_circle_m(p2, p1);
        const double back = great_circle_m(p1, p0);
        const double neighbor = great_circle_m(p2, p0);
        if (out >= kJumpDistanceM && back >= kJumpDistanceM && neighbor <= kReturnDistanceM) {
          log.add_integrity_issue(
              Code::gps_jump_and_return, i - 2, i, 1,
              {{"outboundM", out}, {"inboundM", back}, {"neighborM", neighbor}, {"windowMs", window}});
        }
      }
    }

    if (std::isnan(dt)) continue;
    if (dt > 0) {
      positive_steps.push_back(dt);
      if (dt >= kGapCandidateMs) gaps.push_back({i, dt});
      duplicates.end(i - 1, log);
    } else if (dt == 0) {
      ++duplicate_total;
      if (!any_duplicate) first_duplicate = i - 1;
      any_duplicate = true;
      last_duplicate = i;
      if (duplicates.active) {
        ++duplicates.length;
      } else {
        duplicates.active = true;
        duplicates.start = i - 1;
        duplicates.length = 2;
      }
    } else {
      if (dt <= kClockReversalMs) log.add_integrity_issue(Code::clock_reversal, i - 1, i, 1, {{"deltaMs", dt}});
      duplicates.end(i - 1, log);
    }
  }

  duplicates.end(n - 1, log);
  if (frozen_range > 0) frozen.finish(frozen_range - 1, ts, log);
  if (course_range > 0) course.end(course_range - 1, log);

  const auto duplicate_threshold =
      std::max<std::uint64_t>(10, static_cast<std::uint64_t>(std::ceil(0.01 * static_cast<double>(n))));
  if (any_duplicate && duplicate_total >= duplicate_threshold) {
    log.add_integrity_issue(Code::duplicate_timestamps, first_duplicate, last_duplicate, duplicate_total,
                            {{"duplicateCount", static_cast<double>(duplicate_total)},
                             {"duplicateRatio", static_cast<double>(duplicate_total) / static_cast<double>(n)}});
  }

  LogIntegrityResult result;
  double gap_threshold = kGapCandidateMs;
  if (!positive_steps.empty()) {
    const double median = median_in_place(positive_steps);
    result.baselineCadenceMs = median;
    gap_threshold = std::max(kGapCandidateMs, kGapCadenceFactor * median);
  }
  if (!context.ignoreLargeTimeGaps) {
    for (const GapCandidate& gap : gaps) {
      if (gap.step >= gap_threshold) {
        log.add_integrity_issue(Code::large_time_gap, gap.index - 1, gap.index, 1,
                                {{"gapMs", gap.step}, {"thresholdMs", gap_threshold}});
      }
    }
  }

  const std::uint64_t rows = std::max<std::uint64_t>(n, context.sourceRowCount);
  const std::uint64_t invalid = std::min(kU32Max, std::uint64_t{context.invalidCoordinateCount} + invalid_positions);
  const auto invalid_threshold = std::min<std::uint64_t>(
      20, std::max<std::uint64_t>(3, static_cast<std::uint64_t>(std::ceil(0.001 * static_cast<double>(rows)))));
  if (invalid >= invalid_threshold) {
    log.add_integrity_issue(Code::invalid_coordinates_discarded, 0, n - 1, invalid,
                            {{"invalidCount", static_cast<double>(invalid)},
                             {"thresholdCount", static_cast<double>(invalid_threshold)},
                             {"sourceRows", static_cast<double>(rows)}});
  }

  order_and_fill(log.take(), result);
  result.checkedPoints = clamp_u32(n);
  return result;
}

LogIntegrityResult analyze_packed_log_integrity(std::uint64_t point_count, ByteSpan timestamp, ByteSpan latitude,
                                                ByteSpan longitude, std::optional<ByteSpan> sog,
                                                std::optional<ByteSpan> cog, const LogIntegrityContext& context) {
  constexpr std::uint64_t kMaxPoints = std::numeric_limits<std::uint64_t>::max() / 8;
  if (point_count > kMaxPoints || timestamp.size() / 8 < point_count || latitude.size() / 8 < point_count ||
      longitude.size() / 8 < point_count) {
    return log_integrity_failed_result(point_count, "packed core columns are truncated");
  }
  const auto n = static_cast<std::size_t>(point_count);
  LogIntegrityInput input;
  input.timestamp = IntegrityColumn::f64_bytes(timestamp.data(), n);
  input.latitude = IntegrityColumn::f64_bytes(latitude.data(), n);
  input.longitude = IntegrityColumn::f64_bytes(longitude.data(), n);
  input.context = context;
  // Speed and course are read in place when they cover every point, else padded with NaN.
  std::vector<float> padded_sog, padded_cog;
  auto speed_or_course = [n](ByteSpan bytes, std::vector<float>& padded) {
    if (bytes.size() / 4 >= n) return IntegrityColumn::f32_bytes(bytes.data(), n);
    padded = nan_padded_float_column(bytes, n);
    return IntegrityColumn(padded.data(), padded.size());
  };
  if (sog) input.sog = speed_or_course(*sog, padded_sog);
  if (cog) input.cog = speed_or_course(*cog, padded_cog);
  return analyze_log_integrity(input);
}

}  // namespace bw::core
