// Side-change candidates: wind crossings in one pass, then each crossing tested against its
// lateral, angle and gap windows. Rows are read in place from the packed payload.
#include "brightwake/core/maneuver/side_change_candidates.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "brightwake/core/calculation_timing/calculation_timing.h"
#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/numeric/zeroed_buffer.h"

namespace bw::core {

using json::field;

namespace {

using Clock = std::chrono::steady_clock;
// Row counts at or above 2^32 cannot be answered in the 32-bit counts of the response.
constexpr std::uint64_t kCandidateMaxPackedRows = 0xFFFFFFFFull;
// Stands in when the request gives no boat length, and also when the given length is non-finite,
// zero or negative. Lateral limits are stated in boat lengths, so this value scales them into
// metres.
constexpr double kCandidateDefaultBoatLengthM = 5.0;
constexpr double kDefaultGapSec = 5.0;
// Floor for the gap between kept candidates: a shorter, negative or NaN setting ends up here, so
// gap checking cannot be switched off by a setting of 0.
constexpr double kCandidateMinGapSec = 1.0;
constexpr double kTackMinAngleDeg = 45.0;
constexpr double kGybeMinAngleDeg = 20.0;
// Both maneuver types share this floor and the ceiling below. A non-finite angle setting falls to
// the floor, not to the type's own default.
constexpr double kMinAngleFloorDeg = 5.0;
constexpr double kMinAngleCeilDeg = 90.0;
// Lateral distances are in boat lengths until resolve_type multiplies them. With the defaults the
// target is 1.0 * 5.0 = 5 m, and the cap of 20 gives at most 100 m for a 5 m boat.
constexpr double kDefaultLateralBl = 1.0;
constexpr double kCandidateMaxLateralBl = 20.0;
constexpr double kDefaultPreSec = 5.0;
constexpr double kDefaultPostSec = 15.0;
constexpr double kDefaultSailSec = 20.0;
// Starboard above this counts as starboard tack (side sign -1).
constexpr double kStarboardThreshold = 0.5;

// Limits for one maneuver type after defaults, clamping and unit changes. Spans are in
// milliseconds because they are compared directly with differences of the ts column.
struct ResolvedType {
  double min_angle_deg = 0;
  double lateral_target_m = 0;
  double pre_ms = 0;
  double post_ms = 0;
  double sail_before_ms = 0;
  double sail_after_ms = 0;
};

// Settings as the candidate loop uses them, with no optionals left. Tacks and gybes have separate
// limits, but the loop measures both gaps from one shared time of the last kept candidate.
struct Resolved {
  double wind_deg = 0;
  double tack_gap_ms = 0;
  double gybe_gap_ms = 0;
  bool gybe_enabled = true;
  ResolvedType tack;
  ResolvedType gybe;
};

// The fallback replaces only a missing value. A NaN that was actually supplied becomes 0, as does
// a negative one, while positive infinity passes through and makes the later window scans run to
// the ends of the data.
double non_negative_or_zero(std::optional<double> v, double fallback) {
  const double x = v.value_or(fallback);
  return std::isnan(x) ? 0.0 : std::max(x, 0.0);
}

// NaN is tested separately because std::max with NaN as its first argument returns NaN, and every
// later gap comparison would then be false. Examples: missing gives 5000 ms, 0.2 gives 1000 ms,
// NaN gives 1000 ms.
double gap_ms(std::optional<double> v) {
  const double x = v.value_or(kDefaultGapSec);
  return std::isnan(x) ? kCandidateMinGapSec * 1000.0 : std::max(x, kCandidateMinGapSec) * 1000.0;
}

// An absent config behaves like one with every field absent, so each field takes its own default.
// The caller supplies the default angle, the only default that differs between tack and gybe.
ResolvedType resolve_type(const std::optional<ManeuverTypeConfig>& config, double default_angle, double boat_length) {
  const ManeuverTypeConfig c = config.value_or(ManeuverTypeConfig{});
  ResolvedType out;
  const double angle = c.min_angle_deg.value_or(default_angle);
  // isfinite comes first because std::clamp cannot order NaN. Infinity also lands on the floor of
  // 5 degrees, not on the ceiling of 90, while a finite 120 is clamped to 90.
  out.min_angle_deg = std::isfinite(angle) ? std::clamp(angle, kMinAngleFloorDeg, kMinAngleCeilDeg) : kMinAngleFloorDeg;
  const double lateral = c.min_lateral_dist_bl.value_or(kDefaultLateralBl);
  // A non-finite distance becomes 0. A target of 0 still demands some movement on both sides of
  // the crossing, because the lateral test uses a strict comparison.
  out.lateral_target_m = (std::isfinite(lateral) ? std::clamp(lateral, 0.0, kCandidateMaxLateralBl) : 0.0) * boat_length;
  out.pre_ms = non_negative_or_zero(c.pre_sec, kDefaultPreSec) * 1000.0;
  out.post_ms = non_negative_or_zero(c.post_sec, kDefaultPostSec) * 1000.0;
  out.sail_before_ms = non_negative_or_zero(c.sail_before_sec, kDefaultSailSec) * 1000.0;
  out.sail_after_ms = non_negative_or_zero(c.sail_after_sec, kDefaultSailSec) * 1000.0;
  return out;
}

// Turns the optional request values into usable limits. boat_length must be settled before the two
// resolve_type calls, since it scales their lateral targets; gybes count as enabled unless the
// request says otherwise.
Resolved resolve_settings(const ManeuverPackedRequest& request) {
  const double given_length = request.boat_length_m.value_or(kCandidateDefaultBoatLengthM);
  const double boat_length = std::isfinite(given_length) && given_length > 0 ? given_length : kCandidateDefaultBoatLengthM;
  Resolved out;
  out.wind_deg = request.wind_deg;
  out.tack_gap_ms = gap_ms(request.min_time_between_tacks_sec);
  out.gybe_gap_ms = gap_ms(request.min_time_between_gybes_sec);
  out.gybe_enabled = request.gybe_enabled.value_or(true);
  out.tack = resolve_type(request.tack, kTackMinAngleDeg, boat_length);
  out.gybe = resolve_type(request.gybe, kGybeMinAngleDeg, boat_length);
  return out;
}

// One change of side. row is the first row on the new side, and the before values come from the
// last earlier row with a usable flag, which need not be row - 1. A NaN time means no crossing
// time could be formed.
struct WindCrossing {
  std::uint64_t row = 0;
  double time = kNan;
  double atw_before = kNan;
  double atw_after = kNan;
  std::uint8_t kind = kManeuverTypeTack;
  std::int8_t from_side = 0;
  std::int8_t to_side = 0;
};

// The midpoint of the two rows' times. Rows that share a time cross at that time: the crossing is
// real, only its two samples carry one timestamp.
double interpolate_crossing_time(double before, double after) {
  // Two rows at one time give no crossing time: the candidate then fails its lateral test.
  if (!std::isfinite(before) || !std::isfinite(after) || before >= after) return kNan;
  // Both times are finite and strictly increasing here, so the result stays within them: 1000 and
  // 3000 give 2000.
  return before + (after - before) * 0.5;
}

// Decides whether a side change went through the wind or through dead downwind. One missing angle
// is enough to give none, and the caller then reports the crossing without making it a candidate.
CrossingAxis classify_crossing_axis(double before, double after) {
  before = normalize_crossing_angle(before);
  after = normalize_crossing_angle(after);
  if (std::isnan(before) || std::isnan(after)) return CrossingAxis::none;
  // Zero has no sign, so the sign comparison below could not place it. It means pointing straight
  // at the wind, hence head to wind whatever the other angle is.
  if (before == 0.0 || after == 0.0) return CrossingAxis::head_to_wind;
  // With opposite signs the plain difference tells which way round the boat turned. 40 to -45
  // differs by 85, so it passed the wind; 170 to -170 differs by 340, so the short way is across
  // dead downwind.
  if ((before < 0) != (after < 0)) {
    return std::fabs(before - after) <= 180.0 ? CrossingAxis::head_to_wind : CrossingAxis::dead_downwind;
  }
  // With equal signs the angles do not show the crossing themselves, so their mean size decides:
  // 30 and 50 give 40, head to wind, while 140 and 160 give 150, dead downwind. A mean of exactly
  // 90 counts as downwind.
  return (std::fabs(before) + std::fabs(after)) / 2.0 < 90.0 ? CrossingAxis::head_to_wind : CrossingAxis::dead_downwind;
}

SideChangeCandidateRecord crossing_record(const WindCrossing& c, std::uint8_t type, std::uint8_t status,
                                          SideChangeReason reason, CrossingAxis axis) {
  SideChangeCandidateRecord r;
  r.type_code = type;
  r.status_code = status;
  r.reason_code = static_cast<std::uint8_t>(reason);
  r.source_index = row_i32(c.row);
  r.event_ts = c.time;
  r.htw_ts = c.time;
  r.from_side_sign = c.from_side;
  r.to_side_sign = c.to_side;
  r.crossing_angle_before_deg = c.atw_before;
  r.crossing_angle_after_deg = c.atw_after;
  r.axis_code = static_cast<std::uint8_t>(axis);
  return r;
}

// Largest |angle| used by the angle test: to the wind for a tack, from dead downwind for a gybe.
double test_angle(double atw, bool gybe) {
  const double a = normalize_crossing_angle(atw);
  // fabs keeps NaN as NaN, so a missing angle stays missing and the callers can skip it with
  // isfinite.
  if (std::isnan(a) || !gybe) return std::fabs(a);
  // Without this case an angle of 0 on a gybe would score 180 - 0 = 180, the largest possible
  // value, and would pass the angle test by itself.
  if (a == 0.0) return 0.0;
  // Measures the distance from dead downwind: 170 and -170 both give 10. The inner min and outer
  // max keep the result within 0 to 180.
  return std::max(180.0 - std::min(std::fabs(a), 180.0), 0.0);
}

// Readers over the request's packed bytes. Build them only after every column reference has been
// validated against the payload size and row count, and use them only while those bytes stay alive
// and unchanged.
struct CandidateColumns {
  PackedColumn ts, x, y, rot_x, atw, starboard;
};

// What scan_lateral found around one crossing. An empty row optional means no finite distance on
// that side, and the lateral test then fails; window_start and window_end are inclusive row
// numbers.
struct LateralEvidence {
  double best_before = kNan;
  double best_after = kNan;
  std::optional<std::uint64_t> before_row;
  std::optional<std::uint64_t> after_row;
  std::uint64_t window_start = 0;
  std::uint64_t window_end = 0;
  double cross_x = kNan;
  double cross_y = kNan;
  double cross_rot_x = kNan;
};

// Keeps the row farthest from the crossing, ignoring direction. The best_row check lets the first
// finite value in, because comparing against the initial NaN would be false. The strict comparison
// keeps the row met first on a tie, which is the one nearer the crossing as both scans move
// outward.
void consider(double value, double cross, std::uint64_t row, double& best, std::optional<std::uint64_t>& best_row) {
  const double d = value - cross;
  // Covers a missing row value and a missing crossing value alike. If the crossing value is NaN no
  // row is ever accepted, so both sides stay empty and the candidate fails.
  if (!std::isfinite(d)) return;
  if (!best_row || std::fabs(d) > best) {
    best = std::fabs(d);
    best_row = row;
  }
}

LateralEvidence scan_lateral(const CandidateColumns& c, std::uint64_t n, std::uint64_t r, double t, const ResolvedType& type) {
  LateralEvidence e;
  // The window starts as the crossing row alone, so the early return below still gives valid row
  // numbers.
  e.window_start = r;
  e.window_end = r;
  // Without a crossing time nothing can be measured against the crossing point: skip both scans.
  if (!std::isfinite(t)) return e;
  e.cross_x = packed_value_at_time(c.ts, c.x, n, t);
  e.cross_y = packed_value_at_time(c.ts, c.y, n, t);
  e.cross_rot_x = packed_value_at_time(c.ts, c.rot_x, n, t);
  // The look-back spans the pre time plus the sailing time before it, 5000 + 20000 = 25000 ms by
  // default, while the look-ahead below ends at the post time, 15000 ms by default.
  const double before_span = type.pre_ms + type.sail_before_ms;
  bool stopped = false;
  // The index is unsigned, so the decrement sits in the condition: the body sees r, r - 1, down to
  // 0, and the loop ends without wrapping inside the body.
  for (std::uint64_t j = r + 1; j-- > 0;) {
    // A NaN timestamp makes this comparison false, so such a row does not end the scan. The break
    // relies on times rising with the row number; a row exactly at the limit is still included.
    if (t - c.ts.at(j) > before_span) {
      // Row j is already too old, so the window begins one row later. If the scan never breaks, it
      // reached the start of the data and the window begins at row 0.
      e.window_start = std::min(j + 1, r);
      stopped = true;
      break;
    }
    consider(c.rot_x.at(j), e.cross_rot_x, j, e.best_before, e.before_row);
  }
  if (!stopped) e.window_start = 0;
  stopped = false;
  for (std::uint64_t k = r + 1; k < n; ++k) {
    if (c.ts.at(k) - t > type.post_ms) {
      // Row k is the first one past the limit, so the last row inside is k - 1, or r itself when
      // the very next row is already too late.
      e.window_end = k - 1 > r ? k - 1 : r;
      stopped = true;
      break;
    }
    consider(c.rot_x.at(k), e.cross_rot_x, k, e.best_after, e.after_row);
  }
  // No row lay past the limit, so the window runs to the last row of the data; when r is that last
  // row there was nothing to scan.
  if (!stopped) e.window_end = r + 1 < n ? n - 1 : r;
  return e;
}

// Copies the evidence into the record so that a result can be explained. Point fields are read
// from the columns only where a row was found, since dereferencing an empty optional is undefined;
// otherwise they keep the record's defaults.
void fill_lateral_details(SideChangeCandidateRecord& r, const LateralEvidence& e, const CandidateColumns& c, double target,
                          double wind_deg) {
  r.lateral_before_m = e.before_row ? e.best_before : kNan;
  r.lateral_after_m = e.after_row ? e.best_after : kNan;
  r.lateral_target_m = target;
  r.lateral_cross_x = e.cross_x;
  r.lateral_cross_y = e.cross_y;
  r.lateral_cross_rot_x = e.cross_rot_x;
  r.lateral_cross_wind_deg = wind_deg;
  if (e.before_row) {
    r.lateral_before_point_ts = c.ts.at(*e.before_row);
    r.lateral_before_point_x = c.x.at(*e.before_row);
    r.lateral_before_point_y = c.y.at(*e.before_row);
    r.lateral_before_rot_x = c.rot_x.at(*e.before_row);
  }
  if (e.after_row) {
    r.lateral_after_point_ts = c.ts.at(*e.after_row);
    r.lateral_after_point_x = c.x.at(*e.after_row);
    r.lateral_after_point_y = c.y.at(*e.after_row);
    r.lateral_after_rot_x = c.rot_x.at(*e.after_row);
  }
}

// Starts at the row before r, while largest_angle_after starts at r, so each row counts on one
// side only. With no usable angle in the window the result is 0 and that side adds nothing to the
// sum.
double largest_angle_before(const CandidateColumns& c, std::uint64_t r, double t, double pre_ms, bool gybe) {
  double best = 0;
  for (std::uint64_t j = r; j-- > 0;) {
    if (t - c.ts.at(j) > pre_ms) break;
    const double a = test_angle(c.atw.at(j), gybe);
    if (std::isfinite(a)) best = std::max(best, a);
  }
  return best;
}

// Uses the same limits as its counterpart but moves forward from r inclusive. The caller adds both
// results, so a strong angle on one side can make up for a weak one on the other.
double largest_angle_after(const CandidateColumns& c, std::uint64_t n, std::uint64_t r, double t, double post_ms, bool gybe) {
  double best = 0;
  for (std::uint64_t k = r; k < n; ++k) {
    if (c.ts.at(k) - t > post_ms) break;
    const double a = test_angle(c.atw.at(k), gybe);
    if (std::isfinite(a)) best = std::max(best, a);
  }
  return best;
}

}  // namespace

// The specification is a function-local static: it is built once, on the first call, with
// thread-safe initialization, and every caller gets a reference to the same object. The quoted
// keys are the external names and differ in style from the members.
const json::RecordSpec& ManeuverTypeConfig::json_record() {
  using R = ManeuverTypeConfig;
  static const json::RecordSpec record_spec("ManeuverTypeConfig", {
                                                                      field("minAngleDeg", &R::min_angle_deg),
                                                                      // The request record's own key; the capital-L spelling of other settings is unknown here.
                                                                      field("minLateralDistBl", &R::min_lateral_dist_bl),
                                                                      field("preSec", &R::pre_sec),
                                                                      field("postSec", &R::post_sec),
                                                                      field("sailBeforeSec", &R::sail_before_sec),
                                                                      field("sailAfterSec", &R::sail_after_sec),
                                                                  });
  return record_spec;
}

const json::RecordSpec& ManeuverColumnsRequest::json_record() {
  using R = ManeuverColumnsRequest;
  static const json::RecordSpec record_spec("ManeuverColumnsRequest", {
                                                                          field("ts", &R::ts),
                                                                          field("x", &R::x),
                                                                          field("y", &R::y),
                                                                          field("rotatedX", &R::rotated_x),
                                                                          field("atw", &R::atw),
                                                                          field("starboard", &R::starboard),
                                                                      });
  return record_spec;
}

// Settings left empty are not filled in here; resolve_settings supplies the defaults, so parsed
// requests and those built by the resident entry point go through the same rules.
const json::RecordSpec& ManeuverPackedRequest::json_record() {
  using R = ManeuverPackedRequest;
  static const json::RecordSpec record_spec(
      "ManeuverPackedRequest", {
                                   field("rowCount", &R::row_count).usize(),
                                   field("windDeg", &R::wind_deg),
                                   field("boatLengthM", &R::boat_length_m),
                                   field("minTimeBetweenTacksSec", &R::min_time_between_tacks_sec),
                                   field("minTimeBetweenGybesSec", &R::min_time_between_gybes_sec),
                                   field("gybeEnabled", &R::gybe_enabled),
                                   field("tack", &R::tack),
                                   field("gybe", &R::gybe),
                                   field("packedBytes", &R::packed_bytes).defaulted(),
                                   field("columns", &R::columns),
                               });
  return record_spec;
}

const json::RecordSpec& SideChangeCandidateRecord::json_record() {
  using R = SideChangeCandidateRecord;
  static const json::RecordSpec record_spec(
      "SideChangeCandidateRecord",
      {
          field("typeCode", &R::type_code),
          field("statusCode", &R::status_code),
          field("reasonCode", &R::reason_code),
          field("sourceIndex", &R::source_index),
          field("eventTs", &R::event_ts),
          field("htwTs", &R::htw_ts),
          field("maneuverStartTs", &R::maneuver_start_ts),
          field("maneuverEndTs", &R::maneuver_end_ts),
          field("windowStartTs", &R::window_start_ts),
          field("windowEndTs", &R::window_end_ts),
          field("fromSideSign", &R::from_side_sign),
          field("toSideSign", &R::to_side_sign),
          field("angleSourceCode", &R::angle_source_code),
          field("crossingAngleBeforeDeg", &R::crossing_angle_before_deg),
          field("crossingAngleAfterDeg", &R::crossing_angle_after_deg),
          field("axisCode", &R::axis_code),
          field("lateralBeforeM", &R::lateral_before_m),
          field("lateralAfterM", &R::lateral_after_m),
          field("lateralTargetM", &R::lateral_target_m),
          field("lateralBeforePointTs", &R::lateral_before_point_ts),
          field("lateralBeforePointX", &R::lateral_before_point_x),
          field("lateralBeforePointY", &R::lateral_before_point_y),
          field("lateralAfterPointTs", &R::lateral_after_point_ts),
          field("lateralAfterPointX", &R::lateral_after_point_x),
          field("lateralAfterPointY", &R::lateral_after_point_y),
          field("lateralCrossX", &R::lateral_cross_x),
          field("lateralCrossY", &R::lateral_cross_y),
          field("lateralCrossWindDeg", &R::lateral_cross_wind_deg),
          field("lateralBeforeRotX", &R::lateral_before_rot_x),
          field("lateralAfterRotX", &R::lateral_after_rot_x),
          field("lateralCrossRotX", &R::lateral_cross_rot_x),
      });
  return record_spec;
}

const json::RecordSpec& SideChangeProfile::json_record() {
  using R = SideChangeProfile;
  static const json::RecordSpec record_spec("SideChangeProfile", {
                                                                     field("native", &R::native),
                                                                     field("coreMs", &R::core_ms),
                                                                     field("crossingMs", &R::crossing_ms),
                                                                     field("candidateLoopMs", &R::candidate_loop_ms),
                                                                     field("rawCount", &R::raw_count),
                                                                     field("tackRawCount", &R::tack_raw_count),
                                                                     field("gybeRawCount", &R::gybe_raw_count),
                                                                     field("candidateCount", &R::candidate_count),
                                                                     field("diagnosticCount", &R::diagnostic_count),
                                                                     field("rowCount", &R::row_count),
                                                                     field("inputBytes", &R::input_bytes),
                                                                 });
  return record_spec;
}

const json::RecordSpec& SideChangeCandidateResult::json_record() {
  using R = SideChangeCandidateResult;
  static const json::RecordSpec record_spec("SideChangeCandidateResult", {
                                                                             field("transportMode", &R::transport_mode),
                                                                             field("parseMode", &R::parse_mode),
                                                                             field("rowCount", &R::row_count),
                                                                             field("windCrosses", &R::wind_crosses),
                                                                             field("kept", &R::kept),
                                                                             field("diagnostics", &R::diagnostics),
                                                                             field("profile", &R::profile),
                                                                         });
  return record_spec;
}

// Takes the request by value and so owns the packed bytes for the whole call, which the column
// readers need. Works in three phases: find the crossings, order them by time, then test each one
// against the limits. Bad input is reported as a failure before any row is read.
Result<SideChangeCandidateResult> compute_packed_side_change_candidates(ManeuverPackedRequest request) {
  const auto started = Clock::now();
  const std::uint64_t n = request.row_count;
  // Checked before anything is sized by n, and it makes the cast to the 32-bit row count below
  // lossless.
  if (n > kCandidateMaxPackedRows) return fail("Maneuver row count exceeds supported packed response length.");
  if (n < 2) return fail("Maneuver row count must be at least two.");
  const std::span<const std::uint8_t> payload(request.packed_bytes);
  const ManeuverColumnsRequest& refs = request.columns;
  const std::pair<const ManeuverInputColumnRef*, const char*> checks[] = {
      {&refs.ts, "ts"},   {&refs.x, "x"},     {&refs.y, "y"},
      {&refs.rotated_x, "rotated_x"}, {&refs.atw, "atw"}, {&refs.starboard, "starboard"}};
  // Every column is checked before any reader is built, and the first failure is returned as it
  // is. The names in this list are the ones handed to the validator.
  for (const auto& [ref, name] : checks) {
    auto width = validate_maneuver_column(payload.size(), *ref, n, name);
    if (!width) return width.failure();
  }
  const CandidateColumns c{PackedColumn(payload, refs.ts),        PackedColumn(payload, refs.x),
                  PackedColumn(payload, refs.y),         PackedColumn(payload, refs.rotated_x),
                  PackedColumn(payload, refs.atw),       PackedColumn(payload, refs.starboard)};
  const Resolved settings = resolve_settings(request);

  SideChangeCandidateResult result;
  result.row_count = static_cast<std::uint32_t>(n);
  std::vector<WindCrossing> tacks;
  std::vector<WindCrossing> gybes;

  // Phase 1: one pass over the side flags.
  std::int8_t prev_side = 0;
  std::uint64_t prev_row = 0;
  for (std::uint64_t i = 0; i < n; ++i) {
    const double flag = c.starboard.at(i);
    // A row without a usable flag is skipped and does not update prev_row. Flags 1, NaN, 0 at
    // times 1000, 2000, 3000 therefore give one crossing at row 2, with time 2000 taken from rows
    // 0 and 2.
    if (!std::isfinite(flag)) continue;
    const std::int8_t side = flag > kStarboardThreshold ? -1 : 1;
    // prev_side is 0 until the first usable flag, so the opening side of the track is not mistaken
    // for a change.
    if (prev_side != 0 && side != prev_side) {
      WindCrossing w;
      w.row = i;
      w.time = interpolate_crossing_time(c.ts.at(prev_row), c.ts.at(i));
      w.atw_before = normalize_crossing_angle(c.atw.at(prev_row));
      w.atw_after = normalize_crossing_angle(c.atw.at(i));
      w.from_side = prev_side;
      w.to_side = side;
      switch (classify_crossing_axis(w.atw_before, w.atw_after)) {
        case CrossingAxis::head_to_wind:
          w.kind = kManeuverTypeTack;
          tacks.push_back(w);
          // The same crossing is also reported as a rejected gybe, so the diagnostics explain both
          // types. With gybes disabled that entry is left out.
          if (settings.gybe_enabled) {
            result.diagnostics.push_back(crossing_record(w, kManeuverTypeGybe, 0, SideChangeReason::wrong_axis_head_to_wind,
                                                         CrossingAxis::head_to_wind));
          }
          break;
        case CrossingAxis::dead_downwind:
          if (settings.gybe_enabled) {
            // kind defaults to tack, so it must be set before the copy goes into the list; the
            // later phases choose limits and axis codes from it alone.
            w.kind = kManeuverTypeGybe;
            gybes.push_back(w);
          } else {
            result.diagnostics.push_back(crossing_record(w, kManeuverTypeGybe, 0, SideChangeReason::gybe_disabled,
                                                         CrossingAxis::dead_downwind));
          }
          result.diagnostics.push_back(crossing_record(w, kManeuverTypeTack, 0, SideChangeReason::wrong_axis_dead_downwind,
                                                       CrossingAxis::dead_downwind));
          break;
        default:
          // An axis of none puts the crossing in neither list, so these diagnostics are its only
          // trace in the result.
          result.diagnostics.push_back(
              crossing_record(w, kManeuverTypeTack, 0, SideChangeReason::angle_axis_missing, CrossingAxis::none));
          if (settings.gybe_enabled) {
            result.diagnostics.push_back(
                crossing_record(w, kManeuverTypeGybe, 0, SideChangeReason::angle_axis_missing, CrossingAxis::none));
          }
          break;
      }
    }
    prev_side = side;
    prev_row = i;
  }

  // Phase 2: tacks then gybes, stably by time in the total order (NaN last).
  std::vector<WindCrossing> crossings;
  crossings.reserve(tacks.size() + gybes.size());
  crossings.insert(crossings.end(), tacks.begin(), tacks.end());
  crossings.insert(crossings.end(), gybes.begin(), gybes.end());
  // Time order matters for the loop below: both the row marks and last_kept assume that earlier
  // crossings were handled first. Being stable, the sort leaves tacks ahead of gybes at equal
  // times, and each list in row order.
  std::stable_sort(crossings.begin(), crossings.end(),
                   [](const WindCrossing& a, const WindCrossing& b) { return total_order_less(a.time, b.time); });
  result.wind_crosses.reserve(crossings.size());
  // Lists each classified crossing before any limit is applied, so wind_crosses can hold more
  // entries than kept.
  for (const WindCrossing& w : crossings) {
    result.wind_crosses.push_back(crossing_record(
        w, w.kind, 1, SideChangeReason::keep, w.kind == kManeuverTypeGybe ? CrossingAxis::downwind : CrossingAxis::upwind));
  }
  const double crossing_ms = since_ms(started);

  // Phase 3: candidates in crossing order.
  const auto candidates_started = Clock::now();
  // One byte per row, zero meaning free. Tacks and gybes share these marks, so a window opened by
  // one type also absorbs later crossings of the other.
  ZeroedBuffer<std::uint8_t> marks = zeroed_bytes(n);
  // Minus infinity makes the first gap infinite, so the gap test cannot reject the first
  // candidate, even with an infinite gap setting.
  double last_kept = -kInf;
  for (const WindCrossing& w : crossings) {
    const bool gybe = w.kind == kManeuverTypeGybe;
    const ResolvedType& type = gybe ? settings.gybe : settings.tack;
    const double t = w.time;
    SideChangeCandidateRecord base = crossing_record(w, w.kind, 0, SideChangeReason::keep,
                                                     gybe ? CrossingAxis::downwind : CrossingAxis::upwind);
    // The windows nest around the crossing. With the defaults and t = 100000, the maneuver runs
    // from 95000 to 115000 and the outer window from 75000 to 135000. A NaN time makes all four
    // NaN.
    base.maneuver_start_ts = t - type.pre_ms;
    base.maneuver_end_ts = t + type.post_ms;
    base.window_start_ts = base.maneuver_start_ts - type.sail_before_ms;
    base.window_end_ts = base.maneuver_end_ts + type.sail_after_ms;
    // Takes the record by value, so base stays usable after a drop. The status stays 0, set when
    // base was made; only the reason changes.
    const auto drop = [&](SideChangeCandidateRecord record, SideChangeReason reason) {
      record.reason_code = static_cast<std::uint8_t>(reason);
      result.diagnostics.push_back(std::move(record));
    };
    // Checked before the scans, so an absorbed crossing costs no scan and sets no marks of its
    // own.
    if (marks[w.row] != 0) {
      drop(base, SideChangeReason::deduped_by_lateral);
      continue;
    }
    const LateralEvidence lateral = scan_lateral(c, n, w.row, t, type);
    SideChangeCandidateRecord detailed = base;
    fill_lateral_details(detailed, lateral, c, type.lateral_target_m, settings.wind_deg);
    // Both sides must move strictly more than the target; exactly 5 m against a 5 m target is
    // dropped. The row optionals are tested too, because they show whether a distance was found at
    // all.
    if (!(lateral.before_row && lateral.best_before > type.lateral_target_m && lateral.after_row &&
          lateral.best_after > type.lateral_target_m)) {
      drop(detailed, SideChangeReason::lateral);
      continue;
    }
    // Later crossings inside this window are the same maneuver; a candidate dropped below still marks.
    if (lateral.window_end > lateral.window_start + 1) {
      std::fill(marks.data() + lateral.window_start + 1, marks.data() + lateral.window_end, std::uint8_t{1});
    }
    const double angle_sum = largest_angle_before(c, w.row, t, type.pre_ms, gybe) +
                             largest_angle_after(c, n, w.row, t, type.post_ms, gybe);
    // The sum must exceed the minimum; an equal value is dropped. A tack with 40 before and 42
    // after gives 82 against 45 and passes; a gybe at 172 and -170 gives 8 + 10 = 18 against 20
    // and is dropped.
    if (type.min_angle_deg >= angle_sum) {
      drop(base, SideChangeReason::angle);
      continue;
    }
    const double gap = gybe ? settings.gybe_gap_ms : settings.tack_gap_ms;
    // t is finite here, as a crossing without a time has already failed the lateral test. A gap
    // exactly equal to the setting is accepted: at 5000 ms, candidates at 10000 and 15000 can both
    // be kept.
    if (gap > t - last_kept) {
      drop(base, SideChangeReason::min_gap);
      continue;
    }
    detailed.status_code = 1;
    // Copied into kept first and moved into diagnostics second; the other order would copy from a
    // moved-from record. A kept candidate thus appears in both lists.
    result.kept.push_back(detailed);
    result.diagnostics.push_back(std::move(detailed));
    // Only a kept candidate moves this time forward, so dropped ones do not push later candidates
    // out through the gap test.
    last_kept = t;
  }

  SideChangeProfile& p = result.profile;
  p.crossing_ms = crossing_ms;
  p.candidate_loop_ms = since_ms(candidates_started);
  // Counts only crossings with a known axis, so it equals the tack and gybe raw counts added
  // together. Crossings with no axis, or downwind ones while gybes are disabled, show up only in
  // the diagnostics.
  p.raw_count = count_u32(crossings.size());
  p.tack_raw_count = count_u32(tacks.size());
  p.gybe_raw_count = count_u32(gybes.size());
  p.candidate_count = count_u32(result.kept.size());
  p.diagnostic_count = count_u32(result.diagnostics.size());
  p.row_count = result.row_count;
  p.input_bytes = request.packed_bytes.size();
  // Taken last so that it covers validation, all three phases and the filling of this profile.
  p.core_ms = since_ms(started);
  return result;
}

// Packs separate in-memory columns into a request and runs the packed computation, so both entry
// points share one set of rules. Fewer than two rows passes the length check here but fails in the
// packed call.
Result<ResidentSideChangeResult> compute_resident_side_change_candidates(const SideChangeColumns& columns,
                                                                         const SideChangeSettings& settings) {
  const std::size_t n = columns.ts.size();
  if (columns.x.size() != n || columns.y.size() != n || columns.rotated_x.size() != n || columns.atw.size() != n ||
      columns.starboard.size() != n) {
    return fail("Resident maneuver columns must have one aligned length.");
  }
  ManeuverPackedRequest request;
  // Room for six columns of n doubles, for example 48000 bytes for 1000 rows, which avoids
  // repeated growth while the columns are appended.
  request.packed_bytes.reserve(6 * n * sizeof(double));
  request.columns.ts = append_float_column(request.packed_bytes, "ts", columns.ts);
  request.columns.x = append_float_column(request.packed_bytes, "x", columns.x);
  request.columns.y = append_float_column(request.packed_bytes, "y", columns.y);
  request.columns.rotated_x = append_float_column(request.packed_bytes, "rotated_x", columns.rotated_x);
  request.columns.atw = append_float_column(request.packed_bytes, "atw", columns.atw);
  request.columns.starboard = append_float_column(request.packed_bytes, "starboard", columns.starboard);
  request.row_count = n;
  request.wind_deg = settings.wind_deg;
  request.boat_length_m = settings.boat_length_m;
  request.min_time_between_tacks_sec = settings.min_time_between_tacks_sec;
  request.min_time_between_gybes_sec = settings.min_time_between_gybes_sec;
  const auto type_config = [](const SideChangeTypeSettings& s) {
    // The values are matched to ManeuverTypeConfig by position. Keep this order in step with its
    // members: they hold the same kind of value, so a swap would still compile and silently
    // exchange limits.
    return ManeuverTypeConfig{s.min_angle_deg, s.min_lateral_dist_bl, s.pre_sec, s.post_sec, s.sail_before_sec,
                              s.sail_after_sec};
  };
  request.tack = type_config(settings.tack);
  request.gybe = type_config(settings.gybe);
  request.gybe_enabled = settings.gybe_enabled;
  // The request is moved to avoid copying the packed bytes and must not be used after this point.
  auto packed = compute_packed_side_change_candidates(std::move(request));
  if (!packed) return packed.failure();
  ResidentSideChangeResult out;
  // The lists are moved out of the packed result. Its profile is not carried over, so resident
  // callers get no timings.
  out.wind_crosses = std::move(packed->wind_crosses);
  out.kept = std::move(packed->kept);
  out.diagnostics = std::move(packed->diagnostics);
  out.row_count = packed->row_count;
  return out;
}

}  // namespace bw::core
