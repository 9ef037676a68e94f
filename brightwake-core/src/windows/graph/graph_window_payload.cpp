// The graph window payload: gathers each pane's runs of samples per visible log, smooths and thins
// them, fits the pane axes, packs the points and collects the markers of the drawn time span.
#include "brightwake/core/windows/graph/graph_window_payload.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "brightwake/core/metrics/speed_units.h"
#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/session/resident_session.h"
#include "brightwake/core/windows/axis_ticks.h"
#include "brightwake/core/windows/graph/graph_analysis_markers.h"
#include "brightwake/core/windows/graph/graph_metric_samples.h"
#include "brightwake/core/windows/graph/graph_series.h"
#include "brightwake/core/windows/maneuver_visuals/maneuver_trace_kernels.h"
#include "brightwake/core/windows/window_context.h"
#include "brightwake/core/windows/window_shared.h"
#include "brightwake/json/record.h"

namespace bw::core {
namespace {

using json::field;

// Colour slots of the boat palette.
constexpr std::uint64_t kGraphColorSlots = 20;

GraphPane graph_pane(std::string_view key, const ValueDefinition& def, const WindowSpeedUnit& unit) {
  GraphPane pane;
  pane.metric_key = std::string(key);
  pane.label = trimmed_text_or_default(def.show_name, key);
  pane.abbreviation = def.abbreviation;
  pane.units = speed_unit_factor(def.units, unit.unit) ? std::string(unit.label) : def.units;
  pane.digits = def.digits_show;
  pane.point_mode = def.point_mode;
  pane.absolute = def.absolute;
  pane.is_bearing = def.is360_degrees;
  return pane;
}

// Walks the selected rows of one log for one pane, closing a run at every unusable row, backwards
// or repeated time and gap over 10 s. A line drawn as stored keeps only its first row and count, and
// its rows are read again when packed, so only the drawn ones become points; an unsmoothed bearing
// line keeps just its values, which its arc axis needs (all of them, not only the drawn ones).
class RunGatherer {
 public:
  RunGatherer(std::vector<GraphSeriesSegment>& segments, std::uint64_t pane_index, std::uint64_t log_index,
              double smoothing_seconds, bool is_bearing, std::span<double> minimum, std::span<double> maximum,
              std::vector<double>& bearing_values)
      : segments_(segments),
        pane_index_(pane_index),
        log_index_(log_index),
        smoothing_seconds_(smoothing_seconds),
        is_bearing_(is_bearing),
        in_log_(smoothing_seconds <= 0),
        minimum_(minimum),
        maximum_(maximum),
        bearing_values_(bearing_values) {}

  void add(std::uint64_t row, double t, double v) {
    if (count_ > 0 && (previous_ >= t || t - previous_ > kGraphMaxGapMs)) close();
    if (in_log_) {
      if (count_ == 0) first_row_ = row;
      if (is_bearing_) bearing_values_.push_back(v);
      minimum_[pane_index_] = std::min(minimum_[pane_index_], v);
      maximum_[pane_index_] = std::max(maximum_[pane_index_], v);
    } else {
      run_.push_back({t, v});
    }
    ++count_;
    previous_ = t;
    ++accepted_;
    earliest_ = std::min(earliest_, t);
    latest_ = std::max(latest_, t);
  }
  void close() {
    if (in_log_ && count_ > 0) segments_.push_back({{}, pane_index_, log_index_, count_, first_row_});
    else finish_graph_series_run(segments_, pane_index_, log_index_, run_, smoothing_seconds_, is_bearing_, minimum_,
                                 maximum_);
    count_ = 0;
  }

  std::uint64_t accepted_ = 0;
  double earliest_ = kInf;
  double latest_ = -kInf;

