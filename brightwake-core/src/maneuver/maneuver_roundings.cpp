// Maneuver roundings at leg boundaries: the column checks of both forms, sampling at a time, the
// distance gained towards the wind and the event of each classified leg change.
#include "brightwake/core/maneuver/maneuver_roundings.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

#include "brightwake/core/maneuver/packed_columns.h"
#include "brightwake/core/numeric/angles.h"
#include "brightwake/core/numeric/geodesy.h"
#include "brightwake/core/numeric/numbers.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

using json::field;

namespace {

// Finds the leg changes that count as roundings and builds an event for each, with samples at the
// event time and the metres gained towards the wind before and after it. The packed entry point
// reads columns out of one byte payload, the resident one takes spans of doubles; both check their
// columns, fill a ColumnSet and pass it to rounding_events. The views borrow the caller's memory,
// so it must stay alive during the call. The time searches need ts in ascending order.
constexpr std::uint64_t kRoundingMaxRows = 0xFFFFFFFFull;
// Used just for a length that is not finite. An explicit 0 stays 0 and leaves only rows at the
// event time itself.
constexpr double kRoundingDefaultWindowSec = 10.0;
constexpr double kRoundingMaxWindowSec = 60.0;

// The order is shared with kKeyNames and with the optional arrays in both entry points, which
// leave out ts and so reach their column at k + 1. ts must stay first and kKeyCount last; a new
// column has to be added in all of these places.
enum Key : std::size_t { kKeyTs, kLat, kLon, kTwd, kTwdSgp, kKeySog, kKeyVmg, kUpdist, kKeyCount };
constexpr std::array<std::string_view, kKeyCount> kKeyNames = {"ts",  "lat", "lon", "twd", "twd_sgp_deg",
                                                               "sog", "vmg", "updistabs"};

// The eight columns as read-in-place views; an absent column reads NaN everywhere.
struct ColumnSet {
  std::array<PackedColumn, kKeyCount> columns;
  // The one row count for all columns. It is the only bound that at tests, so each column's length
  // must match it before a view is stored.
  std::uint64_t rows = 0;

  // A row past the end reads as NaN, which the callers below treat as a missing sample.
  double at(Key key, std::uint64_t row) const { return row < rows ? columns[key].at(row) : kNan; }
};

PackedColumn f64_view(std::span<const double> values) {
  // Views the doubles as raw bytes without copying, so that both entry points can share
  // PackedColumn. Three values become 24 bytes at offset 0 with length 3.
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(values.data()), values.size_bytes());
  return PackedColumn(bytes, ManeuverInputColumnRef{std::nullopt, "f64", {0, values.size_bytes()}, values.size()});
}

