// The track window payload: request checks, then the tracks of every drawn log with their packed
// columns, boats and labels, the course overlays, and the framing of the view.
#include "brightwake/core/windows/track/payload/track_window_payload.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "brightwake/core/numeric/angles.h"
#include "brightwake/core/numeric/civil_time.h"
#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/text/ascii.h"
#include "brightwake/core/windows/track/colours/track_colour_ranks.h"
#include "brightwake/core/windows/track/overlays/track_boat_overlays.h"
#include "brightwake/core/windows/track/overlays/track_payload_overlays.h"
#include "brightwake/core/windows/track/geometry/track_levels.h"
#include "brightwake/core/windows/track/geometry/track_ranges.h"
#include "brightwake/core/windows/track/colours/track_percentile_scale.h"
#include "brightwake/core/windows/track/request/track_view_frame.h"
#include "brightwake/core/windows/track/overlays/track_vmg_coverage.h"
#include "brightwake/core/windows/window_shared.h"
#include "brightwake/foundation/large_buffers.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

constexpr std::int32_t kPayloadI32Max = std::numeric_limits<std::int32_t>::max();
// Scale factor of the page's device pixels.
constexpr double kMinScaleFactor = 0.5;
constexpr double kMaxScaleFactor = 8;

std::string revision_message(std::string_view name, std::uint64_t requested, std::uint64_t current) {
  return "Track request " + std::string(name) + " revision " + std::to_string(requested) + " does not match " +
         std::to_string(current);
}

// Flat ranges as i32 pairs.
std::vector<std::int32_t> to_i32_ranges(std::span<const std::uint32_t> ranges) {
  std::vector<std::int32_t> out;
  out.reserve(ranges.size());
  // A bound above the i32 range becomes 2147483647, where a plain cast would turn it negative.
  for (const std::uint32_t v : ranges) out.push_back(static_cast<std::int32_t>(std::min<std::uint32_t>(v, 2147483647u)));
  return out;
}

// The rows of each range whose time lies within [from, to].
std::vector<std::int32_t> cut_to_time_window(std::span<const std::int32_t> ranges, const TrackColumnView& ts,
                                             double from, double to) {
  std::vector<std::int32_t> out;
  // Bounds are read in pairs, so a lone bound at the end is ignored.
  for (std::size_t k = 0; k + 1 < ranges.size(); k += 2) {
    std::int32_t run_start = -1;
    // One range can split into several. Rows [10, 16) with times 5, 6, 7, 3, 6, 7 and the window 6
    // to 7 give [11, 13) and [14, 16), since row 13 closes the first run.
    for (std::int32_t r = std::max(ranges[k], 0); r < ranges[k + 1]; ++r) {
      const double t = ts.at(static_cast<std::uint64_t>(r));
      // A NaN time fails both comparisons, so a row without a time ends the run just as a row
      // outside the window does.
      const bool inside = t >= from && t <= to;
      if (inside && run_start < 0) run_start = r;
      if (!inside && run_start >= 0) {
        out.push_back(run_start), out.push_back(r);
        run_start = -1;
      }
    }
    // A run still open at the end of its range is closed there, so runs of neighbouring ranges
    // aren't joined.
    if (run_start >= 0) out.push_back(run_start), out.push_back(ranges[k + 1]);
  }
  return out;
}

std::uint64_t range_point_count(std::span<const std::int32_t> ranges) {
  std::uint64_t n = 0;
  // A reversed range counts as zero points instead of taking from the sum. Overlapping ranges are
  // counted once for each.
  for (std::size_t k = 0; k + 1 < ranges.size(); k += 2) n += static_cast<std::uint64_t>(std::max(ranges[k + 1] - ranges[k], 0));
  return n;
}


template <class T>
void by_source_row(const TrackLevelPoints& level, std::span<const T> per_row, T missing, std::span<T> out) {
  for (std::size_t i = 0; i < out.size(); ++i) {
    // The level must have at least as many source rows as `out` has entries. A negative source
    // row, or one beyond the series, yields `missing`.
    const std::int32_t s = level.source_index[i];
    out[i] = s >= 0 && static_cast<std::size_t>(s) < per_row.size() ? per_row[static_cast<std::size_t>(s)] : missing;
  }
}

// A level drawn over the given ranges. When one range covers the level from its first row to its
// last and the level ends on a drawable point, restricting it would copy it unchanged: the level
// itself is shared instead.
using SharedLevel = std::shared_ptr<const TrackLevelPoints>;
// Returning the same pointer matters beyond saving a copy: later steps compare level pointers to
// reuse values and runs, and the writer compares addresses to find levels whose stored bytes can
// be copied.
SharedLevel restrict_level(const SharedLevel& level, const TrackLevelPoints& level0, const TrackSourceLog& source,
                           std::span<const std::int32_t> ranges, double angle) {
  const auto& si = level->source_index;
  // For a level with source rows 0 to 499, the range {0, 500} shares the level while {0, 400}
  // makes a restricted copy. Two or more ranges also make a copy, even if they adjoin.
  const bool whole = ranges.size() == 2 && ranges[0] <= 0 && !si.empty() && si.front() == 0 &&
                     si.back() == ranges[1] - 1 && std::isfinite(level->x.back()) && std::isfinite(level->y.back());
  if (whole) return level;
  return std::make_shared<const TrackLevelPoints>(select_track_level_runs(*level, level0, source, ranges, angle));
}

// The per-row values at the level's source rows; the rows themselves when the level keeps every row.
template <class T>
bool keeps_every_row(const TrackLevelPoints& level, std::span<const T> per_row) {
  const auto& si = level.source_index;
  // Source rows ascend strictly, so these are 0 .. n - 1.
  return si.size() == per_row.size() && (si.empty() || (si.front() == 0 && si.back() == static_cast<std::int32_t>(si.size() - 1)));
}

// The result points either at `per_row` or into `storage`, so both must outlive it. `storage` is
// left untouched when the level keeps every row.
template <class T>
std::span<const T> level_values(const TrackLevelPoints& level, std::span<const T> per_row, T missing,
                                std::vector<T>& storage) {
  if (keeps_every_row(level, per_row)) return per_row;
  storage.resize(level.source_index.size());
  by_source_row<T>(level, per_row, missing, storage);
  return storage;
}

std::vector<TrackRun> selected_runs_of(const TrackLevelPoints& drawn, std::span<const std::int32_t> selected) {
  std::vector<TrackRun> runs;
  const auto& si = drawn.source_index;
  // The position in the ranges moves forward and is not reset, so `selected` must be ascending and
  // without overlaps.
  std::size_t k = 0;
  // Asked of the points in order: the selected range moves on with their source rows.
  const auto inside = [&](std::size_t i) {
    const std::int32_t s = si[i];
    while (s >= 0 && k + 1 < selected.size() && s >= selected[k + 1]) k += 2;
    // A negative source row or a position that isn't finite is outside, so it ends the current
    // run.
    return s >= 0 && k + 1 < selected.size() && s >= selected[k] && s < selected[k + 1] && std::isfinite(drawn.x[i]) &&
           std::isfinite(drawn.y[i]);
  };
  for (std::size_t i = 0; i < si.size();) {
    if (!inside(i)) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (++i < si.size() && inside(i)) {
    }
    // The run's last source row is inclusive, unlike the exclusive ends of the ranges. With the
    // selection {2, 5} and source rows 0, 2, 4, 8, the run starts at point 1, has 2 points and
    // covers rows 2 to 4.
    runs.push_back(TrackRun{start, i - start, si[start], si[i - 1]});
  }
  return runs;
}

