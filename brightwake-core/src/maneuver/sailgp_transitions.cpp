// SailGP transitions: one forward scan with prefix tables over the hull modes; typed candidates
// are refined to a threshold crossing and checked for stability before the event.
#include "brightwake/core/maneuver/sailgp_transitions.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "brightwake/core/calculation_timing/calculation_timing.h"
#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/numeric/zeroed_buffer.h"
#include "brightwake/core/wind/derived_wind_columns.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

using json::field;

namespace {

using Clock = std::chrono::steady_clock;
// The response stores its row count in 32 bits, so larger inputs are refused before the narrowing
// cast.
constexpr std::uint64_t kTransitionMaxPackedRows = 0xFFFFFFFFull;
// Forward window of a candidate and the duplicate and synthesis spans, in ms.
constexpr double kChangeWindowMs = 5000.0;
// Upper limit, in seconds, for the window and stability settings.
constexpr double kMaxSettingSec = 60.0;
// At most this many decisions are stored; the rest are only counted.
constexpr std::size_t kMaxStoredDiagnostics = 256;
// Value changes no larger than this count as flat, which keeps the interpolation from dividing by
// almost zero.
constexpr double kTransitionEpsilon = 2.220446049250313e-16;  // 2^-52

// The values index the name table in sailgp_transition_reason_name, and the resident call treats 1
// to 7 as rejections. A new entry needs a matching change in both places.
enum TransitionReason : std::uint8_t {
  kKeep = 0,
  kShortForwardWindow,
  kNoFutureModes,
  kFutureNotHigher,
  kUnclassified,
  kDuplicate,
  kPreInstability,
  kNoUpwardModeStep,
};

// A limit in the unit of its column, with the code reported when the boundary lies on it.
struct Threshold {
  double value;
  std::uint8_t code;
};
// The codes are identifiers and not ranks. 0 is not used, because a record with boundary code 0
// has no boundary.
constexpr Threshold kRideHeightThresholds[] = {{kRideHeightLowMm, 1}, {kRideHeightMidMm, 7}, {kRideHeightHighMm, 3}};
constexpr Threshold kHeelThresholds[] = {{kHeelLowDeg, 4}, {kHeelMidDeg, 8}, {kHeelHighDeg, 6}};

// The hull mode of the derived wind columns' rule; none when undecided.
std::optional<std::int32_t> hull_mode(double heel_deg, double ride_height_mm) {
  const double mode = classify_foiling_mode(heel_deg, ride_height_mm);
  // NaN must be caught before the cast, as converting it to an integer is undefined.
  if (std::isnan(mode)) return std::nullopt;
  return static_cast<std::int32_t>(mode);
}

// Turns a setting in seconds into milliseconds between 0 and upper. Absent takes the fallback, 75
// with an upper limit of 60 gives 60000, and a negative or non-finite setting gives 0.
double clamp_setting_ms(std::optional<double> seconds, double fallback, double upper) {
  const double x = seconds.value_or(fallback);
  return std::isfinite(x) ? std::min(std::max(x, 0.0), upper) * 1000.0 : 0.0;
}

// row is the first row of the segment that holds the crossing; time is interpolated and need not
// match a sample.
struct ModeCrossing {
  std::uint64_t row;
  double time;
  std::uint8_t code;
};

// Read-only view of the columns that keeps the rules for missing modes and substitute heel in one
// place. It holds pointers into the payload, so the payload must outlive it and must not be
// resized.
class Scanner {
 public:
  Scanner(std::span<const std::uint8_t> payload, const SailGpTransitionColumnsRequest& refs, std::uint64_t n)
      : n_(n),
        ts_(payload, refs.ts),
        mode_(payload, refs.sailgpmode),
        heel_(payload, refs.heel_windward),
        rh_(payload, refs.length_rh_lw_mm) {
    if (refs.heel_deg_windward) heel_deg_ = PackedColumn(payload, *refs.heel_deg_windward);
  }

