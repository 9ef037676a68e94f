// SailGP invert timing: two binary searches per event bound the rows of its maneuver span; the
// camber zero nearest to the wind crossing wins, the earlier on a tie.
#include "brightwake/core/maneuver/sailgp_invert_timing.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "brightwake/core/calculation_timing/calculation_timing.h"
#include "brightwake/core/numeric/numbers.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

using json::field;

namespace {

using Clock = std::chrono::steady_clock;
// Largest value of the 32-bit counts in the response; larger requests are refused before those
// counts are narrowed.
constexpr std::uint64_t kMaxPackedCount = 0xFFFFFFFFull;
// A sample this close to zero counts as lying on zero, so its own timestamp is a candidate without
// interpolation.
constexpr double kZeroCamberDeg = 1e-9;
// Distances that differ by no more than this are a tie, so rounding noise does not pick the
// winner.
constexpr double kTieMs = 1e-6;
// Smallest camber difference that is used as a divisor when a crossing is interpolated.
constexpr double kInvertEpsilon = 2.220446049250313e-16;  // 2^-52

// These values are written to reason_code in the output, so inserting or reordering entries
// changes what readers of the records see.
enum Reason : std::uint8_t { kOk = 0, kInvalidWindow, kMissingCrossing, kMissingCa1, kInvalidResult, kUnsupportedType };

// Finds the time in [v, w] at which ca1 is zero or changes sign, nearest to u. The caller must
// pass at least two rows, because n - 1 is used as a segment bound. An empty result means that no
// usable segment offered a time inside the window.
std::optional<double> find_ca1_flip(const PackedColumn& ts, const PackedColumn& ca1, std::uint64_t n, double u, double v,
                                    double w) {
  if (!std::isfinite(u) || !std::isfinite(v) || !std::isfinite(w) || v >= w) return std::nullopt;
  // Both searches give the first row at or after a window edge, so the loop visits the rows around
  // the window and not the whole session.
  const std::uint64_t kv = packed_time_lower_bound(ts, n, v);
  const std::uint64_t kw = packed_time_lower_bound(ts, n, w);
  std::optional<double> best;
  double best_distance = 0;
  // Keeps the best time so far. With u = 1000, offers of 900 and 1100 are both 100 away; 900 wins
  // in whichever order they arrive, because a tie goes to the smaller time.
  const auto offer = [&](double t) {
    const double d = std::fabs(t - u);
    if (!best || d < best_distance - kTieMs || (std::fabs(d - best_distance) <= kTieMs && t < *best)) {
      best = t;
      best_distance = d;
    }
  };
  // Segment i joins rows i and i + 1, so i must stay below n - 1. With kv = 3, kw = 5 and n = 10
  // the loop covers segments 2 to 5: the first may straddle v, and the last starts at row 5, whose
  // time may equal w.
  const std::uint64_t end = std::min(n - 1, kw + 1);
  for (std::uint64_t i = kv > 0 ? kv - 1 : 0; i < end; ++i) {
    const double ta = ts.at(i);
    const double tb = ts.at(i + 1);
    const double ca = ca1.at(i);
    const double cb = ca1.at(i + 1);
    // A gap or a time that does not advance ends the segment here, so no crossing is interpolated
    // across missing data.
    if (!std::isfinite(ta) || !std::isfinite(tb) || !(tb > ta) || !std::isfinite(ca) || !std::isfinite(cb)) continue;
    // A zero sample shared by two segments can be offered twice. This is harmless, as the second
    // offer is neither nearer nor earlier than the first.
    if (std::fabs(ca) <= kZeroCamberDeg && v <= ta && ta <= w) offer(ta);
    if (std::fabs(cb) <= kZeroCamberDeg && v <= tb && tb <= w) offer(tb);
    // The signs must be strictly opposite; a sample that is exactly zero has already been offered
    // above.
    if (((ca < 0 && cb > 0) || (ca > 0 && cb < 0)) && std::fabs(ca - cb) > kInvertEpsilon) {
      // Linear interpolation to zero: ca = -2 at 1000 and cb = 6 at 1100 give f = 2 / 8 = 0.25 and
      // t = 1025.
      const double f = -ca / (cb - ca);
      const double t = ta + (tb - ta) * f;
      // The outer segments can reach beyond the window, so the crossing itself is tested against v
      // and w.
      if (f >= 0 && f <= 1 && std::isfinite(t) && v <= t && t <= w) offer(t);
    }
  }
  if (best && std::isfinite(*best)) return best;
  return std::nullopt;
}

}  // namespace

