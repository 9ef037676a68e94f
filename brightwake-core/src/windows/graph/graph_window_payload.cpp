// The graph window payload: gathers each pane's runs of samples per visible log, smooths and thins
// them, fits the pane axes, packs the points and collects the markers of the drawn time span.
#include "brightwake/core/windows/graph/graph_window_payload.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <type_traits>
#include <variant>

#include "brightwake/core/metrics/speed_units.h"
#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/session/resident_session.h"
#include "brightwake/core/windows/axis_ticks.h"
#include "brightwake/core/windows/graph/graph_analysis_markers.h"
#include "brightwake/core/windows/graph/graph_metric_samples.h"
#include "brightwake/core/windows/graph/graph_series.h"
#include "brightwake/core/windows/maneuver_visuals/maneuver_trace_kernels.h"
#include "brightwake/core/windows/metric_conversion.h"
#include "brightwake/core/windows/window_context.h"
#include "brightwake/core/windows/window_shared.h"
#include "brightwake/json/record.h"

namespace bw::core {
namespace {

using json::field;

// Colour slots of the boat palette.
constexpr std::uint64_t kGraphColorSlots = 20;

// Fills in what is known about a pane before any row is read. Range, ticks and availability are
// left to fit_pane_axis, which needs the gathered values.
GraphPane graph_pane(std::string_view key, const ValueDefinition& def, const WindowSpeedUnit& unit,
                     const MetricSpeedDisplay& speed) {
  GraphPane pane;
  pane.metric_key = std::string(key);
  // Assigns through the base reference, so only the WindowMetricLabels part is replaced and
  // metric_key, set just above, stays.
  static_cast<WindowMetricLabels&>(pane) = window_metric_labels(key, def, unit.unit);
  pane.units = speed.units;
  pane.is_bearing = def.is360_degrees;
  return pane;
}

// Walks the selected rows of one log for one pane, closing a run at every unusable row, backwards
// or repeated time and gap over 10 s. A line drawn as stored keeps only its first row and count, and
// its rows are read again when packed, so only the drawn ones become points; an unsmoothed bearing
// line keeps just its values, which its arc axis needs (all of them, not only the drawn ones).
class RunGatherer {
 public:
  // The gatherer keeps references and spans into the caller's vectors, so these must outlive it,
  // and `minimum` and `maximum` must not be reallocated meanwhile. Both spans cover all panes and
  // are indexed by pane_index.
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