// A drawn level's record: its points, runs and path breaks, and its runs within the selection.
TrackLod drawn_lod(std::uint32_t level, const TrackLevelPoints& drawn, const TrackRuns& runs,
                   std::span<const std::int32_t> selected) {
  TrackLod lod;
  lod.lod = level;
  lod.epsilon_meters = track_level_tolerance(level);
  // Counts each stored point, including those without a finite position.
  lod.point_count = drawn.x.size();
  lod.runs = runs.runs;
  lod.path_breaks = runs.path_breaks;
  lod.selected_runs = selected_runs_of(drawn, selected);
  return lod;
}

void merge_bounds(std::optional<TrackWindowBounds>& bounds, double x, double y) {
  // A point with one bad coordinate is ignored as a whole; NaN or infinity in the box would spoil
  // the framing.
  if (!std::isfinite(x) || !std::isfinite(y)) return;
  if (!bounds) bounds = TrackWindowBounds{x, x, y, y};
  bounds->min_x = std::min(bounds->min_x, x), bounds->max_x = std::max(bounds->max_x, x);
  bounds->min_y = std::min(bounds->min_y, y), bounds->max_y = std::max(bounds->max_y, y);
}

void merge_bounds(std::optional<TrackWindowBounds>& bounds, const std::optional<TrackWindowBounds>& more) {
  if (!more) return;
  if (!bounds) {
    bounds = more;
    return;
  }
  bounds->min_x = std::min(bounds->min_x, more->min_x), bounds->max_x = std::max(bounds->max_x, more->max_x);
  bounds->min_y = std::min(bounds->min_y, more->min_y), bounds->max_y = std::max(bounds->max_y, more->max_y);
}

// The bounds of the level's finite points, kept in floats until the end: min and max of floats
// widen to the same doubles.
std::optional<TrackWindowBounds> finite_point_bounds(const TrackLevelPoints& level) {
  // The box starts inside out, so the first finite point sets all four sides. `any` keeps that
  // inverted box from being returned when no point is finite.
  float min_x = std::numeric_limits<float>::infinity(), max_x = -min_x, min_y = min_x, max_y = -min_x;
  bool any = false;
  for (std::size_t i = 0; i < level.x.size(); ++i) {
    const float x = level.x[i], y = level.y[i];
    if (!std::isfinite(x) || !std::isfinite(y)) continue;
    any = true;
    min_x = std::min(min_x, x), max_x = std::max(max_x, x);
    min_y = std::min(min_y, y), max_y = std::max(max_y, y);
  }
  if (!any) return std::nullopt;
  return TrackWindowBounds{min_x, max_x, min_y, max_y};
}

}  // namespace

// The per-log results a payload keeps for the next one (see `TrackBuiltLogs`).
namespace built_track {

// What the overlays read of a drawn log. The two levels are the same pointer when the selected
// ranges equal the drawn ones. The context and source pointers own nothing.
struct DrawnLog {
  const TrackLogContext* context = nullptr;
  const TrackSourceLog* source = nullptr;
  SharedLevel drawn_level0;
  SharedLevel selected_level0;
  TrackRuns runs;
  double gap_ms = 0;
};

// The smaller share that hidden logs have as well, for the podium and the segment winners.
struct FleetLog {
  const TrackLogContext* context = nullptr;
  SharedLevel selected_level0;
  std::uint64_t log_index = kU64Max;  // none for a hidden log
};

// One log's share of the payload, built apart from the others: its tracks, then their colours and
// the simplified levels that keep a vertex where the colour turns.
struct LogPart {
  // This pointer, `packed` and `level0` lead into the prepared geometry, which `TrackBuiltLogs`
  // holds alive beside the parts.
  const TrackPreparedLogGeometry* geometry = nullptr;
  const TrackLogGeometry* packed = nullptr;  // its record, with its columns in the geometry's bytes
  const TrackLogContext* context = nullptr;
  const TrackSourceLog* source = nullptr;
  const TrackLevelPoints* level0 = nullptr;
  bool hidden = false;
  std::uint64_t log_index = kU64Max;
  std::vector<std::int32_t> base;          // the source range scope's ranges
  std::vector<std::int32_t> selected;      // within the selection and the time window
  std::vector<std::int32_t> drawn_ranges;  // the ones drawn
  double gap_ms = 0;
  std::vector<TrackLevelPiece> pieces;     // of level 0 within the base ranges, where colours break
  TrackWindowLog out;                      // level 0 first in its lods
  // Each entry either shares ownership of the prepared geometry or owns a level made for this log.
  std::vector<SharedLevel> drawn_levels;   // by entry of out.lods
  std::vector<std::uint8_t> ranks;
  std::optional<TrackWindowBounds> content;
  // Points by level number, added up over the drawn logs to choose the recommended level.
  std::array<std::uint64_t, kTrackLevelCount> level_counts{};
  std::optional<TrackPayloadMark> label;
  DrawnLog drawn;
  FleetLog fleet;

  // Kept parts can outlive the context they were built from, so each stored context pointer has to
  // be replaced before they are read again. A hidden log has no drawn entry, and its pointer there
  // stays null.
  void read_context(const TrackLogContext* log) {
    context = log;
    fleet.context = log;
    if (drawn.context) drawn.context = log;
  }
};

}  // namespace built_track

// Kept in the store between payloads. The tracks are valid for one geometry, one context build and
// one list of logs, and the colours also depend on the context's colour number. The layout carries
// the numbers by which a list written earlier is recognised.
struct TrackBuiltLogs {
  std::shared_ptr<const TrackPreparedGeometry> geometry;
  std::uint64_t context_build = 0;
  std::uint64_t context_colour = 0;
  std::vector<built_track::LogPart> parts;
  TrackMetricFormatting colour_format;
  TrackPackedLayout layout;
};

