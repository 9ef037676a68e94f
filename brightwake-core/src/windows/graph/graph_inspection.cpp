// Graph inspection: prepares each covered log's positions and metric series once per settings,
// then answers each instant with binary searches over them.
#include "brightwake/core/windows/graph/graph_inspection.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>

#include "brightwake/core/bearing_reference/bearing_conversion.h"
#include "brightwake/core/columns/value_key.h"
#include "brightwake/core/metrics/speed_units.h"
#include "brightwake/core/numeric/civil_time.h"
#include "brightwake/core/session/resident_session.h"
#include "brightwake/core/windows/graph/graph_metric_samples.h"
#include "brightwake/core/windows/window_context.h"
#include "brightwake/core/windows/window_shared.h"
#include "brightwake/json/record.h"

namespace bw::core {
namespace {

using json::field;

// Answers what each covered log's metrics and position were at requested instants. A request is
// validated, its columns are hydrated, and for each covered log the usable rows are cut into
// time-ordered segments of positions and metric points. Those segments live in a cache on the
// session and are rebuilt only when a setting or revision in the cache key changes. Each instant
// is then looked up in them, summarized across logs, and given its neighboring valid times for
// navigation. The lookups depend on times rising strictly within a segment, which the segment
// builders ensure.
constexpr std::size_t kMaxInspectionTimestamps = 64;
constexpr std::size_t kMaxInspectionMetrics = 16;
constexpr double kMaxInspectionSmoothingSeconds = 600.0;
constexpr double kMaxInspectionDisplayScale = 1e9;
// Timestamps closer than this are one instant.
constexpr double kSameInstantMs = 0.001;

// Loaded together with the requested metrics before a series is built. The position builder finds
// ts, x, y, lat and lon under these names.
constexpr const char* kInspectionColumns[] = {"ts", "x", "y", "lat", "lon", "declination_deg"};

// The first segment whose span holds t, with the index of the first point not before t.
template <class Segment, class TimeOf, class Found>
auto at_time(std::span<const Segment> segments, double t, TimeOf time_of, Found found) -> decltype(found(segments[0], 0)) {
  for (const Segment& segment : segments) {
    // Passing this test means that front <= t <= back, so the search below always finds an element
    // and segment[i] is valid.
    if (segment.empty() || time_of(segment.front()) > t || time_of(segment.back()) < t) continue;
    const auto it = std::lower_bound(segment.begin(), segment.end(), t,
                                     [&](const auto& p, double v) { return time_of(p) < v; });
    const std::size_t i = static_cast<std::size_t>(it - segment.begin());
    // An exact hit is settled first. After it, t lies strictly between two points, so i is at
    // least 1 and segment[i - 1] exists. The found callbacks rely on this too.
    if (time_of(segment[i]) == t) return found(segment, i);
    // Values are not interpolated across a wide gap. The search goes on because a later segment
    // may also span t.
    if (time_of(segment[i]) - time_of(segment[i - 1]) > kGraphMaxGapMs) continue;
    return found(segment, i);
  }
  return std::nullopt;
}

// Needs both ends. A coordinate missing on either side stays missing instead of being taken from
// the other one.
std::optional<double> lerp_optional(const std::optional<double>& a, const std::optional<double>& b, double f) {
  if (!a || !b) return std::nullopt;
  return *a + f * (*b - *a);
}

// Writes fixed notation, so 12.34 with one digit gives "12.3". A text that does not fit the buffer
// gives "-", the same mark used for a missing value.
std::string formatted_inspection_value(double v, std::uint8_t digits) {
  char buffer[400];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, digits);
  if (ec != std::errc()) return "-";
  return std::string(buffer, end);
}

// Turns half-open row ranges into closed time ranges, which is why the last row is end - 1. Rows
// 10 to 20 give the times of rows 10 and 19. A range with no time at either end is dropped, and
// held_value_at_time then finds nothing there.
std::vector<GraphTimeDomain> selection_time_ranges(const ResidentColumn& ts,
                                                   std::span<const std::pair<std::uint64_t, std::uint64_t>> ranges) {
  std::vector<GraphTimeDomain> out;
  for (const auto& [start, end] : ranges) {
    const std::optional<double> first = value_at(ts, start), last = value_at(ts, end - 1);
    if (first && last) out.push_back({*first, *last});
  }
  return out;
}

// Reads one metric's selected rows, converts them to display units and cuts them into segments. It
// returns nothing when the log lacks the time column or the metric, and the caller then leaves the
// key out of the map so the log shows "-".
std::optional<InspectionMetricSeries> build_inspection_metric_series(const ResidentSession& session,
                                                                     const ResidentLog& log,
                                                                     const GraphInspectionRequest& request,
                                                                     std::string_view key, std::string_view speed_unit,
                                                                     std::span<const std::pair<std::uint64_t, std::uint64_t>> rows) {
  const ResidentColumn* ts = resolve_value_column(log, "ts", std::nullopt);
  const ValueDefinition def = window_value_definition(session, key);
  const std::optional<WindowMetricColumn> metric = graph_metric_column(log, key, def.point_mode);
  if (ts == nullptr || !metric) return std::nullopt;
  double factor = metric_speed_factor(key, def, speed_unit).value_or(1.0);
  // The request's own scale is multiplied onto the unit factor, not used in its place. A factor of
  // 2 with a scale of 10 gives 20.
  if (auto scale = request.metric_display_scales.find(std::string(key)); scale != request.metric_display_scales.end()) {
    factor *= scale->second;
  }
  const GraphSampleSettings settings = graph_sample_settings(log, *metric, key, def, factor, request.bearing_reference);
  InspectionMetricSeries series;
  series.is_bearing = def.is360_degrees;
  series.digits = def.digits_show;
  series.time_ranges = selection_time_ranges(*ts, rows);
  std::vector<GraphPoint> run;
  const double window_ms = request.smoothing.window_seconds * 1000.0;
  const auto close = [&] {
    if (run.empty()) return;
    // Smoothing runs on each finished run separately, so points on either side of a break never
    // mix. A window of 0 keeps the samples as they are.
    if (request.smoothing.window_seconds > 0) run = smooth_graph_series(run, window_ms, series.is_bearing);
    series.segments.push_back(std::move(run));
    run = {};
  };
  // Unusable rows are skipped; only time steps break a segment.
  for_each_metric_sample(
      session, log, *ts, settings,
      [&](std::uint64_t, double t, double v) {
        // A time that repeats or steps back also starts a new run, which keeps the times in each
        // segment strictly rising. The lookups need that for their binary searches and for
        // dividing by the time step.
        if (!run.empty() && (run.back().time_ms >= t || t - run.back().time_ms > kGraphMaxGapMs)) close();
        run.push_back({t, v});
      },
      [] {}, close);
  return series;
}

// Gathers everything that the instants need from one log, so that later lookups do not read its
// columns. The valid times come from positions and all metrics together, which lets navigation
// stop where just one of them has data.
InspectionLogData build_inspection_log_context(const ResidentSession& session, const ResidentLog& log,
                                               const GraphInspectionRequest& request,
                                               std::span<const std::string> keys, std::string_view speed_unit) {
  InspectionLogData data;
  data.log_id = log.log_id;
  const auto rows = selected_row_ranges(session, log.handle, log.length);
  data.positions = build_inspection_position_segments(log, rows);
  for (const InspectionPositionSegment& segment : data.positions) {
    for (const InspectionPositionSample& s : segment) data.valid_timestamps.push_back(s.time_ms);
  }
  for (const std::string& key : keys) {
    std::optional<InspectionMetricSeries> series =
        build_inspection_metric_series(session, log, request, key, speed_unit, rows);
    if (!series) continue;
    for (const auto& segment : series->segments) {
      for (const GraphPoint& p : segment) data.valid_timestamps.push_back(p.time_ms);
    }
    data.metrics.emplace(key, std::move(*series));
  }
  std::vector<double>& times = data.valid_timestamps;
  std::sort(times.begin(), times.end());
  std::size_t kept = 0;
  // Compacts the sorted times in place, measuring from the last time kept and not from the last
  // one seen. Of 1.0, 1.0004 and 1.0012, the second is dropped, and the third stays because it is
  // 0.0012 after 1.0.
  for (double t : times) {
    if (kept == 0 || t - times[kept - 1] >= kSameInstantMs) times[kept++] = t;
  }
  times.resize(kept);
  return data;
}

// Takes the minimum, mean and maximum of one metric over the logs that have a value at this
// instant. Values 10 and 14 give 10, 12 and 14. With fewer than two values there is nothing to
// compare and no summary is made.
std::optional<GraphInspectionMetricSummary> summarize_inspection_metric(
    std::span<const GraphInspectionLogSample> logs, std::size_t index, const std::string& key) {
  std::size_t count = 0;
  double sum = 0, lo = 0, hi = 0;
  for (const GraphInspectionLogSample& log : logs) {
    // Uses the metric's position as index, so each log must hold one value per key in key order,
    // as build_inspection_metric_values provides.
    const std::optional<double>& v = log.values[index].value;
    if (!v) continue;
    lo = count == 0 ? *v : std::min(lo, *v);
    hi = count == 0 ? *v : std::max(hi, *v);
    sum += *v;
    ++count;
  }
  if (count < 2) return std::nullopt;
  return GraphInspectionMetricSummary{key, lo, sum / static_cast<double>(count), hi};
}

struct LabelUnit {
  std::string label;
  std::string unit;
};

std::vector<GraphInspectionMetricValue> build_inspection_metric_values(std::span<const std::string> keys,
                                                                       const InspectionLogData& data,
                                                                       const GraphInspectionRequest& request, double t,
                                                                       std::span<const LabelUnit> labels) {
  std::vector<GraphInspectionMetricValue> out;
  out.reserve(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // Starts as an empty entry and is pushed even when the log has no such metric. Skipping it
    // would shift the later keys and break the indexing in summarize_inspection_metric.
    GraphInspectionMetricValue v{keys[i], std::nullopt, "-", labels[i].label, labels[i].unit};
    if (auto found = data.metrics.find(keys[i]); found != data.metrics.end()) {
      const InspectionMetricSeries& s = found->second;
      // When video log ids are given, the latest sample is held. Otherwise the value is
      // interpolated between its neighbors.
      const std::optional<double> value = request.video_log_ids
                                              ? held_value_at_time(s.segments, s.time_ranges, t)
                                              : interpolated_value_at_time(s.segments, t, s.is_bearing);
      if (value && std::isfinite(*value)) {
        v.value = value;
        v.formatted_value = formatted_inspection_value(*value, s.digits);
      }
    }
    out.push_back(std::move(v));
  }
  return out;
}

// Finds the valid times before and after t. With times 1000, 2000 and 3000, t = 2000 gives 1000
// and 3000, and t = 2500 gives 2000 and 3000. At either end the missing neighbor stays unset,
// while the log id is still filled in.
void set_navigation(GraphInspectionTimestampResult& r, const InspectionLogData* nav, double t) {
  if (nav == nullptr) return;
  const std::vector<double>& a = nav->valid_timestamps;
  std::size_t c = static_cast<std::size_t>(std::lower_bound(a.begin(), a.end(), t) - a.begin());
  if (c > 0) r.previous_valid_timestamp_ms = a[c - 1];
  // Steps past a time that counts as t itself; otherwise moving to the next valid time would stay
  // on the same instant.
  if (c < a.size() && std::fabs(a[c] - t) <= kSameInstantMs) ++c;
  if (c < a.size()) r.next_valid_timestamp_ms = a[c];
  r.navigation_log_id = nav->log_id;
}

}  // namespace