  // Rows [first, last) of the block whose times are `times`, read from the settings' column.
  void add_block(std::uint64_t first, std::uint64_t last, std::span<const double> times,
                 const GraphSampleSettings& settings) {
    // A plain line drawn as stored takes its values straight from the stored floats: one pass, no copy.
    const ResidentColumn& column = *settings.column;
    // Bearings are kept out because their samples need the conversion planned in the settings.
    // Columns that are not dense, or hold no values, also take the block reader below.
    if (in_log_ && !settings.is_bearing && column.storage_mode == StorageMode::dense && column.values &&
        last <= column.row_count) {
      const bool done = std::visit(
          [&](const auto& stored) {
            using T = typename std::decay_t<decltype(stored)>::value_type;
            // Another stored type, or too short a vector, returns false before any row is scanned,
            // so the block reader can take the same rows without counting them twice.
            if constexpr (std::is_floating_point_v<T>) {
              if (last > stored.size()) return false;
              const T* x = stored.data() + first;
              const double* t = times.data();
              const double factor = settings.unit_factor;
              // Captured by value: the row loop then keeps them in registers.
              const auto plain = [x, t, factor](std::size_t i) {
                const double v = static_cast<double>(x[i]) * factor;
                // The scan tests only the value, so a row with a non-finite time must become NaN
                // here. Otherwise that time would reach the gap test, where comparisons with NaN
                // are false and the run would carry on.
                return std::isfinite(t[i]) && std::isfinite(v) ? v : kNan;
              };
              // fabs of NaN is still NaN, so unusable rows keep their mark in an absolute metric.
              const auto magnitude = [plain](std::size_t i) { return std::fabs(plain(i)); };
              if (settings.absolute) scan_in_log<false>(first, times, magnitude);
              else scan_in_log<false>(first, times, plain);
              return true;
            } else {
              return false;
            }
          },
          *column.values);
      if (done) return;
    }
    read_metric_sample_block(settings, first, last, times, stored_rows_, values_);
    if (in_log_) {
      const auto converted = [values = values_.data()](std::size_t i) { return values[i]; };
      if (is_bearing_) scan_in_log<true>(first, times, converted);
      else scan_in_log<false>(first, times, converted);
      return;
    }
    // With smoothing the points are copied into run_. An unusable value closes the run before the
    // next row is added, so each run handed to smoothing has no unusable row inside it.
    for (std::size_t i = 0; i < values_.size(); ++i) {
      if (std::isfinite(values_[i])) add(first + i, times[i], values_[i]);
      else close();
    }
  }
  // Times rise within a run, so its first and last rows bound the span it covers.
  void close() {
    // Does nothing when no run is open, so consecutive unusable rows and the end of a range may
    // each call it.
    Run& r = run_state_;
    if (r.count == 0) return;
    // The totals move only here. A run still open is missing from accepted_, earliest_ and
    // latest_, so the caller must close before it reads them.
    accepted_ += r.count;
    earliest_ = std::min(earliest_, r.first_time);
    latest_ = std::max(latest_, r.previous);
    if (in_log_) {
      // The empty point list tells pack_segments to read the rows from the log. First row and
      // count are enough because an unusable row closes the run, which leaves its rows
      // consecutive: 5 rows from row 40 are rows 40 to 44.
      segments_.push_back({{}, pane_index_, log_index_, r.count, r.first_row});
      minimum_[pane_index_] = std::min(minimum_[pane_index_], r.lowest);
      maximum_[pane_index_] = std::max(maximum_[pane_index_], r.highest);
    } else {
      // add() tracks no lowest or highest value, so the range spans go along with the points.
      // Nothing here clears run_, and the next run appends to it as this call leaves it.
      finish_graph_series_run(segments_, pane_index_, log_index_, run_, smoothing_seconds_, is_bearing_, minimum_,
                              maximum_);
    }
    r = Run{};
  }

  std::uint64_t accepted_ = 0;
  double earliest_ = kInf;
  double latest_ = -kInf;

 private:
  // State of the open run. A count of 0 means none is open, and the other members then carry no
  // meaning for the next row.
  struct Run {
    std::uint64_t count = 0;
    std::uint64_t first_row = 0;
    double first_time = 0;
    double previous = 0;
    double lowest = kInf;  // a line drawn as stored: its value range
    double highest = -kInf;
  };

  // A line drawn as stored: `value_of(i)` is row first + i's value, NaN when the row is unusable; a
  // bearing line keeps its values for the arc axis.
  template <bool kKeepValues, class Value>
  void scan_in_log(std::uint64_t first, std::span<const double> times, const Value& value_of) {
    // The run in locals, so the row loop keeps it in registers; closing a run is rare.
    Run r = run_state_;
    for (std::size_t i = 0; i < times.size(); ++i) {
      const double t = times[i], v = value_of(i);
      const bool usable = std::isfinite(v);
      // The row that breaks the order or the gap limit is not dropped: it closes the old run and
      // opens the next. Times 0, 1000, 1000, 2000 give two runs of two rows each. A gap of exactly
      // kGraphMaxGapMs stays within the run.
      if (r.count > 0 && (!usable || r.previous >= t || t - r.previous > kGraphMaxGapMs)) {
        // close() works on the member, so the local copy is written back first and then reloaded
        // in its reset form. Without the reload the closed rows would be counted again.
        run_state_ = r;
        close();
        r = run_state_;
      }
      if (!usable) continue;
      if (r.count == 0) {
        r.first_row = first + i;
        r.first_time = t;
      }
      // These values go to the pane's shared list, which gathers them across runs and logs.
      if constexpr (kKeepValues) bearing_values_.push_back(v);
      r.lowest = std::min(r.lowest, v);
      r.highest = std::max(r.highest, v);
      ++r.count;
      r.previous = t;
    }
    // Keeps the open run between calls, so a line goes on across a block border until a break or
    // close().
    run_state_ = r;
  }

