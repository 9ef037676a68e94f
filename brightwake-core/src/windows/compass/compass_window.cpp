// The compass window payload: one log's rows walked once, near-maneuver, slow and unconvertible rows
// left out, headings and courses brought to true north, the accepted rows handed to the steady-run
// analysis, and the plain-language notes that say what the verdict can and cannot tell.
#include "brightwake/core/windows/compass/compass_window.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "brightwake/core/bearing_reference/bearing_conversion.h"
#include "brightwake/core/columns/value_key.h"
#include "brightwake/core/numeric/angles.h"
#include "brightwake/core/session/committed_selection.h"
#include "brightwake/core/session/deferred_hydration.h"
#include "brightwake/core/text/ascii.h"
#include "brightwake/core/windows/graph/graph_metric_samples.h"
#include "brightwake/core/windows/maneuver_visuals/maneuver_trace_kernels.h"
#include "brightwake/core/windows/window_context.h"
#include "brightwake/core/windows/window_shared.h"
#include "brightwake/foundation/text.h"
#include "brightwake/json/record.h"
#include "brightwake/json/writer.h"

namespace bw::core {
namespace {

using json::field;

// Bounds of the request.
constexpr double kMaxMinimumSpeedKn = 100.0;
// Upper limit for maxPoints. The refusal text in check_compass_window_request spells out 60000 by
// hand, so a new value here needs the same edit there.
constexpr std::uint64_t kMaxCompassPoints = 60000;
// Rows this close to a recorded maneuver are left out.
constexpr double kManeuverMarginMs = 15000.0;
// A larger step between two rows, or a step back, breaks the steady window.
constexpr double kMaxRowStepMs = 3000.0;
// Sailing-angle bands of the "upwind" and "downwind" modes, by the course's wind angle.
constexpr double kUpwindMinDeg = 25.0;
constexpr double kUpwindMaxDeg = 70.0;
// Both bands include their end values and they do not meet: a course 90 degrees off the wind
// belongs to neither mode, and neither does one at 10 or 178.
constexpr double kDownwindMinDeg = 110.0;
constexpr double kDownwindMaxDeg = 175.0;
// Speed rings: steps of 2 kn up to 10 kn, 5 kn up to 25 kn, else 10 kn.
constexpr double kSmallRingTopKn = 10.0;
constexpr double kMiddleRingTopKn = 25.0;

constexpr std::string_view kNoteWindFromHeading =
    "Wind derived from heading cannot independently support a tack-symmetry assessment.";
constexpr std::string_view kNoteConfiguredWind =
    "The configured wind direction sets sailing angles; it is not independent compass corroboration.";
constexpr std::string_view kNoteInferredVkxReference =
    "This older log has no saved bearing-reference metadata. Its magnetic heading reference was inferred from the "
    "original Vakaros VKX format; reimporting the source records that reference explicitly.";
constexpr std::string_view kNoteNoHeading = "An independently recorded heading channel is required.";
constexpr std::string_view kNoteNoTrack = "Recorded COG, speed and timestamps are required.";
// The notes that begin with a space are tails: the build puts a row or interval count directly in
// front, giving for example "12 paired samples lacked ...".
constexpr std::string_view kNoteConversionFailures =
    " paired samples lacked a resolved true-north bearing reference or valid declination.";
constexpr std::string_view kNoteExcluded = " samples were excluded by missing data, speed or sailing-angle filters.";
// The 15 seconds in this text is kManeuverMarginMs written out, so the two have to change
// together.
constexpr std::string_view kNoteNearManeuvers = " samples were excluded within 15 seconds of recorded manoeuvres.";
constexpr std::string_view kNoteRejectedIntervals = " intervals were too short or did not meet steady-sailing limits.";
constexpr std::string_view kNoteNoWind =
    "Usable wind direction is unavailable; compass sectors remain useful, but sailing polar and tack symmetry need "
    "wind.";
constexpr std::string_view kNoteFewPairs =
    "Tack symmetry needs at least three independent, matched opposite-tack pairs; heading sectors with sailing data "
    "can still be examined. Adjacent steady windows count as one run.";
constexpr std::string_view kNoteCaveat =
    "Leeway, current, heading-dependent deviation and sensor timing can produce similar patterns. Thresholds are "
    "diagnostic heuristics, not calibration accuracy.";

// Turns the verdict code into display text. A code not listed here reads as "Insufficient
// evidence", so a new verdict needs its own line to be told apart.
std::string_view assessment_text(std::string_view code) {
  if (code == "no_clear_inconsistency") return "No clear inconsistency in sampled directions";
  if (code == "sector_evidence_only") return "Observed heading sectors available";
  if (code == "repeated_asymmetry") return "Repeated asymmetry";
  return "Insufficient evidence";
}

// True when the wind's provenance, written as JSON, names the heading.
bool wind_provenance_mentions_heading(const json::Value& provenance) {
  // Searching the whole serialized value catches the heading in keys as well as values, at
  // whatever depth, without relying on a provenance layout.
  const std::string text = ascii_lower(json::to_compact(provenance));
  return text.find("heading") != std::string::npos || text.find("hdg") != std::string::npos;
}

// A bearing column read in true degrees: its reference settled once, the declination and position
// looked up per row only for a magnetic one.
class TrueBearingColumn {
 public:
  TrueBearingColumn() = default;
  // Keeps bare pointers to the log's columns, so it has to be built after hydration and used while
  // the log stays put. A null column is allowed: the reference stays "unknown", and column()
  // returns null, which read_rows turns into NaN rows.
  TrueBearingColumn(const ResidentLog& log, const ResidentColumn* column)
      : column_(column),
        lat_(resolve_value_column(log, "lat", std::nullopt)),
        lon_(resolve_value_column(log, "lon", std::nullopt)) {
    if (column == nullptr) return;
    const WindowBearingSource source = window_bearing_source(log, column->key, column->key);
    // A reference that cannot be read becomes "unknown" and not "true", so its rows go through
    // converted() instead of passing as true bearings.
    reference_ = read_bearing_reference(source.reference).value_or("unknown");
    already_true_ = reference_ == "true";
    declination_ = source.declination;
  }