const json::RecordSpec& GraphInspectionRequest::json_record() {
  using R = GraphInspectionRequest;
  static const json::RecordSpec record_spec = json::RecordSpec(
      "GraphInspectionRequest", {
                                    field("contractName", &R::contract_name),
                                    field("contractVersion", &R::contract_version),
                                    field("requestId", &R::request_id),
                                    field("timestampsMs", &R::timestamps_ms),
                                    field("metricKeys", &R::metric_keys),
                                    field("metricDisplayScales", &R::metric_display_scales).defaulted(),
                                    field("smoothing", &R::smoothing),
                                    field("speedUnit", &R::speed_unit).one_of(kWindowSpeedUnits),
                                    field("bearingReference", &R::bearing_reference).one_of(kWindowBearingReferences),
                                    field("focusLogId", &R::focus_log_id).defaulted(),
                                    field("fleetRoleScope", &R::fleet_role_scope).defaulted(),
                                    field("videoLogIds", &R::video_log_ids).defaulted(),
                                }).count_skipped_nesting();
  return record_spec;
}

Result<GraphInspectionRequest> deserialize_graph_inspection_request(std::string_view text) {
  return json::read_contract_from_text<GraphInspectionRequest>(text);
}

const json::RecordSpec& GraphInspectionPosition::json_record() {
  using R = GraphInspectionPosition;
  static const json::RecordSpec record_spec("GraphInspectionPosition", {
                                                                           field("x", &R::x),
                                                                           field("y", &R::y),
                                                                           field("latitude", &R::latitude),
                                                                           field("longitude", &R::longitude),
                                                                       });
  return record_spec;
}

