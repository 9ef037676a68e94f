// The XY window payload: one pass over the selected rows of each visible boat, unit and bearing
// conversion prepared once per boat and metric, thinning by log time, running regression sums.
#include "brightwake/core/windows/xy/xy_window.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <set>
#include <utility>

#include "brightwake/core/columns/value_key.h"
#include "brightwake/core/metrics/speed_units.h"
#include "brightwake/core/session/committed_selection.h"
#include "brightwake/core/text/ascii.h"
#include "brightwake/core/windows/axis_ticks.h"
#include "brightwake/core/windows/graph/graph_metric_samples.h"
#include "brightwake/core/windows/maneuver_visuals/maneuver_trace_kernels.h"
#include "brightwake/core/windows/metric_conversion.h"
#include "brightwake/core/windows/window_context.h"
#include "brightwake/core/windows/window_shared.h"
#include "brightwake/core/windows/xy/xy_packing.h"
#include "brightwake/core/windows/xy/xy_regression.h"
#include "brightwake/foundation/text.h"
#include "brightwake/json/record.h"

namespace bw::core {
namespace {

// Goes out as a warning within a successful payload; it does not make the build fail.
constexpr std::string_view kXyBearingUnavailableCode = "xy_bearing_conversion_unavailable";
// A boat's plotted samples are at least this share of the cadence's period apart.
constexpr double kCadenceSpacingShare = 0.9;
// Ticks asked of each axis.
constexpr std::uint64_t kXyAxisTickCount = 7;
// An axis pads its range by this share, or by a fixed half unit when the range is all but empty.
constexpr double kAxisPadShare = 0.035;
// A constant value of 7 is thus padded to 6.5 and 7.5 before ticks are chosen.
constexpr double kFlatAxisPad = 0.5;
constexpr double kFlatAxisRange = 1e-8;
// Must stay below kFlatAxisRange, so that a range of zero raised to this floor still takes the
// fixed pad.
constexpr double kMinAxisRange = 1e-9;

// Starts inside out, so the first value sets both ends. An extent that got no value keeps its
// infinities, which xy_axis reads as no data.
struct AxisExtent {
  double lo = std::numeric_limits<double>::infinity();
  double hi = -std::numeric_limits<double>::infinity();
  // The argument order matters for NaN: min and max then return the first argument, leaving the
  // extent unchanged.
  void add(double v) {
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
};

// The axis runs from its first tick to its last, not from the data's minimum to its maximum. Data
// from 0 to 10 is padded by 0.35, so ticks are asked for -0.35 to 10.35.
XyAxisDefinition xy_axis(std::string_view key, const ValueDefinition& definition, const WindowSpeedUnit& unit,
                         const MetricSpeedDisplay& speed, const AxisExtent& extent, double display_scale) {
  XyAxisDefinition axis;
  axis.key = std::string(key);
  static_cast<WindowMetricLabels&>(axis) = window_metric_labels(key, definition, unit.unit);
  // Set after the labels, so the units of the speed display are the ones that stand.
  axis.units = speed.units;
  // With no plotted sample the axis is 0 to 1 and gets no ticks, which gives the packing finite
  // bounds.
  if (!std::isfinite(extent.lo) || !std::isfinite(extent.hi)) {
    axis.minimum = 0;
    axis.maximum = 1;
    return axis;
  }
  const double range = std::max(extent.hi - extent.lo, kMinAxisRange);
  const double pad = range < kFlatAxisRange ? kFlatAxisPad : kAxisPadShare * range;
  axis.ticks = compute_scaled_nice_ticks(extent.lo - pad, extent.hi + pad, kXyAxisTickCount, display_scale);
  // If no ticks come back, the padded data range serves as the bounds.
  axis.minimum = axis.ticks.empty() ? extent.lo - pad : axis.ticks.front();
  axis.maximum = axis.ticks.empty() ? extent.hi + pad : axis.ticks.back();
  return axis;
}

// One metric of one boat: its column and its conversion, settled before the rows are read.
struct XyMetricReader {
  // Null when the log lacks the metric; xy_pass_usable then rules the log out.
  const ResidentColumn* column = nullptr;
  MetricValueConversion conversion;
  bool absolute = false;

