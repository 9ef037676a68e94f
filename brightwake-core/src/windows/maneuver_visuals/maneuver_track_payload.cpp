// The maneuver track payload: request checks, thin and typical tracks packed as 16-byte points,
// bounds and counts, and the record's field tables.
#include "brightwake/core/windows/maneuver_visuals/maneuver_track_payload.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <set>

#include "brightwake/core/numeric/statistics.h"
#include "brightwake/core/windows/maneuver_visuals/maneuver_track_preparation.h"
#include "brightwake/core/windows/maneuver_visuals/maneuver_typical_tracks.h"
#include "brightwake/core/session/resident_session.h"
#include "brightwake/core/windows/window_context.h"
#include "brightwake/json/record.h"

namespace bw::core {
using json::field;

// Assembles the reply for the maneuver track window, from checking the request to packing the
// points. The validating entry point must load the columns before it collects events, and then
// hands both to the builder. The builder packs thin tracks first and typical tracks after them
// into one shared byte buffer, and a series refers to its points by ranges of offsets into it.
// Extents are gathered separately for the two kinds, and the totals are filled in once packing is
// finished. The field tables set the JSON name of each member.
const json::RecordSpec& TrackBounds::json_record() {
  using R = TrackBounds;
  static const json::RecordSpec record_spec("TrackBounds", {
                                                               field("minimumX", &R::minimum_x),
                                                               field("maximumX", &R::maximum_x),
                                                               field("minimumY", &R::minimum_y),
                                                               field("maximumY", &R::maximum_y),
                                                           });
  return record_spec;
}

const json::RecordSpec& MeterGridPolicy::json_record() {
  using R = MeterGridPolicy;
  // Built once, on the first call, and kept until the program ends; the quoted names are what
  // readers of the JSON see, so renaming a member must not change them.
  static const json::RecordSpec record_spec("MeterGridPolicy",
                                            {
                                                field("kind", &R::kind),
                                                field("preferredStepsMeters", &R::preferred_steps_meters),
                                                field("minimumVisualSpacingPx", &R::minimum_visual_spacing_px),
                                                field("showOriginAxes", &R::show_origin_axes),
                                            });
  return record_spec;
}

const json::RecordSpec& ManeuverTrackSeries::json_record() {
  using R = ManeuverTrackSeries;
  // `ranges` carries positions in the packed buffer and not coordinates, so a series can be drawn
  // only together with that buffer.
  static const json::RecordSpec record_spec("ManeuverTrackSeries",
                                            {
                                                field("seriesKind", &R::series_kind),
                                                field("key", &R::key),
                                                field("eventId", &R::event_id),
                                                field("direction", &R::direction),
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
                                                field("boatCount", &R::boat_count),
                                                field("minimumSupport", &R::minimum_support),
                                                field("ranges", &R::ranges),
                                            });
  return record_spec;
}

const json::RecordSpec& ManeuverTrackWindowPayload::json_record() {
  using R = ManeuverTrackWindowPayload;
  // The packed bytes themselves are not in this table. The stride and byte length are, so a reader
  // can check and split the buffer it gets beside the record.
  static const json::RecordSpec record_spec("ManeuverTrackWindowPayload",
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
                                                field("sameSide", &R::same_side),
                                                field("relativeStartSeconds", &R::relative_start_seconds),
                                                field("relativeEndSeconds", &R::relative_end_seconds),
                                                field("focusStartSeconds", &R::focus_start_seconds),
                                                field("focusEndSeconds", &R::focus_end_seconds),
                                                field("gridStepSeconds", &R::grid_step_seconds),
                                                field("selectedCount", &R::selected_count),
                                                field("maneuverCount", &R::maneuver_count),
                                                field("boatCount", &R::boat_count),
                                                field("contentBounds", &R::content_bounds),
                                                field("fitBounds", &R::fit_bounds),
                                                field("meterGridPolicy", &R::meter_grid_policy),
                                                field("packedPointStrideBytes", &R::packed_point_stride_bytes),
                                                field("packedByteLength", &R::packed_byte_length),
                                                field("series", &R::series),
                                                field("diagnostics", &R::diagnostics),
                                                field("messages", &R::messages),
                                            });
  return record_spec;
}