  const ResidentColumn* column() const { return column_; }

  // The true case inline: it is every row of most logs.
  std::optional<double> to_true(std::uint64_t row, double t, double value) const {
    if (already_true_) return norm360(value);  // only wrapped
    return converted(row, t, value);
  }

 private:
  // Kept out of line so that building the request does not swell the row loop around the inline
  // true case. An empty result means no true bearing for this row; the caller decides whether that
  // drops the row or merely its wind.
  [[gnu::noinline]] std::optional<double> converted(std::uint64_t row, double t, double value) const {
    BearingConversionRequest request;
    request.bearing = value;
    request.source_reference = reference_;
    request.target_reference = "true";
    if (declination_ != nullptr) request.declination.logged_declination = value_at(*declination_, row);
    request.declination.timestamp_ms = t;
    if (lat_ != nullptr) request.declination.lat = value_at(*lat_, row);
    if (lon_ != nullptr) request.declination.lon = value_at(*lon_, row);
    return convert_bearing_reference(request).bearing;
  }

  const ResidentColumn* column_ = nullptr;
  const ResidentColumn* lat_ = nullptr;
  const ResidentColumn* lon_ = nullptr;
  const ResidentColumn* declination_ = nullptr;
  std::string reference_ = "unknown";
  bool already_true_ = false;
};

// Fills out with one value per row of [first, last). A missing column gives NaN for each row, so
// the row loop can index every buffer alike and let its isfinite tests reject the value.
void read_rows(const ResidentColumn* column, std::uint64_t first, std::uint64_t last, std::vector<double>& out) {
  if (column != nullptr) read_column_rows(*column, first, last, out);
  else out.assign(last - first, std::numeric_limits<double>::quiet_NaN());
}

// Picks the ring spacing from the fastest sample and rounds the scale up to a whole ring. A top
// speed of 7.3 kn gives 2 kn steps, ceil(3.65) = 4 rings and a scale of 8 kn; 12 kn gives 5 kn
// steps, 3 rings and 15 kn.
CompassChartPreparation compass_chart_preparation(std::span<const CompassRun> runs) {
  double top_speed = 0;
  for (const CompassRun& run : runs) {
    for (const CompassSample& s : run) {
      if (!std::isnan(s.sog_kn)) top_speed = std::max(top_speed, s.sog_kn);
    }
  }
  CompassChartPreparation c;
  // The limits are inclusive: exactly 10 kn still gets five rings of 2 kn, while 10.1 kn moves to
  // 5 kn steps and a 15 kn scale.
  c.ring_step_kn = top_speed <= kSmallRingTopKn ? 2.0 : top_speed <= kMiddleRingTopKn ? 5.0 : 10.0;
  // At least one ring is kept, so with no runs at all the chart still has a 2 kn scale and not an
  // empty one.
  const double rings = std::max(1.0, std::ceil(top_speed / c.ring_step_kn));
  c.top_scale_kn = c.ring_step_kn * rings;
  for (double i = 1; i <= rings; ++i) c.ring_values_kn.push_back(c.ring_step_kn * i);
  return c;
}

}  // namespace

// The quoted names are the JSON keys and the member pointers tie them to the struct, so renaming a
// member leaves the JSON as it was while editing a string changes the contract. The spec is a
// function-local static, built on the first call and shared by later ones.
const json::RecordSpec& CompassWindowRequest::json_record() {
  using R = CompassWindowRequest;
  static const json::RecordSpec record_spec = json::RecordSpec("CompassWindowRequest", {
                                                                        field("contractName", &R::contract_name),
                                                                        field("contractVersion", &R::contract_version),
                                                                        field("logId", &R::log_id),
                                                                        field("rangeScope", &R::range_scope).defaulted(),
                                                                        field("sailingMode", &R::sailing_mode).defaulted(),
                                                                        field("minimumSpeedKn", &R::minimum_speed_kn).defaulted(),
                                                                        field("windAngleDeg", &R::wind_angle_deg).defaulted(),
                                                                        field("windSource", &R::wind_source).defaulted(),
                                                                        field("windIndependent", &R::wind_independent).defaulted(),
                                                                        field("headingKey", &R::heading_key).defaulted(),
                                                                        field("maxPoints", &R::max_points).usize().defaulted(),
                                                                    }).count_skipped_nesting();
  return record_spec;
}

// The value limits are applied by check_compass_window_request when the build starts, so they also
// hold for a request that was filled in without JSON.
Result<CompassWindowRequest> deserialize_compass_window_request(std::string_view text) {
  return json::read_contract_from_text<CompassWindowRequest>(text);
}

const json::RecordSpec& CompassPoint::json_record() {
  using R = CompassPoint;
  static const json::RecordSpec record_spec("CompassPoint", {
                                                                field("timestampMs", &R::timestamp_ms).null_as_nan(),
                                                                field("cogDeg", &R::cog_deg).null_as_nan(),
                                                                field("headingDeg", &R::heading_deg).null_as_nan(),
                                                                field("speedKn", &R::speed_kn).null_as_nan(),
                                                                field("cogWindAngleDeg", &R::cog_wind_angle_deg),
                                                                field("headingWindAngleDeg", &R::heading_wind_angle_deg),
                                                                field("runId", &R::run_id),
                                                                field("sectorIndex", &R::sector_index),
                                                            });
  return record_spec;
}

const json::RecordSpec& CompassChartPreparation::json_record() {
  using R = CompassChartPreparation;
  static const json::RecordSpec record_spec("CompassChartPreparation", {
                                                                           field("topScaleKn", &R::top_scale_kn),
                                                                           field("ringStepKn", &R::ring_step_kn),
                                                                           field("ringValuesKn", &R::ring_values_kn),
                                                                       });
  return record_spec;
}

const json::RecordSpec& CompassWindowPayload::json_record() {
  using R = CompassWindowPayload;
  static const json::RecordSpec record_spec(
      "BrightwakeCompassWindowPayload",
      {
          field("contractName", &R::contract_name),
          field("contractVersion", &R::contract_version),
          field("revisions", &R::revisions),
          field("logRevisions", &R::log_revisions),
          field("residentIdentity", &R::resident_identity),
          field("modelRevision", &R::model_revision),
          field("selectionRevision", &R::selection_revision),
          field("logId", &R::log_id),
          field("title", &R::title),
          field("rangeScope", &R::range_scope),
          field("sailingMode", &R::sailing_mode),
          field("minimumSpeedKn", &R::minimum_speed_kn).null_as_nan(),
          field("headingKey", &R::heading_key),
          field("windAngleDeg", &R::wind_angle_deg),
          field("windSource", &R::wind_source),
          field("windIndependent", &R::wind_independent),
          field("assessment", &R::assessment),
          field("assessmentText", &R::assessment_text),
          field("reasons", &R::reasons),
          field("acceptedMinutes", &R::accepted_minutes).null_as_nan(),
          field("runCount", &R::run_count),
          field("matchedPairCount", &R::matched_pair_count),
          field("directionalCoverageDeg", &R::directional_coverage_deg),
          field("sectors", &R::sectors),
          field("runs", &R::runs),
          field("points", &R::points),
          field("symmetry", &R::symmetry),
          field("chartPreparation", &R::chart_preparation),
          field("diagnostics", &R::diagnostics),
      });
  return record_spec;
}

// Returns the text of the first rule broken, or nothing when the request is acceptable. The build
// relies on these limits further down and does not test them again.
std::optional<std::string> check_compass_window_request(const CompassWindowRequest& r) {
  if (r.contract_name != kCompassWindowRequestContract || r.contract_version != kCompassWindowRequestVersion) {
    return "Compass request must use BrightwakeCompassWindowRequest/v1";
  }
  if (trim(r.log_id).empty()) return "Compass logId is required";
  if (r.range_scope != "whole-log" && r.range_scope != "current-selection") {
    return "Compass rangeScope must be whole-log or current-selection";
  }
  if (r.sailing_mode != "all" && r.sailing_mode != "upwind" && r.sailing_mode != "downwind") {
    return "Compass sailingMode must be all, upwind or downwind";
  }
  // The isfinite test is needed because NaN compares false with both limits and would otherwise
  // pass.
  if (!std::isfinite(r.minimum_speed_kn) || r.minimum_speed_kn < 0 || r.minimum_speed_kn > kMaxMinimumSpeedKn) {
    return "Compass minimumSpeedKn must be between 0 and 100 knots";
  }
  // Any finite angle will do, negative or beyond a full turn, because the build wraps it before
  // use.
  if (r.wind_angle_deg && !std::isfinite(*r.wind_angle_deg)) return "Compass windAngleDeg must be finite";
  // The lower limit of 1 matters beyond tidiness: the thinning at the end of the build divides by
  // max_points.
  if (r.max_points < 1 || r.max_points > kMaxCompassPoints) return "Compass maxPoints must be between 1 and 60000";
  return std::nullopt;
}

// Gathers the times of all event types into one ascending list without repeats. The row loop's
// cursor and its binary search both depend on that order. Missing or oddly shaped maneuver data
// gives an empty list, and then no row is left out for being near a maneuver.
std::vector<double> collect_maneuver_timestamps(const ResidentLog& log) {
  std::vector<double> out;
  if (!log.maneuver_data) return out;
  const json::Value* by_type = log.maneuver_data->find("eventsByType");
  if (by_type == nullptr || !by_type->is_object()) return out;
  for (const auto& member : by_type->as_object()) {
    if (!member.value.is_array()) continue;
    for (const json::Value& event : member.value.as_array()) {
      const json::Value* ts = event.find("eventTs");
      // The second key is tried when eventTs is absent. An eventTs that is present but not a
      // number skips the event without falling back.
      if (ts == nullptr) ts = event.find("htwTs");
      if (ts == nullptr || !ts->is_number()) continue;
      const double v = ts->is_float()    ? ts->as_float()
                       : ts->is_signed() ? static_cast<double>(ts->as_signed())
                                         : static_cast<double>(ts->as_unsigned());
      if (std::isfinite(v)) out.push_back(v);
    }
  }
  // Sorting comes first because std::unique drops equal neighbours only.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// Works in a fixed order: check the request, load the columns, decide what the wind may be used
// for, walk the rows, then summarize and thin the accepted samples. A bad request, a log that is
// not open or a failed load returns an error; missing columns do not, and give a payload whose
// reasons say what was lacking.
Result<CompassWindowPayload, std::string> build_compass_window_payload(ResidentSession& session,
                                                                       const CompassWindowRequest& request) {
  if (auto refused = check_compass_window_request(request)) return fail(std::move(*refused));
  const std::optional<std::uint64_t> handle = log_handle_for_id(session, request.log_id);
  if (!handle || session.log_for_handle(*handle) == nullptr) return fail(std::string("Compass log is not open"));

  // The key is carried out of the block as a string, and the log and column pointers are not,
  // because hydration takes the session as mutable. Log and columns are looked up again
  // afterwards.
  std::optional<std::string> heading_key;
  {
    const ResidentLog& log = *session.log_for_handle(*handle);
    if (const ResidentColumn* c = resolve_compass_heading_column(log, request.heading_key)) heading_key = c->key;
    std::vector<std::string> keys = {"ts", "cog", "sog", "lat", "lon"};
    if (heading_key) keys.push_back(*heading_key);
    // Logged wind direction is loaded only when the request brings no angle of its own, since a
    // configured wind replaces it for every row.
    if (!request.wind_angle_deg) keys.push_back("swd");
    for (const std::optional<std::string>& key : {heading_key, std::optional<std::string>("cog"),
                                                  std::optional<std::string>("swd")}) {
      if (!key) continue;
      // Converting a magnetic bearing may need a declination column, whose name comes from the
      // bearing's source entry, so it has to join the list before the load.
      if (auto entry = find_bearing_source_value(log, *key, *key); entry && entry->declination_key) {
        keys.push_back(*entry->declination_key);
      }
    }
    std::vector<Kf2V4HydrationRequest> requests;
    for (const std::string& key : keys) {
      // The heading goes through its own resolver, here and again before the row loop, so that the
      // column loaded is the column read. Keys the log does not have are passed over.
      const ResidentColumn* c = heading_key && key == *heading_key ? resolve_compass_heading_column(log, key)
                                                                   : resolve_value_column(log, key, std::nullopt);
      if (c != nullptr) requests.push_back({*handle, c->kind, c->key});
    }
    if (auto hydrated = hydrate_deferred_kf2_v4_columns(session, requests); !hydrated) {
      return fail(std::move(hydrated).error());
    }
  }
  const ResidentLog& log = *session.log_for_handle(*handle);

  CompassWindowPayload p;
  p.revisions = session.revisions;
  p.log_revisions = log.revisions;
  p.resident_identity = log.resident_identity;
  p.model_revision = session.revisions.model_revision;
  p.selection_revision = session.revisions.selection_revision;
  p.log_id = log.log_id;
  p.title = log.metadata.log_name;
  p.range_scope = request.range_scope;
  p.sailing_mode = request.sailing_mode;
  p.minimum_speed_kn = request.minimum_speed_kn;
  p.heading_key = heading_key;
  if (request.wind_angle_deg) p.wind_angle_deg = norm360(*request.wind_angle_deg);

  // Whether the wind can vouch for the compass: not when it was itself derived from the heading.
  const bool named_source = request.wind_source && !request.wind_source->empty();
  // An empty source name counts as none. Without a name, the source is "configured" if the request
  // carries an angle and "logged" otherwise.
  p.wind_source = named_source ? *request.wind_source : request.wind_angle_deg ? "configured" : "logged";
  const bool from_heading = ascii_lower(p.wind_source).find("heading") != std::string::npos;
  // The log's provenance describes the logged wind, so it has no bearing on an angle supplied by
  // the request.
  const bool provenance_heading = !request.wind_angle_deg && log.metadata.wind_provenance &&
                                  wind_provenance_mentions_heading(*log.metadata.wind_provenance);
  bool symmetry_allowed = false;
  if (from_heading) {
    p.wind_independent = false;
    p.reasons.emplace_back(kNoteWindFromHeading);
  } else {
    // Independence has to be claimed: a request that leaves the flag out is reported as not
    // independent.
    p.wind_independent = request.wind_independent.value_or(false) && !provenance_heading;
    // An empty optional does not equal false, so leaving the flag out still allows the symmetry
    // assessment. An explicit false, or provenance that names the heading, rules it out and adds
    // the note.
    if (request.wind_independent == false || provenance_heading) p.reasons.emplace_back(kNoteWindFromHeading);
    else symmetry_allowed = true;
  }
  if (p.wind_source == "configured") p.reasons.emplace_back(kNoteConfiguredWind);

  // Ranges are half-open, first row included and end row not, so the whole log is {0, length}.
  const auto ranges = request.range_scope == "current-selection"
                          ? selected_row_ranges(session, *handle, log.length)
                          : std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, log.length}};
  const ResidentColumn* ts = resolve_value_column(log, "ts", std::nullopt);
  const ResidentColumn* cog_column = resolve_value_column(log, "cog", std::nullopt);
  const ResidentColumn* sog = resolve_value_column(log, "sog", std::nullopt);
  const ResidentColumn* heading_column = heading_key ? resolve_compass_heading_column(log, *heading_key) : nullptr;
  if (heading_column != nullptr && !log.metadata.bearing_source_metadata &&
      fallback_bearing_source(log.metadata.file_source, log.metadata.original_file_name, heading_column->key)) {
    p.reasons.emplace_back(kNoteInferredVkxReference);
  }
  if (heading_column == nullptr) p.reasons.emplace_back(kNoteNoHeading);
  if (cog_column == nullptr || sog == nullptr || ts == nullptr) p.reasons.emplace_back(kNoteNoTrack);