  // Takes usable values only, since add_block has already turned the others into close(). The
  // break rules match those of scan_in_log and must stay the same, or turning smoothing on would
  // split a line at other rows.
  void add(std::uint64_t row, double t, double v) {
    Run& r = run_state_;
    if (r.count > 0 && (r.previous >= t || t - r.previous > kGraphMaxGapMs)) close();
    if (r.count == 0) {
      r.first_row = row;
      r.first_time = t;
    }
    run_.push_back({t, v});
    ++r.count;
    r.previous = t;
  }

  std::vector<GraphSeriesSegment>& segments_;
  std::uint64_t pane_index_, log_index_;
  double smoothing_seconds_;
  bool is_bearing_;
  bool in_log_;
  std::span<double> minimum_, maximum_;
  std::vector<double>& bearing_values_;
  // Points of the open run, filled only when smoothing is on.
  std::vector<GraphPoint> run_;
  Run run_state_;
  // Scratch buffers for the block reader, kept as members so that their storage can be reused from
  // block to block.
  std::vector<double> stored_rows_, values_;
};

// Where a pane's line of one log is read again when its points stayed in the log.
struct GraphLineSource {
  // Stays null where the log has no time column or lacks the metric. No gatherer is made for such
  // a pair, so no segment leads to its entry.
  const ResidentColumn* ts = nullptr;
  GraphSampleSettings settings;
};

void fit_pane_axis(GraphPane& pane, double lo, double hi, const std::optional<AxisTicks>& bearing_axis,
                   std::uint64_t tick_count, double display_scale) {
  // The bounds start as +inf and -inf and move only when a run is closed, so a pane without a
  // usable sample ends here with its reason and no axis.
  if (!std::isfinite(lo) || !std::isfinite(hi)) {
    pane.unavailable_reason = "metric_unavailable";
    return;
  }
  pane.available = true;
  // A bearing pane takes the axis computed from its values, or the compass axis when that
  // computation gave none. Only the plain axis uses lo, hi and the display scale.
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
  // Both kinds of segment are counted in drawable points: the smoothed points where there are any,
  // otherwise the rows left in the log.
  for (const GraphSeriesSegment& s : runs) counts.push_back(s.points.empty() ? s.source_point_count : s.points.size());
  // The budget is shared by the segments of all panes and logs together, so adding a pane can thin
  // the lines of the others.
  const std::vector<std::uint64_t> quotas = graph_segment_quotas(counts, budget);
  std::uint64_t total = 0;
  for (std::uint64_t q : quotas) total += q;
  // The buffer is sized once for the sum of the quotas, and the loop writes two floats for each
  // point. Stride and writes must change together, or the write position would leave the buffer.
  Bytes packed(total * kGraphPackedPointStride);
  std::uint8_t* at = packed.data();
  std::uint64_t offset = 0;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const GraphSeriesSegment& s = runs[i];
    const std::uint64_t q = quotas[i], c = counts[i];
    // A segment without a quota gets no entry in `out`, so positions in `out` can differ from
    // those in `runs`.
    if (q == 0) continue;
    // The offset counts points, not bytes: quotas 3, 0 and 4 give offsets 0 and 3 for the two
    // entries kept. The source count stays that of the gathered rows, whatever was thinned away.
    out.push_back({s.pane_index, s.log_index, offset, q, s.source_point_count});
    offset += q;
    // Sources lie pane by pane with one entry per log, so with 3 logs pane 2, log 1 is entry 2 * 3
    // + 1 = 7. The caller fills them by the same formula.
    const GraphLineSource& source = sources[s.pane_index * log_count + s.log_index];
    for (std::uint64_t k = 0; k < q; ++k) {
      // A full quota takes the points in order; only a smaller one goes through the thinning
      // index. A quota above the count would read past the segment, so it must not exceed it.
      const std::uint64_t index = q < c ? graph_thinned_index(c, q, k) : k;
      GraphPoint p;
      if (!s.points.empty()) {
        p = s.points[index];
      } else {
        // The row was usable when gathered, so it reads the same again.
        const std::uint64_t row = s.first_row + index;
        p.time_ms = value_at(*source.ts, row).value_or(0.0);
        const double stored = value_at(*source.settings.column, row).value_or(std::nan(""));
        // Uses the same settings as the gathering, so unit factor and bearing conversion match the
        // range that the axis was fitted to.
        p.value = read_graph_sample(row, stored, p.time_ms, source.settings).value_or(GraphSample{}).value;
      }
      // Times are written as seconds from the epoch to keep them small enough for a 32-bit float.
      // With an epoch of 1700000000000 ms, a point at 1700000002500 ms is packed as 2.5.
      put_point_f32(at, (p.time_ms - epoch) / 1000.0);
      put_point_f32(at, p.value);
    }
  }
  return packed;
}

}  // namespace