const json::RecordSpec& GraphInspectionMetricValue::json_record() {
  using R = GraphInspectionMetricValue;
  static const json::RecordSpec record_spec("GraphInspectionMetricValue",
                                            {
                                                field("metricKey", &R::metric_key),
                                                field("value", &R::value),
                                                field("formattedValue", &R::formatted_value),
                                                field("label", &R::label),
                                                field("unit", &R::unit),
                                            });
  return record_spec;
}

const json::RecordSpec& GraphInspectionLogSample::json_record() {
  using R = GraphInspectionLogSample;
  static const json::RecordSpec record_spec("GraphInspectionLogSample", {
                                                                            field("logId", &R::log_id),
                                                                            field("values", &R::values),
                                                                            field("position", &R::position),
                                                                        });
  return record_spec;
}

const json::RecordSpec& GraphInspectionMetricSummary::json_record() {
  using R = GraphInspectionMetricSummary;
  static const json::RecordSpec record_spec("GraphInspectionMetricSummary", {
                                                                                field("metricKey", &R::metric_key),
                                                                                field("minimum", &R::minimum),
                                                                                field("average", &R::average),
                                                                                field("maximum", &R::maximum),
                                                                            });
  return record_spec;
}

const json::RecordSpec& GraphInspectionTimestampResult::json_record() {
  using R = GraphInspectionTimestampResult;
  static const json::RecordSpec record_spec(
      "GraphInspectionTimestampResult", {
                                            field("timestampMs", &R::timestamp_ms),
                                            field("logs", &R::logs),
                                            field("navigationLogId", &R::navigation_log_id),
                                            field("previousValidTimestampMs", &R::previous_valid_timestamp_ms),
                                            field("nextValidTimestampMs", &R::next_valid_timestamp_ms),
                                            field("summaries", &R::summaries),
                                        });
  return record_spec;
}