// ts and angleCa1Deg hold one value per row, the other five columns one per event. The two groups
// are checked against different counts.
const json::RecordSpec& SailGpInvertTimingColumnsRequest::json_record() {
  using R = SailGpInvertTimingColumnsRequest;
  static const json::RecordSpec record_spec("SailGpInvertTimingColumnsRequest",
                                            {
                                                field("ts", &R::ts),
                                                field("angleCa1Deg", &R::angle_ca1_deg),
                                                field("eventTypeCode", &R::event_type_code),
                                                field("eventSourceIndex", &R::event_source_index),
                                                field("eventTs", &R::event_ts),
                                                field("maneuverStartTs", &R::maneuver_start_ts),
                                                field("maneuverEndTs", &R::maneuver_end_ts),
                                            });
  return record_spec;
}

// Both source labels may be absent; the computation then fills in "twa_sgp_deg" and "unknown".
const json::RecordSpec& SailGpInvertTimingPackedRequest::json_record() {
  using R = SailGpInvertTimingPackedRequest;
  static const json::RecordSpec record_spec("SailGpInvertTimingPackedRequest",
                                            {
                                                field("rowCount", &R::row_count).usize(),
                                                field("eventCount", &R::event_count).usize(),
                                                field("invertTwaSource", &R::invert_twa_source),
                                                field("ca1Source", &R::ca1_source),
                                                field("packedBytes", &R::packed_bytes).defaulted(),
                                                field("columns", &R::columns),
                                            });
  return record_spec;
}

// twaFlipTs repeats the event's own time, while ca1FlipTs is the time found by the search.
// invertTimeSec is their difference in seconds.
const json::RecordSpec& SailGpInvertTimingRecord::json_record() {
  using R = SailGpInvertTimingRecord;
  static const json::RecordSpec record_spec("SailGpInvertTimingRecord",
                                            {
                                                field("eventIndex", &R::event_index),
                                                field("typeCode", &R::type_code),
                                                field("statusCode", &R::status_code),
                                                field("reasonCode", &R::reason_code),
                                                field("sourceIndex", &R::source_index),
                                                field("twaFlipTs", &R::twa_flip_ts),
                                                field("ca1FlipTs", &R::ca1_flip_ts),
                                                field("invertTimeSec", &R::invert_time_sec),
                                                field("maneuverStartTs", &R::maneuver_start_ts),
                                                field("maneuverEndTs", &R::maneuver_end_ts),
                                            });
  return record_spec;
}

// Each event raises exactly one of the six counters that follow inputCount, so together they
// account for the whole input.
const json::RecordSpec& SailGpInvertTimingStats::json_record() {
  using R = SailGpInvertTimingStats;
  static const json::RecordSpec record_spec("SailGpInvertTimingStats", {
                                                                           field("inputCount", &R::input_count),
                                                                           field("computed", &R::computed),
                                                                           field("missingCrossing", &R::missing_crossing),
                                                                           field("missingCa1", &R::missing_ca1),
                                                                           field("invalidWindow", &R::invalid_window),
                                                                           field("invalidResult", &R::invalid_result),
                                                                           field("unsupportedType", &R::unsupported_type),
                                                                       });
  return record_spec;
}

// Both times start at the entry of the computation, so scanMs includes the column checks and
// coreMs is not smaller than scanMs.
const json::RecordSpec& SailGpInvertTimingProfile::json_record() {
  using R = SailGpInvertTimingProfile;
  static const json::RecordSpec record_spec("SailGpInvertTimingProfile", {
                                                                             field("native", &R::native),
                                                                             field("coreMs", &R::core_ms),
                                                                             field("scanMs", &R::scan_ms),
                                                                             field("count", &R::count),
                                                                             field("rowCount", &R::row_count),
                                                                             field("eventCount", &R::event_count),
                                                                             field("inputBytes", &R::input_bytes),
                                                                             field("stats", &R::stats),
                                                                         });
  return record_spec;
}

const json::RecordSpec& SailGpInvertTimingPackedResponse::json_record() {
  using R = SailGpInvertTimingPackedResponse;
  static const json::RecordSpec record_spec("SailGpInvertTimingPackedResponse",
                                            {
                                                field("transportMode", &R::transport_mode),
                                                field("parseMode", &R::parse_mode),
                                                field("rowCount", &R::row_count),
                                                field("eventCount", &R::event_count),
                                                field("invertTwaSource", &R::invert_twa_source),
                                                field("ca1Source", &R::ca1_source),
                                                field("rows", &R::rows),
                                                field("profile", &R::profile),
                                            });
  return record_spec;
}

