// The track window's session context: the open logs' lines and columns loaded, then the wind, the
// local frame, the course lines and one entry per open log gathered for the payload builder.
#include "brightwake/core/windows/track/request/track_session_context.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <utility>

#include "brightwake/core/session/lines/line_sets.h"
#include "brightwake/core/metrics/speed_units.h"
#include "brightwake/core/numeric/geodesy.h"
#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/sailing_class/sailing_class_resolution.h"
#include "brightwake/core/session/committed_selection.h"
#include "brightwake/core/session/deferred_hydration.h"
#include "brightwake/core/session/lines/lines_state.h"
#include "brightwake/core/text/ascii.h"
#include "brightwake/core/windows/metric_conversion.h"
#include "brightwake/core/windows/start/start_window_helpers.h"
#include "brightwake/core/windows/track/request/track_board_events.h"
#include "brightwake/core/windows/track/overlays/track_course_overlays.h"
#include "brightwake/core/windows/track/request/track_labels.h"
#include "brightwake/core/windows/track/request/track_session_inputs.h"
#include "brightwake/core/windows/track/overlays/track_start_crossing.h"
#include "brightwake/core/windows/track/overlays/track_vmg_coverage.h"
#include "brightwake/core/windows/window_context.h"
#include "brightwake/core/windows/window_routines.h"
#include "brightwake/core/windows/window_shared.h"
#include "brightwake/foundation/text.h"
#include "brightwake/json/record.h"