const json::RecordSpec& GraphWindowState::json_record() {
  using R = GraphWindowState;
  // Built on the first call and shared afterwards; initialising a local static is thread-safe in
  // C++. The other json_record functions work the same way.
  static const json::RecordSpec record_spec("GraphWindowState", {
                                                                    field("kind", &R::kind),
                                                                    field("code", &R::code),
                                                                    field("message", &R::message),
                                                                });
  return record_spec;
}

const json::RecordSpec& GraphPane::json_record() {
  using R = GraphPane;
  // The JSON names are what readers of the payload see, so renaming a member is harmless while
  // changing a quoted name alters the output. The embedded labels are listed between the pane's
  // own fields.
  static const json::RecordSpec record_spec("GraphPane", {
                                                             field("metricKey", &R::metric_key),
                                                             field("resolvedMetricKeys", &R::resolved_metric_keys),
                                                             json::embed<R, WindowMetricLabels>(),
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
  // The shared answer fields are embedded in two parts, head and tail, with the graph's own fields
  // between them.
  static const json::RecordSpec record_spec(
      "GraphWindowPayload", {
                                // The graph's page names the model revision the session revision.
                                json::embed<R, WindowAnswer>()
                                    .only(kWindowAnswerHead)
                                    .rename("modelRevision", "sessionRevision"),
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
                                json::embed<R, WindowAnswer>().only(kWindowAnswerTail),
                            });
  return record_spec;
}

GraphLogEntry build_graph_log_entry(const ResidentLog& log, std::uint64_t handle, std::uint64_t position,
                                    const FleetRoleScope& scope) {
  GraphLogEntry entry;
  entry.log_id = log.log_id;
  entry.log_handle = handle;
  entry.title = trimmed_or_default(log.metadata.log_name, "Unnamed");
  entry.team_name = display_name_or_unnamed(log.metadata.team_name);
  entry.boat_number = log.metadata.boat_number;
  // Boat numbers count from 1 and slots from 0, so boat 1 gets slot 0. The test for > 0 comes
  // before the cast because 0 - 1 would wrap to a huge unsigned value; such boats use their
  // position among the visible logs.
  const std::uint64_t slot = entry.boat_number && *entry.boat_number > 0
                                 ? static_cast<std::uint64_t>(*entry.boat_number) - 1
                                 : position;
  // Slots repeat after 20: boat 21 gives 20 % 20 = 0, the same colour as boat 1.
  entry.color_slot = slot % kGraphColorSlots;
  entry.fleet_role = fleet_role_of_log(scope, log.log_id);
  entry.fleet_role_order = fleet_role_order_index(scope, log.log_id);
  return entry;
}

// Finds the column that stands for the requested key in this log. The key returned is the one
// actually read, which can differ from the request, and a log without the column gives nullopt.
std::optional<WindowMetricColumn> graph_metric_column(const ResidentLog& log, std::string_view key,
                                                      std::string_view point_mode) {
  std::string read_key = resolve_windward_metric_variant(log, key, point_mode);
  const ResidentColumn* column = resolve_value_column(log, read_key, std::nullopt);
  if (column == nullptr) return std::nullopt;
  return WindowMetricColumn{std::move(read_key), column};
}

GraphSampleSettings graph_sample_settings(const ResidentLog& log, const WindowMetricColumn& metric,
                                          std::string_view requested_key, const ValueDefinition& def,
                                          double unit_factor, std::string_view target_reference) {
  GraphSampleSettings settings;
  settings.column = metric.column;
  settings.unit_factor = unit_factor;
  settings.is_bearing = def.is360_degrees;
  settings.absolute = def.absolute;
  // Reference, declination and position are filled only for bearings; other metrics leave them at
  // their defaults. The planning call comes last, once the fields it is given are set.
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

// Validates, loads columns, gathers runs log by log, fits the bearing axes, packs the points, then
// sets pane axes, state and markers. Gathering must be complete before packing, since the epoch
// and the quotas depend on every run.
Result<GraphWindowPayload, CoreError> build_graph_window_payload(ResidentSession& session,
                                                                 const GraphWindowRequest& request) {
  GraphRequestCheck check = validate_graph_window_request(session, request);
  if (!check.diagnostics.empty()) return fail(std::move(check.diagnostics));
  // A request for analysis markers is answered here, before any column is loaded. This is why
  // validation lets it through without metric keys.
  if (request.analysis_marker_options) {
    return build_graph_analysis_marker_payload(session, request, *request.analysis_marker_options);
  }
  // The leg and declination columns are loaded along with the requested metrics, although no pane
  // was asked for them.
  std::vector<std::string> hydrated = check.metric_keys;
  hydrated.emplace_back("leg");
  hydrated.emplace_back("declination_deg");
  if (auto loaded = hydrate_window_columns(session, hydrated); !loaded) return fail(std::move(loaded).error());

  GraphWindowPayload p;
  const WindowRevisions revisions = window_revisions(session, request.fleet_role_scope);
  p.model_revision = revisions.model_revision;
  p.selection_revision = revisions.selection_revision;
  p.fleet_role_revision = revisions.fleet_role_revision;
  p.smoothing.window_seconds = std::clamp(request.smoothing.window_seconds, 0.0, kGraphMaxSmoothingSeconds);
  p.speed_unit = std::string(check.speed_unit);
  p.max_points = check.max_points;

  const std::vector<WindowLog> logs = visible_window_logs(session, request.fleet_role_scope);
  // The position i also becomes the log_index of the segments, so p.logs must keep the order of
  // `logs`.
  for (std::size_t i = 0; i < logs.size(); ++i) {
    p.logs.push_back(build_graph_log_entry(*logs[i].log, logs[i].handle, i, request.fleet_role_scope));
  }

  const WindowSpeedUnit unit = window_speed_unit(check.speed_unit);
  const std::size_t pane_count = check.metric_keys.size();
  std::vector<double> minimum(pane_count, kInf), maximum(pane_count, -kInf);
  // Sized once and never grown, because `metrics` holds pointers to the settings inside its
  // elements.
  std::vector<GraphLineSource> sources(pane_count * logs.size());
  std::vector<std::vector<double>> bearing_values(pane_count);
  std::vector<ValueDefinition> defs;
  std::vector<MetricSpeedDisplay> speeds;
  // defs, speeds and p.panes grow in step, so one pane index serves all three.
  for (const std::string& key : check.metric_keys) {
    defs.push_back(window_value_definition(session, key));
    speeds.push_back(metric_speed_by_row_units(session, key, defs.back(), unit.unit, KmhKeys::converted));
    p.panes.push_back(graph_pane(key, defs.back(), unit, speeds.back()));
  }
  // Each log's panes walk its rows together, so a block of times is read once for all of them; the
  // runs stay in pane order, then log order.
  std::vector<std::vector<GraphSeriesSegment>> pane_runs(pane_count);
  std::vector<RunGatherer> gatherers;
  std::vector<const GraphSampleSettings*> metrics;
  gatherers.reserve(pane_count);
  double earliest = kInf, latest = -kInf;
  for (std::size_t log_index = 0; log_index < logs.size(); ++log_index) {
    const ResidentLog& log = *logs[log_index].log;
    const ResidentColumn* ts = resolve_value_column(log, "ts", std::nullopt);
    // A gatherer is bound to one log index, so the list is rebuilt for each log. It runs parallel
    // to `metrics`, not to the panes: a skipped pane has no entry in either.
    gatherers.clear();
    metrics.clear();
    for (std::size_t pane_index = 0; pane_index < pane_count; ++pane_index) {
      const std::string& key = check.metric_keys[pane_index];
      const ValueDefinition& def = defs[pane_index];
      GraphPane& pane = p.panes[pane_index];
      const std::optional<WindowMetricColumn> metric = graph_metric_column(log, key, def.point_mode);
      const std::string& resolved = metric ? metric->key : key;
      // Logs can resolve one key to different columns, so the pane lists each distinct result
      // once, in the order first met. A log without the metric adds the requested key itself,
      // which is why this comes before the skip.
      if (std::find(pane.resolved_metric_keys.begin(), pane.resolved_metric_keys.end(), resolved) ==
          pane.resolved_metric_keys.end()) {
        pane.resolved_metric_keys.push_back(resolved);
      }
      if (ts == nullptr || !metric) continue;
      GraphLineSource& source = sources[pane_index * logs.size() + log_index];
      // A metric without a speed factor is multiplied by 1.0 and so keeps its stored scale.
      source = {ts, graph_sample_settings(log, *metric, key, def, speeds[pane_index].factor.value_or(1.0),
                                          check.bearing_reference)};
      metrics.push_back(&source.settings);
      gatherers.emplace_back(pane_runs[pane_index], pane_index, log_index, p.smoothing.window_seconds,
                             def.is360_degrees, minimum, maximum, bearing_values[pane_index]);
    }
    if (metrics.empty()) continue;
    // An unusable row breaks the line, and so does the end of a selected range.
    for_each_selected_time_block(
        session, log, *ts,
        [&](std::uint64_t first, std::uint64_t last, std::span<const double> times) {
          for (std::size_t k = 0; k < metrics.size(); ++k) gatherers[k].add_block(first, last, times, *metrics[k]);
        },
        [&] {
          // Closing here also completes the totals that are read right after the walk.
          for (RunGatherer& g : gatherers) g.close();
        });
    for (const RunGatherer& g : gatherers) {
      // Rows are counted once per pane: 100 usable rows drawn in two panes add 200.
      p.source_point_count += g.accepted_;
      earliest = std::min(earliest, g.earliest_);
      latest = std::max(latest, g.latest_);
    }
  }
  std::vector<GraphSeriesSegment> runs;
  // Each pane's list was filled log by log, so joining the lists in pane order gives the order of
  // segments in the payload.
  for (std::vector<GraphSeriesSegment>& of_pane : pane_runs) {
    std::move(of_pane.begin(), of_pane.end(), std::back_inserter(runs));
  }

  // Bearing axes cover every smoothed sample, before thinning.
  std::vector<std::optional<AxisTicks>> bearing_axes(pane_count);
  for (std::size_t pane_index = 0; pane_index < pane_count; ++pane_index) {
    if (!p.panes[pane_index].is_bearing) continue;
    std::vector<double>& values = bearing_values[pane_index];
    for (const GraphSeriesSegment& s : runs) {
      if (s.pane_index != pane_index) continue;
      // Adds values only with smoothing on. Without it the segments have no points, and the
      // gatherers have already put the values in this list.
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
    // Scales are looked up by the requested key, not the resolved one, and a key without an entry
    // uses 1.0.
    const auto scale = request.metric_display_scales.find(pane.metric_key);
    fit_pane_axis(pane, minimum[pane_index], maximum[pane_index], bearing_axes[pane_index], check.tick_count,
                  scale != request.metric_display_scales.end() ? scale->second : 1.0);
  }

  // The test for logs comes first because having none also gives zero points, and that case needs
  // its own message.
  if (logs.empty()) p.state = {"empty", "no_logs", "Open a log to view Graph."};
  else if (p.output_point_count == 0) p.state = {"unavailable", "no_metric_data", "The selected Graph metrics are unavailable."};
  else p.state = {"ready", std::nullopt, std::nullopt};

  // The domain runs from the first to the last gathered sample, not over the whole log, and limits
  // the three marker collections. Its start equals the epoch the packed times count from.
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