// Produces one record per event, in input order, also for events that cannot be timed; those carry
// a reason instead of a status of 1. The call as a whole fails only for bad counts or columns. The
// request is taken by value and must stay alive throughout, because the column views point into
// its packed_bytes.
Result<SailGpInvertTimingPackedResponse> compute_packed_sailgp_invert_timing(SailGpInvertTimingPackedRequest request) {
  const auto started = Clock::now();
  const std::uint64_t n = request.row_count;
  const std::uint64_t events = request.event_count;
  if (n > kMaxPackedCount || events > kMaxPackedCount) {
    return fail("SailGP invert timing counts exceed supported packed response length.");
  }
  // One segment needs two rows, and the flip search relies on this minimum.
  if (n < 2) return fail("SailGP invert timing row count must be at least two.");
  const std::span<const std::uint8_t> payload(request.packed_bytes);
  const SailGpInvertTimingColumnsRequest& refs = request.columns;
  // The order of this table decides which error is reported when several columns are bad. The
  // names appear only in the messages.
  const struct {
    const ManeuverInputColumnRef* ref;
    const char* name;
    std::uint64_t count;
  } checks[] = {{&refs.ts, "ts", n},
                {&refs.angle_ca1_deg, "angle_ca1_deg", n},
                {&refs.event_type_code, "event_type_code", events},
                {&refs.event_source_index, "event_source_index", events},
                {&refs.event_ts, "event_ts", events},
                {&refs.maneuver_start_ts, "maneuver_start_ts", events},
                {&refs.maneuver_end_ts, "maneuver_end_ts", events}};
  for (const auto& c : checks) {
    auto width = validate_maneuver_column(payload.size(), *c.ref, c.count, c.name);
    if (!width) return width.failure();
  }
  // Built after validation, so the first n rows or the first events entries of each view lie
  // inside the payload.
  const PackedColumn ts(payload, refs.ts), ca1(payload, refs.angle_ca1_deg), types(payload, refs.event_type_code),
      sources(payload, refs.event_source_index), event_ts(payload, refs.event_ts),
      starts(payload, refs.maneuver_start_ts), ends(payload, refs.maneuver_end_ts);

  SailGpInvertTimingPackedResponse response;
  response.row_count = static_cast<std::uint32_t>(n);
  response.event_count = static_cast<std::uint32_t>(events);
  // The labels are only echoed in the response; the calculation does not depend on them.
  response.invert_twa_source = request.invert_twa_source.value_or("twa_sgp_deg");
  response.ca1_source = request.ca1_source.value_or("unknown");
  // A reference into the response, so the counts need no copy at the end.
  SailGpInvertTimingStats& stats = response.profile.stats;
  stats.input_count = response.event_count;
  response.rows.reserve(events);
  for (std::uint64_t e = 0; e < events; ++e) {
    SailGpInvertTimingRecord r;
    const double type = types.at(e);
    // The clamp comes before the cast, since converting an out-of-range double to an 8-bit integer
    // is undefined. 1.4 becomes type 1, 300 becomes 255, and NaN becomes 0, which is rejected
    // below as unsupported.
    r.type_code = std::isnan(type) ? 0 : static_cast<std::uint8_t>(std::clamp(round_half_away(type), 0.0, 255.0));
    const double source = sources.at(e);
    // -1 marks an event without a usable source index.
    r.source_index = std::isfinite(source) ? saturating_i32(round_half_away(source)) : -1;
    r.event_index = row_i32(e);
    const double u = event_ts.at(e);
    const double v = starts.at(e);
    const double w = ends.at(e);
    // The times are copied before any check, so a rejected record still shows the input it was
    // judged on.
    r.twa_flip_ts = u;
    r.maneuver_start_ts = v;
    r.maneuver_end_ts = w;
    // The first matching test decides the reason. An event with both an unsupported type and a
    // broken window counts as unsupported only.
    if (r.type_code != 1 && r.type_code != 2) {
      r.reason_code = kUnsupportedType;
      saturating_bump(stats.unsupported_type);
    } else if (!std::isfinite(v) || !std::isfinite(w) || v >= w) {
      r.reason_code = kInvalidWindow;
      saturating_bump(stats.invalid_window);
    } else if (!std::isfinite(u)) {
      // The window is already known to be valid here, so the wind crossing time alone is at fault.
      r.reason_code = kMissingCrossing;
      saturating_bump(stats.missing_crossing);
    } else if (u < v || u > w) {
      // A crossing outside its window shares the code of a malformed window. Both edges count as
      // inside.
      r.reason_code = kInvalidWindow;
      saturating_bump(stats.invalid_window);
    } else if (const auto flip = find_ca1_flip(ts, ca1, n, u, v, w); !flip) {
      // The window and the crossing are usable, but the search found no camber zero between the
      // edges.
      r.reason_code = kMissingCa1;
      saturating_bump(stats.missing_ca1);
    } else {
      r.ca1_flip_ts = *flip;
      // Milliseconds to seconds, with a sign: a flip at 9500 for a crossing at 10000 gives -0.5,
      // so a negative value means the camber inverted first.
      r.invert_time_sec = (*flip - u) / 1000.0;
      if (std::isfinite(r.invert_time_sec)) {
        r.status_code = 1;
        r.reason_code = kOk;
        saturating_bump(stats.computed);
      } else {
        r.reason_code = kInvalidResult;
        saturating_bump(stats.invalid_result);
      }
    }
    response.rows.push_back(r);
  }
  SailGpInvertTimingProfile& p = response.profile;
  p.scan_ms = duration_ms(Clock::now() - started);
  p.count = stats.computed;
  p.row_count = response.row_count;
  p.event_count = response.event_count;
  p.input_bytes = request.packed_bytes.size();
  p.core_ms = duration_ms(Clock::now() - started);
  return response;
}