 private:
  std::vector<GraphSeriesSegment>& segments_;
  std::uint64_t pane_index_, log_index_;
  double smoothing_seconds_;
  bool is_bearing_;
  bool in_log_;
  std::span<double> minimum_, maximum_;
  std::vector<double>& bearing_values_;
  std::vector<GraphPoint> run_;
  std::uint64_t count_ = 0;
  std::uint64_t first_row_ = 0;
  double previous_ = 0;
};

// Where a pane's line of one log is read again when its points stayed in the log.
struct GraphLineSource {
  const ResidentColumn* ts = nullptr;
  GraphSampleSettings settings;
};

void fit_pane_axis(GraphPane& pane, double lo, double hi, const std::optional<AxisTicks>& bearing_axis,
                   std::uint64_t tick_count, double display_scale) {
  if (!std::isfinite(lo) || !std::isfinite(hi)) {
    pane.unavailable_reason = "metric_unavailable";
    return;
  }
  pane.available = true;
  const AxisTicks axis = !pane.is_bearing   ? padded_metric_axis(lo, hi, tick_count, display_scale)
                         : bearing_axis ? *bearing_axis
                                        : compass_axis(tick_count);
  pane.minimum = axis.min;
  pane.maximum = axis.max;
  pane.ticks = axis.ticks;
}

// Packs each segment's kept points: thinned from its smoothed points, or read again from its rows.
Bytes pack_segments(const std::vector<GraphSeriesSegment>& runs, std::span<const GraphLineSource> sources,
                    std::uint64_t log_count, std::uint64_t budget, double epoch, std::vector<GraphSegment>& out) {
  std::vector<std::uint64_t> counts;
  counts.reserve(runs.size());
  for (const GraphSeriesSegment& s : runs) counts.push_back(s.points.empty() ? s.source_point_count : s.points.size());
  const std::vector<std::uint64_t> quotas = graph_segment_quotas(counts, budget);
  std::uint64_t total = 0;
  for (std::uint64_t q : quotas) total += q;
  Bytes packed(total * kGraphPackedPointStride);
  std::uint8_t* at = packed.data();
  std::uint64_t offset = 0;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const GraphSeriesSegment& s = runs[i];
    const std::uint64_t q = quotas[i], c = counts[i];
    if (q == 0) continue;
    out.push_back({s.pane_index, s.log_index, offset, q, s.source_point_count});
    offset += q;
    const GraphLineSource& source = sources[s.pane_index * log_count + s.log_index];
    for (std::uint64_t k = 0; k < q; ++k) {
      const std::uint64_t index = q < c ? graph_thinned_index(c, q, k) : k;
      GraphPoint p;
      if (!s.points.empty()) {
        p = s.points[index];
      } else {
        // The row was usable when gathered, so it reads the same again.
        const std::uint64_t row = s.first_row + index;
        p.time_ms = value_at(*source.ts, row).value_or(0.0);
        const double stored = value_at(*source.settings.column, row).value_or(std::nan(""));
        p.value = read_graph_sample(row, stored, p.time_ms, source.settings).value_or(GraphSample{}).value;
      }
      put_point_f32(at, (p.time_ms - epoch) / 1000.0);
      put_point_f32(at, p.value);
    }
  }
  return packed;
}

}  // namespace

const json::RecordSpec& GraphWindowState::json_record() {
  using R = GraphWindowState;
  static const json::RecordSpec record_spec("GraphWindowState", {
                                                                    field("kind", &R::kind),
                                                                    field("code", &R::code),
                                                                    field("message", &R::message),
                                                                });
  return record_spec;
}

const json::RecordSpec& GraphPane::json_record() {
  using R = GraphPane;
  static const json::RecordSpec record_spec("GraphPane", {
                                                             field("metricKey", &R::metric_key),
                                                             field("resolvedMetricKeys", &R::resolved_metric_keys),
                                                             field("label", &R::label),
                                                             field("abbreviation", &R::abbreviation),
                                                             field("units", &R::units),
                                                             field("digits", &R::digits),
                                                             field("pointMode", &R::point_mode),
                                                             field("absolute", &R::absolute),
                                                             field("isBearing", &R::is_bearing),
                                                             field("available", &R::available),
                                                             field("minimum", &R::minimum),
                                                             field("maximum", &R::maximum),
                                                             field("ticks", &R::ticks),
                                                             field("unavailableReason", &R::unavailable_reason),
                                                         });
  return record_spec;
}

const json::RecordSpec& GraphLogEntry::json_record() {
  using R = GraphLogEntry;
  static const json::RecordSpec record_spec("GraphLogEntry", {
                                                                 field("logId", &R::log_id),
                                                                 field("logHandle", &R::log_handle),
                                                                 field("title", &R::title),
                                                                 field("teamName", &R::team_name),
                                                                 field("boatNumber", &R::boat_number),
                                                                 field("colorSlot", &R::color_slot),
                                                                 field("fleetRole", &R::fleet_role),
                                                                 field("fleetRoleOrder", &R::fleet_role_order),
                                                             });
  return record_spec;
}

const json::RecordSpec& GraphSegment::json_record() {
  using R = GraphSegment;
  static const json::RecordSpec record_spec("GraphSegment", {
                                                                field("paneIndex", &R::pane_index),
                                                                field("logIndex", &R::log_index),
                                                                field("pointOffset", &R::point_offset),
                                                                field("pointCount", &R::point_count),
                                                                field("sourcePointCount", &R::source_point_count),
                                                            });
  return record_spec;
}

const json::RecordSpec& GraphAnalysisMarker::json_record() {
  using R = GraphAnalysisMarker;
  static const json::RecordSpec record_spec("GraphAnalysisMarker", {
                                                                       field("id", &R::id),
                                                                       field("logId", &R::log_id),
                                                                       field("timestampMs", &R::timestamp_ms),
                                                                       field("kind", &R::kind),
                                                                       field("label", &R::label),
                                                                       field("maneuverType", &R::maneuver_type),
                                                                       field("updistLabel", &R::updist_label),
                                                                       field("lossLabel", &R::loss_label),
                                                                   });
  return record_spec;
}