  const std::vector<double> maneuvers = collect_maneuver_timestamps(log);
  // These counts overlap. A row near a maneuver or with a failed conversion is also counted in
  // excluded, so the numbers in the notes must not be added together.
  std::uint64_t conversion_failures = 0, excluded = 0, near_maneuvers = 0;
  bool wind_seen = request.wind_angle_deg.has_value();
  CompassRunBuilder builder;
  if (ts != nullptr && cog_column != nullptr && sog != nullptr && heading_column != nullptr) {
    const TrueBearingColumn heading(log, heading_column);
    const TrueBearingColumn cog(log, cog_column);
    // With a configured wind the column is null, its rows read as NaN and the logged branch is
    // never entered.
    const TrueBearingColumn swd(log, request.wind_angle_deg ? nullptr : resolve_value_column(log, "swd", std::nullopt));
    const std::optional<CompassWind> configured_wind =
        request.wind_angle_deg ? std::optional<CompassWind>(compass_wind(norm360(*request.wind_angle_deg))) : std::nullopt;
    const bool upwind = request.sailing_mode == "upwind";
    const bool downwind = request.sailing_mode == "downwind";
    std::vector<double> ts_rows, cog_rows, sog_rows, heading_rows, swd_rows;
    auto near = maneuvers.begin();  // the first maneuver not before the last row's margin
    for (const auto& [start, end] : ranges) {
      builder.begin_range();
      // Starts afresh for each range, so the first row is not measured against the last row of the
      // range before. It lives outside the block loop, so a block boundary does not interrupt a
      // steady window.
      double previous = std::numeric_limits<double>::quiet_NaN();  // the last finite time, NaN for none
      for (std::uint64_t first = start; first < end; first += kGraphRowBlock) {
        const std::uint64_t last = std::min(end, first + kGraphRowBlock);
        read_rows(ts, first, last, ts_rows);
        read_rows(cog_column, first, last, cog_rows);
        read_rows(sog, first, last, sog_rows);
        read_rows(heading_column, first, last, heading_rows);
        read_rows(swd.column(), first, last, swd_rows);
        for (std::uint64_t r = first; r < last; ++r) {
          const std::size_t i = r - first;
          const double t = ts_rows[i];
          if (!std::isfinite(t)) {
            ++excluded;
            // With no time there is no step to measure, so the window is closed here, and the NaN
            // keeps the next row from being compared with a stale time.
            previous = std::numeric_limits<double>::quiet_NaN();
            builder.break_window();
            continue;
          }
          // Set for rows that lack a bearing or a conversion: they are dropped but may sit inside
          // a steady window. Slow rows, rows near a maneuver and rows outside the sailing band
          // leave it false and close the window.
          bool keep_open = false;
          std::optional<CompassSample> sample;
          // Times mostly rise: the cursor moves forward, and back by a search when they do not.
          if (near != maneuvers.begin() && *(near - 1) >= t - kManeuverMarginMs) {
            // With maneuvers at 100000 and 200000 ms, a row at 150000 leaves the cursor on the
            // second. If time then falls back to 110000, the first is within reach again (100000
            // >= 95000) and the search returns to it.
            near = std::lower_bound(maneuvers.begin(), near, t - kManeuverMarginMs);
          }
          while (near != maneuvers.end() && *near < t - kManeuverMarginMs) ++near;
          // The cursor now stands on the first maneuver at or after t minus the margin, so testing
          // that one is enough. Both ends count: for a maneuver at 100000 ms, a row at 115000 is
          // left out and one at 115001 is not.
          if (near != maneuvers.end() && *near <= t + kManeuverMarginMs) {
            ++near_maneuvers;
          } else if (!std::isfinite(sog_rows[i]) || sog_rows[i] < request.minimum_speed_kn) {
          } else if (!std::isfinite(heading_rows[i]) || !std::isfinite(cog_rows[i])) {
            keep_open = true;
          } else {
            const std::optional<double> h = heading.to_true(r, t, heading_rows[i]);
            // The course is converted only once the heading has succeeded, so a row adds at most
            // one to the failure count.
            const std::optional<double> c = h ? cog.to_true(r, t, cog_rows[i]) : std::nullopt;
            if (!h || !c) {
              ++conversion_failures;
              keep_open = true;
            } else {
              std::optional<CompassWind> logged;
              if (!configured_wind && std::isfinite(swd_rows[i])) {
                // A wind that cannot be converted is not counted as a failure. The row merely has
                // no wind, which "all" accepts and the two banded modes reject.
                if (const std::optional<double> w = swd.to_true(r, t, swd_rows[i])) logged = compass_wind(*w);
              }
              const CompassWind* wind = configured_wind ? &*configured_wind : logged ? &*logged : nullptr;
              // Noted before the sailing band is applied, so usable wind counts as seen even if
              // every row falls outside the band.
              wind_seen |= wind != nullptr;
              // The difference is folded before its size is taken: course 10 with wind 350 gives
              // -340, which is 20 degrees off the wind and not 340. The 0.0 used without wind is
              // never judged, since both bands require a wind first.
              const double angle = wind ? std::fabs(wrap180_shift180(*c - wind->deg)) : 0.0;
              const bool kept = upwind     ? wind && angle >= kUpwindMinDeg && angle <= kUpwindMaxDeg
                                : downwind ? wind && angle >= kDownwindMinDeg && angle <= kDownwindMaxDeg
                                           : true;
              if (kept) sample = make_compass_sample(wind, r, t, *c, *h, sog_rows[i]);
            }
          }
          // Two gaps are checked. The first is against the previous timed row, kept or not, where
          // a repeated time also breaks. The second is against the window's last sample and
          // catches a string of dropped rows: a sample at 0, rows without heading at 1000, 2000
          // and 3000, then a sample at 4000 has small steps but a 4000 ms hole.
          if ((std::isfinite(previous) && (t <= previous || t - previous > kMaxRowStepMs)) ||
              (builder.window_last_ts() && t - *builder.window_last_ts() > kMaxRowStepMs)) {
            // Has to come before the sample is added, so that a row after a gap opens the new
            // window instead of joining the old one.
            builder.break_window();
          }
          previous = t;
          if (sample) {
            builder.add_window_sample(*sample);
          } else {
            ++excluded;
            if (!keep_open) builder.break_window();
          }
        }
      }
      // No later row in this range can close the last window, so it is closed here, before the
      // next range begins or the results are read.
      builder.break_window();
    }
  }