namespace {

using built_track::DrawnLog;
using built_track::FleetLog;
using built_track::LogPart;

// The per-row values at the level's source rows appended as a column.
template <class T>
TrackColumnRef pack_level_values(TrackPackedWriter& out, std::string_view type, const TrackLevelPoints& level,
                                 std::span<const T> per_row, T missing) {
  // The room is appended in the measuring pass too, so that both passes advance equally and the
  // offsets agree.
  const TrackColumnRef ref = out.append(type, level.source_index.size(), sizeof(T));
  if (!out.writes()) return ref;
  // When every row is kept the column is a straight copy of the series; otherwise each point looks
  // up its source row.
  if (keeps_every_row(level, per_row)) out.fill(ref, per_row.data());
  else by_source_row<T>(level, per_row, missing, out.room<T>(ref));
  return ref;
}

// A drawn level that is one of the prepared geometry's levels unchanged, whose course, heading and
// bounds tree are copied from the geometry's bytes.
struct StoredLevel {
  const TrackLevelGeometry* level = nullptr;
  const Bytes* bytes = nullptr;
};

// The level's ten columns in their order in the byte list, then its bounds tree when it has one:
// measured to place them, and written the same way. The tree's record is the one built with the
// level; written, the tree is built in its room, or copied when the level is the geometry's own.
TrackLodColumns pack_level_columns(TrackPackedWriter& out, std::optional<TrackLevelBounds>& bounds,
                                   const TrackLevelPoints& drawn, const TrackPackedColumns::Log& log,
                                   StoredLevel stored = {}) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Stays null while measuring, since that call passes no stored level, and also for a level that
  // was restricted or given extra vertices.
  const std::uint8_t* from = stored.level != nullptr ? stored.bytes->data() : nullptr;
  TrackPackedAngles angles;
  if (from != nullptr) {
    angles = {from + stored.level->columns.cog.bytes.offset, from + stored.level->columns.heading.bytes.offset};
  }
  TrackLevelColumns track = pack_track_level_columns(*log.source, drawn, out, from != nullptr ? &angles : nullptr);
  TrackLodColumns c;
  c.x = std::move(track.x), c.y = std::move(track.y), c.ts = std::move(track.ts), c.seq = std::move(track.seq);
  c.source_index = std::move(track.source_index), c.cog = std::move(track.cog), c.heading = std::move(track.heading);
  // The order here is relied on elsewhere: `write_level_columns` rewrites the colour values and
  // the ranks as one stretch, and `level_end` takes the ranks as the last column of a level
  // without a tree.
  c.value = pack_level_values<float>(out, "float32", drawn, log.context->value_metric, nan);
  c.color_value = pack_level_values<float>(out, "float32", drawn, log.context->color_metric, nan);
  c.color_rank = pack_level_values<std::uint8_t>(out, "uint8", drawn, log.ranks, kTrackNoColourRank);
  if (!bounds) return c;
  const TrackLevelBounds* stored_tree = from != nullptr && stored.level->bounds ? &*stored.level->bounds : nullptr;
  // The room was measured for the node count in `bounds`, so a stored tree of another size can't
  // be copied into it.
  if (stored_tree != nullptr && stored_tree->node_count != bounds->node_count) stored_tree = nullptr;
  // When writing without a stored tree, the tree is built straight into the list. When measuring,
  // or when there is a tree to copy, the room is appended below instead.
  if (out.writes() && stored_tree == nullptr) {
    bounds = build_track_level_bounds(drawn, out);
    return c;
  }
  append_track_level_bounds_room(*bounds, out);
  if (stored_tree != nullptr) {
    out.fill(bounds->min_x, from + stored_tree->min_x.bytes.offset);
    out.fill(bounds->max_x, from + stored_tree->max_x.bytes.offset);
    out.fill(bounds->min_y, from + stored_tree->min_y.bytes.offset);
    out.fill(bounds->max_y, from + stored_tree->max_y.bytes.offset);
    out.fill(bounds->finite_count, from + stored_tree->finite_count.bytes.offset);
  }
  return c;
}

// Relies on the packing order: the finite counts close a level that has a tree, and the colour
// ranks close one that has none.
std::uint64_t level_end(const TrackLod& lod) {
  const TrackColumnRef& last = lod.bounds ? lod.bounds->finite_count : lod.columns.color_rank;
  return last.bytes.offset + last.bytes.byte_length;
}

// Which of a level's columns are written: those a list written before does not hold already.
enum class LevelWrite : std::uint8_t { all, colours, none };

// The level written at the end of `out` as placed in `lod`, or only its colour columns, or skipped.
void write_level_columns(TrackPackedWriter& out, const TrackLod& lod, const TrackLevelPoints& drawn,
                         const TrackPackedColumns::Log& log, LevelWrite what, StoredLevel stored) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  if (what == LevelWrite::all) {
    // Packing updates the bounds it is given, so it works on a copy and the placed record stays as
    // measured.
    std::optional<TrackLevelBounds> bounds = lod.bounds;
    pack_level_columns(out, bounds, drawn, log, stored);
    return;
  }
  if (what == LevelWrite::colours) {
    // Skips the position, time, course, heading and value columns, which the list already holds,
    // then writes the two colour columns that follow them.
    out.skip_to(lod.columns.color_value.bytes.offset);
    pack_level_values<float>(out, "float32", drawn, log.context->color_metric, nan);
    pack_level_values<std::uint8_t>(out, "uint8", drawn, log.ranks, kTrackNoColourRank);
  }
  // Moves past whatever was not written, the tree included, so that the next level starts at its
  // measured offset.
  out.skip_to(level_end(lod));
}

}  // namespace


// Checks don't stop at the first failure: the messages are gathered, and an empty result means
// that the request may go on.
CoreError check_track_window_request(const TrackWindowRequest& request, const TrackSessionContext& context) {
  CoreError failures;
  const auto add = [&](std::string_view code, std::string message) {
    failures.push_back(core_error_with_detail(code, std::move(message)));
  };
  if (request.contract_name != kTrackWindowRequestContract || request.contract_version != kTrackWindowRequestVersion) {
    add("track_window_request_contract", "Unsupported Track window request contract");
  }
  if (auto scope = validate_fleet_role_scope(request.fleet_role_scope); !scope) {
    add("track_window_fleet_role_scope", scope.error());
  }
  // NaN and infinity are refused along with zero and negative sizes.
  const auto positive = [](double v) { return std::isfinite(v) && v > 0; };
  if (!positive(request.viewport.width_px) || !positive(request.viewport.height_px)) {
    add("track_window_viewport_invalid", "Track viewport must have finite positive dimensions");
  }
  if (request.point_budget < 2) add("track_window_point_budget_invalid", "Track point budget must be at least 2");
  const std::string_view unit = trim(request.speed_unit);
  if (unit != "kn" && unit != "kmh" && unit != "ms") add("track_window_speed_unit", "Speed unit must be kn, kmh, or ms");
  const std::string_view bearing = trim(request.bearing_reference);
  if (bearing != "true" && bearing != "magnetic") {
    add("track_window_bearing_reference", "Bearing reference must be true or magnetic");
  }
  if (request.time_window) {
    // A bound that is not finite leaves the window off; a finite one must be a time a clock holds.
    for (const auto& [field, ts] : {std::pair{"timeWindow.fromTsMs", request.time_window->from_ts_ms},
                                    {"timeWindow.toTsMs", request.time_window->to_ts_ms}}) {
      if (beyond_page_clock(ts)) add(kTimeOutOfRangeCode, time_out_of_range_message(field));
    }
  }
  // A revision is compared only when the request names one; without it any current revision is
  // accepted.
  if (const auto& r = request.revisions.session_revision; r && *r != context.session_revision) {
    add("track_window_session_revision_stale", revision_message("session", *r, context.session_revision));
  }
  if (const auto& r = request.revisions.selection_revision; r && *r != context.selection_revision) {
    add("track_window_selection_revision_stale", revision_message("selection", *r, context.selection_revision));
  }
  return failures;
}