namespace bw::core {

using json::field;

const json::RecordSpec& TrackMetricFormatting::json_record() {
  using R = TrackMetricFormatting;
  // The record is written under the name "TrackValueFormatting", not the C++ type's name. The
  // three palette fields are left out of the JSON when empty, so a reader has to accept their
  // absence.
  static const json::RecordSpec record_spec(
      "TrackValueFormatting",
      {field("key", &R::key), field("label", &R::label), field("abbreviation", &R::abbreviation),
       field("units", &R::units), field("digits", &R::digits), field("absolute", &R::absolute),
       field("compareMode", &R::compare_mode), field("paletteColors", &R::palette_colors).omit_when_empty(),
       field("paletteEdges", &R::palette_edges).omit_when_empty(),
       field("paletteTicks", &R::palette_ticks).omit_when_empty()});
  return record_spec;
}

const json::RecordSpec& TrackWindPresentation::json_record() {
  using R = TrackWindPresentation;
  static const json::RecordSpec record_spec("TrackWindPresentation",
                                            {field("reference", &R::reference),
                                             field("trueAnchorDeg", &R::true_anchor_deg),
                                             field("displayAnchorDeg", &R::display_anchor_deg)});
  return record_spec;
}

const json::RecordSpec& TrackPoint::json_record() {
  using R = TrackPoint;
  static const json::RecordSpec record_spec("TrackPoint", {field("x", &R::x), field("y", &R::y)});
  return record_spec;
}

const json::RecordSpec& TrackClassGeometry::json_record() {
  using R = TrackClassGeometry;
  static const json::RecordSpec record_spec(
      "TrackClassGeometry",
      {field("gpsDevicePoint", &R::gps_device_point), field("canonicalClassId", &R::canonical_class_id),
       field("lengthM", &R::length_m), field("beamM", &R::beam_m),
       field("hullPolygonsMeters", &R::hull_polygons_meters),
       field("appendagePolygonsMeters", &R::appendage_polygons_meters)});
  return record_spec;
}

const json::RecordSpec& TrackLogIdentity::json_record() {
  using R = TrackLogIdentity;
  static const json::RecordSpec record_spec(
      "TrackLogIdentity",
      {field("logId", &R::log_id), field("title", &R::title), field("teamName", &R::team_name),
       field("teamNameAbbreviation", &R::team_name_abbreviation), field("boatNumber", &R::boat_number),
       field("sailingClass", &R::sailing_class), field("classGeometry", &R::class_geometry),
       field("colorSlot", &R::color_slot)});
  return record_spec;
}

const json::RecordSpec& TrackSceneManeuver::json_record() {
  using R = TrackSceneManeuver;
  static const json::RecordSpec record_spec(
      "TrackSceneManeuver",
      {field("timestampMs", &R::timestamp_ms), field("maneuverType", &R::maneuver_type),
       field("updistLabel", &R::updist_label), field("lossLabel", &R::loss_label)});
  return record_spec;
}

const json::RecordSpec& TrackLocalProjection::json_record() {
  using R = TrackLocalProjection;
  static const json::RecordSpec record_spec(
      "TrackLocalProjection",
      {field("referenceLat", &R::reference_lat), field("referenceLon", &R::reference_lon),
       field("metersPerLat", &R::meters_per_lat), field("metersPerLon", &R::meters_per_lon),
       field("rotationDeg", &R::rotation_deg)});
  return record_spec;
}

namespace {

// Scales below this (metres per degree) leave the local frame unusable.
constexpr double kTrackMinimumMetreScale = 1e-12;
// A start line this short (square metres) gives no direction to place the reach start against.
constexpr double kReachStartMinimumLineSquare = 1e-9;

// Returns a copy, and an unknown key gets the registry's default definition, so callers need no
// missing case. The session's value registry must be in place before this is called.
ValueDefinition definition_or_default(const ResidentSession& session, std::string_view key) {
  if (auto d = value_definition_for_key(session, key)) return *d;
  return session.value_registry->default_definition;
}

// Request values every step reads.
struct DerivedTrackRequest {
  std::string along_key;
  bool along_on = false;
  // The two views borrow the request's text while along_key is a copy of its own. The request
  // therefore has to outlive this struct, including while the per-log work is running.
  std::string_view speed_unit;
  std::string_view bearing_reference;
  bool segment_winners = false;
  bool board_movements = false;
};

DerivedTrackRequest derive_request(const TrackWindowRequest& request) {
  DerivedTrackRequest d;
  // An empty along-track key means the value metric itself, so one series can then serve both
  // uses.
  d.along_key = request.settings.values_along_track_metric_key.empty() ? request.value_metric_key
                                                                       : request.settings.values_along_track_metric_key;
  d.along_on = request.settings.show_values_along_track;
  d.speed_unit = request.speed_unit;
  d.bearing_reference = request.bearing_reference;
  const std::string_view mode = request.segment_winner_mode;
  // Any other text turns segment winners off, including the "none" that a leg preview writes into
  // the request.
  d.segment_winners = mode == "leg" || mode == "auto" || mode == "start" || mode == "rounding";
  d.board_movements = board_movements_enabled(request);
  return d;
}

// One value per row of the key's column, converted into the requested unit and reference.
// The leg kind column the VMG sign follows: the log's chosen one when it resolves, else the first
// of the usual two.
const ResidentColumn* leg_kind_column(const ResidentLog& log, std::string_view chosen_kind_key) {
  const ResidentColumn* column = nullptr;
  // A blank chosen key is not looked up at all, and a chosen key that does not resolve falls
  // through to the usual names. Null comes back when none of them resolves.
  if (!trim(chosen_kind_key).empty()) column = resolve_value_column(log, chosen_kind_key, std::nullopt);
  if (column == nullptr) column = resolve_value_column(log, "leg_kind", std::nullopt);
  if (column == nullptr) column = resolve_value_column(log, "sailgp_leg_kind", std::nullopt);
  return column;
}

// The series has log.length entries on every path, so row numbers index it directly, and NaN marks
// a row without a value. Plain metrics take the short path, which multiplies by one factor;
// bearings and VMG need the row-by-row path below it. A missing column is no error: it gives a
// series of NaN.
std::vector<float> build_metric_series(const ResidentSession& session, const ResidentLog& log, std::string_view key,
                                       const DerivedTrackRequest& derived, std::string_view chosen_kind_key,
                                       std::vector<SessionDiagnostic>& warnings) {
  static constexpr float kNoValue = std::numeric_limits<float>::quiet_NaN();
  const ResidentColumn* column = resolve_value_column(log, key, std::nullopt);
  if (column == nullptr || log.length == 0) return std::vector<float>(log.length, kNoValue);
  const MetricRowSpan all{0, log.length};
  MetricValueConversion conversion = prepare_metric_value_conversion(
      log, key, definition_or_default(session, key), {&all, 1}, derived.speed_unit, derived.bearing_reference);
  const bool vmg = is_vmg_key(key);
  // One factor for the whole log is enough here. A bearing may need a different correction on each
  // row, and VMG takes its sign from the leg the row belongs to, so neither can use this branch.
  if (!conversion.is_bearing && !vmg) {
    // A plain scaling, as the conversion would make it: a value scaled past the largest double is
    // none. A dense column is scaled from its stored type, without a widened copy of every row,
    // eight rows at a time so the compiler can keep them in vector registers.
    const double factor = conversion.speed_factor;
    const std::uint64_t n = log.length;
    std::vector<float> out(n);
    float* const series = out.data();
    // Takes the stored array by its own element type, so one body serves every column type that
    // std::visit hands over. The rows argument may be less than n when the column is shorter than
    // the log.
    const auto scale_rows = [factor, series, n](const auto* stored, std::uint64_t rows) {
      const auto scale = [factor](double v) {
        const double scaled = v * factor;
        const float narrowed = static_cast<float>(scaled);  // both sides ready: a select, not a branch
        // The test also catches NaN: a comparison with NaN is false, so a missing value ends as
        // kNoValue without a check of its own, and an infinite one does too.
        return std::fabs(scaled) <= std::numeric_limits<double>::max() ? narrowed : kNoValue;
      };
      std::uint64_t row = 0;
      // With 20 rows, two blocks cover rows 0 to 15 and the loop after this one handles rows 16 to
      // 19. Writing the condition as row + 8 <= rows keeps a block from reading past the end.
      for (; row + 8 <= rows; row += 8) {
        for (std::uint64_t k = 0; k < 8; ++k) series[row + k] = scale(static_cast<double>(stored[row + k]));
      }
      for (; row < rows; ++row) series[row] = scale(static_cast<double>(stored[row]));
      // The vector starts out filled with zeros, which would read as real values on rows the
      // column does not reach, so those rows are overwritten with NaN.
      std::fill(series + rows, series + n, kNoValue);
    };
    if (column->storage_mode == StorageMode::dense && column->values) {
      // The log, the column's row count and the stored array may differ in length; the smallest of
      // the three bounds the read.
      std::visit([&](const auto& v) { scale_rows(v.data(), std::min<std::uint64_t>({n, column->row_count, v.size()})); },
                 *column->values);
    } else {
      // The list from column_values lasts until the end of this statement, so its data pointer is
      // good for the whole call but must not be kept.
      scale_rows(column_values(*column, n).data(), n);
    }
    return out;
  }
  std::vector<double> values = column_values(*column, log.length);
  // Each row with its own declination: the one a log logs may change along it.
  convert_metric_rows(conversion, log, values, warnings);
  // Only VMG takes the sign of its leg; its two leg columns are read whole, once.
  std::vector<double> kinds, upwind;
  std::vector<float> out(log.length, kNoValue);
  if (vmg) {
    const ResidentColumn* leg_kind = leg_kind_column(log, chosen_kind_key);
    const ResidentColumn* up = resolve_value_column(log, "upwindleg", std::nullopt);
    // A missing column becomes a list of NaN instead of an empty one. Since a log without rows has
    // returned already, an empty kinds list below means exactly that the metric is not VMG, and
    // both lists can be indexed by row without further checks.
    kinds = leg_kind ? column_values(*leg_kind, log.length) : std::vector<double>(log.length, kNan);
    upwind = up ? column_values(*up, log.length) : std::vector<double>(log.length, kNan);
  }
  // Turns the NaN marker into an empty optional, so the sign rule sees a missing leg kind as
  // missing and not as a number.
  const auto present = [](double v) { return std::isnan(v) ? std::nullopt : std::optional<double>(v); };
  for (std::uint64_t row = 0; row < log.length; ++row) {
    const double converted = values[row];
    if (std::isnan(converted)) continue;
    out[row] = static_cast<float>(kinds.empty() ? converted
                                                : sign_vmg_by_leg_kind(key, converted, present(kinds[row]), present(upwind[row])));
  }
  return out;
}

// class_text is an output and is filled before the class is looked up, so the caller gets a name
// even when the class does not resolve. In that case the geometry comes back with its default
// members.
TrackClassGeometry class_geometry_of(const ResidentLog& log, std::string& class_text) {
  class_text = trimmed_or_default(log.metadata.sailing_class, "Unknown");
  TrackClassGeometry out;
  auto resolved = resolve_log_sailing_class(class_text, log.metadata.gps_device_offset_from_bow_m);
  if (!resolved) return out;
  const auto points = [](const std::vector<SailingClassPolygon>& polygons) {
    std::vector<std::vector<TrackPoint>> result;
    result.reserve(polygons.size());
    for (const SailingClassPolygon& polygon : polygons) {
      auto& ring = result.emplace_back();
      for (const SailingClassPoint& p : polygon) ring.push_back({p.x, p.y});
    }
    return result;
  };
  if (resolved->gps_device_point) out.gps_device_point = TrackPoint{resolved->gps_device_point->x, resolved->gps_device_point->y};
  out.canonical_class_id = resolved->canonical_class_id;
  out.length_m = resolved->length_m;
  out.beam_m = resolved->beam_m;
  out.hull_polygons_meters = points(resolved->hull_polygons_meters);
  out.appendage_polygons_meters = points(resolved->appendage_polygons_meters);
  return out;
}

std::vector<TrackSceneManeuver> stored_maneuvers(const ResidentLog& log) {
  std::vector<TrackSceneManeuver> out;
  // The collected list is a temporary that the loop keeps alive, and nothing else reads it
  // afterwards, so the type text can be moved out of each event.
  for (ImportedManeuverEvent& e : collect_imported_tack_gybe_events(log)) {
    out.push_back({e.ts, std::move(e.type), e.updistm, e.lossm});
  }
  return out;
}

// The projection must be set, because it is dereferenced without a check; the caller tests it
// first. The boundaries and marks in the context are replaced, not added to.
void add_workspace_overlays(TrackSessionContext& context, const TrackWindowWorkspaceOverlays& overlays) {
  TrackWorkspaceItems items = build_workspace_items(track_local_plane(*context.map_projection), overlays);
  context.xml_boundaries = std::move(items.boundaries);
  context.xml_marks = std::move(items.marks);
}

std::vector<std::int32_t> to_i32_pairs(std::span<const std::uint32_t> ranges) {
  std::vector<std::int32_t> out;
  out.reserve(ranges.size());
  // The cap comes before the cast to the signed type. Both bounds of a pair are capped alike, so a
  // pair lying wholly beyond the limit becomes an empty range and the pairing of the list is kept.
  for (const std::uint32_t v : ranges) out.push_back(static_cast<std::int32_t>(std::min<std::uint32_t>(v, kTrackLegRowLimit)));
  return out;
}

// The VMG series the race coverage ranks by: a metric series already built for "vmg", else its own
// (kept in `own`).
std::span<const float> vmg_series(const ResidentSession& session, const ResidentLog& log,
                                  const TrackWindowRequest& request, const TrackLogContext& entry,
                                  const DerivedTrackRequest& derived, std::string_view chosen_kind_key,
                                  std::vector<float>& own, std::vector<SessionDiagnostic>& warnings) {
  // The returned span borrows from the entry or from `own`, so both have to outlive it and stay
  // unchanged while it is in use. The entry's value, colour and along-track series must be built
  // before this is called, or a reused series would be empty.
  if (is_vmg_key(request.value_metric_key)) return entry.value_metric;
  if (is_vmg_key(request.color_metric_key)) return entry.color_metric;
  if (derived.along_on && derived.along_key == "vmg") return entry.values_along_track_metric;
  // A log without the column has no value on any row: no series at all says the same.
  if (resolve_value_column(log, "vmg", std::nullopt) == nullptr) return {};
  own = build_metric_series(session, log, "vmg", derived, chosen_kind_key, warnings);
  return own;
}

// The colour series: the value or along-track series when the key is theirs, else its own.
std::vector<float> colour_series(const ResidentSession& session, const ResidentLog& log, const TrackWindowRequest& request,
                                 const TrackLogContext& entry, const DerivedTrackRequest& derived,
                                 std::string_view chosen_kind_key, std::vector<SessionDiagnostic>& warnings) {
  // The value series is tried first, so when several keys agree nothing is converted again. Each
  // reuse returns a copy, and the entry's own series stays in place for its other readers.
  if (request.color_metric_key == request.value_metric_key) return entry.value_metric;
  if (derived.along_on && derived.along_key == request.color_metric_key) return entry.values_along_track_metric;
  return build_metric_series(session, log, request.color_metric_key, derived, chosen_kind_key, warnings);
}

// The kind key of the leg chosen for the log; empty when none is.
std::string_view chosen_kind_key_of(const TrackChosenLegKeys& chosen_legs, std::uint64_t handle) {
  // The view points into the text held by the map, so it is good as long as the chosen legs are
  // not changed. The pair in the map holds the leg key first and the kind key second.
  const auto chosen = chosen_legs.find(handle);
  return chosen != chosen_legs.end() ? std::string_view(chosen->second.second) : "";
}

// An open log of the session and its place in the session's order, closed logs counted.
struct OpenTrackLog {
  std::uint64_t handle = 0;
  // Closed logs count, so closing one log does not shift the place of the others. With three logs
  // in the order and the middle one closed, the open ones have positions 0 and 2. The colour slot
  // falls back on this number.
  std::uint64_t position = 0;
  const ResidentLog* log = nullptr;
};

std::vector<OpenTrackLog> open_track_logs(const ResidentSession& session) {
  std::vector<OpenTrackLog> out;
  out.reserve(session.log_order.size());
  for (std::uint64_t position = 0; position < session.log_order.size(); ++position) {
    const std::uint64_t handle = session.log_order[position];
    if (const ResidentLog* log = session.log_for_handle(handle)) out.push_back({handle, position, log});
  }
  return out;
}

// Only the colour series and formatting of a context built for another colour metric, when neither
// metric warns (so the diagnostics stay those of a full build); false leaves a context to rebuild.
Result<bool, CoreError> recolour_track_context(ResidentSession& session, const TrackWindowRequest& request,
                                               TrackSessionContext& context, Executor& executor) {
  // A bearing warning in the context may have come from the old colour metric, and swapping the
  // series would leave it behind. Such a context is rebuilt, so that its warnings match the
  // metrics it really shows.
  const bool warned = std::any_of(context.diagnostics.begin(), context.diagnostics.end(), [](const SessionDiagnostic& d) {
    return d.code == kBearingConversionUnavailableCode;
  });
  if (warned) return false;
  const TrackChosenLegKeys& chosen_legs = session.selection_cache.active_leg_keys;
  // Loads the columns of the new colour metric. This may move a session revision, which is why the
  // caller compares the revisions again once this function returns.
  if (auto hydrated = hydrate_value_columns(session, collect_track_column_keys(request, session.log_order, chosen_legs));
      !hydrated) {
    return fail(boxed_core_error_owned(kWindowHydrationFailedCode, hydrated.error()));
  }
  const DerivedTrackRequest derived = derive_request(request);
  const std::vector<OpenTrackLog> open = open_track_logs(session);
  // The series are matched to the context's logs by index, so the two lists must have the same
  // length.
  if (open.size() != context.logs.size()) return false;
  std::vector<std::vector<float>> series(open.size());
  // Bytes are used and not std::vector<bool>, which packs its flags as bits: items running side by
  // side would then write to the same memory. Here each item writes to its own element.
  std::vector<std::uint8_t> part_warned(open.size(), 0);
  run_window_items(executor, open.size(), [&](std::size_t i) {
    std::vector<SessionDiagnostic> warnings;
    series[i] = colour_series(session, *open[i].log, request, context.logs[i], derived,
                              chosen_kind_key_of(chosen_legs, open[i].handle), warnings);
    part_warned[i] = warnings.empty() ? 0 : 1;
  });
  // Checked after all items have finished and before the context is touched, so a false answer
  // leaves its series as they were.
  if (std::find(part_warned.begin(), part_warned.end(), 1) != part_warned.end()) return false;
  for (std::size_t i = 0; i < series.size(); ++i) context.logs[i].color_metric = std::move(series[i]);
  context.color_formatting = build_track_metric_formatting(session, request.color_metric_key, request.speed_unit);
  return true;
}

TrackRoundingZone rounding_zone_of(const RoundingCutPosition& cut) {
  return {cut.kind, cut.wx, cut.wy, cut.entry_y, cut.exit_y};
}

// The committed selection's rounding cuts along the wind, as entry and exit labels.
std::vector<TrackRoundingCut> selection_rounding_cuts(const ResidentSession& session) {
  std::vector<TrackRoundingCut> out;
  for (const RoundingCutPosition& cut : session.selection_cache.rounding_cut_positions) {
    for (TrackRoundingCut& line : build_rounding_cut_labels(rounding_zone_of(cut))) out.push_back(std::move(line));
  }
  return out;
}

// The reach-start first mark against the first start line of the context that has a length.
std::vector<TrackReachStart> reach_start_overlay(const std::optional<ReachStartM1>& mark,
                                                 std::span<const TrackSceneLine> lines) {
  if (!mark) return {};
  const auto start = std::find_if(lines.begin(), lines.end(), [](const TrackSceneLine& l) { return l.kind == "start"; });
  if (start == lines.end()) return {};
  const double dx = start->b_x - start->a_x, dy = start->b_y - start->a_y;
  // Written as a negated "greater than" so that a NaN coordinate also counts as too short. Ends
  // 0.01 mm apart give a square of 1e-10 and are refused; ends 1 mm apart give 1e-6 and pass.
  if (!(dx * dx + dy * dy > kReachStartMinimumLineSquare)) return {};
  return {TrackReachStart{mark->source, mark->manual, mark->x, mark->y, start->b_x, start->b_y}};
}

// Flattens [start, end) pairs into one list, start and end in turn, and drops empty or reversed
// pairs: (0, 10), (10, 10), (20, 25) become 0, 10, 20, 25. The list therefore has an even length,
// and its last number is at least 1.
std::vector<std::uint32_t> flat_ranges(const std::vector<std::pair<std::uint64_t, std::uint64_t>>& ranges) {
  std::vector<std::uint32_t> out;
  out.reserve(ranges.size() * 2);
  for (const auto& [start, end] : ranges) {
    if (end <= start) continue;
    out.push_back(static_cast<std::uint32_t>(std::min<std::uint64_t>(start, kU32Max)));
    out.push_back(static_cast<std::uint32_t>(std::min<std::uint64_t>(end, kU32Max)));
  }
  return out;
}

// The wind in the display reference, from the last selected row of the first eligible log.
void find_magnetic_wind_label(TrackSessionContext& context, const ResidentSession& session, const ResidentLog& log,
                              std::span<const std::uint32_t> ranges, const TrackWindowRequest& request,
                              const std::set<std::string>& visible, const DerivedTrackRequest& derived) {
  // The first log that yields a wind settles the label. For a true reference the label is set
  // before any log is read, so this returns at once.
  if (!context.wind_label.empty()) return;
  if (is_fleet_role_hidden(request.fleet_role_scope, log.log_id)) return;
  if (!visible.empty() && !visible.contains(log.log_id)) return;
  if (ranges.empty()) return;
  // The last number in the list is the exclusive end of the last range, so the row before it is
  // the last selected one. flat_ranges drops empty pairs, so that end is at least 1 and the
  // subtraction cannot wrap.
  const std::uint64_t last = ranges[ranges.size() - 1] - 1;
  const MetricRowSpan row{last, last + 1};
  const auto converted =
      convert_metric_bearing_reference(log, "swd", definition_or_default(session, "swd"), request.wind_angle_deg,
                                       {&row, 1}, derived.speed_unit, derived.bearing_reference, context.diagnostics);
  // Nothing is written on failure, so the label stays empty and the next open log gets its turn. A
  // warning raised by the conversion may already be in the diagnostics by then.
  if (!converted) return;
  context.wind_presentation->display_anchor_deg = *converted;
  context.wind_label = track_magnetic_wind_label(*converted);
}

// What every log's entry reads besides the log itself.
struct TrackLogInputs {
  // Four of the members are references, so the session, request, derived values and visible set
  // must outlive the parallel run. The start time is a copy, taken when the struct is made.
  const ResidentSession& session;
  const TrackWindowRequest& request;
  const DerivedTrackRequest& derived;
  const std::set<std::string>& visible;
  std::optional<double> start_time_ms;
};

// One open log's entry: ranges, metric series, identity, events, legs and coverage. It reads only
// the log and the session, so the logs' entries are built side by side.
TrackLogContext build_log_context(const TrackLogInputs& in, const OpenTrackLog& open,
                                  std::vector<SessionDiagnostic>& warnings) {
  const ResidentSession& session = in.session;
  const TrackWindowRequest& request = in.request;
  const DerivedTrackRequest& derived = in.derived;
  const ResidentLog& log = *open.log;
  const TrackChosenLegKeys& chosen_legs = session.selection_cache.active_leg_keys;
  const auto chosen = chosen_legs.find(open.handle);
  const std::string_view leg_key = chosen != chosen_legs.end() ? std::string_view(chosen->second.first) : "";
  const std::string_view kind_key = chosen != chosen_legs.end() ? std::string_view(chosen->second.second) : "";
  // An empty visible set shows every log. In this function it affects just the board events; the
  // ranges, series and legs are built for hidden logs as well.
  const bool shown = in.visible.empty() || in.visible.contains(log.log_id);
  TrackLogContext entry;
  entry.row_count = log.length;
  // A log without rows keeps empty ranges and is never asked for its selected rows.
  if (log.length > 0) entry.filter_ranges = flat_ranges(selected_row_ranges(session, open.handle, log.length));
  entry.selected_ranges = entry.filter_ranges;

  // A series shared by two keys repeats the warnings of its build, as two builds would give them.
  const auto built_series = [&](std::string_view key, std::vector<SessionDiagnostic>& raised) {
    std::vector<float> series = build_metric_series(session, log, key, derived, kind_key, raised);
    warnings.insert(warnings.end(), raised.begin(), raised.end());
    return series;
  };
  const auto shared_series = [&](const std::vector<float>& series, const std::vector<SessionDiagnostic>& raised) {
    warnings.insert(warnings.end(), raised.begin(), raised.end());
    return series;
  };
  std::vector<SessionDiagnostic> value_warnings, along_warnings, colour_warnings;
  // The value series comes first because the along-track and colour series may copy it. The
  // sequence value, along-track, colour also fixes the order in which the warnings are listed.
  entry.value_metric = built_series(request.value_metric_key, value_warnings);
  if (derived.along_on) {
    entry.values_along_track_metric = derived.along_key == request.value_metric_key
                                          ? shared_series(entry.value_metric, value_warnings)
                                          : built_series(derived.along_key, along_warnings);
    if (derived.along_key == request.value_metric_key) along_warnings = value_warnings;
  }
  // Tested before the along-track key, so when all three keys agree the colour series is taken
  // from the value series and repeats that build's warnings.
  if (request.color_metric_key == request.value_metric_key) {
    entry.color_metric = shared_series(entry.value_metric, value_warnings);
  } else if (derived.along_on && derived.along_key == request.color_metric_key) {
    entry.color_metric = shared_series(entry.values_along_track_metric, along_warnings);
  } else {
    entry.color_metric = built_series(request.color_metric_key, colour_warnings);
  }

  const auto& number = log.metadata.boat_number;
  // Boat numbers count from 1 and slots from 0, so boat 1 gets slot 0 and numbers past the last
  // slot wrap round. A boat without a positive number takes its slot from its place in the
  // session, so it may share one with a numbered boat.
  entry.identity.color_slot = number && *number > 0 ? static_cast<std::uint64_t>(*number - 1) % kTrackColorSlots
                                                    : open.position % kTrackColorSlots;
  entry.identity.class_geometry = class_geometry_of(log, entry.identity.sailing_class);
  entry.identity.log_id = log.log_id;
  entry.identity.title = trimmed_or_default(log.metadata.log_name, "Unnamed");
  entry.identity.team_name = display_name_or_unnamed(log.metadata.team_name);
  entry.identity.boat_number = number;
  entry.maneuvers = stored_maneuvers(log);
  if (derived.board_movements && shown) entry.board_events = collect_board_events(log);
  // The legs must be collected before the coverage below, which reads entry.legs.runs.
  entry.legs = collect_track_leg_runs(log, leg_key, kind_key, in.start_time_ms, request.wind_angle_deg,
                                      derived.segment_winners);
  const std::vector<std::int32_t> ranges = to_i32_pairs(entry.filter_ranges);
  const std::vector<RoundingCutPosition>& rounding_cuts = session.selection_cache.rounding_cut_positions;
  // The cut is measured directly when there is exactly one. With none, or with several, the
  // "rounding" mode falls back to the VMG summary like the other modes.
  if (request.segment_winner_mode == "rounding" && rounding_cuts.size() == 1) {
    entry.podium_evidence = measure_rounding_cut_coverage(log, request, ranges, rounding_zone_of(rounding_cuts.front()));
  } else {
    // Declared outside the call because the span from vmg_series may point into it and has to stay
    // good while the coverage is summed up.
    std::vector<float> own_vmg;
    entry.podium_evidence = summarize_vmg_coverage(
        log, request, ranges, entry.legs.runs, vmg_series(session, log, request, entry, derived, kind_key, own_vmg, warnings));
  }
  // Without a start the cutoff keeps its default; a crossing that did not start never passes on
  // its time.
  if (const StartCrossing crossing = find_start_line_crossing(session, log); crossing.started) {
    entry.start_distance_cutoff_ms = crossing.time_ms;
  }
  return entry;
}

}  // namespace

// The key is trimmed and lower-cased before the lookup, so " SOG " and "sog" give the same result,
// and a blank key is reported as "sog". A blank show name or abbreviation falls back to the
// definition's key, and a missing speed unit to the default one.
TrackMetricFormatting build_track_metric_formatting(const ResidentSession& session, std::string_view key,
                                                    std::optional<std::string_view> speed_unit) {
  const std::string k = ascii_lower(trim(key));
  const ValueDefinition definition = definition_or_default(session, k);
  TrackMetricFormatting out;
  out.key = k.empty() ? "sog" : k;
  out.label = trim(definition.show_name).empty() ? definition.key : std::string(trim(definition.show_name));
  out.abbreviation = trim(definition.abbreviation).empty() ? definition.key : std::string(trim(definition.abbreviation));
  out.units = metric_units_label(out.key, definition, speed_unit.value_or(default_speed_unit()));
  out.digits = definition.digits_show;
  out.absolute = definition.absolute;
  out.compare_mode = definition.compare_mode;
  return out;
}

TrackLocalPlane track_local_plane(const TrackLocalProjection& projection) {
  // The plane takes metres per longitude before metres per latitude, the reverse of
  // TrackLocalProjection. Both are plain numbers, so swapping them would still compile and would
  // distort every position.
  return {projection.reference_lat, projection.reference_lon, projection.meters_per_lon, projection.meters_per_lat};
}

// Gives no projection when the origin is missing or not finite, or when a scale is unusable.
// Callers then leave out everything that needs local coordinates and still return a context.
std::optional<TrackLocalProjection> track_map_projection(const std::optional<CommonOrigin>& origin, double rotation_deg) {
  if (!origin || !std::isfinite(origin->lat) || !std::isfinite(origin->lon)) return std::nullopt;
  const double per_lon = metres_per_degree_lon(origin->lat);
  const double per_lat = metres_per_degree_lat(origin->lat);
  // Metres per degree of longitude shrink towards zero near the poles. A scale that small cannot
  // be divided by when going from metres back to degrees, so it counts as no frame at all.
  if (!std::isfinite(per_lon) || !std::isfinite(per_lat) || std::fabs(per_lon) <= kTrackMinimumMetreScale ||
      std::fabs(per_lat) <= kTrackMinimumMetreScale) {
    return std::nullopt;
  }
  return TrackLocalProjection{origin->lat, origin->lon, per_lat, per_lon, rotation_deg};
}

// Lines and columns are loaded first, because loading changes the session and the per-log work
// then reads it from several tasks. After that work come the steps that share state between logs,
// run one log at a time in session order.
Result<TrackSessionContext, CoreError> build_track_session_context(ResidentSession& session,
                                                                   const TrackWindowRequest& request,
                                                                   Executor& executor) {
  // The first message of the line error is passed on under this window's own code; an error
  // without entries gets the general text.
  if (auto lines = load_log_line_sets(session); !lines) {
    const CoreError& error = lines.error();
    return fail(boxed_core_error_owned(kTrackLinesContextFailedCode,
                                 error.empty() ? std::string("Lines operation failed") : error.front().message));
  }
  const DerivedTrackRequest derived = derive_request(request);
  const TrackChosenLegKeys& chosen_legs = session.selection_cache.active_leg_keys;
  const std::vector<ValueColumnRequest> keys = collect_track_column_keys(request, session.log_order, chosen_legs);
  if (auto hydrated = hydrate_value_columns(session, keys); !hydrated) {
    return fail(boxed_core_error_owned(kWindowHydrationFailedCode, hydrated.error()));
  }

  TrackSessionContext context;
  // Set for every reference, so later steps can dereference it without a check. The display anchor
  // stays empty unless the reference is "true"; the log loop below then looks for it.
  context.wind_presentation = TrackWindPresentation{request.bearing_reference, request.wind_angle_deg, std::nullopt};
  if (trim(request.bearing_reference) == "true") {
    context.wind_presentation->display_anchor_deg = request.wind_angle_deg;
    context.wind_label = track_true_wind_label(request.wind_angle_deg);
  }
  const LineSelection race_lines = effective_line_selection(session.lines).selection;
  // A start time that is not finite counts as none. This has to come before the inputs are put
  // together, since they copy the value for every log's legs.
  if (race_lines.start_time && std::isfinite(race_lines.start_time->value.ts_ms)) {
    context.start_time_ms = race_lines.start_time->value.ts_ms;
  }
  context.map_projection = track_map_projection(session.common_origin, request.wind_angle_deg);

  const std::set<std::string> visible(request.visible_log_ids.begin(), request.visible_log_ids.end());
  const std::vector<OpenTrackLog> open = open_track_logs(session);
  struct BuiltLog {
    TrackLogContext entry;
    std::vector<SessionDiagnostic> warnings;
  };
  // Sized in advance so that each task writes to its own slot. The results then lie in session
  // order whichever task ends first, and the loop below gives the same output on every run.
  std::vector<BuiltLog> built(open.size());
  const TrackLogInputs inputs{session, request, derived, visible, context.start_time_ms};
  run_window_items(executor, open.size(), [&](std::size_t i) {
    built[i].entry = build_log_context(inputs, open[i], built[i].warnings);
  });

  // The steps that share the context's overlay keys and the first eligible log's wind, in order.
  const bool developer_lines = developer_lines_enabled(request);
  std::optional<ReachStartM1> reach_mark;
  TrackOverlayKeys line_keys;
  context.logs.reserve(open.size());
  for (std::size_t i = 0; i < open.size(); ++i) {
    const ResidentLog& log = *open[i].log;
    const bool shown = visible.empty() || visible.contains(log.log_id);
    // Unlike `shown`, this needs a visible list with entries: with an empty list no log is asked
    // for a reach-start mark. Once one log has given a mark the rest are skipped, while a log that
    // gives none lets the next one try.
    if (!reach_mark && !visible.empty() && visible.contains(log.log_id) && is_reach_start_log(log)) {
      reach_mark = read_reach_start_m1(log);
    }
    if (developer_lines && shown) push_offset_suggestion_overlays(log, request, line_keys, context.developer_lines);
    // The wind is read from the log's ranges before its series are converted, so its warning comes first.
    if (!context.wind_presentation->display_anchor_deg) {
      find_magnetic_wind_label(context, session, log, built[i].entry.filter_ranges, request, visible, derived);
    }
    std::vector<SessionDiagnostic>& warnings = built[i].warnings;
    context.diagnostics.insert(context.diagnostics.end(), std::make_move_iterator(warnings.begin()),
                               std::make_move_iterator(warnings.end()));
    // The entry is moved out here, so anything that reads built[i].entry, as the wind search above
    // does, must come before this line.
    context.logs.push_back(std::move(built[i].entry));
    collect_gate_bias_overlays(context.lines, line_keys, log);
  }

  if (context.map_projection) {
    const TrackLocalPlane plane = track_local_plane(*context.map_projection);
    const auto end_of = [](const std::optional<LineSelectionEntry>& slot) {
      // A line end that was not chosen is passed on as a default endpoint, so the decision about
      // incomplete lines lies with push_line_overlay.
      return slot ? TrackGeoEndpoint{slot->value.lat, slot->value.lon} : TrackGeoEndpoint{};
    };
    push_line_overlay(context.lines, line_keys, "start", "Start line", end_of(race_lines.start_port),
                      end_of(race_lines.start_starboard), context.start_time_ms, plane);
    push_line_overlay(context.lines, line_keys, "finish", "Finish line", end_of(race_lines.finish_port),
                      end_of(race_lines.finish_starboard), std::nullopt, plane);
  }
  context.rounding_cuts = selection_rounding_cuts(session);
  if (context.map_projection) add_workspace_overlays(context, request.workspace_overlays);
  // Has to follow the start line's overlay, because it searches context.lines for a line of kind
  // "start". Moved further up, it could miss the line and return nothing.
  context.reach_starts = reach_start_overlay(reach_mark, context.lines);
  // Filled in last, since the search for the wind takes an empty label to mean that none has been
  // found.
  if (context.wind_label.empty()) context.wind_label = "-";

  if (derived.along_on) context.values_along_track_formatting = build_track_metric_formatting(session, derived.along_key, request.speed_unit);
  context.value_formatting = build_track_metric_formatting(session, request.value_metric_key, request.speed_unit);
  context.color_formatting = build_track_metric_formatting(session, request.color_metric_key, request.speed_unit);
  context.session_revision = session.revisions.model_revision;
  context.selection_revision = session.revisions.selection_revision;
  return context;
}

// Ends in one of three ways: the cached context is returned as it is, its colour series are
// replaced, or it is built anew. The result is shared and read-only for the caller, so a payload
// may hold it while the cache moves on.
Result<std::shared_ptr<const TrackContextCache>, CoreError> track_session_context(ResidentTrackMemory& memory,
                                                                                  ResidentSession& session,
                                                                                  const TrackWindowRequest& request,
                                                                                  Executor& executor) {
  // This copy serves as the comparison text. Fields that may change without a new context are
  // reset first, so a different generation, viewport or view state still finds the cached one. The
  // colour metric is cleared as well and compared separately, which is what makes a recolour
  // possible. A request field that starts to affect the context must not be reset here.
  TrackWindowRequest read = request;
  read.generation = 0;
  read.viewport = {};
  read.view_state = {};
  read.color_metric_key.clear();
  std::string request_text = json::write_contract_compact(read);
  std::shared_ptr<TrackContextCache>& cached = memory.context;
  const bool same_rest = cached && cached->revisions == session.revisions &&
                         cached->whole_log_preview == request.whole_log_preview && cached->request_text == request_text;
  if (same_rest && cached->color_metric_key == request.color_metric_key) return std::shared_ptr<const TrackContextCache>(cached);
  if (same_rest) {
    // A payload still holding the old context keeps it; this one recolours a copy.
    if (cached.use_count() > 1) cached = std::make_shared<TrackContextCache>(*cached);
    auto recoloured = recolour_track_context(session, request, cached->context, executor);
    if (!recoloured) return fail(std::move(recoloured).error());
    // The recolour may have loaded columns and moved a revision. The context would then be filed
    // under outdated revisions, so it is dropped and built again below.
    if (*recoloured && cached->revisions == session.revisions) {
      cached->color_metric_key = request.color_metric_key;
      // A recolour takes a new colour number and keeps the build number: a context from build 4
      // then has build number 4 and colour number 5. A reader can thus tell that just the colours
      // changed.
      cached->context.colour_number = ++memory.context_builds;
      return std::shared_ptr<const TrackContextCache>(cached);
    }
  }
  cached.reset();  // the old context is let go before the new one is built
  auto context = build_track_session_context(session, request, executor);
  // The cache was emptied above, so after a failure nothing outdated is left in it and the next
  // request builds from the start.
  if (!context) return fail(std::move(context).error());
  // Read after the build: loading the requested columns may itself move a revision.
  cached = std::make_shared<TrackContextCache>(TrackContextCache{session.revisions, std::move(request_text),
                                                                 request.color_metric_key, request.whole_log_preview,
                                                                 std::move(*context)});
  // After a full build both numbers are equal. They come from the one counter that recolours also
  // advance, so a number is not used twice within the same memory.
  cached->context.build_number = cached->context.colour_number = ++memory.context_builds;
  return std::shared_ptr<const TrackContextCache>(cached);
}

}  // namespace bw::core