  // NaN when the value does not convert: the row loop keeps no optional per value.
  double convert(double stored) const {
    // The speed factor and the absolute value apply on this path alone: -3 with a factor of 1
    // becomes 3 when absolute is set. Bearings go through converted_metric_value and keep the sign
    // it gives.
    if (!conversion.is_bearing) {
      const double v = stored * conversion.speed_factor;
      return absolute ? std::fabs(v) : v;
    }
    return converted_metric_value(conversion, stored).value_or(std::numeric_limits<double>::quiet_NaN());
  }
};

// A log draws when it has times and both metrics.
bool xy_pass_usable(const ResidentColumn* ts, const XyMetricReader& x, const XyMetricReader& y) {
  // Asked both when spans are collected and again in the row pass. Both must use the same test, as
  // a log that fails it has no spans and possibly null columns.
  return ts != nullptr && x.column != nullptr && y.column != nullptr;
}

}  // namespace

// Every check runs, so one answer can report several faults. The cleaned values are filled in even
// when checks fail; the builder reads them only once the diagnostics are empty.
XyRequestCheck validate_xy_window_request(const XyWindowRequest& request) {
  XyRequestCheck check;
  check.x_key = normalize_value_key(request.x_metric_key);
  check.y_key = normalize_value_key(request.y_metric_key);
  check.display_mode = ascii_lower(trim(request.display_mode));
  check.bearing_reference = ascii_lower(trim(request.bearing_reference));
  const std::optional<std::string_view> unit = parse_speed_unit(request.speed_unit);
  // An unknown unit falls back to the default only to keep the field filled; it is still reported
  // below.
  check.speed_unit = std::string(unit.value_or(default_speed_unit()));
  // Zero, negative and NaN cadences all become 0, which the builder takes as no thinning. The
  // negated test is what catches NaN, since a plain <= 0 would let it through to the clamp.
  check.render_cadence_hz = !(request.render_cadence_hz > 0)
                                ? 0.0
                                : std::clamp(request.render_cadence_hz, kXyMinCadenceHz, kXyMaxCadenceHz);
  check.max_points = std::clamp(request.max_points, kXyMinMaxPoints, kXyMaxMaxPoints);

  WindowRequestChecks checks("xy_window");
  checks.check_contract(kXyWindowRequestContract, request.contract_name, "XY", kXyWindowRequestVersion,
                        request.contract_version);
  checks.check_fleet_role_scope(request.fleet_role_scope);
  if (check.display_mode != "boat_heatmap" && check.display_mode != "heatmap" && check.display_mode != "dots") {
    checks.fail("xy_window_display_mode", "XY display mode must be dots, heatmap, or boat_heatmap");
  }
  if (check.x_key.empty() || check.y_key.empty()) {
    checks.fail("xy_window_metric_keys", "XY window requires non-empty X and Y metric keys");
  }
  // Tests the raw request, because the cleaned value above is finite even for NaN or infinity.
  if (!std::isfinite(request.render_cadence_hz)) checks.fail("xy_window_render_cadence", "XY render cadence must be finite");
  // Also tests the raw value: a request for 500 points is refused, not quietly raised to the
  // minimum.
  if (request.max_points < kXyMinMaxPoints || request.max_points > kXyMaxMaxPoints) {
    checks.fail("xy_window_max_points", "XY max points must be between 1000 and 200000");
  }
  if (!unit) checks.fail("xy_window_speed_unit", std::string(kSpeedUnitMessage));
  if (check.bearing_reference != "true" && check.bearing_reference != "magnetic") {
    checks.fail("xy_window_bearing_reference", "XY bearing reference must be true or magnetic");
  }
  check.diagnostics = std::move(checks).take();
  return check;
}

Result<XyWindowRequest> deserialize_xy_window_request(std::string_view text) {
  return json::read_contract_from_text<XyWindowRequest>(text);
}

// Starts from the two requested keys, so they are listed even when no log has them. It covers all
// logs of the session, not just the visible ones, and the set makes the result sorted and free of
// duplicates.
std::vector<std::string> collect_available_metric_keys(const ResidentSession& session, std::string_view x_key,
                                                       std::string_view y_key) {
  std::set<std::string> keys = {std::string(x_key), std::string(y_key)};
  for (const std::uint64_t handle : session.log_order) {
    const ResidentLog* log = session.log_for_handle(handle);
    if (log == nullptr) continue;
    for (const ResidentColumn& c : log->columns) {
      if (c.kind == ColumnKind::core) continue;
      std::string key = normalize_value_key(c.key);
      // Variant columns are left out because the builder picks a variant itself from the plain key
      // and the point mode.
      if (key.empty() || key.ends_with("_windward") || key.ends_with("_legwise")) continue;
      keys.insert(std::move(key));
    }
  }
  return {keys.begin(), keys.end()};
}

// Validates, loads columns, reads each log on the executor, then merges the results in log order
// and packs them. Axes must come before packing, because the density grids are laid out over the
// final axis bounds.
Result<XyWindowPayload, CoreError> build_xy_window_payload(ResidentSession& session, const XyWindowRequest& request,
                                                           Executor& executor) {
  XyRequestCheck check = validate_xy_window_request(request);
  if (!check.diagnostics.empty()) return fail(std::move(check.diagnostics));
  const std::string keys[] = {check.x_key, check.y_key, "lat", "lon", "declination_deg"};
  // Loading comes before the column lookups below, and the row passes themselves load nothing.
  if (auto loaded = hydrate_window_columns(session, keys); !loaded) return fail(std::move(loaded).error());

  const WindowSpeedUnit unit = window_speed_unit(check.speed_unit);
  const ValueDefinition x_definition = window_value_definition(session, check.x_key);
  const ValueDefinition y_definition = window_value_definition(session, check.y_key);
  const MetricSpeedDisplay x_speed =
      metric_speed_by_row_units(session, check.x_key, x_definition, unit.unit, KmhKeys::converted);
  const MetricSpeedDisplay y_speed =
      metric_speed_by_row_units(session, check.y_key, y_definition, unit.unit, KmhKeys::converted);
  // At 5 Hz the period is 200 ms and the least spacing 180 ms, so a sample arriving slightly early
  // is still kept. At 0 the spacing test drops nothing.
  const double min_interval_ms =
      check.render_cadence_hz > 0 ? kCadenceSpacingShare * 1000.0 / check.render_cadence_hz : 0.0;
  const FleetRoleScope& scope = request.fleet_role_scope;

  XyWindowPayload p;
  const WindowRevisions revisions = window_revisions(session, scope);
  p.model_revision = revisions.model_revision;
  p.selection_revision = revisions.selection_revision;
  p.fleet_role_revision = revisions.fleet_role_revision;

  // Each log's columns and selected rows in order; its conversions and row pass on a part of the
  // executor; the sums, counts and warnings follow in log order.
  struct LogPass {
    const ResidentColumn* ts = nullptr;
    XyMetricReader x;
    XyMetricReader y;
    std::vector<MetricRowSpan> spans;
    XySeries series;
    XyLinearSums sums;
    // Y needs its own extent, since the regression sums track the minimum and maximum of x only.
    AxisExtent y_extent;
    // Rows with both values usable, counted before thinning by cadence.
    std::uint64_t source = 0;
    bool x_unavailable = false;
    bool y_unavailable = false;
  };
  const std::vector<WindowLog> logs = visible_window_logs(session, scope);
  // One slot per log, sized before the executor starts. Each pass writes to its own slot only, so
  // no lock is needed.
  std::vector<LogPass> passes(logs.size());
  for (std::size_t i = 0; i < logs.size(); ++i) {
    const ResidentLog& log = *logs[i].log;
    LogPass& pass = passes[i];
    // The variant is resolved per log, as one boat may have a windward column that another lacks.
    const std::string x_read = resolve_windward_metric_variant(log, check.x_key, x_definition.point_mode);
    const std::string y_read = resolve_windward_metric_variant(log, check.y_key, y_definition.point_mode);
    pass.ts = resolve_value_column(log, "ts", std::nullopt);
    pass.x = {resolve_value_column(log, check.x_key, x_read), {}, x_definition.absolute};
    pass.y = {resolve_value_column(log, check.y_key, y_read), {}, y_definition.absolute};
    if (!xy_pass_usable(pass.ts, pass.x, pass.y)) continue;
    for (const auto& [start, end] : selected_row_ranges(session, logs[i].handle, log.length)) pass.spans.push_back({start, end});
  }
  run_window_items(executor, passes.size(), [&](std::size_t i) {
    LogPass& pass = passes[i];
    if (!xy_pass_usable(pass.ts, pass.x, pass.y)) return;
    const ResidentLog& log = *logs[i].log;
    pass.x.conversion = prepare_metric_value_conversion(log, check.x_key, x_definition, pass.spans, unit.unit,
                                                        check.bearing_reference);
    pass.y.conversion = prepare_metric_value_conversion(log, check.y_key, y_definition, pass.spans, unit.unit,
                                                        check.bearing_reference);
    // Must follow the preparation above, which replaces the whole conversion and would wipe a
    // factor set earlier. No factor means the stored values are used unscaled.
    pass.x.conversion.speed_factor = x_speed.factor.value_or(1.0);
    pass.y.conversion.speed_factor = y_speed.factor.value_or(1.0);
    std::vector<double> ts_rows, x_rows, y_rows;
    const XyMetricReader& x = pass.x;
    const XyMetricReader& y = pass.y;
    bool any_used = false;
    // Has no meaning until any_used is true. Both carry over from span to span, so thinning does
    // not restart at each selected range.
    double previous_used = 0;
    for (const MetricRowSpan& span : pass.spans) {
      // Rows are read in blocks, so the three buffers stay small and are reused however long the
      // span is.
      for (std::uint64_t first = span.start_row; first < span.end_row_exclusive; first += kGraphRowBlock) {
        const std::uint64_t last = std::min(span.end_row_exclusive, first + kGraphRowBlock);
        read_column_rows(*pass.ts, first, last, ts_rows);
        read_column_rows(*x.column, first, last, x_rows);
        read_column_rows(*y.column, first, last, y_rows);
        // Counts from the start of the block, not of the log; the buffers hold only rows first to
        // last.
        for (std::size_t r = 0; r < last - first; ++r) {
          const double t = ts_rows[r];
          // A row with a missing time or stored value is no sample at all: it is not counted as a
          // source point and raises no bearing warning.
          if (!std::isfinite(t) || !std::isfinite(x_rows[r]) || !std::isfinite(y_rows[r])) continue;
          const double xv = x.convert(x_rows[r]);
          const double yv = y.convert(y_rows[r]);
          const bool x_ok = std::isfinite(xv);
          // Noted before y is tested, so a row where both bearings fail marks both axes.
          pass.x_unavailable |= !x_ok && x.conversion.is_bearing;
          if (!std::isfinite(yv)) {
            pass.y_unavailable |= y.conversion.is_bearing;
            continue;
          }
          if (!x_ok) continue;
          ++pass.source;
          // With a spacing of 180 ms, times 0, 100, 200, 350 and 400 keep 0, 200 and 400. A time
          // that jumps backward gives a negative gap; it is kept and becomes the new reference,
          // otherwise the samples after a clock reset would be dropped until it caught up.
          if (any_used && t - previous_used >= 0 && t - previous_used < min_interval_ms) continue;
          any_used = true;
          previous_used = t;
          // The drawn point is narrowed to float, while the sums and the extent take the full
          // doubles.
          pass.series.points.push_back({t, static_cast<float>(xv), static_cast<float>(yv)});
          pass.sums.add(xv, yv);
          pass.y_extent.add(yv);
        }
      }
    }
  });

  // Merged here in log order and not inside the passes, so the rounding of the totals does not
  // depend on which pass finishes first.
  XyLinearSums overall;
  AxisExtent y_extent;
  std::uint64_t source_total = 0;
  // A set, so a log with the same bearing on both axes gives one warning, and the warnings come
  // out ordered by log id and key.
  std::set<std::pair<std::string, std::string>> unavailable;
  std::vector<XySeries> series;
  for (std::size_t i = 0; i < logs.size(); ++i) {
    const WindowLog& l = logs[i];
    const ResidentLog& log = *l.log;
    LogPass& pass = passes[i];
    if (pass.x_unavailable) unavailable.emplace(log.log_id, check.x_key);
    if (pass.y_unavailable) unavailable.emplace(log.log_id, check.y_key);
    source_total += pass.source;
    XySeries& s = pass.series;
    // A log with nothing to plot gets no series, but its warnings have been recorded above.
    // Skipping it also keeps its infinite extent out of the fleet's.
    if (s.points.empty()) continue;
    overall.merge(pass.sums);
    y_extent.add(pass.y_extent.lo);
    y_extent.add(pass.y_extent.hi);
    XyFleetLog& e = s.entry;
    e.log_id = log.log_id;
    e.log_handle = l.handle;
    e.title = trimmed_or_default(log.metadata.log_name, "Unnamed");
    e.team_name = display_name_or_unnamed(log.metadata.team_name);
    e.boat_number = log.metadata.boat_number;
    e.fleet_role = l.role;
    e.fleet_role_order = fleet_role_order_index(scope, log.log_id);
    e.source_point_count = pass.source;
    e.cadence_point_count = s.points.size();
    // Left empty for a boat with fewer than two samples or with practically constant x.
    e.stats = xy_regression(pass.sums);
    // Comes last, since the move empties the series that the count above is read from.
    series.push_back(std::move(s));
  }

  p.available_metric_keys = collect_available_metric_keys(session, check.x_key, check.y_key);
  p.x_axis = xy_axis(check.x_key, x_definition, unit, x_speed, {overall.x_min, overall.x_max}, request.x_display_scale);
  p.y_axis = xy_axis(check.y_key, y_definition, unit, y_speed, y_extent, request.y_display_scale);
  p.render_cadence_hz = check.render_cadence_hz;
  p.render_cadence_source_points = source_total;
  p.render_cadence_used_points = overall.count;
  // The subtraction is unsigned, so it is guarded against wrapping. With 500 source points and 120
  // used, 380 were skipped.
  p.render_cadence_skipped_points = source_total > overall.count ? source_total - overall.count : 0;
  p.display_mode = check.display_mode;
  // The total passed is exact: each point stored in a pass was also added to its sums. The dot
  // step and buffer size depend on that.
  XyPacked packed = pack_xy_window_payload(std::move(series), check.display_mode, check.max_points, overall.count,
                                           {p.x_axis.minimum, p.x_axis.maximum, p.y_axis.minimum, p.y_axis.maximum},
                                           executor);
  p.render_sample_step = packed.render_sample_step;
  p.packed_kind = std::move(packed.packed_kind);
  p.packed_scalar_type = "float32-le";
  p.packed_offset_unit = std::move(packed.packed_offset_unit);
  p.packed_point_stride_bytes = packed.packed_point_stride_bytes;
  p.packed_scalar_stride_bytes = 4;
  // The length must be read before the bytes are moved out at the end.
  p.packed_byte_length = packed.packed.size();
  p.heatmap = packed.heatmap;
  p.series = std::move(packed.series);
  // Covers all samples kept by the cadence, pooled across boats; the further thinning of dots has
  // no effect on it.
  p.overall_stats = xy_regression(overall);
  for (const auto& [log_id, key] : unavailable) {
    p.diagnostics.push_back(
        core_warning_with_detail(kXyBearingUnavailableCode, log_id + " " + key + " bearing conversion is unavailable"));
  }
  p.packed = std::move(packed.packed);
  return p;
}

}  // namespace bw::core