// Does everything except write the columns: it checks the request, prepares the geometry, builds
// or reuses the tracks and colours, measures where each column goes, then adds overlays, camera
// and settings. The returned columns hold what `write_packed_logs` needs to fill the list later.
TrackPlacedOutcome place_track_window_payload(TrackWindowStore& store, const TrackWindowRequest& request,
                                              const TrackSessionContext& context, Executor& executor) {
  if (CoreError failures = check_track_window_request(request, context); !failures.empty()) return failures;

  TrackPlacedPayload placed;
  BrightwakeTrackWindowPayload& payload = placed.payload;
  payload.diagnostics = context.diagnostics;
  const TrackWindowFeatureSettings resolved = resolve_track_presentation_options(request.settings);

  TrackGeometryRequest geometry_request;
  geometry_request.generation = request.generation;
  // An absent or negative wind revision becomes 0 before the cast, which would otherwise make it a
  // huge number.
  geometry_request.wind_revision = static_cast<std::uint64_t>(std::max<std::int64_t>(request.revisions.wind_revision.value_or(0), 0));
  geometry_request.wind_angle_deg = request.wind_angle_deg;
  TrackGeometryOutcome prepared = prepare_track_geometry(store, geometry_request, executor);
  // Returns before the kept tracks are touched, so a superseded request leaves them for the next
  // one.
  if (auto* superseded = std::get_if<TrackSuperseded>(&prepared)) return *superseded;
  if (auto* message = std::get_if<std::string>(&prepared)) {
    return boxed_core_error_owned("track_window_geometry_failed", std::move(*message));
  }
  if (!store.registered) return boxed_core_error("track_window_source_unavailable", "Track geometry source is not registered");
  // This handle is what the shared levels below hold on to; with it they stay valid even if the
  // store moves to another geometry.
  const std::shared_ptr<const TrackPreparedGeometry> shared = std::get<TrackGeometryAnswer>(prepared).geometry;
  const TrackPreparedGeometry& geometry = *shared;
  const double angle = geometry.angle_deg;

  std::map<std::string_view, const TrackLogContext*> context_by_id;
  // The keys are views into the context's own strings. If two logs have the same id, the first one
  // stays.
  for (const TrackLogContext& log : context.logs) context_by_id.emplace(log.identity.log_id, &log);
  const std::set<std::string_view> visible(request.visible_log_ids.begin(), request.visible_log_ids.end());
  // An empty list of visible logs means that all are shown.
  const auto shown = [&](std::string_view id) { return visible.empty() || visible.contains(id); };

  // Every point is ranked, so the page can switch percentile colouring on without a new payload.
  const bool fleet_scope = resolved.percentile_scope == "fleet";
  const bool lower_better = resolved.percentile_rank_direction == "lower_better";

  // The window counts only with both ends present and finite; one end alone leaves it off.
  const bool time_window = request.time_window && request.time_window->from_ts_ms && request.time_window->to_ts_ms &&
                           std::isfinite(*request.time_window->from_ts_ms) && std::isfinite(*request.time_window->to_ts_ms);
  double window_from = 0, window_to = 0;
  if (time_window) {
    // Ends given in reverse are put in order, so 900 to 300 is read as 300 to 900.
    window_from = std::min(*request.time_window->from_ts_ms, *request.time_window->to_ts_ms);
    window_to = std::max(*request.time_window->from_ts_ms, *request.time_window->to_ts_ms);
  }
  const std::string purpose = normalize_track_purpose(request.purpose);
  // These purposes draw just the selected ranges; for others the base ranges are drawn and the
  // selection is marked within them.
  const bool draw_selected = purpose == "report" || purpose == "leg-preview" || purpose == "day-leg-preview";
  const TeamLabels labels = team_labels(context, resolved);

  // Every log that enters the tracks, hidden ones included (they still race for the podium and the
  // segment winners), in the geometry's order; drawn logs number in that order.
  std::vector<LogPart> entering;
  std::uint64_t drawn_count = 0;
  for (std::size_t g = 0; g < geometry.logs.size(); ++g) {
    const TrackPreparedLogGeometry& log_geometry = geometry.logs[g];
    if (!shown(log_geometry.geometry.log_id)) continue;
    const auto found = context_by_id.find(log_geometry.geometry.log_id);
    // A log without a context, or without a level 0 below, is left out altogether and takes no
    // number.
    if (found == context_by_id.end()) continue;
    const auto level0 = std::find_if(log_geometry.levels.begin(), log_geometry.levels.end(),
                                     [](const TrackLevelPoints& l) { return l.lod == 0; });
    if (level0 == log_geometry.levels.end()) continue;
    LogPart& part = entering.emplace_back();
    part.geometry = &log_geometry;
    // The record lists its logs in the same order as the geometry, so one index serves both.
    part.packed = &geometry.record.logs[g];
    part.context = found->second;
    part.source = &store.registered->logs[log_geometry.source_position];
    part.level0 = &*level0;
    part.hidden = is_fleet_role_hidden(request.fleet_role_scope, log_geometry.geometry.log_id);
    // Hidden logs take no number, so a drawn log's number is also its place in `payload.logs`.
    // With the second of three logs hidden, the numbers are 0, none, 1. The overlays and the
    // writer index by it.
    part.log_index = part.hidden ? kU64Max : drawn_count++;
  }

  // The tracks of the last payload are read again while the geometry and every input of the
  // context but the viewport, the view and the colour metric are the same; their colours while the
  // colour series are too.
  std::shared_ptr<TrackBuiltLogs>& kept = store.built_logs;
  // Comparing the numbers as well as the geometry catches a log that became hidden or shown. Lists
  // of different lengths are unequal too.
  const auto same_logs = [&] {
    return std::equal(entering.begin(), entering.end(), kept->parts.begin(), kept->parts.end(),
                      [](const LogPart& a, const LogPart& b) { return a.geometry == b.geometry && a.log_index == b.log_index; });
  };
  // A build number of 0 marks a context that can't be recognised again, so its tracks are not
  // reused.
  const bool tracks_kept = kept && context.build_number != 0 && kept->geometry == shared &&
                           kept->context_build == context.build_number && same_logs();
  // Colours hang on the tracks' pieces and ranges, so they can't be kept when the tracks are
  // rebuilt.
  const bool colours_kept = tracks_kept && kept->context_colour == context.colour_number;
  std::shared_ptr<TrackBuiltLogs> built;
  if (tracks_kept) {
    // If an earlier payload still holds these results, changing their context pointers would
    // change them under it, so a copy is made. With no other holder they are updated in place.
    built = kept.use_count() > 1 ? std::make_shared<TrackBuiltLogs>(*kept) : kept;
    // The context may be another copy of the same build.
    for (std::size_t p = 0; p < entering.size(); ++p) built->parts[p].read_context(entering[p].context);
  } else {
    kept.reset();  // let go before the new tracks are built
    built = std::make_shared<TrackBuiltLogs>();
    built->geometry = shared;
    built->context_build = context.build_number;
    // `entering` is empty from here on, and both branches go on through `parts`.
    built->parts = std::move(entering);
  }
  std::vector<LogPart>& parts = built->parts;

  if (!tracks_kept) {
    // Each item changes only its own part, so logs can be built at the same time.
    run_window_items(executor, parts.size(), [&](std::size_t p) {
      LogPart& part = parts[p];
      const std::string& id = part.geometry->geometry.log_id;
      const TrackLogContext& log_context = *part.context;
      const TrackSourceLog& source = *part.source;
      const TrackLevelPoints& level0 = *part.level0;
      // Points at level 0 but shares ownership of the whole geometry, so no points are copied.
      const SharedLevel shared_level0(shared, &level0);
      // The views give the row times for the time window. Without them the selection is not
      // narrowed by time.
      const auto views = source.bytes ? resolve_track_column_views(*source.bytes, source.log) : std::nullopt;

      const std::uint64_t n = source.log.row_count;
      // The base is either the whole log, capped at the i32 range, or the ranges the context's
      // filter left.
      part.base = request.source_range_scope == SourceRangeScope::full_log
                      ? std::vector<std::int32_t>{0, static_cast<std::int32_t>(std::min<std::uint64_t>(n, 2147483647u))}
                      : to_i32_ranges(log_context.filter_ranges);
      // Starts as the whole base, which is what a log without an entry in the request keeps. An
      // entry is intersected with the base, so the selection can't reach outside it.
      std::vector<std::int32_t> selection = part.base;
      if (auto it = request.selection_source_ranges_by_log.find(id); it != request.selection_source_ranges_by_log.end()) {
        selection = to_i32_ranges(intersect_range_lists(part.base, it->second, n));
      }
      std::vector<std::int32_t> selected = selection;
      if (time_window && views) selected = cut_to_time_window(selection, views->ts, window_from, window_to);

      // A hidden log gets its selected level for the podium and segment winners and nothing else:
      // no tracks, levels or label.
      if (part.hidden) {
        part.fleet = {&log_context, restrict_level(shared_level0, level0, source, selected, angle), kU64Max};
        return;
      }

      TrackWindowLog& out = part.out;
      out.identity = log_context.identity;
      out.fleet_role = fleet_role_of_log(request.fleet_role_scope, id);
      const std::uint64_t order = fleet_role_order_index(request.fleet_role_scope, id);
      // An order of 0 is stored as the largest number, which puts the log behind the numbered ones
      // in an ascending sort.
      out.fleet_role_order = order == 0 ? kU64Max : order;
      out.source_point_count = n;
      out.filter_source_ranges = part.base;
      out.selected_source_ranges = selected;
      out.selected_source_point_count = range_point_count(selected);

      const float nan = std::numeric_limits<float>::quiet_NaN();
      // Copied before `selected` is moved away on the next line; after that the ranges are read
      // from `part.selected`.
      part.drawn_ranges = draw_selected ? selected : part.base;
      part.selected = std::move(selected);
      const std::uint64_t log_index = part.log_index;
      // Level 0 holds every row's time; pieces and values along the track break on the track's own
      // threshold (neighbouring rows' steps), not on the simplification's coarser one.
      part.gap_ms = gap_threshold(level0.ts);
      part.pieces = level_pieces(level0, part.base, part.gap_ms);

      // Level 0 keeps every row, so colour breaks never change it.
      const SharedLevel drawn_ref = restrict_level(shared_level0, level0, source, part.drawn_ranges, angle);
      const TrackLevelPoints& drawn = *drawn_ref;
      TrackRuns runs = track_level_runs(drawn);
      // The runs are copied into the record here, because the original is moved into the drawn
      // entry further down.
      TrackLod lod = drawn_lod(level0.lod, drawn, runs, part.selected);
      part.level_counts[0] = lod.point_count;
      // The record now, for the byte list's places and the text; the tree's columns as they are written.
      lod.bounds = track_level_bounds_record(drawn);
      // The anchor reads the value by point, as the page does.
      std::vector<float> value_storage;
      const std::span<const float> values = level_values<float>(drawn, log_context.value_metric, nan, value_storage);
      // When selected and drawn ranges are equal both levels are one pointer, and the tests below
      // then reuse the values and runs instead of gathering them again.
      DrawnLog entry{&log_context, &source, drawn_ref,
                     part.selected == part.drawn_ranges ? drawn_ref
                                                        : restrict_level(shared_level0, level0, source, part.selected, angle),
                     std::move(runs), part.gap_ms};
      const TrackLevelPoints& chosen = *entry.selected_level0;
      // The view is framed on the selected points, so track drawn outside the selection doesn't
      // widen it.
      merge_bounds(part.content, finite_point_bounds(chosen));
      out.boat_anchor = locate_boat_anchor(log_index, drawn, entry.runs, source, values, time_window, window_to);
      if (out.boat_anchor) {
        out.boat_geometry = track_boat_geometry(*out.boat_anchor, log_context.identity.class_geometry, context.lines, angle);
      }
      std::vector<float> selected_storage;
      const std::span<const float> selected_values =
          entry.selected_level0 == drawn_ref ? values : level_values<float>(chosen, log_context.value_metric, nan, selected_storage);
      const TrackRuns chosen_runs = entry.selected_level0 == drawn_ref ? entry.runs : track_level_runs(chosen);
      // One pair of end marks for each unbroken run of the selection. The last point is offset +
      // count - 1, so a run from point 10 with 5 points ends at point 14. The run is left out if
      // either end can't be located.
      for (const TrackRun& run : chosen_runs.runs) {
        const double t0 = chosen.ts[run.point_offset];
        const double t1 = chosen.ts[run.point_offset + run.point_count - 1];
        auto start = locate_boat_anchor(log_index, chosen, chosen_runs, source, selected_values, true, t0);
        auto end = locate_boat_anchor(log_index, chosen, chosen_runs, source, selected_values, true, t1);
        if (start && end) out.selected_paths.push_back({run.source_start_index, run.source_end_index, *start, *end});
      }
      // Must come before the next line, which moves `entry` and with it the selected level.
      part.fleet = {&log_context, entry.selected_level0, log_index};
      part.drawn = std::move(entry);
      out.lods.push_back(std::move(lod));
      part.drawn_levels.push_back(drawn_ref);

      // The label is dropped when the name is hidden and no values are shown, since nothing would
      // be left to write.
      if (out.boat_anchor && !(resolved.team_name_mode == "hidden" && !resolved.show_values)) {
        TrackPayloadMark label;
        label.kind = "boat_label";
        label.label = boat_label_text(out.identity, resolved, labels);
        label.log_index = log_index;
        label.timestamp_ms = out.boat_anchor->timestamp_ms;
        label.x = out.boat_anchor->x;
        label.y = out.boat_anchor->y;
        part.label = std::move(label);
      }
    });
    // New tracks get a new number. Counting up first keeps it above 0, which the writer reads as a
    // list with nothing usable in it.
    built->layout.shape = ++store.built_count;
  }

  if (!colours_kept) {
    // The fleet's values in order where the ranks and the palette read them: the rows ranked in
    // full are those outside each log's selected ranges.
    std::optional<ColourValueOrder> fleet_order;
    if (fleet_scope) {
      std::vector<ColourValueRanges> lists, queried;
      std::vector<std::vector<std::uint32_t>> unlisted;
      for (const TrackLogContext& log : context.logs) {
        // Hidden logs and those not shown stay out of the fleet's order, so they don't shift the
        // percentiles of the drawn ones.
        if (shown(log.identity.log_id) && !is_fleet_role_hidden(request.fleet_role_scope, log.identity.log_id)) {
          lists.push_back({log.color_metric, log.selected_ranges});
          unlisted.push_back(unlisted_colour_rows(log));
        }
      }
      // Entry i of both lists is the same log: its selected ranges in one and its remaining rows
      // in the other.
      for (std::size_t i = 0; i < lists.size(); ++i) queried.push_back({lists[i].values, unlisted[i]});
      fleet_order.emplace(lists, queried, resolved.percentile_shades, executor);
    }
    // Outside fleet scope this ranker is empty and goes unused, because each log is then ranked
    // against its own values.
    const TrackColourRanker fleet_ranker = fleet_order ? TrackColourRanker(*fleet_order) : TrackColourRanker(std::span<const float>{});
    built->colour_format =
        colour_formatting(context.color_formatting, resolved, fleet_order ? &*fleet_order : nullptr);

    // The simplified levels keep a vertex wherever the colour turns.
    run_window_items(executor, parts.size(), [&](std::size_t p) {
      LogPart& part = parts[p];
      if (part.hidden) return;
      const TrackLogContext& log_context = *part.context;
      const TrackLevelPoints& level0 = *part.level0;
      std::vector<float> own_values;
      // With a scale for each log, its finite values are gathered and sorted here before the
      // ranker reads them.
      if (!fleet_scope) {
        gather_finite_colour_values(log_context, own_values);
        sort_colour_values(own_values);
      }
      part.ranks = fleet_scope ? colour_ranks(log_context, fleet_ranker, lower_better)
                               : colour_ranks(log_context, TrackColourRanker(own_values), lower_better);
      const std::vector<std::uint64_t> breaks = level_break_points(level0, part.pieces, part.ranks);
      // Level 0 stays and the simplified levels go, since this pass can also run on kept tracks
      // that still hold levels from the previous colours.
      part.out.lods.resize(1);
      part.drawn_levels.resize(1);
      // Cleared for the same reason: the counts are added to below and would otherwise grow with
      // each colour change. Entry 0 belongs to the tracks.
      std::fill(part.level_counts.begin() + 1, part.level_counts.end(), 0);
      for (const TrackLevelPoints& stored : part.geometry->levels) {
        if (stored.lod == 0) continue;
        // Without breaks the geometry's own level is shared, and its course, heading and tree
        // bytes can be copied later. With breaks a new level is made that has the extra vertices.
        const SharedLevel level_ref = !breaks.empty()
                                          ? std::make_shared<const TrackLevelPoints>(with_break_points(stored, level0, breaks))
                                          : SharedLevel(shared, &stored);
        const SharedLevel drawn_ref = restrict_level(level_ref, level0, *part.source, part.drawn_ranges, angle);
        const TrackLevelPoints& drawn = *drawn_ref;
        TrackLod lod = drawn_lod(stored.lod, drawn, track_level_runs(drawn), part.selected);
        lod.bounds = track_level_bounds_record(drawn);
        // Level numbers beyond the table are counted in its last entry.
        part.level_counts[std::min<std::uint32_t>(stored.lod, kTrackLevelCount - 1)] += lod.point_count;
        part.out.lods.push_back(std::move(lod));
        part.drawn_levels.push_back(drawn_ref);
      }
    });
    built->context_colour = context.colour_number;
    // A new number tells the writer that the colour columns and simplified levels of an earlier
    // list no longer match.
    built->layout.colour = ++store.built_count;
  }
  // A context no memory keeps is built anew each time, and its tracks with it.
  if (context.build_number != 0) kept = built;

  // The logs in order, each with its levels in order: their columns get their places in the byte
  // list, measured here and written later in parts.
  TrackPackedWriter measured = TrackPackedWriter::measuring();
  std::optional<TrackWindowBounds> content;
  std::array<std::uint64_t, kTrackLevelCount> level_counts{};
  std::vector<DrawnLog> drawn_logs;
  std::vector<FleetLog> fleet;
  payload.logs.reserve(drawn_count);
  drawn_logs.reserve(drawn_count);
  placed.columns.logs.reserve(drawn_count);
  for (const LogPart& part : parts) {
    // Hidden logs join the fleet list and are then skipped, so `fleet` can be longer than
    // `payload.logs` and their positions may differ.
    fleet.push_back(part.fleet);
    if (part.hidden) continue;
    for (std::size_t k = 0; k < kTrackLevelCount; ++k) level_counts[k] += part.level_counts[k];
    merge_bounds(content, part.content);
    drawn_logs.push_back(part.drawn);
    if (part.label) payload.overlays.labels.push_back(*part.label);
    // Copied, not moved, because the parts may be kept for the next payload.
    payload.logs.push_back(part.out);
    placed.columns.logs.push_back(
        {part.log_index, part.drawn_levels, part.context, part.source, part.ranks, part.geometry, part.packed});
  }
  // Takes the track and colour numbers of the results used; the log offsets are added for this
  // payload below.
  placed.columns.layout = built->layout;
  placed.columns.layout.log_offsets.reserve(payload.logs.size());
  for (std::size_t i = 0; i < payload.logs.size(); ++i) {
    // Taken before the log's levels are measured, this is where its writer will start.
    placed.columns.layout.log_offsets.push_back(measured.size());
    const TrackPackedColumns::Log& log = placed.columns.logs[i];
    std::vector<TrackLod>& lods = payload.logs[i].lods;
    // The offsets go into the payload's copy of the records. The writer must append in this same
    // order, or the bytes won't match the references.
    for (std::size_t k = 0; k < lods.size(); ++k) lods[k].columns = pack_level_columns(measured, lods[k].bounds, *log.levels[k], log);
  }
  placed.columns.byte_length = measured.size();
  const TrackMetricFormatting& colour_format = built->colour_format;
  // Moving the pointer doesn't move the object, so `colour_format` above still refers to a live
  // value, now held by `placed`.
  placed.columns.built = std::move(built);

  {
    add_course_lines(payload.overlays, context, angle, resolved);
    if (resolved.show_maneuver_numbers) {
      // Position i in `drawn_logs` is also the log's number, which the mark stores.
      for (std::size_t i = 0; i < drawn_logs.size(); ++i) {
        const DrawnLog& d = drawn_logs[i];
        if (d.runs.runs.empty()) continue;
        for (const TrackSceneManeuver& m : d.context->maneuvers) {
          auto at = track_position_at_time(*d.drawn_level0, d.runs, m.timestamp_ms);
          // A maneuver whose time has no position on the drawn runs gets no mark.
          if (!at) continue;
          TrackPayloadMark mark;
          mark.kind = m.maneuver_type;
          // Loss mode shows the loss and other modes the updist. Without that value the label is
          // empty, but the mark still appears and carries both.
          const auto& shown_value = resolved.maneuver_number_metric_mode == "loss" ? m.loss_label : m.updist_label;
          mark.label = shown_value ? std::to_string(*shown_value) : std::string();
          mark.log_index = i;
          mark.timestamp_ms = m.timestamp_ms;
          mark.x = at->x;
          mark.y = at->y;
          mark.updist_label = m.updist_label;
          mark.loss_label = m.loss_label;
          payload.overlays.maneuvers.push_back(std::move(mark));
        }
      }
    }

    if (board_movements_enabled(request)) {
      for (std::size_t i = 0; i < drawn_logs.size(); ++i) {
        add_board_movements(payload.developer_overlay.board_movements, drawn_logs[i].context->board_events,
                            *drawn_logs[i].drawn_level0, drawn_logs[i].runs, i);
      }
    }

    // Overlay points must be merged before the bounds are finished and the camera framed, or they
    // could fall outside the view.
    for (const TrackReachStart& r : payload.overlays.reach_starts) {
      merge_bounds(content, r.m1_x, r.m1_y);
      merge_bounds(content, r.green_x, r.green_y);
    }
    // The start line widens the view only if the request asks for it. The kind is compared without
    // regard to ASCII case.
    if (request.auto_frame.include_start_line) {
      for (const TrackPayloadLine& line : payload.overlays.start_finish_lines) {
        if (!ascii_iequals(line.kind, "start")) continue;
        merge_bounds(content, line.a_x, line.a_y);
        merge_bounds(content, line.b_x, line.b_y);
      }
    }
    const TrackWindowBounds content_bounds = finish_content_bounds(content, request.auto_frame.padding_meters);
    payload.camera = frame_track_camera(content_bounds, request.viewport, request.view_state);
    const TrackViewportSize size = track_viewport_size(request.viewport);
    payload.grid = track_window_grid(payload.camera.pixels_per_meter, payload.camera.center_x_m,
                                     payload.camera.center_y_m, size.width, size.height);
    payload.lod.point_budget = std::max<std::uint64_t>(request.point_budget, 2);

    TrackLabelMap short_labels;
    // Both lists are sized up front, so their entries don't move while the boats are filled from
    // them.
    std::vector<std::vector<TrackPhaseSpan>> spans(fleet.size());
    std::vector<std::vector<TrackGateTransition>> transitions(fleet.size());
    std::vector<SegmentWinnerBoat> boats;
    std::vector<TrackElapsedCoverage> coverage;
    // This runs over the fleet, hidden logs included, so labels and coverage exist for them too.
    // Their index stays at the no-log value.
    for (std::size_t i = 0; i < fleet.size(); ++i) {
      const TrackLogContext& log = *fleet[i].context;
      short_labels.emplace(log.identity.log_id, boat_label_text(log.identity, resolved, labels));
      coverage.push_back(log.podium_evidence);
      for (const TrackLegRun& run : log.legs.runs) spans[i].push_back(phase_span_of(run));
      for (const TrackRoundingSide& side : log.legs.roundings) transitions[i].push_back(gate_transition_of(side));
      const TrackLevelPoints* level = fleet[i].selected_level0.get();
      boats.push_back({log.identity.log_id, fleet[i].log_index, level, spans[i], transitions[i]});
    }
    // The podium and the start phase look at each boat's selected points within the time window.
    std::vector<TrackBoatContext> contexts;
    std::vector<const TrackLogContext*> fleet_logs;
    std::vector<const TrackLogIdentity*> identities;
    contexts.reserve(fleet.size());
    for (std::size_t i = 0; i < fleet.size(); ++i) {
      const TrackLogContext& log = *fleet[i].context;
      const auto& ranges = log.selected_ranges;
      TrackSelectionWindow window;
      // The window runs from the first range's start to the last range's end, ignoring gaps: {10,
      // 20, 50, 60} gives 10 to 60. No ranges give 0 to 0. Bounds are capped before the cast to
      // i32.
      window.source_start = ranges.empty() ? 0 : static_cast<std::int32_t>(std::min<std::uint32_t>(ranges.front(), kPayloadI32Max));
      window.source_end = ranges.empty() ? 0 : static_cast<std::int32_t>(std::min<std::uint32_t>(ranges.back(), kPayloadI32Max));
      if (time_window) window.lower_ts = window_from, window.upper_ts = window_to;
      contexts.push_back({log.identity.log_id, fleet[i].log_index, boats[i].level, window});
      fleet_logs.push_back(&log);
      identities.push_back(&log.identity);
    }
    // In start mode the setting is tested here, while other modes hand it on to `segment_winners`.
    // The mode none leaves the winners unset.
    if (request.segment_winner_mode == "start") {
      if (resolved.show_segment_winners) {
        payload.overlays.segment_winners =
            start_segment_winners(fleet_start_reference(contexts, fleet_logs, context.start_time_ms),
                                  resolved.segment_winners_segment_count, short_labels);
      }
    } else if (request.segment_winner_mode != "none") {
      payload.overlays.segment_winners =
          segment_winners(request.segment_winner_mode, resolved.show_segment_winners, boats,
                          resolved.segment_winners_segment_count, content_bounds.min_y, content_bounds.max_y, short_labels);
    }
    // Coverage, contexts and identities were filled in the same fleet order, so one index means
    // the same boat in all three.
    place_podium(payload, coverage, contexts, identities, resolved);
    if (resolved.show_distance_lines) {
      std::vector<TrackBoatAnchor> anchors;
      std::vector<const TrackLegContext*> legs;
      for (std::size_t i = 0; i < payload.logs.size(); ++i) {
        // A log without an anchor is skipped for both lists, which keeps anchors and legs in step.
        if (!payload.logs[i].boat_anchor) continue;
        anchors.push_back(*payload.logs[i].boat_anchor);
        legs.push_back(&drawn_logs[i].context->legs);
      }
      TrackProgressOverlays progress =
          build_track_progress_overlays(anchors, track_fleet_direction(anchors, legs), resolved.distance_line_scope);
      payload.overlays.distance_lines = std::move(progress.distance_lines);
      payload.overlays.progress_gaps = std::move(progress.progress_gaps);
    }
    // Needs the camera's scale, so it comes after the framing, along with the point counts of the
    // drawn logs.
    payload.lod.recommended_lod = recommended_track_lod(payload.camera.pixels_per_meter, request.point_budget, level_counts);
    payload.lod.epsilon_meters.assign(kTrackLevelToleranceMeters.begin(), kTrackLevelToleranceMeters.end());

    if (resolved.show_values_along_track && context.values_along_track_formatting) {
      const auto [sparse, crowded] = along_track_spacing_px();
      const double d = std::clamp(resolved.values_along_track_density_percent, 0.0, 100.0);
      // Density moves the spacing by equal ratios, not equal steps. If sparse were 200 and crowded
      // 50, a density of 0 gives 200, 50 gives 200 * 0.25^0.5 = 100, and 100 gives 50.
      const double spacing_px = sparse * std::pow(crowded / sparse, d / 100);
      // Keeps the division below finite when the scale is zero or tiny.
      const double p = std::max(payload.camera.pixels_per_meter, 1e-9);
      // Half the spacing in metres, rounded down to a power of two, so small zoom changes keep the
      // same spacing. At 100 pixels and 2 pixels per metre, 25 m becomes 16 m.
      const double spacing_m = std::exp2(std::floor(std::log2(0.5 * spacing_px / p)));
      // Each item fills the values of its own log only, so they can run side by side.
      run_window_items(executor, drawn_logs.size(), [&](std::size_t i) {
        const DrawnLog& d = drawn_logs[i];
        payload.logs[i].values_along_track = values_along_track(*d.selected_level0, d.context->values_along_track_metric,
                                                                d.gap_ms, spacing_m, *context.values_along_track_formatting);
      });
    }

    payload.map_underlay = build_track_map_underlay(resolved, context.map_projection, payload.camera);
    if (payload.map_underlay.local_projection) payload.map_underlay.local_projection->rotation_deg = request.wind_angle_deg;
    const bool developer_lines = developer_lines_enabled(request);
    const bool board_movements = board_movements_enabled(request);
    payload.developer_overlay.enabled = developer_lines || board_movements;
    if (developer_lines) {
      for (const TrackSceneLine& line : context.developer_lines) {
        // Turned by the geometry's angle, as the course lines are, so that they line up with the
        // tracks.
        payload.developer_overlay.lines.push_back(rotate_track_line(line, angle).first);
      }
    }
    payload.frame_plan.layers = track_frame_layers();
    payload.layer_order = track_layer_order();

    payload.generation = request.generation;
    payload.purpose = purpose;
    payload.session_revision = context.session_revision;
    payload.selection_revision = context.selection_revision;
    payload.fleet_role_revision = request.fleet_role_scope.revision;
    payload.wind_revision = request.revisions.wind_revision.value_or(0);
    payload.settings_revision = request.revisions.settings_revision;
    payload.geometry_revision = geometry.record.cache_key;
    payload.frame = geometry.record.source_frame;
    // An angle that isn't finite is reported as 0.
    payload.wind_angle_deg = std::isfinite(request.wind_angle_deg) ? norm360(request.wind_angle_deg) : 0;
    payload.wind_label = context.wind_label;
    payload.wind_presentation = context.wind_presentation;
    // A scale factor that isn't finite counts as 1, and others are held between 0.5 and 8, so 10
    // becomes 8.
    payload.viewport = {size.width, size.height,
                        std::clamp(std::isfinite(request.viewport.scale_factor) ? request.viewport.scale_factor : 1.0,
                                   kMinScaleFactor, kMaxScaleFactor)};
    if (time_window) payload.time_window = TrackWindowTimeWindow{window_from, window_to};
    payload.segment_winner_mode = request.segment_winner_mode;
    payload.settings = resolved;
    payload.values_along_track_formatting = context.values_along_track_formatting;
    payload.value_formatting = context.value_formatting;
    payload.color_formatting = colour_format;
    payload.leg_preview = context.leg_preview;
  }
  payload.packed_byte_length = placed.columns.byte_length;
  return placed;
}