const json::RecordSpec& GraphInspectionResult::json_record() {
  using R = GraphInspectionResult;
  static const json::RecordSpec record_spec("GraphInspectionResult", {
                                                                         field("contractName", &R::contract_name),
                                                                         field("contractVersion", &R::contract_version),
                                                                         field("requestId", &R::request_id),
                                                                         field("modelRevision", &R::model_revision),
                                                                         field("selectionRevision", &R::selection_revision),
                                                                         field("fleetRoleRevision", &R::fleet_role_revision),
                                                                         field("timestamps", &R::timestamps),
                                                                         field("diagnostics", &R::diagnostics),
                                                                     });
  return record_spec;
}

// Collects all failures instead of stopping at the first, so one answer can report several
// problems. On success it returns the cleaned key list, which the builder uses from then on in
// place of the request's metric_keys.
Result<std::vector<std::string>, CoreError> validate_graph_inspection_request(const GraphInspectionRequest& r) {
  CoreError failures;
  const auto check = [&](bool ok, std::string_view code, std::string message) {
    if (!ok) failures.push_back(core_error_with_detail(code, std::move(message)));
  };
  check(r.contract_name == kGraphInspectionRequestContract && r.contract_version == 1, "graph_inspection_contract",
        "Unsupported Graph inspection contract");
  check(!r.timestamps_ms.empty() && r.timestamps_ms.size() <= kMaxInspectionTimestamps &&
            std::all_of(r.timestamps_ms.begin(), r.timestamps_ms.end(), [](double t) { return std::isfinite(t); }),
        "graph_inspection_timestamps", "Graph inspection requires 1 to 64 finite timestamps");
  // Tested only on a list within the count limit, so an oversized list is not scanned and does not
  // add this failure to the count failure.
  if (r.timestamps_ms.size() <= kMaxInspectionTimestamps &&
      std::any_of(r.timestamps_ms.begin(), r.timestamps_ms.end(), [](double t) { return beyond_page_clock(t); })) {
    check(false, kTimeOutOfRangeCode, time_out_of_range_message("timestampsMs"));
  }
  check(!r.metric_keys.empty() && r.metric_keys.size() <= kMaxInspectionMetrics, "graph_inspection_metrics",
        "Graph inspection requires 1 to 16 metrics");
  check(std::all_of(r.metric_display_scales.begin(), r.metric_display_scales.end(),
                    [](const auto& s) {
                      // Zero is refused along with negative, infinite and NaN scales, since it
                      // would flatten the metric to 0.
                      return std::isfinite(s.second) && s.second > 0 && s.second <= kMaxInspectionDisplayScale;
                    }),
        "graph_inspection_display_scale", "Graph inspection display scales must be finite and positive");
  const double window = r.smoothing.window_seconds;
  // A NaN window fails here as well, because both comparisons are false for it.
  check(window >= 0 && window <= kMaxInspectionSmoothingSeconds, "graph_inspection_smoothing",
        "Graph inspection smoothing must be between 0 and 600 seconds");
  check(parse_speed_unit(r.speed_unit).has_value(), "graph_inspection_speed_unit",
        "Unsupported Graph inspection speed unit");
  check(is_window_bearing_reference(r.bearing_reference), "graph_inspection_bearing",
        "Graph inspection bearing reference must be true or magnetic");
  if (Status scope = validate_fleet_role_scope(r.fleet_role_scope); !scope) {
    check(false, "graph_inspection_fleet_roles", std::move(scope).error());
  }
  std::vector<std::string> keys = distinct_value_keys(r.metric_keys, kMaxInspectionMetrics);
  check(!keys.empty(), "graph_inspection_metrics", "Graph inspection metrics must contain at least one non-empty key");
  if (!failures.empty()) return fail(std::move(failures));
  return keys;
}