  std::uint64_t n() const { return n_; }
  double ts(std::uint64_t i) const { return ts_.at(i); }
  // Modes arrive as floating point and are rounded here. A non-finite value becomes the missing
  // marker, which callers must test before comparing modes.
  std::int32_t mode(std::uint64_t i) const {
    const double v = mode_.at(i);
    if (!std::isfinite(v)) return kMissingSailGpMode;
    return saturating_i32(round_half_away(v));
  }
  // The second heel column fills in row by row, only where the first has no finite value.
  double heel(std::uint64_t i) const {
    const double h = heel_.at(i);
    if (std::isfinite(h) || !heel_deg_) return h;
    return heel_deg_->at(i);
  }
  double rh(std::uint64_t i) const { return rh_.at(i); }
  // Heel (heel rule) and ride height at time t, interpolated with one shared search.
  std::pair<double, double> heel_and_rh_at_time(double t) const {
    if (!std::isfinite(t)) return {kNan, kNan};
    const std::uint64_t k = packed_time_lower_bound(ts_, n_, t);
    double h = packed_value_at_bound(ts_, heel_, n_, t, k);
    // The substitute is tried after interpolation. As the first column already falls back to one
    // finite neighbour, the second is used only when that yields nothing finite.
    if (!std::isfinite(h) && heel_deg_) h = packed_value_at_bound(ts_, *heel_deg_, n_, t, k);
    return {h, packed_value_at_bound(ts_, rh_, n_, t, k)};
  }
  std::optional<std::int32_t> class_at_time(double t) const {
    const auto [heel, rh] = heel_and_rh_at_time(t);
    return hull_mode(heel, rh);
  }
  std::uint64_t lower_bound(double t) const { return packed_time_lower_bound(ts_, n_, t); }

  // Threshold crossings of the segment (a, a + 1), ride height first.
  void segment_crossings(std::uint64_t a, std::vector<ModeCrossing>& out) const {
    const double ta = ts(a);
    const double tb = ts(a + 1);
    // Segments with unusable or non-advancing times give no crossings.
    if (!std::isfinite(ta) || !std::isfinite(tb) || !(tb > ta)) return;
    const auto add = [&](double va, double vb, std::span<const Threshold> thresholds) {
      // A flat or incomplete segment has no single crossing time.
      if (!std::isfinite(va) || !std::isfinite(vb) || !(std::fabs(va - vb) > kTransitionEpsilon)) return;
      for (const Threshold& th : thresholds) {
        // Both ends are inclusive, so a sample exactly on a threshold can be reported by the
        // segments on either side of it.
        if (std::min(va, vb) <= th.value && th.value <= std::max(va, vb)) {
          // Values 10 and 30 with a threshold of 15 give f = 0.25; between times 0 and 100 the
          // crossing is at 25.
          const double f = (th.value - va) / (vb - va);
          const double t = ta + (tb - ta) * f;
          if (f >= 0 && f <= 1 && std::isfinite(t)) out.push_back({a, t, th.code});
        }
      }
    };
    add(rh(a), rh(a + 1), kRideHeightThresholds);
    add(heel(a), heel(a + 1), kHeelThresholds);
  }

