// The maneuver graph payload: request checks, metric panes with thin traces and per-log typical
// curves, pane scales, and the record's field tables.
#include "brightwake/core/windows/maneuver_visuals/maneuver_graph_payload.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <unordered_set>

#include "brightwake/core/bearing_reference/bearing_conversion.h"
#include "brightwake/core/metrics/speed_units.h"
#include "brightwake/core/numeric/angles.h"
#include "brightwake/core/numeric/statistics.h"
#include "brightwake/core/windows/axis_ticks.h"
#include "brightwake/core/windows/maneuver_visuals/maneuver_track_preparation.h"
#include "brightwake/core/session/resident_session.h"
#include "brightwake/core/columns/value_key.h"
#include "brightwake/core/windows/window_context.h"
#include "brightwake/core/windows/window_shared.h"
#include "brightwake/core/text/ascii.h"
#include "brightwake/foundation/text.h"
#include "brightwake/json/record.h"

namespace bw::core {
namespace {

using json::field;

// Both bounds are inclusive and also appear as plain numbers in the tick count error text, so a
// change here needs the same change there.
constexpr std::uint64_t kMinTickCount = 2;
constexpr std::uint64_t kMaxTickCount = 12;
// Seconds of samples read on each side of the type's window.
constexpr double kReadMarginSeconds = 5.0;
constexpr double kFocusSlack = 1e-8;
// Smallest display scale taken from the request.
constexpr double kMinDisplayScale = 1e-9;
// Takes the single pane when none of the requested metrics resolves in the event logs, so a
// payload has at least one pane. It is also on the list of columns loaded for each request.
constexpr std::string_view kFallbackMetric = "sog";

// Upper-cases the first character of each word, leaves the rest as typed and joins the words with
// single spaces, so "wind  ANGLE" becomes "Wind ANGLE".
std::string capitalised_words(std::string_view text) {
  std::string out;
  for (std::string_view word : split_whitespace(text)) {
    if (!out.empty()) out += ' ';
    const unsigned char lead = static_cast<unsigned char>(word[0]);
    // Reads the byte length of the first UTF-8 character from its lead byte: 0xC3, which starts
    // "é", gives 2. A stray continuation byte (0x80 to 0xBF) counts as one byte. Cutting by bytes
    // alone would split an accented letter before it reaches to_upper.
    const std::size_t n = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    // A word that ends in the middle of a character is shorter than its lead byte announces, so
    // the length is clamped to the word.
    const std::size_t first = std::min(n, word.size());
    out += to_upper(word.substr(0, first));
    out += word.substr(first);
  }
  return out;
}

// Turns the text after a divider prefix into a heading: dashes and underscores become spaces, so
// "wind_and-speed" gives "Wind And Speed". Text with nothing left after trimming gives "Section".
std::string divider_title(std::string_view source) {
  std::string t(source);
  std::replace(t.begin(), t.end(), '-', ' ');
  std::replace(t.begin(), t.end(), '_', ' ');
  const std::string trimmed(trim(t));
  if (trimmed.empty()) return "Section";
  const std::string lower = ascii_lower(trimmed);
  // Matches only when the abbreviation is the whole title: "sog" gives "SOG", but "sog trend" goes
  // through the word rule and gives "Sog Trend".
  if (lower == "sog" || lower == "wt" || lower == "fc") return ascii_upper(trimmed);
  return capitalised_words(trimmed);
}

// What the axis needs of a pane's scale values: their number and extremes.
struct ScaleValues {
  std::uint64_t count = 0;
  // The infinities are neutral starting values: the first number added replaces both, and merging
  // an empty set changes nothing.
  double smallest = std::numeric_limits<double>::infinity();
  double largest = -std::numeric_limits<double>::infinity();
  // Remembers that a NaN or infinity was added. The extremes can't show a NaN, because std::min
  // and std::max with the new value as second argument keep the old one.
  bool finite = true;