namespace {

// `written` describes what the list already holds. An empty layout has shape 0, which matches
// nothing, so the whole list is written.
void write_packed_logs(const TrackPlacedPayload& placed, std::span<std::uint8_t> list, Executor& executor,
                       const TrackPackedLayout& written) {
  const TrackPackedColumns& columns = placed.columns;
  const bool same_tracks = written.shape != 0 && written.shape == columns.layout.shape;
  // Equal colours count only on equal tracks, since the colour columns follow the tracks' points.
  const bool same_colours = same_tracks && written.colour == columns.layout.colour;
  // Each log writes from its own measured offset up to where the next begins, so the items don't
  // overlap.
  run_window_items(executor, columns.logs.size(), [&](std::size_t i) {
    const TrackPackedColumns::Log& log = columns.logs[i];
    const TrackWindowLog& out = placed.payload.logs[log.log_index];
    // A log that begins where the list written under the same tracks began it finds its level 0
    // there, and its other levels too while the colours are the same.
    const bool in_place = same_tracks && i < written.log_offsets.size() &&
                          written.log_offsets[i] == columns.layout.log_offsets[i];
    // A log at a new offset is written in full even if its tracks are unchanged, because the old
    // bytes there belong to something else.
    const LevelWrite level0 = !in_place ? LevelWrite::all : same_colours ? LevelWrite::none : LevelWrite::colours;
    // No colours-only case here: new colours can add or drop vertices in a simplified level, which
    // changes the length of each of its columns.
    const LevelWrite simplified = in_place && same_colours ? LevelWrite::none : LevelWrite::all;
    // Each log appends to its own part of the list, from where measuring began it.
    TrackPackedWriter part = TrackPackedWriter::into(list, columns.layout.log_offsets[i]);
    for (std::size_t k = 0; k < out.lods.size(); ++k) {
      StoredLevel stored;
      for (std::size_t j = 0; j < log.points->levels.size(); ++j) {
        // Compares addresses, not contents: it matches only a level shared from the geometry, and
        // a restricted copy or one with extra vertices is packed from its own points. The record's
        // levels are read by the same index as the geometry's.
        if (log.levels[k].get() == &log.points->levels[j]) {
          stored = {&log.packed->levels[j], &columns.built->geometry->record.packed_bytes};
        }
      }
      write_level_columns(part, out.lods[k], *log.levels[k], log, k == 0 ? level0 : simplified, stored);
    }
  });
}

}  // namespace