// First row at which (ts finite and `before`(ts)) stops holding.
template <class Before>
std::uint64_t first_row_not(const ColumnSet& s, Before before) {
  // Binary search, so the rows that pass must form a prefix. The result runs from 0 (no row
  // passes) to rows (all pass). With ts 0, 1000, 2000, 3000 and the test t < 1500, row 2 fails,
  // row 1 passes and the answer is 2.
  std::uint64_t lo = 0, hi = s.rows;
  while (lo < hi) {
    const std::uint64_t mid = lo + (hi - lo) / 2;
    const double t = s.at(kKeyTs, mid);
    // A time that is not finite counts as a stop and sends the search left. With ts 0, 1000, NaN,
    // 3000 and t < 5000, the probe hits the NaN at row 2 and the answer is 2, not 4.
    if (std::isfinite(t) && before(t)) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

std::optional<double> finite_rounding_value(double v) { return std::isfinite(v) ? std::optional<double>(v) : std::nullopt; }

// Interpolates linearly between the two rows around x. With times 1000 and 2000 holding 10 and 20,
// x = 1500 gives p = 1, a fraction of 0.5 and the value 15.
std::optional<double> sample_at_time(const ColumnSet& s, Key key, double x) {
  const std::uint64_t n = s.rows;
  if (n == 0 || !std::isfinite(x)) return std::nullopt;
  const std::uint64_t p = first_row_not(s, [x](double t) { return t < x; });
  // At or before the first row, and past the last one below, the end value is held rather than
  // extrapolated.
  if (p == 0) return finite_rounding_value(s.at(key, 0));
  if (p == n) return finite_rounding_value(s.at(key, n - 1));
  const double t0 = s.at(kKeyTs, p - 1), t1 = s.at(kKeyTs, p);
  // The search may have stopped at p because its time is not finite, and then no fraction can be
  // formed.
  if (!std::isfinite(t0) || !std::isfinite(t1)) return std::nullopt;
  const double y0 = s.at(key, p - 1), y1 = s.at(key, p);
  // With one neighbour missing, the other one's value is used unchanged, whichever is nearer in
  // time.
  if (!std::isfinite(y0)) return finite_rounding_value(y1);
  // The t1 > t0 test keeps the division from having a zero divisor.
  if (std::isfinite(y1) && t1 > t0) return y0 + (y1 - y0) * std::clamp((x - t0) / (t1 - t0), 0.0, 1.0);
  // Reached when y1 is missing, even if x falls exactly on t1.
  return y0;
}

// Signed metres from row a to row b, projected on the bearing wind_deg. With wind 0 and b lying
// 100 m north of a the result is 100; with the rows swapped it is -100, which rounding_events
// makes use of.
std::optional<double> upwind_gain(const ColumnSet& s, std::uint64_t a, std::uint64_t b, double wind_deg) {
  const double lat_a = s.at(kLat, a), lon_a = s.at(kLon, a), lat_b = s.at(kLat, b), lon_b = s.at(kLon, b);
  // An absent lat or lon column reads as NaN, so it ends here too and yields no distance.
  if (!std::isfinite(lat_a) || !std::isfinite(lon_a) || !std::isfinite(lat_b) || !std::isfinite(lon_b)) {
    return std::nullopt;
  }
  // A degree of longitude shrinks towards the poles, so one scale taken at the middle latitude
  // serves both components.
  const MetresPerDegree scale = metres_per_degree((lat_a + lat_b) / 2.0);
  const double east = longitude_difference_deg(lon_a, lon_b) * scale.lon;
  const double north = (lat_b - lat_a) * scale.lat;
  // Into [0, 360): a wind a hair below north is 0, whose sine is exactly 0.
  const double theta = norm360(wind_deg) * kDegToRad;
  // Bearings run clockwise from north, hence sine for east and cosine for north: a wind of 90
  // counts the eastward part alone.
  return finite_rounding_value(east * std::sin(theta) + north * std::cos(theta));
}

double window_ms(double seconds) {
  // In numbers: 2.5 gives 2500 ms, 90 is cut to 60000, -5 becomes 0, and NaN or infinity gives
  // 10000.
  return std::isfinite(seconds) ? std::clamp(seconds, 0.0, kRoundingMaxWindowSec) * 1000.0 : kRoundingDefaultWindowSec * 1000.0;
}

std::string upper_or_unknown(std::string_view kind) {
  if (kind.empty()) return "?";
  std::string out(kind);
  // std::toupper is undefined for negative values other than EOF, so each char goes through
  // unsigned char first.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Compares each leg with the one before it. A leg is passed over without an error when the change
// is no rounding, its start row is out of range or it has no usable time; the events keep the
// order of the legs.
std::vector<ManeuverRoundingEvent> rounding_events(const ColumnSet& s, std::span<const ManeuverRoundingLeg> legs,
                                                   double pre_sec, double post_sec) {
  const double before_ms = window_ms(pre_sec);
  const double after_ms = window_ms(post_sec);
  std::vector<ManeuverRoundingEvent> events;
  // Empty for the first leg, which therefore never classifies. That is what makes legs[i - 1]
  // valid further down.
  std::string previous;
  for (std::size_t i = 0; i < legs.size(); ++i) {
    const ManeuverRoundingLeg& leg = legs[i];
    std::string next = normalize_leg_kind(leg.kind);
    // Must run before any continue, so that a skipped leg still becomes the predecessor. In
    // downwind, upwind, downwind with the upwind leg starting out of range, the last leg still
    // gives a bearaway.
    const std::string prev = std::exchange(previous, next);
    const auto classified = classify_leg_transition(prev, next);
    if (!classified) continue;
    const std::uint64_t r = leg.start_index;
    // Row r is an end point of both distances, so it has to exist.
    if (r >= s.rows) continue;
    // The leg's own start time wins over the time of row r. The two may differ: samples and
    // windows follow t, while the distances meet at row r.
    double t = leg.start_ts_ms && std::isfinite(*leg.start_ts_ms) ? *leg.start_ts_ms : s.at(kKeyTs, r);
    if (!std::isfinite(t)) continue;
    const double ws = t - before_ms, we = t + after_ms;
    // Both window ends are inclusive: a is the first row at or after ws, b is one past the last
    // row at or before we. With a row each second from 0, t = 100000 and 10 s on both sides, a is
    // 90, b is 111 and the last row inside is 110.
    const std::uint64_t a = first_row_not(s, [ws](double ts) { return ts < ws; });
    const std::uint64_t b = first_row_not(s, [we](double ts) { return ts <= we; });
    ManeuverRoundingEvent e;
    e.type = std::string(classified->type);
    e.rounding_class = std::string(classified->rounding_class);
    e.event_ts = t;
    e.source_index = r;
    e.prev_leg_kind = prev;
    e.next_leg_kind = next;
    e.prev_leg_no = legs[i - 1].leg_no;
    e.next_leg_no = leg.leg_no;
    e.transition_label = upper_or_unknown(prev) + "->" + upper_or_unknown(next);
    e.window_start_ts = ws;
    e.window_end_ts = we;
    ManeuverRoundingValues& v = e.values;
    v.leg_from = prev;
    v.leg_to = next;
    std::optional<double> wind = sample_at_time(s, kTwd, t);
    // The second wind column steps in when the first is absent or has no finite sample at t. With
    // neither, the three distances stay empty but the event is still made.
    if (!wind) wind = sample_at_time(s, kTwdSgp, t);
    if (wind) {
      const bool reach = e.type == "reachtodw";
      // a equals the row count when all rows lie before the window.
      if (a < s.rows) v.preupdistm = upwind_gain(s, a, r, *wind);
      // b is unsigned, so b - 1 would wrap at 0. For reachtodw the rows are swapped, which makes
      // ground covered away from the wind after the change count as positive.
      if (b > 0) v.postupdistm = reach ? upwind_gain(s, b - 1, r, *wind) : upwind_gain(s, r, b - 1, *wind);
      if (v.preupdistm && v.postupdistm) {
        // Upwind and downwind gains have opposite signs, so the other types add magnitudes: -80
        // before and 60 after a roundup give 140. reachtodw keeps the signs: -20 before and 50
        // after give 30.
        v.updistm = reach ? *v.preupdistm + *v.postupdistm : std::fabs(*v.preupdistm) + std::fabs(*v.postupdistm);
      }
    }
    // These need no wind, so they stay outside the wind branch.
    v.sog = sample_at_time(s, kKeySog, t);
    v.vmg = sample_at_time(s, kKeyVmg, t);
    v.updistabs = sample_at_time(s, kUpdist, t);
    events.push_back(std::move(e));
  }
  return events;
}

// Checks one column against the row count and the payload before a view of it is made. The first
// failed check returns a message naming the column; an empty Status means success.
Status check_rounding_column(std::uint64_t payload, const ManeuverRoundingColumnRef& ref, std::uint64_t rows,
                             std::string_view key) {
  const std::string name(key);
  std::uint64_t width = 0;
  // Both spellings are accepted and pick the width used for the byte length: 1000 rows need 8000
  // bytes as f64 or 4000 as f32.
  if (ref.type == "float64" || ref.type == "f64") {
    width = 8;
  } else if (ref.type == "float32" || ref.type == "f32") {
    width = 4;
  } else {
    return fail("Maneuver rounding column " + name + " must be f32 or f64.");
  }
  if (ref.length != rows) {
    return fail("Maneuver rounding column " + name + " length " + std::to_string(ref.length) +
                " does not match row count " + std::to_string(rows) + ".");
  }
  // Caps the product at the largest value instead of letting it wrap to a small number that a
  // short column could match.
  const std::uint64_t expected =
      rows > std::numeric_limits<std::uint64_t>::max() / width ? std::numeric_limits<std::uint64_t>::max() : rows * width;
  if (ref.bytes.byte_length != expected) return fail("Maneuver rounding column " + name + " byte length is invalid.");
  // Must come before the sum below, which could otherwise wrap and appear to fit.
  if (ref.bytes.byte_length > std::numeric_limits<std::uint64_t>::max() - ref.bytes.offset) {
    return fail("Maneuver rounding column " + name + " range overflow.");
  }
  // Ending exactly at the end of the payload is allowed: offset 8000 plus 8000 bytes fits in
  // 16000.
  if (ref.bytes.offset + ref.bytes.byte_length > payload) {
    return fail("Maneuver rounding column " + name + " exceeds packed bytes.");
  }
  return {};
}

}  // namespace

std::string normalize_leg_kind(std::string_view kind) {
  // The first listed word found anywhere in the text wins, so "Upwind 2" becomes "upwind" and
  // "offset reach" becomes "offset". Text with none of the words comes back in lower case, and
  // empty text stays empty.
  std::string lower = to_lower(kind);
  for (std::string_view word : {"upwind", "downwind", "offset", "reach"}) {
    if (lower.find(word) != std::string::npos) return std::string(word);
  }
  return lower;
}

// Compares exact lower-case words, so both kinds must have been through normalize_leg_kind.
// Direction matters: reach to downwind is a rounding, downwind to reach is not.
std::optional<RoundingClassification> classify_leg_transition(std::string_view previous, std::string_view next) {
  if (previous == "downwind" && next == "upwind") return RoundingClassification{"roundup", "LEEWARD"};
  if (previous == "upwind" && next == "downwind") return RoundingClassification{"bearaway", "WINDWARD"};
  if ((previous == "reach" || previous == "offset") && next == "downwind") {
    return RoundingClassification{"reachtodw", "REACH_TO_DW"};
  }
  return std::nullopt;
}

// The command's request takes exactly the four names.
const json::RecordSpec& ManeuverRoundingLeg::json_record() {
  using R = ManeuverRoundingLeg;
  static const json::RecordSpec record_spec("ManeuverRoundingLeg",
                                            {
                                                field("legNo", &R::leg_no),
                                                field("kind", &R::kind),
                                                field("startIndex", &R::start_index).usize(),
                                                field("startTsMs", &R::start_ts_ms),
                                            });
  return record_spec;
}

// The members belong to the base ManeuverRoundingLeg, so their pointers are cast to this derived
// type to give all entries the same record type.
const json::RecordSpec& AnnotatedRoundingLeg::json_record() {
  using R = AnnotatedRoundingLeg;
  using L = ManeuverRoundingLeg;
  // The wind annotation's legs also spell the start "startIdx" and "startTs".
  static const json::RecordSpec record_spec(
      "ManeuverRoundingLeg",
      {
          field("legNo", static_cast<std::optional<std::int32_t> R::*>(&L::leg_no)),
          field("kind", static_cast<std::string R::*>(&L::kind)),
          field("startIndex", static_cast<std::uint64_t R::*>(&L::start_index)).usize().alias("startIdx"),
          field("startTsMs", static_cast<std::optional<double> R::*>(&L::start_ts_ms)).alias("startTs"),
      });
  return record_spec;
}

const json::RecordSpec& ManeuverRoundingByteRange::json_record() {
  using R = ManeuverRoundingByteRange;
  static const json::RecordSpec record_spec("ManeuverRoundingByteRange", {
                                                                             field("offset", &R::offset).usize(),
                                                                             field("byteLength", &R::byte_length).usize(),
                                                                         });
  return record_spec;
}

const json::RecordSpec& ManeuverRoundingColumnRef::json_record() {
  using R = ManeuverRoundingColumnRef;
  static const json::RecordSpec record_spec("ManeuverRoundingColumnRef", {
                                                                             field("type", &R::type),
                                                                             field("bytes", &R::bytes),
                                                                             field("length", &R::length).usize(),
                                                                         });
  return record_spec;
}

const json::RecordSpec& ManeuverRoundingColumnsRequest::json_record() {
  using R = ManeuverRoundingColumnsRequest;
  // ts is the one column without the defaulted mark, as every search and sample depends on it. The
  // wind fallback is spelled twdSgpDeg here but twd_sgp_deg in the check messages.
  static const json::RecordSpec record_spec("ManeuverRoundingColumnsRequest",
                                            {
                                                field("ts", &R::ts),
                                                field("lat", &R::lat).defaulted(),
                                                field("lon", &R::lon).defaulted(),
                                                field("twd", &R::twd).defaulted(),
                                                field("twdSgpDeg", &R::twd_sgp_deg).defaulted(),
                                                field("sog", &R::sog).defaulted(),
                                                field("vmg", &R::vmg).defaulted(),
                                                field("updistabs", &R::updistabs).defaulted(),
                                            });
  return record_spec;
}

const json::RecordSpec& ManeuverRoundingPackedRequest::json_record() {
  using R = ManeuverRoundingPackedRequest;
  // Without packedBytes the payload is empty, and the column checks then pass only for zero rows
  // at offset 0.
  static const json::RecordSpec record_spec("ManeuverRoundingPackedRequest",
                                            {
                                                field("rowCount", &R::row_count).usize(),
                                                // null is "not given", as absent: the window's default
                                                field("roundingPreSec", &R::rounding_pre_sec).null_as_nan().defaulted(),
                                                field("roundingPostSec", &R::rounding_post_sec).null_as_nan().defaulted(),
                                                field("legs", &R::legs).defaulted(),
                                                field("packedBytes", &R::packed_bytes).defaulted(),
                                                field("columns", &R::columns),
                                            });
  return record_spec;
}

const json::RecordSpec& ManeuverRoundingValues::json_record() {
  using R = ManeuverRoundingValues;
  static const json::RecordSpec record_spec("ManeuverRoundingValues", {
                                                                          field("legFrom", &R::leg_from),
                                                                          field("legTo", &R::leg_to),
                                                                          field("sog", &R::sog),
                                                                          field("vmg", &R::vmg),
                                                                          field("updistabs", &R::updistabs),
                                                                          field("preupdistm", &R::preupdistm),
                                                                          field("postupdistm", &R::postupdistm),
                                                                          field("updistm", &R::updistm),
                                                                      });
  return record_spec;
}

const json::RecordSpec& ManeuverRoundingEvent::json_record() {
  using R = ManeuverRoundingEvent;
  static const json::RecordSpec record_spec("ManeuverRoundingEvent", {
                                                                         field("type", &R::type),
                                                                         field("family", &R::family),
                                                                         field("eventTs", &R::event_ts).null_as_nan(),
                                                                         field("sourceIndex", &R::source_index),
                                                                         field("prevLegKind", &R::prev_leg_kind),
                                                                         field("nextLegKind", &R::next_leg_kind),
                                                                         field("prevLegNo", &R::prev_leg_no),
                                                                         field("nextLegNo", &R::next_leg_no),
                                                                         field("transitionLabel", &R::transition_label),
                                                                         field("roundingClass", &R::rounding_class),
                                                                         field("windowStartTs", &R::window_start_ts).null_as_nan(),
                                                                         field("windowEndTs", &R::window_end_ts).null_as_nan(),
                                                                         field("values", &R::values),
                                                                     });
  return record_spec;
}

const json::RecordSpec& ManeuverRoundingProfile::json_record() {
  using R = ManeuverRoundingProfile;
  static const json::RecordSpec record_spec("ManeuverRoundingProfile", {
                                                                           field("native", &R::native),
                                                                           field("rowCount", &R::row_count),
                                                                           field("legCount", &R::leg_count),
                                                                           field("count", &R::count),
                                                                           field("inputBytes", &R::input_bytes),
                                                                       });
  return record_spec;
}

const json::RecordSpec& ManeuverRoundingPackedResponse::json_record() {
  using R = ManeuverRoundingPackedResponse;
  static const json::RecordSpec record_spec("ManeuverRoundingPackedResponse",
                                            {
                                                field("transportMode", &R::transport_mode),
                                                field("parseMode", &R::parse_mode),
                                                field("rowCount", &R::row_count),
                                                field("events", &R::events),
                                                field("profile", &R::profile),
                                            });
  return record_spec;
}

Result<ManeuverRoundingPackedResponse> compute_packed_maneuver_roundings(ManeuverRoundingPackedRequest request) {
  const std::uint64_t n = request.row_count;
  // The response holds the row count in 32 bits, so this test has to precede the cast below;
  // 4294967295 rows still pass.
  if (n > kRoundingMaxRows) return fail("Maneuver rounding row count exceeds supported response length.");
  const ManeuverRoundingColumnsRequest& c = request.columns;
  // Same order as Key after ts, so entry k belongs to column k + 1. Pointers avoid copying the
  // references.
  const std::array<const std::optional<ManeuverRoundingColumnRef>*, kKeyCount - 1> optional = {
      &c.lat, &c.lon, &c.twd, &c.twd_sgp_deg, &c.sog, &c.vmg, &c.updistabs};
  // Borrows from the by-value request, which lives until the function returns; the events hold
  // their own data.
  const std::span<const std::uint8_t> payload(request.packed_bytes);
  if (Status ok = check_rounding_column(payload.size(), c.ts, n, "ts"); !ok) return ok.failure();
  ColumnSet set;
  set.rows = n;
  const auto view = [&](const ManeuverRoundingColumnRef& ref) {
    return PackedColumn(payload, ManeuverInputColumnRef{std::nullopt, ref.type, {ref.bytes.offset, ref.bytes.byte_length},
                                                        ref.length});
  };
  set.columns[kKeyTs] = view(c.ts);
  for (std::size_t k = 0; k < optional.size(); ++k) {
    // An absent column keeps its default view and simply yields no samples, whereas a present but
    // malformed one fails the whole request.
    if (!*optional[k]) continue;
    if (Status ok = check_rounding_column(payload.size(), **optional[k], n, kKeyNames[k + 1]); !ok) return ok.failure();
    set.columns[k + 1] = view(**optional[k]);
  }
  ManeuverRoundingPackedResponse response;
  response.row_count = static_cast<std::uint32_t>(n);
  response.events = rounding_events(set, request.legs, request.rounding_pre_sec, request.rounding_post_sec);
  response.profile.row_count = response.row_count;
  // Counts all legs received, including those that produced no event.
  response.profile.leg_count = count_u32(request.legs.size());
  response.profile.count = count_u32(response.events.size());
  response.profile.input_bytes = request.packed_bytes.size();
  return response;
}

Result<std::vector<ManeuverRoundingEvent>> compute_resident_maneuver_roundings(const ResidentRoundingColumns& columns,
                                                                               std::span<const ManeuverRoundingLeg> legs,
                                                                               double pre_sec, double post_sec) {
  const std::array<const std::optional<std::span<const double>>*, kKeyCount - 1> optional = {
      &columns.lat, &columns.lon, &columns.twd, &columns.twd_sgp_deg, &columns.sog, &columns.vmg, &columns.updistabs};
  ColumnSet set;
  // ts sets the row count that the other columns are held to.
  set.rows = columns.ts.size();
  set.columns[kKeyTs] = f64_view(columns.ts);
  for (std::size_t k = 0; k < optional.size(); ++k) {
    if (!*optional[k]) continue;
    // A column that is given but empty also fails here unless ts is empty too. Spans carry their
    // own size, so no byte range needs checking.
    if ((*optional[k])->size() != set.rows) {
      return fail("Resident maneuver rounding column " + std::string(kKeyNames[k + 1]) + " must align with ts.");
    }
    set.columns[k + 1] = f64_view(**optional[k]);
  }
  return rounding_events(set, legs, pre_sec, post_sec);
}

}  // namespace bw::core