 private:
  std::uint64_t n_;
  PackedColumn ts_, mode_, heel_, rh_;
  std::optional<PackedColumn> heel_deg_;
};

// Where a transition is placed after refinement, and which threshold placed it there.
struct Boundary {
  double time;
  std::uint8_t code;
};

// Refines a candidate at row j in mode m. It collects the threshold crossings up to the first row
// with a higher mode and returns the earliest at which the hull mode goes from m to something
// higher. An empty result leaves the caller with the row's own time.
std::optional<Boundary> find_transition_boundary(const Scanner& s, std::uint64_t j, std::int32_t m) {
  const std::uint64_t n = s.n();
  if (!std::isfinite(s.ts(j)) || j + 1 >= n) return std::nullopt;
  // The scan calls this only when the valid modes in the forward window are higher than m, so this
  // stops at the next valid mode. Rows with a missing mode in between are passed over.
  std::uint64_t step = j + 1;
  while (step < n && !(s.mode(step) != kMissingSailGpMode && s.mode(step) > m)) ++step;
  if (step >= n) return std::nullopt;
  std::vector<ModeCrossing> crossings;
  // Stopping before step covers the segment that ends at the higher row and nothing after it.
  for (std::uint64_t a = j; a < step; ++a) s.segment_crossings(a, crossings);
  // Time decides first, then the row. The stable sort keeps ride height ahead of heel when both
  // are equal, as that is the order in which they were collected.
  std::stable_sort(crossings.begin(), crossings.end(), [](const ModeCrossing& x, const ModeCrossing& y) {
    if (total_order_less(x.time, y.time)) return true;
    if (total_order_less(y.time, x.time)) return false;
    return x.row < y.row;
  });
  for (const ModeCrossing& c : crossings) {
    if (c.row + 1 >= n) continue;
    const double ta = s.ts(c.row);
    const double tb = s.ts(c.row + 1);
    if (!std::isfinite(ta) || !std::isfinite(tb) || !(tb > ta)) continue;
    // Looks 1% of the segment to each side, between 0.001 and 10 ms: a 100 ms segment is probed at
    // 1 ms, a 5000 ms one at 10 ms.
    const double probe = std::clamp((tb - ta) * 0.01, 0.001, 10.0);
    // The probes stay inside the segment, so another segment cannot influence the test.
    const double before = std::max(ta, c.time - probe);
    const double after = std::min(tb, c.time + probe);
    const auto [heel_after, rh_after] = s.heel_and_rh_at_time(after);
    if (!std::isfinite(heel_after) || !std::isfinite(rh_after)) continue;
    const auto class_after = hull_mode(heel_after, rh_after);
    if (!class_after) continue;
    const auto class_before = s.class_at_time(before);
    // A crossing counts only if it changes the mode upward. Passing one threshold while the other
    // quantity still holds the hull in m is skipped, and the next crossing is tried.
    if (class_before && *class_before == m && *class_after > m) return Boundary{c.time, c.code};
  }
  return std::nullopt;
}

// The defaults mean that no unstable time was found.
struct Instability {
  double unstable_ms = 0;
  double first_violation = kNan;
};

// Adds up the milliseconds in the span_ms before e during which the hull mode is not m. The span
// is cut at samples and threshold crossings, and each piece is judged by its midpoint. With e =
// 10000 and a 5000 ms span, a deviation from 6000 to 7500 gives unstable_ms = 1500 and
// first_violation = 6000.
Instability measure_pre_instability(const Scanner& s, double e, std::int32_t m, double span_ms) {
  if (!std::isfinite(e) || span_ms <= 0) return {};
  const double ws = e - span_ms;
  // Both edges are break points, so the pieces cover the whole span even where it starts before
  // the first row; the first sample is held there.
  std::vector<double> points = {ws, e};
  const std::uint64_t kws = s.lower_bound(ws);
  const std::uint64_t ke = s.lower_bound(e);
  // The range runs from the segment that may straddle ws to the one starting at row ke, capped so
  // that l + 1 is a valid row.
  const std::uint64_t end = std::min(s.n() - 1, ke + 1);
  std::vector<ModeCrossing> crossings;
  for (std::uint64_t l = kws > 0 ? kws - 1 : 0; l < end; ++l) {
    const double ta = s.ts(l);
    const double tb = s.ts(l + 1);
    if (!std::isfinite(ta) || !std::isfinite(tb) || !(tb > ta)) continue;
    if (ta > ws && ta < e) points.push_back(ta);
    if (tb > ws && tb < e) points.push_back(tb);
    // The buffer is emptied for each segment and its storage reused.
    crossings.clear();
    s.segment_crossings(l, crossings);
    for (const ModeCrossing& c : crossings) {
      if (c.time > ws && c.time < e) points.push_back(c.time);
    }
  }
  std::vector<double> cleaned;
  cleaned.reserve(points.size());
  for (double p : points) {
    // Rounding to a thousandth of a millisecond makes a crossing that lands on a sample equal to
    // that sample, so no sliver piece is created.
    if (std::isfinite(p)) cleaned.push_back(round_half_away(p * 1000.0) / 1000.0);
  }
  std::sort(cleaned.begin(), cleaned.end());
  std::vector<double> breaks;
  for (double p : cleaned) {
    // Needs the sort above, as only neighbouring points are compared.
    if (breaks.empty() || std::fabs(p - breaks.back()) > 1e-9) breaks.push_back(p);
  }
  Instability out;
  for (std::size_t i = 1; i < breaks.size(); ++i) {
    const double p = breaks[i - 1];
    const double q = breaks[i];
    if (!(q > p)) continue;
    // The midpoint avoids the break points themselves, where a value sits right on a threshold.
    const auto mode = s.class_at_time(p + (q - p) * 0.5);
    // An undecided mode is not m, so time with missing heel or ride height counts as unstable.
    if (mode && *mode == m) continue;
    out.unstable_ms += q - p;
    if (std::isnan(out.first_violation)) out.first_violation = p;
  }
  return out;
}

// Knows the three upward steps only; 0 stands for any other pair and leads to an unclassified
// rejection.
std::uint8_t transition_type(std::int32_t from, std::int32_t to) {
  if (from == kSailGpModeH2 && to == kSailGpModeH1) return kSailGpTransitionH2H1;
  if (from == kSailGpModeH2 && to == kSailGpModeF) return kSailGpTransitionH2F;
  if (from == kSailGpModeH1 && to == kSailGpModeF) return kSailGpTransitionH1F;
  return 0;
}

}  // namespace