// `out` must hold at least the measured length; bytes beyond it are left alone. `written` must
// describe what `out` really contains, because columns believed to be there are skipped.
void write_track_window_packed(TrackPlacedPayload& placed, std::span<std::uint8_t> out, Executor& executor,
                               const TrackPackedLayout& written) {
  write_packed_logs(placed, out.first(placed.columns.byte_length), executor, written);
}

// Places the payload, then writes its columns into a list of its own and moves that list into the
// result. A superseded request or a failure returns before the spare is taken.
TrackPayloadOutcome build_track_window_payload(TrackWindowStore& store, const TrackWindowRequest& request,
                                               const TrackSessionContext& context, Executor& executor) {
  TrackPlacedOutcome outcome = place_track_window_payload(store, request, context, executor);
  if (auto* superseded = std::get_if<TrackSuperseded>(&outcome)) return *superseded;
  if (auto* failure = std::get_if<CoreError>(&outcome)) return std::move(*failure);
  TrackPlacedPayload& placed = std::get<TrackPlacedPayload>(outcome);
  const std::uint64_t length = placed.columns.byte_length;
  // The spare's storage (its pages already touched) when it is large enough; the list grows into
  // its capacity unzeroed, every byte then written.
  Bytes list = std::move(store.spare_packed);
  if (list.capacity() < length) {
    Bytes().swap(list);  // its bytes would be copied on growth, only to be written over
    list.reserve(length);
  }
  // A longer spare is cut to size. A shorter one keeps its size until the bytes behind its end
  // have been written.
  if (list.size() > length) list.resize(length);
  // The empty layout forces a full write, since the spare's old contents are not known to match
  // this payload.
  write_packed_logs(placed, {list.data(), length}, executor, {});
  // Comes after the write because the size is to grow over bytes that already hold their final
  // values.
  if (list.size() < length) take_written_spare(list, length - list.size());
  placed.payload.packed = std::move(list);
  return std::move(placed.payload);
}

}  // namespace bw::core