const json::RecordSpec& GraphWindowPayload::json_record() {
  using R = GraphWindowPayload;
  static const json::RecordSpec record_spec(
      "GraphWindowPayload", {
                                field("contractName", &R::contract_name),
                                field("contractVersion", &R::contract_version),
                                field("sessionRevision", &R::session_revision),
                                field("selectionRevision", &R::selection_revision),
                                field("fleetRoleRevision", &R::fleet_role_revision),
                                field("state", &R::state),
                                field("epochOriginMs", &R::epoch_origin_ms),
                                field("selectedTimeDomain", &R::selected_time_domain),
                                field("smoothing", &R::smoothing),
                                field("speedUnit", &R::speed_unit),
                                field("maxPoints", &R::max_points),
                                field("sourcePointCount", &R::source_point_count),
                                field("outputPointCount", &R::output_point_count),
                                field("packedPointStrideBytes", &R::packed_point_stride_bytes),
                                field("packedByteLength", &R::packed_byte_length),
                                field("panes", &R::panes),
                                field("logs", &R::logs),
                                field("segments", &R::segments),
                                field("legChangeMarkers", &R::leg_change_markers),
                                field("maneuverMarkers", &R::maneuver_markers),
                                field("startEventMarkers", &R::start_event_markers),
                                field("analysisMarkers", &R::analysis_markers).omit_when_absent(),
                                field("diagnostics", &R::diagnostics),
                            });
  return record_spec;
}

GraphLogEntry build_graph_log_entry(const ResidentLog& log, std::uint64_t handle, std::uint64_t position,
                                    const FleetRoleScope& scope) {
  GraphLogEntry entry;
  entry.log_id = log.log_id;
  entry.log_handle = handle;
  entry.title = trimmed_text_or_default(log.metadata.log_name, "Unnamed");
  entry.team_name = display_name_or_unnamed(log.metadata.team_name);
  entry.boat_number = log.metadata.boat_number;
  const std::uint64_t slot = entry.boat_number && *entry.boat_number > 0
                                 ? static_cast<std::uint64_t>(*entry.boat_number) - 1
                                 : position;
  entry.color_slot = slot % kGraphColorSlots;
  entry.fleet_role = fleet_role_of_log(scope, log.log_id);
  entry.fleet_role_order = fleet_role_order_index(scope, log.log_id);
  return entry;
}

GraphSampleSettings graph_sample_settings(const ResidentLog& log, const WindowMetricColumn& metric,
                                          std::string_view requested_key, const ValueDefinition& def,
                                          double unit_factor, std::string_view target_reference) {
  GraphSampleSettings settings;
  settings.column = metric.column;
  settings.unit_factor = unit_factor;
  settings.is_bearing = def.is360_degrees;
  settings.absolute = def.absolute;
  if (def.is360_degrees) {
    WindowBearingSource source = window_bearing_source(log, metric.key, requested_key);
    settings.source_reference = std::move(source.reference);
    settings.declination = source.declination;
    settings.target_reference = std::string(target_reference);
    settings.lat = resolve_value_column(log, "lat", std::nullopt);
    settings.lon = resolve_value_column(log, "lon", std::nullopt);
    plan_graph_bearing(settings);
  }
  return settings;
}