// The table follows the order of TransitionReason. A code past its end gives "unknown" and is not
// used as an index.
std::string_view sailgp_transition_reason_name(std::uint8_t code) {
  static constexpr std::string_view kNames[] = {"keep",         "short_forward_window", "no_future_modes",
                                                "future_not_higher", "unclassified",   "duplicate",
                                                "pre_instability",   "no_upward_mode_step"};
  return code < std::size(kNames) ? kNames[code] : "unknown";
}

// heelDegWindward is the one optional column; it is checked and read only when present.
const json::RecordSpec& SailGpTransitionColumnsRequest::json_record() {
  using R = SailGpTransitionColumnsRequest;
  static const json::RecordSpec record_spec("SailGpTransitionColumnsRequest",
                                            {
                                                field("ts", &R::ts),
                                                field("sailgpmode", &R::sailgpmode),
                                                field("heelWindward", &R::heel_windward),
                                                field("heelDegWindward", &R::heel_deg_windward),
                                                field("lengthRhLwMm", &R::length_rh_lw_mm),
                                            });
  return record_spec;
}

// The four settings are in seconds and optional. Absent ones fall back to 5, 5, 5 and 3 in the
// order listed.
const json::RecordSpec& SailGpTransitionPackedRequest::json_record() {
  using R = SailGpTransitionPackedRequest;
  static const json::RecordSpec record_spec("SailGpTransitionPackedRequest",
                                            {
                                                field("rowCount", &R::row_count).usize(),
                                                field("sailGpTransitionPreSec", &R::pre_sec),
                                                field("sailGpTransitionPostSec", &R::post_sec),
                                                field("sailGpTransitionPreStableSec", &R::pre_stable_sec),
                                                field("sailGpTransitionPreHiccupMaxSec", &R::pre_hiccup_max_sec),
                                                field("packedBytes", &R::packed_bytes).defaulted(),
                                                field("columns", &R::columns),
                                            });
  return record_spec;
}

// candidateTs is the time of the row that raised the candidate, while eventTs may have been moved
// to a threshold crossing. Duplicate and synthesis checks use the former, the output windows the
// latter.
const json::RecordSpec& SailGpTransitionRecord::json_record() {
  using R = SailGpTransitionRecord;
  static const json::RecordSpec record_spec("SailGpTransitionRecord", {
                                                                          field("typeCode", &R::type_code),
                                                                          field("statusCode", &R::status_code),
                                                                          field("reasonCode", &R::reason_code),
                                                                          field("sourceIndex", &R::source_index),
                                                                          field("eventTs", &R::event_ts),
                                                                          field("candidateTs", &R::candidate_ts),
                                                                          field("modeFrom", &R::mode_from),
                                                                          field("modeTo", &R::mode_to),
                                                                          field("boundaryCode", &R::boundary_code),
                                                                          field("windowStartTs", &R::window_start_ts),
                                                                          field("windowEndTs", &R::window_end_ts),
                                                                          field("synthesized", &R::synthesized),
                                                                          field("preUnstableMs", &R::pre_unstable_ms),
                                                                          field("firstViolationTs", &R::first_violation_ts),
                                                                      });
  return record_spec;
}

const json::RecordSpec& SailGpTransitionStats::json_record() {
  using R = SailGpTransitionStats;
  static const json::RecordSpec record_spec(
      "SailGpTransitionStats", {
                                   field("totalRows", &R::total_rows),
                                   field("finiteRows", &R::finite_rows),
                                   field("shortForwardWindow", &R::short_forward_window),
                                   field("noFutureModes", &R::no_future_modes),
                                   field("futureNotHigher", &R::future_not_higher),
                                   field("candidateForwardHigher", &R::candidate_forward_higher),
                                   field("unclassified", &R::unclassified),
                                   field("duplicate", &R::duplicate),
                                   field("preInstability", &R::pre_instability),
                                   field("synthesizedH2f", &R::synthesized_h2f),
                                   field("kept", &R::kept),
                                   field("keptH2h1", &R::kept_h2h1),
                                   field("keptH1f", &R::kept_h1f),
                                   field("keptH2f", &R::kept_h2f),
                                   field("earlyNoUpwardModeStep", &R::early_no_upward_mode_step),
                               });
  return record_spec;
}