  const std::pair<std::uint64_t, std::string_view> counted[] = {{conversion_failures, kNoteConversionFailures},
                                                                {excluded, kNoteExcluded},
                                                                {near_maneuvers, kNoteNearManeuvers},
                                                                {builder.rejected_intervals(), kNoteRejectedIntervals}};
  for (const auto& [count, note] : counted) {
    if (count >= 1) p.reasons.push_back(std::to_string(count) + std::string(note));
  }
  if (!wind_seen) p.reasons.emplace_back(kNoteNoWind);

  const std::vector<CompassRun>& runs = builder.runs();
  // The index serves as the run's id here and again as the id on each chart point, so both have to
  // follow the order of builder.runs().
  for (std::size_t i = 0; i < runs.size(); ++i) p.runs.push_back(summarize_compass_run(runs[i], i));
  p.sectors = build_compass_sectors(runs);
  // When this is skipped the symmetry stays at its default, and the verdict below is drawn from
  // that and the sectors.
  if (symmetry_allowed && wind_seen) p.symmetry = assess_tack_symmetry(p.runs);
  p.assessment = std::string(compass_verdict(p.sectors, p.symmetry));
  p.assessment_text = std::string(assessment_text(p.assessment));
  if (p.assessment == "sector_evidence_only") p.reasons.emplace_back(kNoteFewPairs);
  p.reasons.emplace_back(kNoteCaveat);