  void add(double v) {
    ++count;
    if (!std::isfinite(v)) finite = false;
    smallest = std::min(smallest, v);
    largest = std::max(largest, v);
  }
  // Gives the same result as adding the other set's values one by one, which lets a trace or the
  // typical curves be summed apart and merged later.
  void add(const ScaleValues& o) {
    count += o.count;
    finite = finite && o.finite;
    smallest = std::min(smallest, o.smallest);
    largest = std::max(largest, o.largest);
  }
  bool empty() const { return count == 0; }
};

// Scale, ticks and availability of one pane from its scale values.
void fit_pane_axis(ManeuverGraphPane& pane, const ScaleValues& values, std::uint64_t tick_count) {
  pane.available = !values.empty();
  pane.unavailable_reason = pane.available ? std::nullopt : std::optional<std::string>("metric_unavailable");
  // The 0 to 1 range without ticks stands for a pane with no values, and also for a non-bearing
  // pane whose values include a NaN or infinity. In the second case the pane still counts as
  // available.
  pane.minimum = 0;
  pane.maximum = 1;
  pane.ticks.clear();
  if (values.empty()) return;
  const double lo = values.smallest, hi = values.largest;
  if (!pane.is_bearing && (!values.finite || !std::isfinite(lo) || !std::isfinite(hi))) return;
  // A bearing pane gets a compass axis that depends on the tick count alone, so its values decide
  // only whether it is available. Other panes are fitted to their extremes and the display scale.
  AxisTicks axis = pane.is_bearing ? compass_axis(tick_count) : padded_metric_axis(lo, hi, tick_count, pane.display_scale);
  pane.minimum = axis.min;
  pane.maximum = axis.max;
  pane.ticks = std::move(axis.ticks);
}

// A pane's columns in one log and the sample settings they give.
struct PaneColumns {
  // Empty when the log has no column for the pane's metric; the events of that log are then passed
  // over in this pane.
  std::optional<WindowMetricColumn> metric;
  GraphSampleSettings settings;
};

// An event's rows in its read window, shared by the panes.
struct EventRows {
  // Set before the lookup, so an event whose log has no time column is not looked up again for
  // each pane.
  bool read = false;
  bool has_ts = false;
  std::vector<std::pair<std::uint64_t, double>> rows;
  // Kept apart from the cadence because a computed cadence can itself be empty, and that answer
  // should be remembered too.
  bool cadence_known = false;
  std::optional<double> cadence;
};

// The traces of one log that cover the focus window.
struct LogTraceGroup {
  std::string boat_identity_key;
  std::string log_id;
  std::string team_name;
  // One trace per event that covers the focus window, all on the event set's relative grid, so the
  // same index means the same time in each of them.
  std::vector<std::vector<double>> traces;
  // Groups are keyed by log id, so this set holds that one id.
  std::set<std::string> log_ids;
  std::uint64_t color_slot = 0;
  FleetRole fleet_role = FleetRole::normal;
};

// Reserves the packed buffer once from the first trace: every event of every pane with as many
// points plus a typical curve point per grid point. Pages never written cost no memory, so the
// excess is free; the cap keeps an odd first trace from asking for an absurd block.
void reserve_packed(Bytes& packed, std::size_t first_trace_points, std::size_t events, std::size_t panes,
                    std::size_t grid_points) {
  constexpr double kMaxReserveBytes = 1024.0 * 1024.0 * 1024.0;
  // Multiplied as doubles so that large counts can't wrap round an integer before the cap is
  // tested. With 200 samples, 100 grid points, 50 events and 4 panes this is room for 300 * 50 * 4
  // = 60,000 points.
  const double bytes = static_cast<double>(first_trace_points + grid_points) * static_cast<double>(events) *
                       static_cast<double>(panes) * static_cast<double>(kGraphPointStride);
  // Above the cap nothing is reserved and the buffer simply grows as points are added.
  if (bytes <= kMaxReserveBytes) packed.reserve(static_cast<std::size_t>(bytes));
}

// The thin points of [start_ms, end_ms] packed straight from the samples, byte for byte what
// `pack_graph_points` writes for `thin_window_points`; their values go to the pane's scale. One pass:
// room for every sample is made first and the buffer cut back to the points written.
std::vector<PackedPointRange> pack_thin_window(Bytes& packed, std::span<const double> times,
                                               std::span<const double> values, double start_ms, double end_ms,
                                               double event_ms, ScaleValues& scale) {
  // Summed locally and merged once: the pane's own scale would be stored back every point.
  ScaleValues window_scale;
  std::vector<PackedPointRange> ranges;
  const std::size_t start = packed.size();
  // The room covers samples outside the window as well, so the loop can write without checking
  // capacity.
  packed.resize(start + times.size() * kGraphPointStride);
  // Taken after the resize, which may move the buffer. Nothing may grow the buffer again until the
  // loop has finished with these pointers.
  std::uint8_t* const base = packed.data();
  std::uint8_t* at = base + start;
  // True while the last sample inside the window was written, which means the next one continues
  // the same range.
  bool open = false;
  for (std::size_t i = 0; i < times.size(); ++i) {
    // Both ends belong to the window. The negated form also drops a NaN time, since each
    // comparison with it is false.
    if (!(start_ms <= times[i] && times[i] <= end_ms)) continue;
    const double v = values[i];
    // Counted before the finite test, so a NaN or infinite value inside the window still adds to
    // the count and clears the finite flag that the axis fit looks at.
    window_scale.add(v);
    const double s = (times[i] - event_ms) / 1000.0;
    // A non-finite sample writes no point and closes the range, so the line breaks there. Values
    // 5, NaN, 6, 7 give three points in two ranges, with one and two points.
    if (!std::isfinite(s) || !std::isfinite(v)) {
      open = false;
      continue;
    }
    if (!open) {
      // The start is counted in points from the beginning of the whole buffer, not of this trace.
      // That holds only while the buffer's size stays a multiple of the point stride.
      ranges.push_back({static_cast<std::uint64_t>(at - base) / kGraphPointStride, 0});
      open = true;
    }
    // The order is time in seconds from the event, value, then a constant 1. These three writes
    // must add up to exactly one stride, because range starts and the point total are found by
    // dividing by it.
    put_point_f32(at, s);
    put_point_f32(at, v);
    put_point_f32(at, 1.0);
    ++ranges.back().point_count;
  }
  // Cuts off the room left by samples that were outside the window or not finite, so the next
  // trace starts right after the last point written.
  packed.resize(static_cast<std::size_t>(at - base));
  scale.add(window_scale);
  return ranges;
}

// Pairs each grid time with its curve value and stops at the shorter of the two. Non-finite values
// are kept, so positions still match the grid and the curve's support.
std::vector<RelativePoint> curve_points(std::span<const double> grid, std::span<const double> curve) {
  std::vector<RelativePoint> points(std::min(grid.size(), curve.size()));
  for (std::size_t i = 0; i < points.size(); ++i) points[i] = {grid[i], curve[i]};
  return points;
}

}  // namespace

// The record is a static local, built on the first call and shared afterwards. The quoted names
// are the keys of the JSON output, so renaming a member leaves the output alone but changing a
// string does not.
const json::RecordSpec& ManeuverGraphSection::json_record() {
  using R = ManeuverGraphSection;
  static const json::RecordSpec record_spec("ManeuverGraphSection", {
                                                                        field("paneIndex", &R::pane_index),
                                                                        field("metricKey", &R::metric_key),
                                                                        field("title", &R::title),
                                                                    });
  return record_spec;
}

// The embedded record brings in the label fields shared with other windows, which is why they are
// not listed among the pane's own.
const json::RecordSpec& ManeuverGraphPane::json_record() {
  using R = ManeuverGraphPane;
  static const json::RecordSpec record_spec("ManeuverGraphPane",
                                            {
                                                field("metricKey", &R::metric_key),
                                                field("resolvedMetricKeys", &R::resolved_metric_keys),
                                                field("sectionTitle", &R::section_title),
                                                json::embed<R, WindowMetricLabels>(),
                                                field("isBearing", &R::is_bearing),
                                                field("available", &R::available),
                                                field("minimum", &R::minimum),
                                                field("maximum", &R::maximum),
                                                field("ticks", &R::ticks),
                                                field("displayScale", &R::display_scale),
                                                field("scaleMode", &R::scale_mode),
                                                field("thinFitCount", &R::thin_fit_count),
                                                field("typicalFitCount", &R::typical_fit_count),
                                                field("unavailableReason", &R::unavailable_reason),
                                            });
  return record_spec;
}

// One record serves both thin traces and typical curves; seriesKind tells them apart. The points
// are not in it: ranges hold start and count in the packed buffer.
const json::RecordSpec& ManeuverGraphSeries::json_record() {
  using R = ManeuverGraphSeries;
  static const json::RecordSpec record_spec("ManeuverGraphSeries",
                                            {
                                                field("seriesKind", &R::series_kind),
                                                field("paneIndex", &R::pane_index),
                                                field("key", &R::key),
                                                field("eventId", &R::event_id),
                                                field("logId", &R::log_id),
                                                field("logIds", &R::log_ids),
                                                field("boatIdentityKey", &R::boat_identity_key),
                                                field("teamName", &R::team_name),
                                                field("colorSlot", &R::color_slot),
                                                field("fleetRole", &R::fleet_role),
                                                field("fleetRoleOrder", &R::fleet_role_order),
                                                field("isSelected", &R::is_selected),
                                                field("alternateColor", &R::alternate_color),
                                                field("maneuverCount", &R::maneuver_count),
                                                field("minimumSupport", &R::minimum_support),
                                                field("ranges", &R::ranges),
                                            });
  return record_spec;
}

// The packed points are not a field of this record. Only their stride and total length are, and a
// reader needs both to make sense of the ranges in the series.
const json::RecordSpec& ManeuverGraphWindowPayload::json_record() {
  using R = ManeuverGraphWindowPayload;
  static const json::RecordSpec record_spec("ManeuverGraphWindowPayload",
                                            {
                                                field("contractName", &R::contract_name),
                                                field("contractVersion", &R::contract_version),
                                                field("modelRevision", &R::model_revision),
                                                field("selectionRevision", &R::selection_revision),
                                                field("windRevision", &R::wind_revision),
                                                field("maneuverRevision", &R::maneuver_revision),
                                                field("fleetRoleRevision", &R::fleet_role_revision),
                                                field("state", &R::state),
                                                field("activeType", &R::active_type),
                                                field("activeTypePresentation", &R::active_type_presentation),
                                                field("sailGpFilterMode", &R::sail_gp_filter_mode),
                                                field("filterLabel", &R::filter_label),
                                                field("relativeStartSeconds", &R::relative_start_seconds),
                                                field("relativeEndSeconds", &R::relative_end_seconds),
                                                field("focusStartSeconds", &R::focus_start_seconds),
                                                field("focusEndSeconds", &R::focus_end_seconds),
                                                field("gridStepSeconds", &R::grid_step_seconds),
                                                field("speedUnit", &R::speed_unit),
                                                field("selectedCount", &R::selected_count),
                                                field("maneuverCount", &R::maneuver_count),
                                                field("boatCount", &R::boat_count),
                                                field("sections", &R::sections),
                                                field("panes", &R::panes),
                                                field("packedPointStrideBytes", &R::packed_point_stride_bytes),
                                                field("packedByteLength", &R::packed_byte_length),
                                                field("series", &R::series),
                                                field("diagnostics", &R::diagnostics),
                                                field("messages", &R::messages),
                                            });
  return record_spec;
}

// Keeps the request's order, skips blank texts and keeps the first of several entries with the
// same normalized key. Dividers are not checked for repeats, so the same heading may appear twice.
std::vector<MetricEntry> normalize_metric_entries(const std::vector<std::string>& texts) {
  std::vector<MetricEntry> out;
  std::unordered_set<std::string> seen;
  for (const std::string& raw : texts) {
    const std::string_view text = trim(raw);
    if (text.empty()) continue;
    // Only the divider prefixes are compared: the rest of the text is not lower-cased.
    const std::string lower = ascii_lower(text.substr(0, 9));
    std::optional<std::string_view> title_source;
    // The cut lengths 8 and 9 are the lengths of the matched prefixes and must change with them.
    // The title is cut from the original text, so "Divider:Wind DATA" keeps its capitals.
    if (lower.starts_with("divider:")) title_source = text.substr(8);
    else if (lower.starts_with("!divider:") || lower.starts_with("!divider_")) title_source = text.substr(9);
    if (title_source) {
      out.push_back({true, divider_title(*title_source)});
      continue;
    }
    // Repeats are judged on the normalized key, not on the text as typed.
    std::string key = normalize_value_key(text);
    if (key.empty() || !seen.insert(key).second) continue;
    out.push_back({false, std::move(key)});
  }
  return out;
}

// Gives each divider's title to the first kept metric after it. With divider A, metric x, metric y
// and only y kept, y gets the title A, so a section survives the loss of its first metric.
std::map<std::string, std::string> section_titles_by_metric(const std::vector<MetricEntry>& entries,
                                                            const std::vector<std::string>& kept_keys) {
  std::map<std::string, std::string> out;
  const std::set<std::string> kept(kept_keys.begin(), kept_keys.end());
  std::optional<std::string> pending;
  for (const MetricEntry& e : entries) {
    if (e.divider) {
      // A second divider before a kept metric replaces the first, and a divider with no kept
      // metric after it yields no title.
      pending = e.text;
    } else if (pending && kept.contains(e.text)) {
      out.emplace(e.text, *pending);
      // The title is used up here, so later metrics of the same section stay untitled until the
      // next divider.
      pending.reset();
    }
  }
  return out;
}

// Gathers the errors of all request checks before it fails, so a caller sees them together. Only a
// request that passes goes on to load columns, collect events and build the payload.
Result<ManeuverGraphWindowPayload, CoreError> validate_maneuver_graph_request(ResidentSession& session,
                                                                             const ManeuverGraphWindowRequest& request) {
  CoreError diagnostics = validate_maneuver_visual_request(session, request, request.contract_name,
                                                           request.contract_version, kManeuverGraphWindowRequestName);
  if (!maneuver_visual_smoothing_valid(request.thin_smoothing_seconds) ||
      !maneuver_visual_smoothing_valid(request.typical_smoothing_seconds)) {
    diagnostics.push_back(core_error_with_detail("maneuver_graph_smoothing",
                                                 "Maneuver Graph smoothing must be between 0 and 30 seconds"));
  }
  if (request.axis_tick_count < kMinTickCount || request.axis_tick_count > kMaxTickCount) {
    diagnostics.push_back(core_error_with_detail("maneuver_graph_tick_count",
                                                 "Maneuver Graph axis tick count must be between 2 and 12"));
  }
  const std::string_view reference = trim(request.bearing_reference);
  if (!is_window_bearing_reference(reference)) {
    diagnostics.push_back(core_error_with_detail("maneuver_graph_bearing_reference",
                                                 "Maneuver Graph bearing reference must be true or magnetic"));
  }
  if (!parse_speed_unit(request.speed_unit)) {
    diagnostics.push_back(core_error_with_detail("maneuver_graph_speed_unit", std::string(kSpeedUnitMessage)));
  }
  const std::vector<MetricEntry> entries = normalize_metric_entries(request.metric_entries);
  // Dividers alone are not enough, since they only put titles on metric panes.
  if (std::none_of(entries.begin(), entries.end(), [](const MetricEntry& e) { return !e.divider; })) {
    diagnostics.push_back(
        core_error_with_detail("maneuver_graph_metric_keys", "Maneuver Graph requires at least one metric"));
  }
  if (!diagnostics.empty()) return fail(std::move(diagnostics));

  std::vector<std::string> keys;
  for (const MetricEntry& e : entries) {
    if (!e.divider) keys.push_back(e.text);
  }
  // The builder needs these besides the requested metrics: time and position for the samples, and
  // sog for the fallback pane.
  for (std::string_view k : {"ts", "lat", "lon", "declination_deg", "sog", "sailgpmode"}) keys.emplace_back(k);
  // Must come before the events are collected and the payload is built, because the builder takes
  // the session as const and only looks columns up.
  if (auto loaded = hydrate_window_columns(session, keys); !loaded) return fail(std::move(loaded).error());
  const CollectedManeuverVisualEvents collected = collect_maneuver_visual_events(session, request);
  return build_maneuver_graph_window_payload(session, request, *collected.set, collected.cache_hit, entries);
}

// Makes one pane per usable metric. For each pane it goes through the events, reads and resamples
// their samples, groups the traces by log and packs thin points, then adds the typical curves and
// fits the axis. All panes append to one packed buffer, so earlier ranges stay valid. Counts and
// state are filled in last.
ManeuverGraphWindowPayload build_maneuver_graph_window_payload(const ResidentSession& session,
                                                               const ManeuverGraphWindowRequest& request,
                                                               const ManeuverVisualEventSet& events, bool cache_hit,
                                                               const std::vector<MetricEntry>& entries) {
  ManeuverGraphWindowPayload p;
  const ManeuverTypePresentation& presentation = events.presentation;
  const ManeuverDefaultWindowSec& window = presentation.default_window_sec;
  const std::span<const double> grid = events.relative_grid_seconds;

  // Logs of the event set, each once, for the metric check.
  std::vector<const ResidentLog*> event_logs;
  {
    std::set<std::uint64_t> handles;
    for (const ManeuverVisualEvent& e : events.events) {
      if (!handles.insert(e.log_handle).second) continue;
      // A handle without a log is left out of the metric check here; the pane loop counts its
      // events as rejected.
      if (const ResidentLog* log = session.log_for_handle(e.log_handle)) event_logs.push_back(log);
    }
  }
  std::vector<std::string> metric_keys;
  for (const MetricEntry& e : entries) {
    if (e.divider) continue;
    const std::string mode = window_value_definition(session, e.text).point_mode;
    // One log with the metric is enough to keep the pane. Logs without it just add nothing to that
    // pane.
    if (std::any_of(event_logs.begin(), event_logs.end(),
                    [&](const ResidentLog* log) { return resolve_window_range_scope(*log, e.text, mode).has_value(); })) {
      metric_keys.push_back(e.text);
    }
  }
  if (metric_keys.empty()) metric_keys.emplace_back(kFallbackMetric);
  // Built after the fallback is chosen, so a requested sog that did not resolve can still carry
  // its divider's title.
  const std::map<std::string, std::string> titles = section_titles_by_metric(entries, metric_keys);

  const WindowSpeedUnit unit = window_speed_unit(request.speed_unit);
  const std::string target_reference(trim(request.bearing_reference));
  double focus_end = window.focus_end;
  // A focus end that is not finite shrinks the focus to its start. The ordering below then accepts
  // ends given either way round: 5 and -3 become -3 to 5.
  if (!std::isfinite(focus_end)) focus_end = window.focus_start;
  const double focus_lo = std::min(window.focus_start, focus_end), focus_hi = std::max(window.focus_start, focus_end);
  // The last index is read only where the first one has a value, which is not the case when the
  // grid has no point in the focus.
  const auto [focus_first, focus_last] = focus_index_bounds(grid, focus_lo, focus_hi);
  const bool typical_on = presentation.supports_typical_track && request.include_typical;

  ManeuverVisualDiagnostics& d = p.diagnostics;
  // Maneuvers and boats are counted by id; each event points at the first event of its id and of its
  // log, so the panes mark flags instead of filling sets.
  const std::size_t event_count = events.events.size();
  // Event ids a, b, a give owners 0, 1, 0. Flags set at the owner's position are then counted once
  // per id, even when several events or panes set them.
  std::vector<std::size_t> id_owner(event_count), log_owner(event_count);
  {
    // The views point into the event set's own strings, which outlive these maps.
    std::map<std::string_view, std::size_t> ids, logs;
    for (std::size_t i = 0; i < event_count; ++i) {
      id_owner[i] = ids.try_emplace(events.events[i].event_id, i).first->second;
      log_owner[i] = logs.try_emplace(events.events[i].log_id, i).first->second;
    }
  }
  std::vector<char> drawn_maneuver(event_count, 0), drawn_boat(event_count, 0), complete(event_count, 0);
  // These collect one entry per event and pane, so the medians weigh an event once for each pane
  // in which it had enough samples.
  std::vector<double> cadences, maximum_gaps;
  // These buffers are declared outside the loops so that their memory is reused from one event to
  // the next.
  std::vector<double> sample_times;
  std::vector<RelativePoint> points;
  std::vector<EventRows> event_rows(event_count);
  std::vector<std::vector<double>> channel(1), resampled;

  for (std::size_t pane_index = 0; pane_index < metric_keys.size(); ++pane_index) {
    const std::string& key = metric_keys[pane_index];
    const ValueDefinition def = window_value_definition(session, key);
    const std::optional<double> speed_factor = metric_speed_factor(key, def, unit.unit);
    ManeuverGraphPane pane;
    pane.metric_key = key;
    if (auto t = titles.find(key); t != titles.end()) pane.section_title = t->second;
    pane.label = trim(def.show_name).empty() ? key : def.show_name;
    pane.abbreviation = def.abbreviation;
    pane.units = metric_units_label(key, def, unit.unit);
    pane.digits = def.digits_show;
    pane.point_mode = def.point_mode;
    pane.absolute = def.absolute;
    pane.is_bearing = def.is360_degrees;
    // A missing, non-finite or too small scale, which includes zero and negative ones, falls back
    // to 1.
    const auto scale = request.metric_display_scales.find(key);
    pane.display_scale = scale != request.metric_display_scales.end() && std::isfinite(scale->second) &&
                                 scale->second > kMinDisplayScale
                             ? scale->second
                             : 1.0;
    std::set<std::string> resolved_keys;
    // Kept apart so that the two counts can be reported separately and a pane with typical curves
    // only can be fitted to those alone.
    ScaleValues thin_values, typical_values;
    // Ordered by log id, which also fixes the order in which the pane's typical series come out.
    std::map<std::string, LogTraceGroup> groups;

    // Column lookups of this pane, once per log.
    std::map<std::uint64_t, PaneColumns> pane_columns;
    for (std::size_t event_index = 0; event_index < events.events.size(); ++event_index) {
      const ManeuverVisualEvent& event = events.events[event_index];
      const ResidentLog* log = session.log_for_handle(event.log_handle);
      if (log == nullptr) {
        // Counted per pane: an event without a log adds 3 in a payload of three panes. The other
        // rejection counts in this loop work the same way.
        ++d.rejected_no_samples;
        continue;
      }
      // Columns are resolved for the first event of each log and reused for the rest. References
      // into a std::map stay valid as further logs are added.
      auto [found, fresh] = pane_columns.try_emplace(event.log_handle);
      PaneColumns& columns = found->second;
      if (fresh) {
        columns.metric = resolve_window_range_scope(*log, key, def.point_mode);
        GraphSampleSettings& settings = columns.settings;
        if (columns.metric && def.is360_degrees) {
          WindowBearingSource bearing = window_bearing_source(*log, columns.metric->key, key);
          settings.source_reference = std::move(bearing.reference);
          settings.declination = bearing.declination;
        }
        settings.column = columns.metric ? columns.metric->column : nullptr;
        // Metrics without a speed factor keep their values unchanged.
        settings.unit_factor = speed_factor.value_or(1.0);
        settings.is_bearing = def.is360_degrees;
        settings.absolute = def.absolute;
        settings.target_reference = target_reference;
        settings.lat = resolve_value_column(*log, "lat", std::nullopt);
        settings.lon = resolve_value_column(*log, "lon", std::nullopt);
      }
      // A log that lacks this metric is not a rejection, so no count goes up.
      if (!columns.metric) continue;
      resolved_keys.insert(columns.metric->key);
      // The rows around an event are the same for every pane: read once.
      EventRows& rows_of = event_rows[event_index];
      if (!rows_of.read) {
        rows_of.read = true;
        rows_of.has_ts = resolve_value_column(*log, "ts", std::nullopt) != nullptr;
        if (rows_of.has_ts) {
          // Reads beyond the window so that grid points at its ends can have samples on both
          // sides. A window of -10 to 20 seconds reads from -15 to 25 seconds around the event.
          rows_of.rows = rows_in_time_window(*log, event.event_ts + (window.start - kReadMarginSeconds) * 1000.0,
                                             event.event_ts + (window.end + kReadMarginSeconds) * 1000.0);
        }
      }
      if (!rows_of.has_ts) {
        ++d.rejected_no_samples;
        continue;
      }
      const auto& rows = rows_of.rows;
      if (rows.size() < 2) {
        ++d.rejected_no_samples;
        continue;
      }
      // The values go straight into the resampling's channel.
      std::vector<double>& sample_values = channel[0];
      // Refills both buffers for this event. It may yield fewer samples than there are rows, which
      // is why the count is tested again below.
      read_graph_samples(rows, columns.settings, sample_times, sample_values);
      const std::size_t sample_count = sample_times.size();
      d.source_sample_count = saturating_add_u64(d.source_sample_count, sample_count);
      if (sample_count < 2) {
        ++d.rejected_no_samples;
        continue;
      }
      // Samples at every row share the rows' cadence, which is then computed once per event.
      if (sample_count == rows.size() && !rows_of.cadence_known) {
        rows_of.cadence = median_sample_cadence(sample_times);
        rows_of.cadence_known = true;
      }
      // When some rows gave no sample, the spacing differs from that of the rows, so the cadence
      // is computed for this metric and the stored one is left alone.
      const std::optional<double> cadence =
          sample_count == rows.size() ? rows_of.cadence : median_sample_cadence(sample_times);
      const double max_gap = maximum_gap_seconds(cadence);
      if (cadence) cadences.push_back(*cadence);
      // Recorded even when the cadence is unknown, so this list can be longer than the one of
      // cadences.
      maximum_gaps.push_back(max_gap);
      // Must come before resampling. Between 359 and 1 a plain midpoint would be 180; unwrapped to
      // 359 and 361 it is 360, and the trace is brought back to compass range afterwards. It
      // changes the samples in place, so the thin points below use the unwrapped values too.
      if (def.is360_degrees) unwrap_bearing_values(sample_values);
      resample_to_relative_grid(sample_times, channel, event.event_ts, grid, max_gap, resampled);
      std::vector<double> trace = std::move(resampled[0]);
      if (def.is360_degrees) {
        for (double& v : trace) {
          if (std::isfinite(v)) v = norm360(v);
        }
      }
      const bool hidden = event.fleet_role == FleetRole::hidden;
      // Judged on the resampled trace, not on packed points, so maneuvers and boats are counted
      // even when thin traces are switched off. Hidden events are not counted.
      if (!hidden && std::any_of(trace.begin(), trace.end(), [](double v) { return std::isfinite(v); })) {
        drawn_maneuver[id_owner[event_index]] = 1;
        drawn_boat[log_owner[event_index]] = 1;
      }
      bool covered = focus_first.has_value();
      // Each grid point in the focus must be finite; a single gap rejects the trace. With no grid
      // point in the focus, covered starts out false and the loop doesn't run.
      for (std::size_t i = focus_first.value_or(0); covered && i <= *focus_last; ++i) covered = std::isfinite(trace[i]);
      if (!covered) {
        ++d.rejected_focus_coverage;
      } else {
        // Hidden events count as complete as well and their traces join the group; hiding acts
        // later, when series are drawn.
        complete[id_owner[event_index]] = 1;
        auto [it, created] = groups.try_emplace(event.log_id);
        LogTraceGroup& g = it->second;
        if (created) {
          g.boat_identity_key = event.boat_identity_key;
          g.log_id = event.log_id;
          g.team_name = event.team_name;
          g.color_slot = event.color_slot;
          g.fleet_role = event.fleet_role;
        } else if (fleet_role_rank(event.fleet_role) > fleet_role_rank(g.fleet_role)) {
          g.fleet_role = event.fleet_role;
        }
        g.log_ids.insert(event.log_id);
        // The trace is given away here, so nothing after this may read it.
        g.traces.push_back(std::move(trace));
      }
      // Placed after the grouping so that typical curves are still built when thin traces are off.
      if (!request.include_thin || hidden) continue;
      double start_ms = event.event_ts + window.start * 1000.0;
      double end_ms = event.event_ts + window.end * 1000.0;
      // Narrows only the thin trace; the trace for the typical curve was resampled before this.
      // With a window of -10 to 30 seconds and completion 12 seconds after the event, the thin
      // trace runs from 0 to 12. Without a finite completion time later than the event the full
      // window stays.
      if (request.clip_travel_span) {
        const json::Value* kind = event.event.find("specialMomentKind");
        const json::Value* done = event.event.find("specialMomentCompletionTs");
        double done_ms = 0;
        if (kind != nullptr && kind->is_string() && kind->as_string().size() == 6 &&
            ascii_iequals(kind->as_string(), "travel") && done != nullptr && done->is_number() &&
            done->to_double(done_ms) && std::isfinite(done_ms) && done_ms > event.event_ts) {
          start_ms = std::max(start_ms, event.event_ts);
          end_ms = std::min(end_ms, done_ms);
        }
      }
      // Only the first pane tries to size the buffer, and only while nothing has been allocated
      // for it.
      if (pane_index == 0 && p.packed.capacity() == 0) {
        reserve_packed(p.packed, sample_count, event_count, metric_keys.size(), grid.size());
      }
      std::vector<PackedPointRange> ranges;
      // Smoothing needs the points in a list of their own. Without it they are written straight to
      // the buffer, and both paths feed the same scale.
      if (request.thin_smoothing_seconds > 0) {
        thin_window_points(sample_times, sample_values, start_ms, end_ms, event.event_ts, points);
        points = smooth_thin_points(std::move(points), request.thin_smoothing_seconds, def.is360_degrees);
        for (const RelativePoint& pt : points) thin_values.add(pt.value);
        ranges = pack_graph_points(p.packed, points);
      } else {
        ranges = pack_thin_window(p.packed, sample_times, sample_values, start_ms, end_ms, event.event_ts, thin_values);
      }
      // Fewer than two points draw no line, so no series is added. Points already packed stay in
      // the buffer and in the output point count.
      if (range_points(ranges) < 2) continue;
      ManeuverGraphSeries& s = add_thin_series(p.series, event, request.fleet_role_scope);
      s.pane_index = pane_index;
      s.ranges = std::move(ranges);
    }

    if (typical_on) {
      // Runs after the event loop because a median needs all traces of a log.
      for (const auto& [log_id, g] : groups) {
        std::optional<TypicalCurve> curve = median_typical_curve(g.traces, grid, focus_lo, focus_hi);
        if (!curve || g.fleet_role == FleetRole::hidden) continue;
        if (request.typical_smoothing_seconds > 0) {
          // Bearings have their own smoothing because averaging across north as plain numbers
          // would give a wrong direction.
          curve->values = def.is360_degrees
                              ? local_quadratic_smooth_bearing(curve->values, grid, request.typical_smoothing_seconds)
                              : local_quadratic_smooth(curve->values, grid, request.typical_smoothing_seconds);
        }
        const std::vector<RelativePoint> curve_pts = curve_points(grid, curve->values);
        for (const RelativePoint& pt : curve_pts) {
          // Gaps in the curve are left out here, so they can't clear the finite flag and cost the
          // pane its fitted axis.
          if (std::isfinite(pt.value)) typical_values.add(pt.value);
        }
        std::vector<PackedPointRange> ranges = pack_graph_points(p.packed, curve_pts, curve->support);
        if (range_points(ranges) < 2) continue;
        ManeuverGraphSeries& s = p.series.emplace_back();
        s.series_kind = "per_boat_typical";
        s.pane_index = pane_index;
        s.key = g.boat_identity_key;
        s.log_id = g.log_id;
        s.log_ids.assign(g.log_ids.begin(), g.log_ids.end());
        s.boat_identity_key = g.boat_identity_key;
        s.team_name = g.team_name;
        s.color_slot = g.color_slot;
        s.fleet_role = g.fleet_role;
        for (const std::string& id : g.log_ids) {
          s.fleet_role_order = std::max(s.fleet_role_order, fleet_role_order_index(request.fleet_role_scope, id));
        }
        // The number of this log's events that covered the focus in this pane, so it may differ
        // between panes.
        s.maneuver_count = g.traces.size();
        s.minimum_support = curve->minimum_support;
        s.ranges = std::move(ranges);
      }
    }

    // Logs may supply the same metric from differently named columns; this lists each name once,
    // in sorted order.
    pane.resolved_metric_keys.assign(resolved_keys.begin(), resolved_keys.end());
    const bool typical_only = typical_on && !request.include_thin;
    pane.scale_mode = typical_only ? "typical" : "combined";
    pane.thin_fit_count = typical_only ? 0 : thin_values.count;
    pane.typical_fit_count = typical_values.count;
    // Merged only after the thin count has been stored, so that count stays free of typical points
    // while the axis covers both.
    if (!typical_only) thin_values.add(typical_values);
    fit_pane_axis(pane, typical_only ? typical_values : thin_values, request.axis_tick_count);
    p.panes.push_back(std::move(pane));
    // Panes hold about as many points each, so the first one sizes the buffer for the rest.
    if (pane_index == 0) p.packed.reserve(p.packed.size() * metric_keys.size());
  }

  // Sections are derived from the finished panes, so each index points at a real pane and untitled
  // panes start no section.
  for (std::size_t i = 0; i < p.panes.size(); ++i) {
    if (!p.panes[i].section_title.empty()) p.sections.push_back({i, p.panes[i].metric_key, p.panes[i].section_title});
  }
  echo_window_revisions(p, session, request.fleet_role_scope);
  p.active_type = events.active_type;
  p.active_type_presentation = window_type_presentation(presentation);
  p.sail_gp_filter_mode = events.sail_gp_filter_mode;
  p.filter_label = events.filter_label;
  p.relative_start_seconds = window.start;
  p.relative_end_seconds = window.end;
  p.focus_start_seconds = window.focus_start;
  p.focus_end_seconds = window.focus_end;
  p.speed_unit = std::string(unit.unit);
  p.selected_count = static_cast<std::uint64_t>(
      std::count_if(events.events.begin(), events.events.end(), [](const ManeuverVisualEvent& e) { return e.is_selected; }));
  p.maneuver_count = static_cast<std::uint64_t>(std::count(drawn_maneuver.begin(), drawn_maneuver.end(), 1));
  p.boat_count = static_cast<std::uint64_t>(std::count(drawn_boat.begin(), drawn_boat.end(), 1));
  // Taken once all panes are packed; the output point count below relies on the same final size.
  p.packed_byte_length = p.packed.size();
  d.cache_hit = cache_hit;
  d.source_event_count = events.source_event_count;
  d.prepared_event_count = events.events.size();
  d.complete_focus_event_count = static_cast<std::uint64_t>(std::count(complete.begin(), complete.end(), 1));
  d.output_point_count = p.packed.size() / kGraphPointStride;
  d.median_cadence_seconds = finite_median(std::move(cadences));
  d.median_maximum_gap_seconds = finite_median(std::move(maximum_gaps));
  // Comes last because it depends on the maneuver and output point counts set above.
  p.state = maneuver_window_render_state(p.maneuver_count, d.output_point_count, kManeuverGraphWindowName);
  return p;
}

}  // namespace bw::core