// diagnosticsReturned and diagnosticsTruncated together give the number of decisions, stored or
// not.
const json::RecordSpec& SailGpTransitionProfile::json_record() {
  using R = SailGpTransitionProfile;
  static const json::RecordSpec record_spec("SailGpTransitionProfile",
                                            {
                                                field("native", &R::native),
                                                field("coreMs", &R::core_ms),
                                                field("scanMs", &R::scan_ms),
                                                field("synthesizeMs", &R::synthesize_ms),
                                                field("count", &R::count),
                                                field("rowCount", &R::row_count),
                                                field("inputBytes", &R::input_bytes),
                                                field("minChangeDurationMs", &R::min_change_duration_ms),
                                                field("diagnosticsReturned", &R::diagnostics_returned),
                                                field("diagnosticsTruncated", &R::diagnostics_truncated),
                                                field("stats", &R::stats),
                                            });
  return record_spec;
}

const json::RecordSpec& SailGpTransitionPackedResponse::json_record() {
  using R = SailGpTransitionPackedResponse;
  static const json::RecordSpec record_spec("SailGpTransitionPackedResponse",
                                            {
                                                field("transportMode", &R::transport_mode),
                                                field("parseMode", &R::parse_mode),
                                                field("rowCount", &R::row_count),
                                                field("rows", &R::rows),
                                                field("diagnostics", &R::diagnostics),
                                                field("profile", &R::profile),
                                            });
  return record_spec;
}