Result<GraphWindowPayload, CoreError> build_graph_window_payload(ResidentSession& session,
                                                                 const GraphWindowRequest& request) {
  GraphRequestCheck check = validate_graph_window_request(session, request);
  if (!check.diagnostics.empty()) return fail(std::move(check.diagnostics));
  if (request.analysis_marker_options) {
    return build_graph_analysis_marker_payload(session, request, *request.analysis_marker_options);
  }
  std::vector<std::string> hydrated = check.metric_keys;
  hydrated.emplace_back("leg");
  hydrated.emplace_back("declination_deg");
  if (auto loaded = hydrate_window_columns(session, hydrated); !loaded) return fail(std::move(loaded).error());

  GraphWindowPayload p;
  const WindowRevisions revisions = window_revisions(session, request.fleet_role_scope);
  p.session_revision = revisions.model_revision;
  p.selection_revision = revisions.selection_revision;
  p.fleet_role_revision = revisions.fleet_role_revision;
  p.smoothing.window_seconds = std::clamp(request.smoothing.window_seconds, 0.0, kGraphMaxSmoothingSeconds);
  p.speed_unit = std::string(check.speed_unit);
  p.max_points = check.max_points;

  const std::vector<WindowLog> logs = visible_window_logs(session, request.fleet_role_scope);
  for (std::size_t i = 0; i < logs.size(); ++i) {
    p.logs.push_back(build_graph_log_entry(*logs[i].log, logs[i].handle, i, request.fleet_role_scope));
  }

  const WindowSpeedUnit unit = window_speed_unit(check.speed_unit);
  const std::size_t pane_count = check.metric_keys.size();
  std::vector<double> minimum(pane_count, kInf), maximum(pane_count, -kInf);
  std::vector<GraphSeriesSegment> runs;
  std::vector<GraphLineSource> sources(pane_count * logs.size());
  std::vector<std::vector<double>> bearing_values(pane_count);
  double earliest = kInf, latest = -kInf;
  for (std::size_t pane_index = 0; pane_index < pane_count; ++pane_index) {
    const std::string& key = check.metric_keys[pane_index];
    const ValueDefinition def = window_value_definition(session, key);
    GraphPane pane = graph_pane(key, def, unit);
    for (std::size_t log_index = 0; log_index < logs.size(); ++log_index) {
      const ResidentLog& log = *logs[log_index].log;
      const std::optional<WindowMetricColumn> metric = resolve_window_range_scope(log, key, def.point_mode);
      const std::string& resolved = metric ? metric->key : key;
      if (std::find(pane.resolved_metric_keys.begin(), pane.resolved_metric_keys.end(), resolved) ==
          pane.resolved_metric_keys.end()) {
        pane.resolved_metric_keys.push_back(resolved);
      }
      const ResidentColumn* ts = resolve_value_column(log, "ts", std::nullopt);
      if (ts == nullptr || !metric) continue;
      const GraphSampleSettings settings = graph_sample_settings(
          log, *metric, key, def, speed_unit_factor(def.units, unit.unit).value_or(1.0), check.bearing_reference);
      sources[pane_index * logs.size() + log_index] = {ts, settings};
      RunGatherer gatherer(runs, pane_index, log_index, p.smoothing.window_seconds, def.is360_degrees, minimum,
                           maximum, bearing_values[pane_index]);
      // An unusable row breaks the line, and so does the end of a selected range.
      for_each_metric_sample(
          session, log, *ts, settings, [&](std::uint64_t row, double t, double v) { gatherer.add(row, t, v); },
          [&] { gatherer.close(); }, [&] { gatherer.close(); });
      p.source_point_count += gatherer.accepted_;
      earliest = std::min(earliest, gatherer.earliest_);
      latest = std::max(latest, gatherer.latest_);
    }
    p.panes.push_back(std::move(pane));
  }

  // Bearing axes cover every smoothed sample, before thinning.
  std::vector<std::optional<AxisTicks>> bearing_axes(pane_count);
  for (std::size_t pane_index = 0; pane_index < pane_count; ++pane_index) {
    if (!p.panes[pane_index].is_bearing) continue;
    std::vector<double>& values = bearing_values[pane_index];
    for (const GraphSeriesSegment& s : runs) {
      if (s.pane_index != pane_index) continue;
      for (const GraphPoint& point : s.points) values.push_back(point.value);
    }
    bearing_axes[pane_index] = compute_axis_ticks_in_place(values, check.tick_count);
    values = {};
  }
  // Thinning picks points of every segment at once, after the axes saw all of them.
  const bool has_domain = std::isfinite(earliest) && std::isfinite(latest);
  if (has_domain) p.packed = pack_segments(runs, sources, logs.size(), check.max_points, earliest, p.segments);
  p.output_point_count = p.packed.size() / kGraphPackedPointStride;
  p.packed_byte_length = p.packed.size();

  for (std::size_t pane_index = 0; pane_index < pane_count; ++pane_index) {
    GraphPane& pane = p.panes[pane_index];
    const auto scale = request.metric_display_scales.find(pane.metric_key);
    fit_pane_axis(pane, minimum[pane_index], maximum[pane_index], bearing_axes[pane_index], check.tick_count,
                  scale != request.metric_display_scales.end() ? scale->second : 1.0);
  }

  if (logs.empty()) p.state = {"empty", "no_logs", "Open a log to view Graph."};
  else if (p.output_point_count == 0) p.state = {"unavailable", "no_metric_data", "The selected Graph metrics are unavailable."};
  else p.state = {"ready", std::nullopt, std::nullopt};

  if (has_domain) {
    const GraphTimeDomain domain{earliest, latest};
    p.epoch_origin_ms = earliest;
    p.selected_time_domain = domain;
    p.leg_change_markers = collect_graph_leg_change_markers(logs, domain);
    p.maneuver_markers = collect_graph_maneuver_markers(logs, domain);
    p.start_event_markers = collect_graph_start_event_markers(session, domain);
  }
  return p;
}

}  // namespace bw::core