// Cuts the selected rows into runs of usable positions. Time, x and y are required: without one of
// these columns the result is empty. Latitude and longitude are optional, both as columns and in
// single rows.
std::vector<InspectionPositionSegment> build_inspection_position_segments(
    const ResidentLog& log, std::span<const std::pair<std::uint64_t, std::uint64_t>> row_ranges) {
  std::vector<InspectionPositionSegment> out;
  const ResidentColumn* ts = resolve_value_column(log, "ts", std::nullopt);
  const ResidentColumn* x = resolve_value_column(log, "x", std::nullopt);
  const ResidentColumn* y = resolve_value_column(log, "y", std::nullopt);
  if (ts == nullptr || x == nullptr || y == nullptr) return out;
  const ResidentColumn* lat = resolve_value_column(log, "lat", std::nullopt);
  const ResidentColumn* lon = resolve_value_column(log, "lon", std::nullopt);
  InspectionPositionSegment segment;
  // Resets the segment after the move so that it can be filled again. An empty segment is never
  // stored, so consumers may read the front of each one.
  const auto close = [&] {
    if (!segment.empty()) out.push_back(std::move(segment));
    segment = {};
  };
  std::vector<double> t_rows, x_rows, y_rows, lat_rows, lon_rows;
  for (const auto& [start, end] : row_ranges) {
    // Ends the segment at each range border, so a track never joins two separate parts of the
    // selection.
    close();
    // Reads the columns in blocks, so the buffers hold at most kGraphRowBlock rows at a time. The
    // segment is not closed between blocks, so a block border leaves no gap in the track.
    for (std::uint64_t first = start; first < end; first += kGraphRowBlock) {
      const std::uint64_t last = std::min(end, first + kGraphRowBlock);
      read_column_rows(*ts, first, last, t_rows);
      read_column_rows(*x, first, last, x_rows);
      read_column_rows(*y, first, last, y_rows);
      if (lat != nullptr) read_column_rows(*lat, first, last, lat_rows);
      if (lon != nullptr) read_column_rows(*lon, first, last, lon_rows);
      for (std::uint64_t i = 0; i < last - first; ++i) {
        const double t = t_rows[i];
        // Unlike in the metric series, an unusable row ends the segment here, so a position is
        // never interpolated across it.
        if (!std::isfinite(t) || !std::isfinite(x_rows[i]) || !std::isfinite(y_rows[i])) {
          close();
          continue;
        }
        // Cuts when time stands still, runs backwards or jumps too far. Times 100, 200, 150 become
        // the segments {100, 200} and {150}.
        if (!segment.empty() && (segment.back().time_ms >= t || t - segment.back().time_ms > kGraphMaxGapMs)) close();
        InspectionPositionSample s{t, std::nullopt, std::nullopt, x_rows[i], y_rows[i]};
        if (lat != nullptr && std::isfinite(lat_rows[i])) s.latitude = lat_rows[i];
        if (lon != nullptr && std::isfinite(lon_rows[i])) s.longitude = lon_rows[i];
        segment.push_back(s);
      }
    }
  }
  close();
  return out;
}