// Packs plain double columns into the binary layout and runs the packed computation, so both entry
// points share one set of rules.
Result<ResidentSailGpInvertTiming> compute_resident_sailgp_invert_timing(std::span<const double> ts,
                                                                         std::span<const double> angle_ca1_deg,
                                                                         std::span<const SailGpInvertEvent> events,
                                                                         std::string invert_twa_source,
                                                                         std::string ca1_source) {
  if (ts.size() != angle_ca1_deg.size()) return fail("Resident SailGP invert columns must have one aligned length.");
  ResidentSailGpInvertTiming out{std::move(invert_twa_source), std::move(ca1_source), {}};
  // No events or fewer than two rows is a success with no records here, whereas the packed call
  // refuses fewer than two rows.
  if (events.empty() || ts.size() < 2) return out;
  // The events are turned from records into columns, because the payload stores each field
  // contiguously.
  std::vector<double> types, sources, times, starts, ends;
  for (const SailGpInvertEvent& e : events) {
    types.push_back(e.type_code);
    sources.push_back(e.source_index);
    times.push_back(e.event_ts);
    starts.push_back(e.maneuver_start_ts);
    ends.push_back(e.maneuver_end_ts);
  }
  SailGpInvertTimingPackedRequest request;
  request.row_count = ts.size();
  request.event_count = events.size();
  // Copied and not moved, since out still has to return the same labels.
  request.invert_twa_source = out.invert_twa_source;
  request.ca1_source = out.ca1_source;
  // Two columns per row and five per event, all doubles. 1000 rows and 4 events need 2020 * 8 =
  // 16160 bytes, reserved once so the appends need not reallocate.
  request.packed_bytes.reserve((2 * ts.size() + 5 * events.size()) * sizeof(double));
  request.columns.ts = append_float_column(request.packed_bytes, "ts", ts);
  request.columns.angle_ca1_deg = append_float_column(request.packed_bytes, "angle_ca1_deg", angle_ca1_deg);
  request.columns.event_type_code = append_float_column(request.packed_bytes, "event_type_code", types);
  request.columns.event_source_index = append_float_column(request.packed_bytes, "event_source_index", sources);
  request.columns.event_ts = append_float_column(request.packed_bytes, "event_ts", times);
  request.columns.maneuver_start_ts = append_float_column(request.packed_bytes, "maneuver_start_ts", starts);
  request.columns.maneuver_end_ts = append_float_column(request.packed_bytes, "maneuver_end_ts", ends);
  // The request is given away here and must not be read afterwards.
  auto packed = compute_packed_sailgp_invert_timing(std::move(request));
  if (!packed) return packed.failure();
  out.records = std::move(packed->rows);
  // Resident records do not carry the position within this call; source_index remains as the link
  // to the input.
  for (auto& r : out.records) r.event_index = 0;
  return out;
}

}  // namespace bw::core