// Appends the drawable points of one track and widens `bounds` to cover them. A grid point whose x
// or y is not finite writes nothing and closes the current run, so no line is drawn across the
// gap.
std::vector<PackedPointRange> pack_track_points(Bytes& packed, std::span<const double> grid, std::span<const double> x,
                                                std::span<const double> y, std::span<const std::uint64_t> support,
                                                std::optional<TrackBounds>& bounds) {
  std::vector<PackedPointRange> ranges;
  // The shortest of the three lists sets the length, so a short coordinate list ends the track
  // early.
  const std::size_t n = std::min({grid.size(), x.size(), y.size()});
  // One pass: room for every grid point first, the buffer cut back to the points written.
  const std::size_t start = packed.size();
  packed.resize(start + n * kTrackPointStride);
  // Taken after the resize, which may move the buffer; it stays valid through the loop because
  // nothing resizes until the end.
  std::uint8_t* const base = packed.data();
  std::uint8_t* at = base + start;
  // The extremes are kept locally and merged once.
  double min_x = std::numeric_limits<double>::infinity(), max_x = -min_x, min_y = min_x, max_y = -min_x;
  bool open = false;
  for (std::size_t i = 0; i < n; ++i) {
    if (!std::isfinite(x[i]) || !std::isfinite(y[i])) {
      open = false;
      continue;
    }
    if (!open) {
      // The offset counts points from the start of the whole buffer. With 5 points already packed
      // and x of 1, NaN, 2, 3 (y finite), the ranges are offset 5 with 1 point and offset 6 with 2
      // points.
      ranges.push_back({static_cast<std::uint64_t>(at - base) / kTrackPointStride, 0});
      open = true;
    }
    put_point_f32(at, grid[i]);
    put_point_f32(at, x[i]);
    put_point_f32(at, y[i]);
    // A track without support figures counts one trace per point.
    put_point_f32(at, i < support.size() ? static_cast<double>(support[i]) : 1.0);
    min_x = std::min(min_x, x[i]);
    max_x = std::max(max_x, x[i]);
    min_y = std::min(min_y, y[i]);
    max_y = std::max(max_y, y[i]);
    ++ranges.back().point_count;
  }
  // `at` advanced for written points only, so this drops the room reserved for the gaps.
  packed.resize(static_cast<std::size_t>(at - base));
  // With no point written the extremes are still infinite, so the bounds stay as they came,
  // possibly empty. Otherwise the first track sets them and later ones can only widen them.
  if (!ranges.empty()) {
    if (!bounds) bounds = TrackBounds{min_x, max_x, min_y, max_y};
    bounds->minimum_x = std::min(bounds->minimum_x, min_x);
    bounds->maximum_x = std::max(bounds->maximum_x, max_x);
    bounds->minimum_y = std::min(bounds->minimum_y, min_y);
    bounds->maximum_y = std::max(bounds->maximum_y, max_y);
  }
  return ranges;
}

// Each stage returns its own error and stops the rest, so columns are loaded only for a request
// that passed the checks, and the builder runs only with its columns loaded.
Result<ManeuverTrackWindowPayload, CoreError> validate_maneuver_track_request(ResidentSession& session,
                                                                             const ManeuverTrackWindowRequest& request) {
  // A bad smoothing span is reported alone, ahead of the common problems.
  if (!maneuver_visual_smoothing_valid(request.thin_smoothing_seconds) ||
      !maneuver_visual_smoothing_valid(request.typical_smoothing_seconds)) {
    return fail(boxed_core_error("maneuver_track_smoothing", "Maneuver Track smoothing must be between 0 and 30 seconds"));
  }
  CoreError diagnostics = validate_maneuver_visual_request(session, request, request.contract_name,
                                                           request.contract_version, kManeuverTrackWindowRequestName);
  // An empty error object means that no problem was found.
  if (!diagnostics.empty()) return fail(std::move(diagnostics));
  const std::vector<std::string> keys = {"ts", "x", "y", "twd_sgp_deg", "sailgpmode"};
  // Has to come before the events are collected and the tracks prepared, as both work on the
  // session these columns are loaded into.
  if (auto loaded = hydrate_window_columns(session, keys); !loaded) return fail(std::move(loaded).error());
  // Held in a named local so the event set it refers to remains reachable throughout the build
  // below.
  const CollectedManeuverVisualEvents collected = collect_maneuver_visual_events(session, request);
  return build_maneuver_track_window_payload(session, request, *collected.set, collected.cache_hit);
}