// Interpolates x, y, latitude and longitude linearly between the two samples around t. An exact
// hit returns the sample itself, including a latitude or longitude that its neighbor lacks.
std::optional<GraphInspectionPosition> inspection_position_at_time(std::span<const InspectionPositionSegment> segments,
                                                                   double t) {
  return at_time(
      segments, t, [](const InspectionPositionSample& s) { return s.time_ms; },
      [&](const InspectionPositionSegment& s, std::size_t i) -> std::optional<GraphInspectionPosition> {
        const InspectionPositionSample& b = s[i];
        if (b.time_ms == t) return GraphInspectionPosition{b.x, b.y, b.latitude, b.longitude};
        const InspectionPositionSample& a = s[i - 1];
        const double f = (t - a.time_ms) / (b.time_ms - a.time_ms);
        return GraphInspectionPosition{a.x + f * (b.x - a.x), a.y + f * (b.y - a.y),
                                       lerp_optional(a.latitude, b.latitude, f),
                                       lerp_optional(a.longitude, b.longitude, f)};
      });
}

// Interpolates between the two points around t, or returns the stored value on an exact hit.
// Outside the segments it gives nothing, as nothing is extended past an end.
std::optional<double> interpolated_value_at_time(std::span<const std::vector<GraphPoint>> segments, double t,
                                                 bool is_bearing) {
  return at_time(
      segments, t, [](const GraphPoint& p) { return p.time_ms; },
      [&](const std::vector<GraphPoint>& s, std::size_t i) -> std::optional<double> {
        const GraphPoint& b = s[i];
        if (b.time_ms == t) return b.value;
        const GraphPoint& a = s[i - 1];
        const double f = (t - a.time_ms) / (b.time_ms - a.time_ms);
        if (!is_bearing) return a.value + f * (b.value - a.value);
        // Brings the difference into the range from -180 up to, but not including, 180, so the
        // bearing turns the short way. From 350 to 10 the raw difference is -340, which becomes
        // 200 after adding 540, and then 20. Halfway that gives 360, which wraps to 0.
        const double d = std::fmod(std::fmod(b.value - a.value, 360.0) + 540.0, 360.0) - 180.0;
        double v = std::fmod(a.value + f * d, 360.0);
        // fmod keeps the sign of its first argument. Going from 10 to 350, three quarters of the
        // way gives -5, which becomes 355.
        if (v < 0) v += 360.0;
        return v;
      });
}