// Validates the columns, builds prefix tables, scans each row once as a possible transition start,
// then adds combined h2f events. The views point into request.packed_bytes, so the request must
// stay alive and unchanged until the end.
Result<SailGpTransitionPackedResponse> compute_packed_sailgp_transitions(SailGpTransitionPackedRequest request) {
  const auto started = Clock::now();
  const std::uint64_t n = request.row_count;
  if (n > kTransitionMaxPackedRows) return fail("SailGP transition row count exceeds supported packed response length.");
  if (n < 2) return fail("SailGP transition row count must be at least two.");
  const std::span<const std::uint8_t> payload(request.packed_bytes);
  const SailGpTransitionColumnsRequest& refs = request.columns;
  // Listed in the order in which errors are to be reported, with the optional heel column before
  // ride height.
  std::vector<std::pair<const ManeuverInputColumnRef*, const char*>> checks = {
      {&refs.ts, "ts"}, {&refs.sailgpmode, "sailgpmode"}, {&refs.heel_windward, "heel_windward"}};
  if (refs.heel_deg_windward) checks.push_back({&*refs.heel_deg_windward, "heel_deg_windward"});
  checks.push_back({&refs.length_rh_lw_mm, "length_rh_lw_mm"});
  for (const auto& [ref, name] : checks) {
    auto width = validate_maneuver_column(payload.size(), *ref, n, name);
    if (!width) return width.failure();
  }
  // Negative, so that adding it to the event time gives the window start: 5 s becomes -5000.
  const double pre_offset = -clamp_setting_ms(request.pre_sec, 5.0, kMaxSettingSec);
  const double post_span = clamp_setting_ms(request.post_sec, 5.0, kMaxSettingSec);
  const double stable_span = clamp_setting_ms(request.pre_stable_sec, 5.0, kMaxSettingSec);
  const double hiccup_sec = request.pre_hiccup_max_sec.value_or(3.0);
  // The tolerated unstable time cannot exceed the span that is examined. The default 3 s gives
  // 3000 ms, but only 2000 ms when the stable span is 2 s.
  const double hiccup_ms = std::isfinite(hiccup_sec) ? std::min(std::max(hiccup_sec * 1000.0, 0.0), stable_span) : 0.0;

  const Scanner s(payload, refs, n);
  SailGpTransitionPackedResponse response;
  response.row_count = static_cast<std::uint32_t>(n);
  SailGpTransitionStats& stats = response.profile.stats;
  response.diagnostics.reserve(kMaxStoredDiagnostics);
  std::uint64_t decisions = 0;
  // Counts each decision but stores only the first ones, so the output stays bounded on long
  // inputs.
  const auto decide = [&](const SailGpTransitionRecord& r) {
    ++decisions;
    if (response.diagnostics.size() < kMaxStoredDiagnostics) response.diagnostics.push_back(r);
  };

  // Prefix tables over the rows (valid modes, their sum, and those at or below 1, 2 and 3), one
  // entry per row boundary; the modes are rounded once here for the scan.
  struct Prefix {
    std::uint32_t valid = 0, le1 = 0, le2 = 0, le3 = 0;
    double sum = 0;
  };
  // prefix[b] minus prefix[a] describes rows a to b - 1, which is why there is one entry more than
  // rows. Each window query below then takes constant time.
  std::vector<Prefix> prefix(n + 1);
  ZeroedBuffer<std::int32_t> modes = zeroed_32bit_items<std::int32_t>(n);
  bool upward = false;
  // Holds the last valid mode, so a rise across missing rows is still seen: 2, missing, 3 counts
  // as upward.
  std::int32_t previous = kMissingSailGpMode;
  for (std::uint64_t i = 0; i < n; ++i) {
    const std::int32_t m = s.mode(i);
    modes[i] = m;
    const bool ok = m != kMissingSailGpMode;
    const Prefix& p = prefix[i];
    // A missing row repeats the previous totals and so has no weight in counts or averages.
    prefix[i + 1] = {p.valid + ok, p.le1 + (ok && m <= 1), p.le2 + (ok && m <= 2), p.le3 + (ok && m <= 3),
                     p.sum + (ok ? m : 0)};
    if (ok) {
      if (previous != kMissingSailGpMode && m > previous) upward = true;
      previous = m;
    }
  }

  double scan_ms = 0;
  double synthesize_ms = 0;
  // A candidate needs a next valid mode above its own. Without one rising step there can be none,
  // so the scan is skipped and a single record explains the empty result.
  if (!upward) {
    SailGpTransitionRecord r;
    r.reason_code = kNoUpwardModeStep;
    decide(r);
    stats = SailGpTransitionStats{};
    stats.finite_rows = prefix[n].valid;
    stats.early_no_upward_mode_step = true;
    scan_ms = since_ms(started);
  } else {
    // End of the forward window, exclusive. Usable times are expected to ascend, so it moves only
    // to the right and the scan does not restart it for each row.
    std::uint64_t forward = 0;
    std::uint8_t last_type = 0;
    double last_kept_ts = -kInf;
    // The last row has no row after it and cannot start a transition.
    for (std::uint64_t j = 0; j + 1 < n; ++j) {
      const std::int32_t m = modes[j];
      const double t = s.ts(j);
      // Such rows are skipped without a decision, so they do not appear in the diagnostics.
      if (m == kMissingSailGpMode || !std::isfinite(t)) continue;
      saturating_bump(stats.finite_rows);
      SailGpTransitionRecord r;
      r.source_index = row_i32(j);
      r.mode_from = m;
      r.event_ts = t;
      r.candidate_ts = t;
      // The window must start after j, also when the previous one ended there. It then grows until
      // a non-finite time or one at least 5000 ms after t.
      forward = std::max(forward, j + 1);
      while (forward < n && std::isfinite(s.ts(forward)) && s.ts(forward) < t + kChangeWindowMs) ++forward;
      // Not even the next row lies inside the window, so there is nothing to compare with.
      if (forward <= j + 1) {
        r.reason_code = kShortForwardWindow;
        saturating_bump(stats.short_forward_window);
        decide(r);
        continue;
      }
      // Valid modes in rows j + 1 to forward - 1. Zero must be ruled out here, because this is the
      // divisor of the average below.
      const std::uint32_t future = prefix[forward].valid - prefix[j + 1].valid;
      if (future == 0) {
        r.reason_code = kNoFutureModes;
        saturating_bump(stats.no_future_modes);
        decide(r);
        continue;
      }
      std::uint64_t not_higher = 0;
      if (m <= 1) {
        not_higher = prefix[forward].le1 - prefix[j + 1].le1;
      } else if (m == 2) {
        not_higher = prefix[forward].le2 - prefix[j + 1].le2;
      } else if (m == 3) {
        not_higher = prefix[forward].le3 - prefix[j + 1].le3;
      } else {
        // Modes above 3 have no prefix table, so their window is walked row by row.
        for (std::uint64_t k = j + 1; k < forward; ++k) {
          const std::int32_t mk = modes[k];
          not_higher += mk != kMissingSailGpMode && mk <= m;
        }
      }
      // One valid row at or below the current mode is enough to reject; the rise has to hold for
      // the whole window.
      if (not_higher > 0) {
        r.reason_code = kFutureNotHigher;
        saturating_bump(stats.future_not_higher);
        decide(r);
        continue;
      }
      saturating_bump(stats.candidate_forward_higher);
      // The target is the rounded average of the valid modes ahead, so it need not be the mode of
      // any single row. Modes 2, 3 and 3 average 2.67 and give 3.
      const std::int32_t target = saturating_i32(round_half_away((prefix[forward].sum - prefix[j + 1].sum) / future));
      r.mode_to = target;
      const std::uint8_t type = transition_type(m, target);
      if (type == 0) {
        r.reason_code = kUnclassified;
        saturating_bump(stats.unclassified);
        decide(r);
        continue;
      }
      r.type_code = type;
      // Compares with the last kept transition only, by row time and with exactly 5000 ms still a
      // duplicate. A kept transition of another type in between ends the suppression.
      if (type == last_type && t - last_kept_ts <= kChangeWindowMs) {
        r.reason_code = kDuplicate;
        saturating_bump(stats.duplicate);
        decide(r);
        continue;
      }
      const auto boundary = find_transition_boundary(s, j, m);
      // The event moves to the crossing when there is one; otherwise it stays at the row and the
      // boundary code is 0.
      if (boundary && std::isfinite(boundary->time)) r.event_ts = boundary->time;
      r.boundary_code = boundary ? boundary->code : 0;
      // Must follow the refinement, because the stable span ends at the refined event time.
      const Instability unstable = measure_pre_instability(s, r.event_ts, m, stable_span);
      r.pre_unstable_ms = unstable.unstable_ms;
      r.first_violation_ts = unstable.first_violation;
      // A span of zero switches the stability check off.
      if (stable_span <= 0 || unstable.unstable_ms <= hiccup_ms) {
        // The output window is centred on the refined event and not on the row that raised it.
        r.window_start_ts = r.event_ts + pre_offset;
        r.window_end_ts = r.event_ts + post_span;
        r.status_code = 1;
        r.reason_code = kKeep;
        // Kept records go to the rows and also to the diagnostics, where they use up stored
        // places.
        response.rows.push_back(r);
        decide(r);
        saturating_bump(stats.kept);
        saturating_bump(type == kSailGpTransitionH2H1 ? stats.kept_h2h1 : type == kSailGpTransitionH1F ? stats.kept_h1f : stats.kept_h2f);
        // Updated only on a keep, so a candidate rejected as unstable does not suppress the next
        // one.
        last_type = type;
        last_kept_ts = t;
      } else {
        r.reason_code = kPreInstability;
        saturating_bump(stats.pre_instability);
        decide(r);
      }
    }
    scan_ms = since_ms(started);
    const auto synthesize_started = Clock::now();

    // An h2h1 closely followed by an h1f is also an h2f, unless one was found near it.
    std::vector<SailGpTransitionRecord> kept = response.rows;
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
      return total_order_less(a.candidate_ts, b.candidate_ts);
    });
    // Also receives the synthesized times below, so one combined event blocks another close by.
    std::vector<double> h2f_times;
    for (const auto& k : kept) {
      if (k.type_code == kSailGpTransitionH2F) h2f_times.push_back(k.candidate_ts);
    }
    double last_synth = -kInf;
    // Only direct neighbours are paired. kept is a copy, so a and b stay valid while response.rows
    // grows.
    for (std::size_t w = 0; w + 1 < kept.size(); ++w) {
      const auto& a = kept[w];
      const auto& b = kept[w + 1];
      if (a.type_code != kSailGpTransitionH2H1 || b.type_code != kSailGpTransitionH1F) continue;
      if (!(b.candidate_ts - a.candidate_ts <= kChangeWindowMs)) continue;
      const bool near_h2f = std::any_of(h2f_times.begin(), h2f_times.end(), [&](double ht) {
        // Measured from the h2h1 candidate in both directions, 5000 ms included.
        return std::fabs(ht - a.candidate_ts) <= kChangeWindowMs;
      });
      // last_synth starts at minus infinity, so the first pair always passes the spacing test.
      if (near_h2f || !(a.candidate_ts - last_synth > kChangeWindowMs)) continue;
      SailGpTransitionRecord r;
      // The combined event takes its times from the first step. An h2h1 at 10000 and an h1f at
      // 13000 add an h2f at 10000, and both originals stay in the output.
      r.event_ts = a.event_ts;
      r.candidate_ts = a.candidate_ts;
      r.window_start_ts = a.event_ts + pre_offset;
      r.window_end_ts = a.event_ts + post_span;
      r.source_index = std::max(a.source_index, 0);
      r.mode_from = kSailGpModeH2;
      r.mode_to = kSailGpModeF;
      r.type_code = kSailGpTransitionH2F;
      r.status_code = 1;
      r.synthesized = true;
      response.rows.push_back(r);
      decide(r);
      h2f_times.push_back(a.candidate_ts);
      saturating_bump(stats.synthesized_h2f);
      // Synthesized events count as kept too, so the totals match the number of returned rows.
      saturating_bump(stats.kept);
      saturating_bump(stats.kept_h2f);
      last_synth = a.candidate_ts;
    }
    // The new rows were appended at the end and have to be sorted in. The stable sort leaves the
    // original h2h1 ahead of the h2f with the same candidate time.
    std::stable_sort(response.rows.begin(), response.rows.end(), [](const auto& a, const auto& b) {
      return total_order_less(a.candidate_ts, b.candidate_ts);
    });
    synthesize_ms = since_ms(synthesize_started);
  }
  // The last row is left out because the scan does not consider it.
  stats.total_rows = count_u32(n - 1);
  SailGpTransitionProfile& p = response.profile;
  p.scan_ms = scan_ms;
  p.synthesize_ms = synthesize_ms;
  p.count = stats.kept;
  p.row_count = response.row_count;
  p.input_bytes = request.packed_bytes.size();
  p.diagnostics_returned = count_u32(response.diagnostics.size());
  // With 300 decisions, 256 are returned and 44 are reported here.
  p.diagnostics_truncated = count_u32(decisions - response.diagnostics.size());
  p.core_ms = since_ms(started);
  return response;
}