// Does no checking of its own: it relies on a request that was validated and on columns already
// loaded. It cannot fail; an empty result shows in the counts and the render state.
ManeuverTrackWindowPayload build_maneuver_track_window_payload(const ResidentSession& session,
                                                              const ManeuverTrackWindowRequest& request,
                                                              const ManeuverVisualEventSet& events, bool cache_hit) {
  ManeuverTrackWindowPayload p;
  const ManeuverTypePresentation& presentation = events.presentation;
  const ManeuverDefaultWindowSec& window = presentation.default_window_sec;
  // A view into the event set, which must therefore outlive this call's work on the grid.
  const std::span<const double> grid = events.relative_grid_seconds;
  PreparedManeuverTracks prepared = prepare_maneuver_tracks(session, request, events);
  std::vector<TypicalSeries> typicals = build_typical_series(prepared.tracks, grid, window.focus_start,
                                                             window.focus_end, request,
                                                             presentation.supports_typical_track);

  // Each stays empty until a track of its kind writes a point, and the choice of bounds further
  // down depends on that.
  std::optional<TrackBounds> thin_bounds, typical_bounds;
  std::set<std::string> boats;
  for (const PreparedManeuverTrack& t : prepared.tracks) {
    const ManeuverVisualEvent& e = *t.event;
    // Hidden tracks add no points, maneuvers or boats here, yet they still count in the
    // diagnostics below.
    if (e.fleet_role == FleetRole::hidden) continue;
    ++p.maneuver_count;
    // A set, so several maneuvers from one log count as a single boat.
    boats.insert(e.log_id);
    // Comes after the counting, so switching thin tracks off leaves the maneuver and boat counts
    // unchanged.
    if (!request.include_thin) continue;
    std::vector<PackedPointRange> ranges = pack_track_points(p.packed, grid, t.thin.x, t.thin.y, t.thin.support, thin_bounds);
    // One point makes no line, so no series is added. The point total below is taken from the
    // buffer size, not from the series.
    if (range_points(ranges) < 2) continue;
    // The reference points into `p.series` and is used only within this pass, because adding the
    // next series may move the list.
    ManeuverTrackSeries& s = add_thin_series(p.series, e, request.fleet_role_scope);
    s.direction = t.direction_label;
    s.boat_count = 1;
    s.ranges = std::move(ranges);
  }
  // Taken by non-const reference because the strings and lists are moved out; the typical series
  // must not be read again after this loop.
  for (TypicalSeries& t : typicals) {
    // These points go behind the thin ones in the same buffer; the offsets stay right because they
    // count from the buffer's start.
    std::vector<PackedPointRange> ranges =
        pack_track_points(p.packed, grid, t.track.x, t.track.y, t.track.support, typical_bounds);
    if (range_points(ranges) < 2) continue;
    ManeuverTrackSeries& s = p.series.emplace_back();
    s.series_kind = std::move(t.series_kind);
    s.key = std::move(t.key);
    s.direction = std::move(t.direction);
    s.log_id = std::move(t.log_id);
    s.log_ids = std::move(t.log_ids);
    s.boat_identity_key = std::move(t.boat_identity_key);
    s.team_name = std::move(t.team_name);
    s.color_slot = t.color_slot;
    s.fleet_role = t.fleet_role;
    // A typical series can span several logs and takes the highest order index among them. The
    // loop reads `s.log_ids` because the list in `t` has already been moved away.
    for (const std::string& id : s.log_ids) {
      s.fleet_role_order = std::max(s.fleet_role_order, fleet_role_order_index(request.fleet_role_scope, id));
    }
    s.maneuver_count = t.maneuver_count;
    s.boat_count = t.boat_count;
    s.minimum_support = t.minimum_support;
    s.ranges = std::move(ranges);
  }

  // The two bounds prefer opposite kinds: content follows the thin tracks and fit follows the
  // typical ones, each falling back to the other. With thin tracks switched off both equal the
  // typical bounds, and with nothing packed both are empty.
  p.content_bounds = thin_bounds ? thin_bounds : typical_bounds;
  p.fit_bounds = typical_bounds ? typical_bounds : thin_bounds;
  echo_window_revisions(p, session, request.fleet_role_scope);
  p.active_type = events.active_type;
  p.active_type_presentation = window_type_presentation(presentation);
  p.sail_gp_filter_mode = events.sail_gp_filter_mode;
  p.filter_label = events.filter_label;
  // Reports whether mirroring applies, not just whether it was asked for: a type that does not
  // support it gives false.
  p.same_side = request.same_side && presentation.supports_same_side_mirror;
  p.relative_start_seconds = window.start;
  p.relative_end_seconds = window.end;
  p.focus_start_seconds = window.focus_start;
  p.focus_end_seconds = window.focus_end;
  // Counts over the collected events and not the prepared tracks, so a selected event is included
  // even if it ended up without a track.
  p.selected_count = static_cast<std::uint64_t>(
      std::count_if(events.events.begin(), events.events.end(), [](const ManeuverVisualEvent& e) { return e.is_selected; }));
  p.boat_count = boats.size();
  // Must follow the last packing call, or the length would not match the buffer.
  p.packed_byte_length = p.packed.size();

  ManeuverVisualDiagnostics& d = p.diagnostics;
  d.cache_hit = cache_hit;
  d.source_event_count = events.source_event_count;
  // Counts all prepared tracks, hidden ones included, so it can be larger than the maneuver count.
  d.prepared_event_count = prepared.tracks.size();
  std::vector<double> cadences, gaps;
  for (const PreparedManeuverTrack& t : prepared.tracks) {
    if (t.focus_complete) ++d.complete_focus_event_count;
    // A track without a cadence is left out of that median, while each track contributes its gap
    // limit.
    if (t.cadence_seconds) cadences.push_back(*t.cadence_seconds);
    gaps.push_back(t.maximum_gap_seconds);
  }
  d.rejected_no_samples = prepared.counts.rejected_no_samples;
  d.rejected_anchor = prepared.counts.rejected_anchor;
  d.rejected_focus_coverage = prepared.counts.rejected_focus_coverage;
  d.source_sample_count = prepared.counts.source_sample_count;
  // Whole points in the buffer, thin and typical together: 3200 bytes at 16 bytes a point is 200.
  d.output_point_count = p.packed.size() / kTrackPointStride;
  d.median_cadence_seconds = finite_median(std::move(cadences));
  d.median_maximum_gap_seconds = finite_median(std::move(gaps));
  // Set last because it depends on both the maneuver count and the final point count.
  p.state = maneuver_window_render_state(p.maneuver_count, d.output_point_count, kManeuverTrackWindowName);
  return p;
}

}  // namespace bw::core