// Returns the latest sample at or before t, without interpolating. The sample must lie in the same
// selected time range as t and be no older than kGraphMaxGapMs. Outside all ranges there is no
// value, even if an earlier sample is close.
std::optional<double> held_value_at_time(std::span<const std::vector<GraphPoint>> segments,
                                         std::span<const GraphTimeDomain> ranges, double t) {
  const auto range = std::find_if(ranges.begin(), ranges.end(),
                                  [&](const GraphTimeDomain& r) { return r.start_ms <= t && t <= r.end_ms; });
  if (range == ranges.end()) return std::nullopt;
  const GraphPoint* latest = nullptr;
  for (const std::vector<GraphPoint>& segment : segments) {
    // Finds the first point after t, so stepping back once lands on the last point at or before
    // it. If the segment begins after t, the loop does not run.
    auto it = std::upper_bound(segment.begin(), segment.end(), t,
                               [](double v, const GraphPoint& p) { return v < p.time_ms; });
    while (it != segment.begin()) {
      --it;
      // Earlier points only lie further back, so the rest of this segment cannot qualify either.
      if (it->time_ms < range->start_ms) break;
      if (it->time_ms <= range->end_ms) {
        // All segments are compared because their times may overlap after a backward step. On
        // equal times the later segment wins.
        if (latest == nullptr || it->time_ms >= latest->time_ms) latest = &*it;
        break;
      }
    }
  }
  if (latest == nullptr || t - latest->time_ms > kGraphMaxGapMs) return std::nullopt;
  return latest->value;
}