// Packs the columns and settings and runs the packed computation, then reduces its diagnostics to
// a count and a tally per rejection reason.
Result<ResidentSailGpTransitions> compute_resident_sailgp_transitions(const SailGpTransitionColumns& columns,
                                                                      const SailGpTransitionSettings& settings) {
  const std::size_t n = columns.ts.size();
  // The packed check accepts columns longer than the row count, so equal lengths have to be
  // enforced here.
  if (columns.sailgpmode.size() != n || columns.heel_windward.size() != n || columns.length_rh_lw_mm.size() != n ||
      (columns.heel_deg_windward && columns.heel_deg_windward->size() != n)) {
    return fail("Resident SailGP transition columns must have one aligned length.");
  }
  // Too few rows gives an empty success here, whereas the packed call fails.
  if (n < 2) return ResidentSailGpTransitions{};
  SailGpTransitionPackedRequest request;
  // Room for all the columns at once, so the appends need not move bytes already written.
  request.packed_bytes.reserve((columns.heel_deg_windward ? 5 : 4) * n * sizeof(double));
  request.columns.ts = append_float_column(request.packed_bytes, "ts", columns.ts);
  request.columns.sailgpmode = append_float_column(request.packed_bytes, "sailgpmode", columns.sailgpmode);
  request.columns.heel_windward = append_float_column(request.packed_bytes, "heel_windward", columns.heel_windward);
  if (columns.heel_deg_windward) {
    request.columns.heel_deg_windward =
        append_float_column(request.packed_bytes, "heel_deg_windward", *columns.heel_deg_windward);
  }
  request.columns.length_rh_lw_mm = append_float_column(request.packed_bytes, "length_rh_lw_mm", columns.length_rh_lw_mm);
  request.row_count = n;
  request.pre_sec = settings.pre_sec;
  request.post_sec = settings.post_sec;
  request.pre_stable_sec = settings.pre_stable_sec;
  request.pre_hiccup_max_sec = settings.pre_hiccup_max_sec;
  auto packed = compute_packed_sailgp_transitions(std::move(request));
  // A failure is passed on before packed is dereferenced.
  if (!packed) return packed.failure();
  ResidentSailGpTransitions out;
  out.rows = std::move(packed->rows);
  // Widened before the addition, which could wrap in 32 bits.
  out.diagnostic_count =
      std::uint64_t{packed->profile.diagnostics_returned} + std::uint64_t{packed->profile.diagnostics_truncated};
  // Only stored diagnostics are tallied, so on long inputs the tallies can add up to less than
  // diagnostic_count. Kept records are left out.
  for (const auto& d : packed->diagnostics) {
    if (d.status_code == 1) continue;
    const std::uint8_t code = d.reason_code;
    // Code 0 would be named "keep", so a record without status 1 and without a rejection code is
    // filed under "unknown".
    ++out.rejection_counts[std::string(code >= 1 && code <= 7 ? sailgp_transition_reason_name(code) : "unknown")];
  }
  return out;
}

}  // namespace bw::core