  double seconds = 0;
  for (const CompassRunSummary& r : p.runs) seconds += r.accepted_seconds;
  p.accepted_minutes = seconds / 60.0;
  p.run_count = p.runs.size();
  p.matched_pair_count = p.symmetry.pair_count;
  for (const CompassSector& s : p.sectors) p.directional_coverage_deg += s.run_count > 0 ? kCompassSectorDeg : 0.0;

  std::uint64_t total = 0;
  for (const CompassRun& run : runs) total += run.size();
  // Rounds the division up so the points never exceed max_points: 100001 samples with a limit of
  // 60000 give a stride of 2 and 50001 points. With no samples the quotient is 0, and the floor of
  // 1 keeps the stride valid.
  const std::uint64_t stride = std::max<std::uint64_t>(1, total / request.max_points + (total % request.max_points != 0));
  std::uint64_t k = 0;
  for (std::size_t id = 0; id < runs.size(); ++id) {
    for (const CompassSample& s : runs[id]) {
      // The counter runs on across runs and also advances on skipped samples. Thinning is
      // therefore even over the whole set, and a run shorter than the stride may end up with no
      // point.
      if (k++ % stride != 0) continue;
      CompassPoint point{s.ts, s.cog_deg, s.heading_deg, s.sog_kn, std::nullopt, std::nullopt, id,
                         static_cast<std::uint64_t>(std::floor(s.heading_deg / kCompassSectorDeg))};
      // Without wind both angles stay empty rather than 0, which would read as pointing straight
      // into the wind.
      if (s.has_wind) {
        point.cog_wind_angle_deg = wrap180_shift180(s.cog_deg - s.wind_deg);
        point.heading_wind_angle_deg = wrap180_shift180(s.heading_deg - s.wind_deg);
      }
      p.points.push_back(point);
    }
  }
  // Uses the full runs and not the thinned points, so the scale still covers a top speed whose
  // sample was skipped.
  p.chart_preparation = compass_chart_preparation(runs);
  if (conversion_failures >= 1) {
    p.diagnostics.push_back(core_warning_with_detail("compass_bearing_conversion_unavailable",
                                                     "Some compass samples could not be converted to true north",
                                                     request.log_id));
  }
  return p;
}

}  // namespace bw::core