// Runs the whole inspection: validation, column loading, choice of logs, cache, then one result
// per instant. The session is changed on the way, through loaded columns and a replaced cache. The
// first two steps can fail and return their errors before the cache is touched.
Result<GraphInspectionResult, CoreError> build_graph_inspection_result(ResidentSession& session,
                                                                       const GraphInspectionRequest& request) {
  auto validated = validate_graph_inspection_request(request);
  if (!validated) return fail(std::move(validated).error());
  const std::vector<std::string>& keys = *validated;
  std::vector<std::string> hydrated(std::begin(kInspectionColumns), std::end(kInspectionColumns));
  hydrated.insert(hydrated.end(), keys.begin(), keys.end());
  if (auto loaded = hydrate_window_columns(session, hydrated); !loaded) return fail(std::move(loaded).error());

  std::vector<const ResidentLog*> covered;
  for (const WindowLog& l : window_logs(session, request.fleet_role_scope)) {
    // A list of video log ids decides alone, so a hidden log that it names is covered. Without a
    // list, hidden logs are left out.
    const bool keep = request.video_log_ids ? std::find(request.video_log_ids->begin(), request.video_log_ids->end(),
                                                        l.log->log_id) != request.video_log_ids->end()
                                            : l.role != FleetRole::hidden;
    if (keep) covered.push_back(l.log);
  }

  const WindowSpeedUnit unit = window_speed_unit(request.speed_unit);
  std::vector<LabelUnit> labels;
  for (const std::string& key : keys) {
    const ValueDefinition def = window_value_definition(session, key);
    labels.push_back({def.abbreviation, metric_units_label(key, def, unit.unit)});
  }

  // Holds what the prepared series depend on. The requested instants are left out because the
  // segments do not depend on them, so moving the cursor reuses the same cache. The choice of
  // video logs matters only through log_ids, since holding or interpolating is decided at lookup.
  GraphInspectionCacheKey key;
  const RevisionSnapshot& rev = session.revisions;
  key.model_revision = rev.model_revision;
  key.value_revision = rev.value_revision;
  key.derived_revision = rev.derived_revision;
  key.selection_revision = rev.selection_revision;
  key.fleet_role_revision = request.fleet_role_scope.revision;
  // Stores the bits of the window length, so it is matched exactly and without rounding.
  key.smoothing_bits = std::bit_cast<std::uint64_t>(request.smoothing.window_seconds);
  key.metric_keys = keys;
  for (const std::string& k : keys) {
    // Records scales only for the requested metrics. A changed scale for another metric does not
    // force a rebuild.
    if (auto s = request.metric_display_scales.find(k); s != request.metric_display_scales.end()) {
      key.display_scales.emplace_back(k, s->second);
    }
  }
  key.speed_unit = request.speed_unit;
  key.bearing_reference = request.bearing_reference;
  for (const ResidentLog* log : covered) key.log_ids.push_back(log->log_id);
  if (!session.graph_inspection_cache || !(session.graph_inspection_cache->key == key)) {
    auto cache = std::make_shared<GraphInspectionCache>();
    for (const ResidentLog* log : covered) {
      cache->logs.push_back(build_inspection_log_context(session, *log, request, keys, unit.unit));
    }
    cache->key = std::move(key);
    // The new cache is stored only after all logs are built, replacing the old one as a whole
    // instead of editing it in place.
    session.graph_inspection_cache = std::move(cache);
  }
  const std::vector<InspectionLogData>& data = session.graph_inspection_cache->logs;

  // Navigation follows the first covered log unless the focus log is covered too. A focus id that
  // is not among the covered logs leaves that choice as it is, and with no covered logs there is
  // no navigation.
  const InspectionLogData* nav = data.empty() ? nullptr : &data.front();
  if (request.focus_log_id) {
    for (const InspectionLogData& d : data) {
      if (d.log_id == *request.focus_log_id) nav = &d;
    }
  }

  GraphInspectionResult result;
  result.request_id = request.request_id;
  result.model_revision = rev.model_revision;
  result.selection_revision = rev.selection_revision;
  result.fleet_role_revision = request.fleet_role_scope.revision;
  for (const double t : request.timestamps_ms) {
    if (!std::isfinite(t)) continue;
    GraphInspectionTimestampResult r;
    r.timestamp_ms = t;
    for (const InspectionLogData& d : data) {
      // Values, labels and keys share one order, so entry i of each log belongs to keys[i]. Logs
      // without data at t still get an entry, which keeps the log list the same for each instant.
      r.logs.push_back({d.log_id, build_inspection_metric_values(keys, d, request, t, labels),
                        inspection_position_at_time(d.positions, t)});
    }
    // Must follow the loop over the logs, because each summary reads the values just collected in
    // r.logs.
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (auto summary = summarize_inspection_metric(r.logs, i, keys[i])) r.summaries.push_back(std::move(*summary));
    }
    set_navigation(r, nav, t);
    result.timestamps.push_back(std::move(r));
  }
  return result;
}

}  // namespace bw::core
