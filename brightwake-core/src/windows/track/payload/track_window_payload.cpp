// The track window payload: request checks, then the tracks of every drawn log with their packed
// columns, boats and labels, the course overlays, and the framing of the view.
#include "brightwake/core/windows/track/payload/track_window_payload.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/text/ascii.h"
#include "brightwake/core/track/presentation/track_presentation.h"
#include "brightwake/core/track/presentation_labels.h"
#include "brightwake/core/windows/track/overlays/track_boat_overlays.h"
#include "brightwake/core/windows/track/geometry/track_levels.h"
#include "brightwake/core/windows/track/colours/track_percentile_scale.h"
#include "brightwake/core/windows/track/geometry/track_ranges.h"
#include "brightwake/core/windows/track/request/track_view_frame.h"
#include "brightwake/core/windows/track/overlays/track_vmg_coverage.h"
#include "brightwake/core/windows/window_shared.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

constexpr std::uint8_t kNoRank = 255;
constexpr std::int32_t kPayloadI32Max = std::numeric_limits<std::int32_t>::max();
constexpr double kTopRank = 254;
// Scale factor of the page's device pixels.
constexpr double kMinScaleFactor = 0.5;
constexpr double kMaxScaleFactor = 8;
// Spacing of values along the track at density 0 % and 100 %, should the built-in document not load.
constexpr double kFallbackSparseSpacingPx = 120;
constexpr double kFallbackCrowdedSpacingPx = 2;
// Magnitudes at and above this are written without decimals along the track.
constexpr double kWholeNumberMagnitude = 100;
// Board events of opposite directions this close in time make one movement.
constexpr double kBoardPairingMs = 60'000;
// Boats the podium badges.
constexpr std::uint64_t kPodiumPlaces = 3;

std::string podium_missing_coverage(std::string_view basis) {
  if (basis == "rounding_elapsed") return std::string(kRoundingCutCoverageUnavailable);
  if (basis == "race_elapsed") return std::string(kRaceFinishCoverageUnavailable);
  if (basis == "leg_elapsed") return "leg_boundary_coverage_unavailable";
  return std::string(kVmgUnavailable);
}

std::string revision_message(std::string_view name, std::uint64_t requested, std::uint64_t current) {
  return "Track request " + std::string(name) + " revision " + std::to_string(requested) + " does not match " +
         std::to_string(current);
}

// Flat ranges as i32 pairs.
std::vector<std::int32_t> to_i32_ranges(std::span<const std::uint32_t> ranges) {
  std::vector<std::int32_t> out;
  out.reserve(ranges.size());
  for (const std::uint32_t v : ranges) out.push_back(static_cast<std::int32_t>(std::min<std::uint32_t>(v, 2147483647u)));
  return out;
}

// The rows of each range whose time lies within [from, to].
std::vector<std::int32_t> cut_to_time_window(std::span<const std::int32_t> ranges, const TrackColumnView& ts,
                                             double from, double to) {
  std::vector<std::int32_t> out;
  for (std::size_t k = 0; k + 1 < ranges.size(); k += 2) {
    std::int32_t run_start = -1;
    for (std::int32_t r = std::max(ranges[k], 0); r < ranges[k + 1]; ++r) {
      const double t = ts.at(static_cast<std::uint64_t>(r));
      const bool inside = t >= from && t <= to;
      if (inside && run_start < 0) run_start = r;
      if (!inside && run_start >= 0) {
        out.push_back(run_start), out.push_back(r);
        run_start = -1;
      }
    }
    if (run_start >= 0) out.push_back(run_start), out.push_back(ranges[k + 1]);
  }
  return out;
}

std::uint64_t range_point_count(std::span<const std::int32_t> ranges) {
  std::uint64_t n = 0;
  for (std::size_t k = 0; k + 1 < ranges.size(); k += 2) n += static_cast<std::uint64_t>(std::max(ranges[k + 1] - ranges[k], 0));
  return n;
}

void gather_finite(const TrackLogContext& log, std::vector<float>& out) {
  const auto& r = log.selected_ranges;
  std::size_t rows = 0;
  for (std::size_t k = 0; k + 1 < r.size(); k += 2) rows += r[k + 1] > r[k] ? r[k + 1] - r[k] : 0;
  out.reserve(out.size() + std::min<std::size_t>(rows, log.color_metric.size()));
  for (std::size_t k = 0; k + 1 < r.size(); k += 2) {
    for (std::uint64_t row = r[k]; row < r[k + 1] && row < log.color_metric.size(); ++row) {
      if (std::isfinite(log.color_metric[row])) out.push_back(log.color_metric[row]);
    }
  }
}

// Rows of the log's selected ranges are in the reference list (the log's own, or the fleet's,
// which gathers every drawn log's); the rest are ranked in full.
std::vector<std::uint8_t> colour_ranks(const TrackLogContext& log, std::span<const float> reference,
                                       const TrackColourRanker& ranker, bool lower_better) {
  std::vector<std::uint8_t> ranks(log.color_metric.size(), kNoRank);
  if (reference.empty()) return ranks;
  std::uint8_t last_listed = 0;
  const auto set = [&](std::size_t row, bool listed) {
    const float v = log.color_metric[row];
    if (!std::isfinite(v)) return;
    const std::uint8_t r = listed ? (last_listed = ranker.listed_rank(v, last_listed)) : ranker.rank(v);
    ranks[row] = static_cast<std::uint8_t>(lower_better ? kTopRank - r : r);
  };
  std::size_t row = 0;
  const auto& selected = log.selected_ranges;
  for (std::size_t k = 0; k + 1 < selected.size(); k += 2) {
    const std::size_t start = std::min<std::size_t>(selected[k], ranks.size());
    const std::size_t end = std::min<std::size_t>(std::max(selected[k + 1], selected[k]), ranks.size());
    for (; row < start; ++row) set(row, false);
    for (row = std::max(row, start); row < end; ++row) set(row, true);
  }
  for (; row < ranks.size(); ++row) set(row, false);
  return ranks;
}

template <class T>
void by_source_row(const TrackLevelPoints& level, std::span<const T> per_row, T missing, std::span<T> out) {
  for (std::size_t i = 0; i < out.size(); ++i) {
    const std::int32_t s = level.source_index[i];
    out[i] = s >= 0 && static_cast<std::size_t>(s) < per_row.size() ? per_row[static_cast<std::size_t>(s)] : missing;
  }
}

// A level drawn over the given ranges. When one range covers the level from its first row to its
// last and the level ends on a drawable point, restricting it would copy it unchanged: the level
// itself is shared instead.
using SharedLevel = std::shared_ptr<const TrackLevelPoints>;
SharedLevel restrict_level(const SharedLevel& level, const TrackLevelPoints& level0, const TrackSourceLog& source,
                           std::span<const std::int32_t> ranges, double angle) {
  const auto& si = level->source_index;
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
  std::size_t k = 0;
  std::optional<TrackRun> current;
  const auto close = [&] {
    if (current) runs.push_back(*current);
    current.reset();
  };
  for (std::size_t i = 0; i < drawn.source_index.size(); ++i) {
    const std::int32_t s = drawn.source_index[i];
    while (s >= 0 && k + 1 < selected.size() && s >= selected[k + 1]) k += 2;
    const bool inside = s >= 0 && k + 1 < selected.size() && s >= selected[k] && s < selected[k + 1] &&
                        std::isfinite(drawn.x[i]) && std::isfinite(drawn.y[i]);
    if (!inside) {
      close();
      continue;
    }
    if (!current) current = TrackRun{i, 0, s, s};
    current->point_count += 1;
    current->source_end_index = s;
  }
  close();
  return runs;
}

// A drawn level's record: its points, runs and path breaks, and its runs within the selection.
TrackLod drawn_lod(std::uint32_t level, const TrackLevelPoints& drawn, const TrackRuns& runs,
                   std::span<const std::int32_t> selected) {
  TrackLod lod;
  lod.lod = level;
  lod.epsilon_meters = track_level_tolerance(level);
  lod.point_count = drawn.x.size();
  lod.runs = runs.runs;
  lod.path_breaks = runs.path_breaks;
  lod.selected_runs = selected_runs_of(drawn, selected);
  return lod;
}

void merge_bounds(std::optional<TrackWindowBounds>& bounds, double x, double y) {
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

struct DrawnLog {
  const TrackLogContext* context = nullptr;
  const TrackSourceLog* source = nullptr;
  SharedLevel drawn_level0;
  SharedLevel selected_level0;
  TrackRuns runs;
  double gap_ms = 0;
};

struct FleetLog {
  const TrackLogContext* context = nullptr;
  SharedLevel selected_level0;
  std::uint64_t log_index = kU64Max;  // none for a hidden log
};

// One log's share of the payload, built apart from the others: its tracks, then their colours and
// the simplified levels that keep a vertex where the colour turns.
struct LogPart {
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
  TrackWindowLog out;                      // level 0 first in its lods
  std::vector<SharedLevel> drawn_levels;   // by entry of out.lods
  std::vector<std::uint8_t> ranks;
  std::optional<TrackWindowBounds> content;
  std::array<std::uint64_t, kTrackLevelCount> level_counts{};
  std::optional<TrackPayloadMark> label;
  DrawnLog drawn;
  FleetLog fleet;

  void read_context(const TrackLogContext* log) {
    context = log;
    fleet.context = log;
    if (drawn.context) drawn.context = log;
  }
};

}  // namespace built_track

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

// The per-row values at the level's source rows, written into their placed column.
template <class T>
void fill_level_values(const TrackPackedWriter& writer, const TrackColumnRef& ref, const TrackLevelPoints& level,
                       std::span<const T> per_row, T missing) {
  if (keeps_every_row(level, per_row)) writer.fill(ref, per_row.data());
  else by_source_row<T>(level, per_row, missing, writer.placed_span<T>(ref));
}

// The level's columns in their order in the byte list, level 0 followed by its bounds tree.
void place_level_columns(TrackPackedWriter& writer, TrackLod& lod, const TrackLevelPoints& drawn) {
  const std::size_t n = drawn.source_index.size();
  TrackLodColumns& c = lod.columns;
  c.x = writer.place("float32", drawn.x.size(), 4);
  c.y = writer.place("float32", drawn.y.size(), 4);
  c.ts = writer.place("float64", drawn.ts.size(), 8);
  c.seq = writer.place("int32", drawn.seq.size(), 4);
  c.source_index = writer.place("int32", n, 4);
  c.cog = writer.place("float32", n, 4);
  c.heading = writer.place("float32", n, 4);
  c.value = writer.place("float32", n, 4);
  c.color_value = writer.place("float32", n, 4);
  c.color_rank = writer.place("uint8", n, 1);
  if (!lod.bounds) return;
  TrackLevelBounds& b = *lod.bounds;
  const std::size_t nodes = b.node_count;
  b.min_x = writer.place("float32", nodes, 4);
  b.max_x = writer.place("float32", nodes, 4);
  b.min_y = writer.place("float32", nodes, 4);
  b.max_y = writer.place("float32", nodes, 4);
  b.finite_count = writer.place("uint32", nodes, 4);
}

// Which of a level's columns are written: those a list written before does not hold already.
enum class LevelWrite : std::uint8_t { all, colours, none };

// The bounds tree's columns are built straight into their places; its record was set when placed.
void fill_level_columns(const TrackPackedWriter& writer, const TrackLod& lod, const TrackLevelPoints& drawn,
                        const TrackLogContext& log, const TrackSourceLog& source, std::span<const std::uint8_t> ranks,
                        LevelWrite what, const TrackLevelColumns* stored, const Bytes* stored_bytes) {
  const TrackLodColumns& c = lod.columns;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  if (what == LevelWrite::none) return;
  if (what == LevelWrite::colours) {
    fill_level_values<float>(writer, c.color_value, drawn, log.color_metric, nan);
    fill_level_values<std::uint8_t>(writer, c.color_rank, drawn, ranks, kNoRank);
    return;
  }
  writer.fill(c.x, drawn.x.data());
  writer.fill(c.y, drawn.y.data());
  writer.fill(c.ts, drawn.ts.data());
  writer.fill(c.seq, drawn.seq.data());
  writer.fill(c.source_index, drawn.source_index.data());
  if (stored != nullptr) {
    writer.fill(c.cog, stored_bytes->data() + stored->cog.bytes.offset);
    writer.fill(c.heading, stored_bytes->data() + stored->heading.bytes.offset);
  } else {
    gather_course_column(drawn.source_index, source, writer.placed_span<float>(c.cog));
    gather_heading_column(drawn.source_index, source, writer.placed_span<float>(c.heading));
  }
  fill_level_values<float>(writer, c.value, drawn, log.value_metric, nan);
  fill_level_values<float>(writer, c.color_value, drawn, log.color_metric, nan);
  fill_level_values<std::uint8_t>(writer, c.color_rank, drawn, ranks, kNoRank);
  if (!lod.bounds) return;
  const TrackLevelBounds& b = *lod.bounds;
  write_track_level_bounds(drawn, {writer.placed_span<float>(b.min_x), writer.placed_span<float>(b.max_x),
                                   writer.placed_span<float>(b.min_y), writer.placed_span<float>(b.max_y),
                                   writer.placed_span<std::uint32_t>(b.finite_count)});
}

// The boat's position at time t inside one of the level's runs, interpolated between neighbours.
std::optional<TrackPoint> position_at_time(const TrackLevelPoints& level, const TrackRuns& runs, double t) {
  if (!std::isfinite(t)) return std::nullopt;
  for (const TrackRun& run : runs.runs) {
    const auto begin = level.ts.begin() + static_cast<std::ptrdiff_t>(run.point_offset);
    const auto end = begin + static_cast<std::ptrdiff_t>(run.point_count);
    if (run.point_count == 0 || t < *begin || t > *(end - 1)) continue;
    const auto right = std::lower_bound(begin, end, t);
    const std::size_t r = static_cast<std::size_t>(right - level.ts.begin());
    if (level.ts[r] == t || right == begin) return TrackPoint{level.x[r], level.y[r]};
    const std::size_t l = r - 1;
    const double f = (t - level.ts[l]) / (level.ts[r] - level.ts[l]);
    return TrackPoint{level.x[l] + f * (level.x[r] - level.x[l]), level.y[l] + f * (level.y[r] - level.y[l])};
  }
  return std::nullopt;
}

double units_threshold(std::string_view units) {
  if (units == "kn" || units == "kt" || units == "kts" || units == "knots") return 20;
  if (units == "kmh" || units == "kph" || units == "km/h") return 37.04;
  if (units == "m/s" || units == "mps") return 10.28888;
  return 10;
}

std::pair<double, double> along_track_spacing_px() {
  const auto& document = track_presentation_contract();
  if (document && document->rendering.values_along_track.sparse_spacing_px > 0) {
    return {document->rendering.values_along_track.sparse_spacing_px,
            document->rendering.values_along_track.crowded_spacing_px};
  }
  return {kFallbackSparseSpacingPx, kFallbackCrowdedSpacingPx};
}

// Candidates of values along the track, thinned to one per spacing interval of each piece.
std::vector<TrackValueAlongTrack> values_along_track(const TrackLevelPoints& selected, std::span<const float> metric,
                                                     double gap_ms, double spacing_m, const TrackMetricFormatting& f) {
  std::vector<TrackValueAlongTrack> out;
  std::uint64_t run = 0;
  double distance = 0;
  std::optional<std::pair<std::uint64_t, double>> last_key;
  for (std::size_t i = 0; i < selected.x.size(); ++i) {
    const bool valid = std::isfinite(selected.x[i]) && std::isfinite(selected.y[i]) && std::isfinite(selected.ts[i]);
    if (i == 0 && !valid) run = 1;
    if (!valid) continue;
    if (i > 0) {
      const bool prev_valid = std::isfinite(selected.x[i - 1]) && std::isfinite(selected.y[i - 1]) &&
                              std::isfinite(selected.ts[i - 1]);
      const bool follows = prev_valid && selected.seq[i] == selected.seq[i - 1] + 1 &&
                           selected.ts[i] - selected.ts[i - 1] <= gap_ms;
      if (!follows) {
        ++run;
        distance = 0;
      } else {
        distance += std::hypot(selected.x[i] - selected.x[i - 1], selected.y[i] - selected.y[i - 1]);
      }
    }
    const std::int32_t s = selected.source_index[i];
    if (s < 0 || static_cast<std::size_t>(s) >= metric.size() || !std::isfinite(metric[static_cast<std::size_t>(s)])) continue;
    const std::pair<std::uint64_t, double> key{run, std::floor(distance / spacing_m)};
    if (last_key && *last_key == key) continue;
    last_key = key;
    out.push_back({selected.x[i], selected.y[i], selected.ts[i], s, run, distance,
                   along_track_value_text(metric[static_cast<std::size_t>(s)], f.units, f.digits)});
  }
  return out;
}

// Course lines in the wind frame; a line whose ends do not turn into it is left out alone.
void add_course_lines(TrackWindowOverlays& overlays, const TrackSessionContext& context, double angle,
                      const TrackWindowFeatureSettings& resolved) {
  for (const TrackContextLine& line : context.lines) {
    const bool gate = line.kind == "gate";
    if (gate && resolved.gate_bias_mode == "hide") continue;
    TrackPayloadLine out = gate ? gate_line(line, angle, resolved) : rotate_track_line(line, angle).first;
    if (!std::isfinite(out.a_x) || !std::isfinite(out.a_y) || !std::isfinite(out.b_x) || !std::isfinite(out.b_y)) continue;
    (gate ? overlays.gate_lines : overlays.start_finish_lines).push_back(std::move(out));
  }
  for (const TrackReachStart& start : context.reach_starts) overlays.reach_starts.push_back(rotate_reach_start(start, angle));
  for (const TrackXmlBoundary& boundary : context.xml_boundaries) {
    TrackXmlBoundary out{boundary.label, boundary.color, {}};
    for (const TrackOverlayItem& p : boundary.points) {
      const TrackWindPoint r = rotate_into_track_frame(p.x, p.y, angle);
      out.points.push_back({p.kind, p.label, p.color, r.x, r.y});
    }
    overlays.xml_boundaries.push_back(std::move(out));
  }
  for (const TrackContextMark& mark : context.xml_marks) overlays.xml_marks.push_back(rotate_track_mark(mark, angle));
  overlays.rounding_cuts = context.rounding_cuts;
}

struct TeamLabels {
  std::map<std::string, std::string> fleet;
  std::uint64_t min_chars = 1;
  std::uint64_t max_chars = 1;
};

TeamLabels team_labels(const TrackSessionContext& context, const TrackWindowFeatureSettings& resolved) {
  TeamLabels labels;
  labels.min_chars = std::max<std::uint64_t>(resolved.team_name_abbreviation_min_chars, 1);
  labels.max_chars = std::max<std::uint64_t>(resolved.team_name_abbreviation_max_chars, 1);
  std::vector<PresentationLabelEntry> entries;
  for (const TrackLogContext& log : context.logs) entries.push_back({log.identity.team_name, log.identity.team_name});
  for (PresentationLabel& label : assign_presentation_labels(entries, labels.min_chars, labels.max_chars)) {
    labels.fleet.emplace(label.id, std::move(label.label));
  }
  return labels;
}

std::string boat_label_text(const TrackLogIdentity& identity, const TrackWindowFeatureSettings& resolved,
                            const TeamLabels& labels) {
  if (resolved.team_name_mode == "hidden") return {};
  if (resolved.team_name_mode == "full") {
    std::u32string wide;
    std::string out;
    std::size_t chars = 0;
    for (std::size_t i = 0; i < identity.team_name.size() && chars < resolved.team_name_full_max_chars; ++chars) {
      std::size_t len = 1;
      const unsigned char c = static_cast<unsigned char>(identity.team_name[i]);
      if (c >= 0xF0) len = 4;
      else if (c >= 0xE0) len = 3;
      else if (c >= 0xC0) len = 2;
      out.append(identity.team_name, i, len);
      i += len;
    }
    return out;
  }
  if (auto it = labels.fleet.find(identity.team_name); it != labels.fleet.end()) return it->second;
  return short_presentation_label(identity.team_name, labels.min_chars, labels.max_chars);
}

TrackMetricFormatting colour_formatting(TrackMetricFormatting f, const TrackWindowFeatureSettings& resolved,
                                        std::span<const float> fleet_sorted, bool fleet_scope) {
  f.palette_colors = palette_colours(resolved.percentile_palette, resolved.percentile_shades);
  if (fleet_scope) {
    f.palette_edges = palette_edges(fleet_sorted, resolved.percentile_shades);
    f.palette_ticks = palette_ticks(fleet_sorted, resolved.percentile_rank_direction == "lower_better");
  }
  return f;
}

// Source rows where a continuous piece of level 0 starts or ends or its colour turns, within the
// drawn ranges: every level keeps a vertex there.
std::vector<std::uint64_t> level_break_points(const TrackLevelPoints& level0, std::span<const std::int32_t> ranges,
                                              std::span<const std::uint8_t> ranks, double gap_ms) {
  std::vector<std::uint64_t> out;
  const std::size_t n = level0.x.size();
  const auto usable = [&](std::size_t i) {
    return level0.seq[i] >= 0 && std::isfinite(level0.x[i]) && std::isfinite(level0.y[i]) && std::isfinite(level0.ts[i]);
  };
  const auto close_piece = [&](std::size_t first, std::size_t last) {
    out.push_back(static_cast<std::uint64_t>(std::max(level0.source_index[first], 0)));
    out.push_back(static_cast<std::uint64_t>(std::max(level0.source_index[last], 0)));
    append_colour_break_points(level0, ranks, first, last + 1, {}, out);
  };
  for (std::size_t k = 0; k + 1 < ranges.size(); k += 2) {
    const std::size_t end = std::min<std::size_t>(static_cast<std::size_t>(std::max(ranges[k + 1], 0)), n);
    bool in_piece = false;
    std::size_t first = 0;
    std::size_t last = 0;
    for (std::size_t i = static_cast<std::size_t>(std::max(ranges[k], 0)); i < end; ++i) {
      if (!usable(i)) {
        if (in_piece) close_piece(first, last);
        in_piece = false;
        continue;
      }
      const std::int32_t next_seq = level0.seq[last] == kPayloadI32Max ? kPayloadI32Max : level0.seq[last] + 1;
      const bool follows = in_piece && level0.seq[i] == next_seq &&
                           level0.ts[i] - level0.ts[last] > 0 && level0.ts[i] - level0.ts[last] <= gap_ms;
      if (in_piece && !follows) {
        close_piece(first, last);
        in_piece = false;
      }
      if (!in_piece) in_piece = true, first = i;
      last = i;
    }
    if (in_piece) close_piece(first, last);
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// A simplified level with the level-0 point of every break row it lacks added in row order.
TrackLevelPoints with_break_points(const TrackLevelPoints& level, const TrackLevelPoints& level0,
                                   std::span<const std::uint64_t> breaks) {
  const std::size_t n0 = level0.source_index.size();
  std::vector<std::uint64_t> rows;
  rows.reserve(level.source_index.size() + breaks.size());
  for (const std::int32_t s : level.source_index) {
    if (s >= 0) rows.push_back(static_cast<std::uint64_t>(s));
  }
  const std::size_t own = rows.size();
  for (const std::uint64_t b : breaks) {
    if (b < n0) rows.push_back(b);
  }
  // Both lists ascend as a rule, so one merge sorts them.
  const auto middle = rows.begin() + static_cast<std::ptrdiff_t>(own);
  if (std::is_sorted(rows.begin(), middle) && std::is_sorted(middle, rows.end())) {
    std::inplace_merge(rows.begin(), middle, rows.end());
  } else {
    std::sort(rows.begin(), rows.end());
  }
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  TrackLevelPoints out;
  out.lod = level.lod;
  out.x.reserve(rows.size()), out.y.reserve(rows.size()), out.ts.reserve(rows.size());
  out.seq.reserve(rows.size()), out.source_index.reserve(rows.size());
  const auto begin = level0.source_index.begin();
  for (const std::uint64_t row : rows) {
    const std::int32_t wanted = static_cast<std::int32_t>(std::min<std::uint64_t>(row, 2147483647u));
    // Level 0 keeps every source row, so a row is mostly found at its own index.
    std::size_t i = static_cast<std::size_t>(row);
    if (i >= n0 || level0.source_index[i] != wanted) {
      const auto found = std::lower_bound(begin, level0.source_index.end(), wanted);
      if (found == level0.source_index.end() || *found != wanted) continue;
      i = static_cast<std::size_t>(found - begin);
    }
    out.x.push_back(level0.x[i]);
    out.y.push_back(level0.y[i]);
    out.ts.push_back(level0.ts[i]);
    out.seq.push_back(level0.seq[i]);
    out.source_index.push_back(level0.source_index[i]);
  }
  return out;
}

TrackPhaseSpan phase_span_of(const TrackLegRun& run) {
  TrackPhaseSpan span;
  span.direction = run.direction_sign;
  span.start_ts_ms = run.start_ts;
  span.end_ts_ms = run.end_ts;
  span.race_start_time_ms = run.race_start_time;
  span.leg_kind = run.kind;
  span.race_id = run.race_key;
  span.leg_id = run.leg_label;
  span.source_start = static_cast<std::int32_t>(run.start_row);
  span.source_end = static_cast<std::int32_t>(run.end_row);
  return span;
}

// Board events of one side paired into movements: an event followed within a minute by one of the
// other direction moves the board both ways.
void add_board_movements(std::vector<TrackBoardMovement>& out, std::span<const BoardEvent> events,
                         const TrackLevelPoints& level, const TrackRuns& runs, std::uint64_t log_index) {
  if (runs.runs.empty()) return;
  std::vector<std::vector<BoardEvent>> groups;
  for (const std::string_view side : {"P", "S"}) {
    std::vector<BoardEvent> of_side;
    for (const BoardEvent& e : events) {
      if (e.side == side) of_side.push_back(e);
    }
    std::stable_sort(of_side.begin(), of_side.end(), [](const auto& a, const auto& b) { return total_order_less(a.ts, b.ts); });
    for (std::size_t k = 0; k < of_side.size(); ++k) {
      if (k + 1 < of_side.size() && of_side[k + 1].is_down != of_side[k].is_down &&
          of_side[k + 1].ts - of_side[k].ts <= kBoardPairingMs) {
        groups.push_back({of_side[k], of_side[k + 1]});
        ++k;
      } else {
        groups.push_back({of_side[k]});
      }
    }
  }
  std::stable_sort(groups.begin(), groups.end(),
                   [](const auto& a, const auto& b) { return total_order_less(a.front().ts, b.front().ts); });
  for (const auto& group : groups) {
    const auto at = position_at_time(level, runs, group.front().ts);
    if (!at) continue;
    out.push_back({log_index, group.front().ts, at->x, at->y, group.front().side, board_direction_texts(group)});
  }
}

// Ranks every boat of the fleet on the chosen basis and badges the leaders drawn with an anchor.
void place_podium(BrightwakeTrackWindowPayload& payload, std::span<const TrackElapsedCoverage> coverage,
                  std::span<const TrackBoatContext> boats, std::span<const TrackLogIdentity* const> identities,
                  const TrackWindowFeatureSettings& resolved) {
  const TrackPodiumBasis basis = choose_podium_basis(coverage);
  payload.overlays.podium_basis = basis.basis;
  payload.overlays.podium_unavailable_reason = basis.unavailable_reason;
  if (!basis.ranked) return;
  const bool elapsed = basis.basis != "average_vmg";
  TrackCoverageByLog by_log;
  for (std::size_t i = 0; i < boats.size(); ++i) by_log.emplace(boats[i].log_id, coverage[i]);
  struct Ranked {
    PodiumCandidate candidate;
    const TrackLogIdentity* identity = nullptr;
  };
  std::vector<Ranked> ranked;
  for (std::size_t i = 0; i < boats.size(); ++i) {
    if (auto c = build_podium_candidate(by_log, basis.basis, basis.of, boats[i])) ranked.push_back({*c, identities[i]});
  }
  if (ranked.size() < boats.size() && !payload.overlays.podium_unavailable_reason) {
    payload.overlays.podium_unavailable_reason = podium_missing_coverage(basis.basis);
  }
  std::stable_sort(ranked.begin(), ranked.end(), [&](const Ranked& a, const Ranked& b) {
    const double va = a.candidate.value, vb = b.candidate.value;
    if (va != vb) return elapsed ? total_order_less(va, vb) : total_order_less(vb, va);
    return std::tie(a.identity->title, a.identity->log_id) < std::tie(b.identity->title, b.identity->log_id);
  });
  if (!resolved.show_podium_badges) return;
  std::uint64_t position = 0;
  for (const Ranked& r : ranked) {
    if (position == kPodiumPlaces) break;
    const std::uint64_t index = r.candidate.boat->log_index;
    if (index >= payload.logs.size() || !payload.logs[index].boat_anchor) {
      ++position;
      continue;
    }
    const TrackBoatAnchor& anchor = *payload.logs[index].boat_anchor;
    const TrackLogIdentity& identity = *r.identity;
    payload.overlays.podium.push_back(build_podium_label(
        {identity.log_id, identity.title, identity.team_name, index, position}, {anchor.x, anchor.y, anchor.timestamp_ms}));
    ++position;
  }
}

// The fleet's start comparison: the race start signal, and per boat the direction of the first leg
// it sails after the signal; a boat without one takes no part.
std::vector<StartFleetBoat> fleet_start_reference(std::span<const TrackBoatContext> boats,
                                                  std::span<const TrackLogContext* const> logs,
                                                  std::optional<double> start_ms) {
  std::vector<StartFleetBoat> fleet;
  if (!start_ms || !std::isfinite(*start_ms)) return fleet;
  for (std::size_t i = 0; i < boats.size(); ++i) {
    for (const TrackLegRun& run : logs[i]->legs.runs) {
      if (run.kind == "prestart" || !run.direction_sign || !(std::fabs(*run.direction_sign) > 0.5)) continue;
      if (run.end_ts && *run.end_ts < *start_ms) continue;
      fleet.push_back({&boats[i], *run.direction_sign > 0 ? 1.0 : -1.0, *start_ms});
      break;
    }
  }
  return fleet;
}

}  // namespace

TrackPodiumBasis choose_podium_basis(std::span<const TrackElapsedCoverage> coverage) {
  std::vector<const TrackElapsedCoverage*> entries;
  for (const TrackElapsedCoverage& c : coverage) {
    if (!c.kind.empty()) entries.push_back(&c);
  }
  if (entries.empty()) return {"average_vmg", std::nullopt, true, {}};
  if (std::all_of(entries.begin(), entries.end(), [](const auto* c) { return c->kind == "prestart"; })) {
    return {"unavailable", std::string(kPrestartOnly), false, {}};
  }
  const auto first = [&](std::initializer_list<std::string_view> kinds) -> const TrackElapsedCoverage* {
    for (const TrackElapsedCoverage* c : entries) {
      if (std::find(kinds.begin(), kinds.end(), c->kind) != kinds.end()) return c;
    }
    return nullptr;
  };
  if (first({"rounding_distance"})) return {"rounding_elapsed", std::nullopt, true, {}};
  if (const auto* race = first({"complete_race", "incomplete_race"})) {
    return {"race_elapsed", std::nullopt, true, {race->race_id, std::nullopt, race->index}};
  }
  if (const auto* leg = first({"complete_leg"})) return {"leg_elapsed", std::nullopt, true, {leg->race_id, leg->leg_id, {}}};
  return {"average_vmg", std::nullopt, true, {}};
}

std::string along_track_value_text(double value, std::string_view units, std::uint8_t digits) {
  const std::string u = ascii_lower(units);
  int wanted = 0;
  if (u == "\u00B0" || u == "deg" || u == "degree" || u == "degrees") {
    wanted = 1;
  } else if (std::fabs(value) >= kWholeNumberMagnitude) {
    wanted = 0;
  } else {
    wanted = std::fabs(value) < units_threshold(u) ? 2 : 1;
  }
  const int shown = std::min<int>(digits, wanted);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", shown, value);
  std::string text = buffer;
  if (text.find('.') != std::string::npos && text.find_first_of("eE") == std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  return text;
}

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
  if (const auto& r = request.revisions.session_revision; r && *r != context.session_revision) {
    add("track_window_session_revision_stale", revision_message("session", *r, context.session_revision));
  }
  if (const auto& r = request.revisions.selection_revision; r && *r != context.selection_revision) {
    add("track_window_selection_revision_stale", revision_message("selection", *r, context.selection_revision));
  }
  return failures;
}

TrackPlacedOutcome place_track_window_payload(TrackWindowStore& store, const TrackWindowRequest& request,
                                              const TrackSessionContext& context, Executor& executor) {
  if (CoreError failures = check_track_window_request(request, context); !failures.empty()) return failures;

  TrackPlacedPayload placed;
  BrightwakeTrackWindowPayload& payload = placed.payload;
  payload.diagnostics = context.diagnostics;
  const TrackWindowFeatureSettings resolved = resolve_track_presentation_options(request.settings);

  TrackGeometryRequest geometry_request;
  geometry_request.generation = request.generation;
  geometry_request.wind_revision = static_cast<std::uint64_t>(std::max<std::int64_t>(request.revisions.wind_revision.value_or(0), 0));
  geometry_request.wind_angle_deg = request.wind_angle_deg;
  TrackGeometryOutcome prepared = prepare_track_geometry(store, geometry_request, executor);
  if (auto* superseded = std::get_if<TrackSuperseded>(&prepared)) return *superseded;
  if (auto* message = std::get_if<std::string>(&prepared)) {
    return boxed_core_error("track_window_geometry_failed", std::move(*message));
  }
  if (!store.registered) return boxed_core_error("track_window_source_unavailable", "Track geometry source is not registered");
  const std::shared_ptr<const TrackPreparedGeometry> shared = std::get<std::shared_ptr<const TrackPreparedGeometry>>(prepared);
  const TrackPreparedGeometry& geometry = *shared;
  const double angle = geometry.angle_deg;

  std::map<std::string_view, const TrackLogContext*> context_by_id;
  for (const TrackLogContext& log : context.logs) context_by_id.emplace(log.identity.log_id, &log);
  const std::set<std::string_view> visible(request.visible_log_ids.begin(), request.visible_log_ids.end());
  const auto shown = [&](std::string_view id) { return visible.empty() || visible.contains(id); };

  // Every point is ranked, so the page can switch percentile colouring on without a new payload.
  const bool fleet_scope = resolved.percentile_scope == "fleet";
  const bool lower_better = resolved.percentile_rank_direction == "lower_better";

  const bool time_window = request.time_window && request.time_window->from_ts_ms && request.time_window->to_ts_ms &&
                           std::isfinite(*request.time_window->from_ts_ms) && std::isfinite(*request.time_window->to_ts_ms);
  double window_from = 0, window_to = 0;
  if (time_window) {
    window_from = std::min(*request.time_window->from_ts_ms, *request.time_window->to_ts_ms);
    window_to = std::max(*request.time_window->from_ts_ms, *request.time_window->to_ts_ms);
  }
  const std::string purpose = normalize_track_purpose(request.purpose);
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
    if (found == context_by_id.end()) continue;
    const auto level0 = std::find_if(log_geometry.levels.begin(), log_geometry.levels.end(),
                                     [](const TrackLevelPoints& l) { return l.lod == 0; });
    if (level0 == log_geometry.levels.end()) continue;
    LogPart& part = entering.emplace_back();
    part.geometry = &log_geometry;
    part.packed = &geometry.record.logs[g];
    part.context = found->second;
    part.source = &store.registered->logs[log_geometry.source_position];
    part.level0 = &*level0;
    part.hidden = is_fleet_role_hidden(request.fleet_role_scope, log_geometry.geometry.log_id);
    part.log_index = part.hidden ? kU64Max : drawn_count++;
  }

  // The tracks of the last payload are read again while the geometry and every input of the
  // context but the viewport, the view and the colour metric are the same; their colours while the
  // colour series are too.
  std::shared_ptr<TrackBuiltLogs>& kept = store.built_logs;
  const auto same_logs = [&] {
    return std::equal(entering.begin(), entering.end(), kept->parts.begin(), kept->parts.end(),
                      [](const LogPart& a, const LogPart& b) { return a.geometry == b.geometry && a.log_index == b.log_index; });
  };
  const bool tracks_kept = kept && context.build_number != 0 && kept->geometry == shared &&
                           kept->context_build == context.build_number && same_logs();
  const bool colours_kept = tracks_kept && kept->context_colour == context.colour_number;
  std::shared_ptr<TrackBuiltLogs> built;
  if (tracks_kept) {
    built = kept.use_count() > 1 ? std::make_shared<TrackBuiltLogs>(*kept) : kept;
    // The context may be another copy of the same build.
    for (std::size_t p = 0; p < entering.size(); ++p) built->parts[p].read_context(entering[p].context);
  } else {
    kept.reset();  // let go before the new tracks are built
    built = std::make_shared<TrackBuiltLogs>();
    built->geometry = shared;
    built->context_build = context.build_number;
    built->parts = std::move(entering);
  }
  std::vector<LogPart>& parts = built->parts;

  if (!tracks_kept) {
    run_window_items(executor, parts.size(), [&](std::size_t p) {
      LogPart& part = parts[p];
      const std::string& id = part.geometry->geometry.log_id;
      const TrackLogContext& log_context = *part.context;
      const TrackSourceLog& source = *part.source;
      const TrackLevelPoints& level0 = *part.level0;
      const SharedLevel shared_level0(shared, &level0);
      const auto views = source.bytes ? resolve_track_column_views(*source.bytes, source.log) : std::nullopt;

      const std::uint64_t n = source.log.row_count;
      part.base = request.source_range_scope == SourceRangeScope::full_log
                      ? std::vector<std::int32_t>{0, static_cast<std::int32_t>(std::min<std::uint64_t>(n, 2147483647u))}
                      : to_i32_ranges(log_context.filter_ranges);
      std::vector<std::int32_t> selection = part.base;
      if (auto it = request.selection_source_ranges_by_log.find(id); it != request.selection_source_ranges_by_log.end()) {
        selection = to_i32_ranges(intersect_range_lists(part.base, it->second, n));
      }
      std::vector<std::int32_t> selected = selection;
      if (time_window && views) selected = cut_to_time_window(selection, views->ts, window_from, window_to);

      if (part.hidden) {
        part.fleet = {&log_context, restrict_level(shared_level0, level0, source, selected, angle), kU64Max};
        return;
      }

      TrackWindowLog& out = part.out;
      out.identity = log_context.identity;
      out.fleet_role = fleet_role_of_log(request.fleet_role_scope, id);
      const std::uint64_t order = fleet_role_order_index(request.fleet_role_scope, id);
      out.fleet_role_order = order == 0 ? kU64Max : order;
      out.source_point_count = n;
      out.filter_source_ranges = part.base;
      out.selected_source_ranges = selected;
      out.selected_source_point_count = range_point_count(selected);

      const float nan = std::numeric_limits<float>::quiet_NaN();
      part.drawn_ranges = draw_selected ? selected : part.base;
      part.selected = std::move(selected);
      const std::uint64_t log_index = part.log_index;
      part.gap_ms = views ? track_level_gap_threshold(views->ts, n) : kTrackMinimumGapMs;

      // Level 0 keeps every row, so colour breaks never change it.
      const SharedLevel drawn_ref = restrict_level(shared_level0, level0, source, part.drawn_ranges, angle);
      const TrackLevelPoints& drawn = *drawn_ref;
      TrackRuns runs = track_level_runs(drawn);
      TrackLod lod = drawn_lod(level0.lod, drawn, runs, part.selected);
      part.level_counts[0] = lod.point_count;
      // The record now, for the byte list's places and the text; the tree's columns as they are written.
      lod.bounds = track_level_bounds_record(drawn);
      // The anchor reads the value by point, as the page does.
      std::vector<float> value_storage;
      const std::span<const float> values = level_values<float>(drawn, log_context.value_metric, nan, value_storage);
      DrawnLog entry{&log_context, &source, drawn_ref,
                     part.selected == part.drawn_ranges ? drawn_ref
                                                        : restrict_level(shared_level0, level0, source, part.selected, angle),
                     std::move(runs), part.gap_ms};
      const TrackLevelPoints& chosen = *entry.selected_level0;
      merge_bounds(part.content, finite_point_bounds(chosen));
      out.boat_anchor = locate_boat_anchor(log_index, drawn, entry.runs, source, values, time_window, window_to);
      if (out.boat_anchor) {
        out.boat_geometry = track_boat_geometry(*out.boat_anchor, log_context.identity.class_geometry, context.lines, angle);
      }
      std::vector<float> selected_storage;
      const std::span<const float> selected_values =
          entry.selected_level0 == drawn_ref ? values : level_values<float>(chosen, log_context.value_metric, nan, selected_storage);
      const TrackRuns chosen_runs = entry.selected_level0 == drawn_ref ? entry.runs : track_level_runs(chosen);
      for (const TrackRun& run : chosen_runs.runs) {
        const double t0 = chosen.ts[run.point_offset];
        const double t1 = chosen.ts[run.point_offset + run.point_count - 1];
        auto start = locate_boat_anchor(log_index, chosen, chosen_runs, source, selected_values, true, t0);
        auto end = locate_boat_anchor(log_index, chosen, chosen_runs, source, selected_values, true, t1);
        if (start && end) out.selected_paths.push_back({run.source_start_index, run.source_end_index, *start, *end});
      }
      part.fleet = {&log_context, entry.selected_level0, log_index};
      part.drawn = std::move(entry);
      out.lods.push_back(std::move(lod));
      part.drawn_levels.push_back(drawn_ref);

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
    built->layout.shape = ++store.built_count;
  }

  if (!colours_kept) {
    SortedColourValues fleet_values;
    if (fleet_scope) {
      std::vector<ColourValueRanges> lists;
      for (const TrackLogContext& log : context.logs) {
        if (shown(log.identity.log_id) && !is_fleet_role_hidden(request.fleet_role_scope, log.identity.log_id)) {
          lists.push_back({log.color_metric, log.selected_ranges});
        }
      }
      fleet_values = sort_colour_lists(lists, executor);
    }
    const TrackColourRanker fleet_ranker(fleet_values);
    built->colour_format = colour_formatting(context.color_formatting, resolved, fleet_values, fleet_scope);

    // The simplified levels keep a vertex wherever the colour turns.
    run_window_items(executor, parts.size(), [&](std::size_t p) {
      LogPart& part = parts[p];
      if (part.hidden) return;
      const TrackLogContext& log_context = *part.context;
      const TrackLevelPoints& level0 = *part.level0;
      std::vector<float> own_values;
      if (!fleet_scope) {
        gather_finite(log_context, own_values);
        sort_colour_values(own_values);
      }
      part.ranks = fleet_scope ? colour_ranks(log_context, fleet_values, fleet_ranker, lower_better)
                               : colour_ranks(log_context, own_values, TrackColourRanker(own_values), lower_better);
      const std::vector<std::uint64_t> breaks = level_break_points(level0, part.base, part.ranks, part.gap_ms);
      part.out.lods.resize(1);
      part.drawn_levels.resize(1);
      std::fill(part.level_counts.begin() + 1, part.level_counts.end(), 0);
      for (const TrackLevelPoints& stored : part.geometry->levels) {
        if (stored.lod == 0) continue;
        const SharedLevel level_ref = !breaks.empty()
                                          ? std::make_shared<const TrackLevelPoints>(with_break_points(stored, level0, breaks))
                                          : SharedLevel(shared, &stored);
        const SharedLevel drawn_ref = restrict_level(level_ref, level0, *part.source, part.drawn_ranges, angle);
        const TrackLevelPoints& drawn = *drawn_ref;
        TrackLod lod = drawn_lod(stored.lod, drawn, track_level_runs(drawn), part.selected);
        lod.bounds = track_level_bounds_record(drawn);
        part.level_counts[std::min<std::uint32_t>(stored.lod, kTrackLevelCount - 1)] += lod.point_count;
        part.out.lods.push_back(std::move(lod));
        part.drawn_levels.push_back(drawn_ref);
      }
    });
    built->context_colour = context.colour_number;
    built->layout.colour = ++store.built_count;
  }
  // A context no memory keeps is built anew each time, and its tracks with it.
  if (context.build_number != 0) kept = built;

  // The logs in order: their columns get their places in the byte list, written later in parts.
  // Every drawn log's level 0 comes first, so the places of the largest columns stay the same
  // while the colours and the simplified levels change. Kept so on purpose, though the list could
  // run log by log: the page finds every column through its descriptor (checked to lie inside the
  // byte part, aligned to its element) and reads it in place, so no reader depends on the order.
  TrackPackedWriter& writer = placed.columns.writer;
  std::optional<TrackWindowBounds> content;
  std::array<std::uint64_t, kTrackLevelCount> level_counts{};
  std::vector<DrawnLog> drawn_logs;
  std::vector<FleetLog> fleet;
  payload.logs.reserve(drawn_count);
  drawn_logs.reserve(drawn_count);
  placed.columns.logs.reserve(drawn_count);
  for (const LogPart& part : parts) {
    fleet.push_back(part.fleet);
    if (part.hidden) continue;
    for (std::size_t k = 0; k < kTrackLevelCount; ++k) level_counts[k] += part.level_counts[k];
    merge_bounds(content, part.content);
    drawn_logs.push_back(part.drawn);
    if (part.label) payload.overlays.labels.push_back(*part.label);
    payload.logs.push_back(part.out);
    placed.columns.logs.push_back(
        {part.log_index, part.drawn_levels, part.context, part.source, part.ranks, part.geometry, part.packed});
  }
  for (std::size_t i = 0; i < payload.logs.size(); ++i) {
    place_level_columns(writer, payload.logs[i].lods.front(), *placed.columns.logs[i].levels.front());
  }
  for (std::size_t i = 0; i < payload.logs.size(); ++i) {
    std::vector<TrackLod>& lods = payload.logs[i].lods;
    for (std::size_t k = 1; k < lods.size(); ++k) place_level_columns(writer, lods[k], *placed.columns.logs[i].levels[k]);
  }
  const TrackMetricFormatting& colour_format = built->colour_format;
  placed.columns.layout = built->layout;
  placed.columns.built = std::move(built);

  {
    add_course_lines(payload.overlays, context, angle, resolved);
    if (resolved.show_maneuver_numbers) {
      for (std::size_t i = 0; i < drawn_logs.size(); ++i) {
        const DrawnLog& d = drawn_logs[i];
        if (d.runs.runs.empty()) continue;
        for (const TrackContextManeuver& m : d.context->maneuvers) {
          auto at = position_at_time(*d.drawn_level0, d.runs, m.timestamp_ms);
          if (!at) continue;
          TrackPayloadMark mark;
          mark.kind = m.maneuver_type;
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

    for (const TrackReachStart& r : payload.overlays.reach_starts) {
      merge_bounds(content, r.m1_x, r.m1_y);
      merge_bounds(content, r.green_x, r.green_y);
    }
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
    std::vector<std::vector<TrackPhaseSpan>> spans(fleet.size());
    std::vector<std::vector<TrackGateTransition>> transitions(fleet.size());
    std::vector<SegmentWinnerBoat> boats;
    std::vector<TrackElapsedCoverage> coverage;
    for (std::size_t i = 0; i < fleet.size(); ++i) {
      const TrackLogContext& log = *fleet[i].context;
      short_labels.emplace(log.identity.log_id, boat_label_text(log.identity, resolved, labels));
      coverage.push_back(log.podium_evidence);
      for (const TrackLegRun& run : log.legs.runs) spans[i].push_back(phase_span_of(run));
      for (const TrackRoundingSide& side : log.legs.roundings) {
        transitions[i].push_back({side.event_id, side.mark_value.value_or(kNan), side.is_before, side.race_key, side.leg_label});
      }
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
      window.source_start = ranges.empty() ? 0 : static_cast<std::int32_t>(std::min<std::uint32_t>(ranges.front(), kPayloadI32Max));
      window.source_end = ranges.empty() ? 0 : static_cast<std::int32_t>(std::min<std::uint32_t>(ranges.back(), kPayloadI32Max));
      if (time_window) window.lower_ts = window_from, window.upper_ts = window_to;
      contexts.push_back({log.identity.log_id, fleet[i].log_index, boats[i].level, window});
      fleet_logs.push_back(&log);
      identities.push_back(&log.identity);
    }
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
    place_podium(payload, coverage, contexts, identities, resolved);
    if (resolved.show_distance_lines) {
      std::vector<TrackBoatAnchor> anchors;
      std::vector<const TrackLegContext*> legs;
      for (std::size_t i = 0; i < payload.logs.size(); ++i) {
        if (!payload.logs[i].boat_anchor) continue;
        anchors.push_back(*payload.logs[i].boat_anchor);
        legs.push_back(&drawn_logs[i].context->legs);
      }
      TrackProgressOverlays progress =
          build_track_progress_overlays(anchors, track_fleet_direction(anchors, legs), resolved.distance_line_scope);
      payload.overlays.distance_lines = std::move(progress.distance_lines);
      payload.overlays.progress_gaps = std::move(progress.progress_gaps);
    }
    payload.lod.recommended_lod = recommended_track_lod(payload.camera.pixels_per_meter, request.point_budget, level_counts);
    payload.lod.epsilon_meters.assign(kTrackLevelToleranceMeters.begin(), kTrackLevelToleranceMeters.end());

    if (resolved.show_values_along_track && context.values_along_track_formatting) {
      const auto [sparse, crowded] = along_track_spacing_px();
      const double d = std::clamp(resolved.values_along_track_density_percent, 0.0, 100.0);
      const double spacing_px = sparse * std::pow(crowded / sparse, d / 100);
      const double p = std::max(payload.camera.pixels_per_meter, 1e-9);
      const double spacing_m = std::exp2(std::floor(std::log2(0.5 * spacing_px / p)));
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
      for (const TrackContextLine& line : context.developer_lines) {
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
    payload.wind_angle_deg = std::isfinite(request.wind_angle_deg) ? std::fmod(request.wind_angle_deg, 360.0) : 0;
    if (payload.wind_angle_deg < 0) payload.wind_angle_deg += 360;
    payload.wind_label = context.wind_label;
    payload.wind_presentation = context.wind_presentation;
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
  payload.packed_byte_length = writer.placed_size();
  return placed;
}

namespace {

void fill_packed_logs(const TrackPlacedPayload& placed, Executor& executor, TrackPackedLayout written) {
  const TrackPackedColumns& columns = placed.columns;
  // Level 0 of every log sits where the list written under the same tracks put it.
  const bool tracks_in_place = written.shape != 0 && written.shape == columns.layout.shape;
  const LevelWrite level0 = !tracks_in_place                           ? LevelWrite::all
                            : written.colour == columns.layout.colour ? LevelWrite::none
                                                                       : LevelWrite::colours;
  run_window_items(executor, columns.logs.size(), [&](std::size_t i) {
    const TrackPackedColumns::Log& log = columns.logs[i];
    const TrackWindowLog& out = placed.payload.logs[log.log_index];
    for (std::size_t k = 0; k < out.lods.size(); ++k) {
      const TrackLevelColumns* stored = nullptr;
      for (std::size_t j = 0; j < log.points->levels.size(); ++j) {
        if (log.levels[k].get() == &log.points->levels[j]) stored = &log.packed->levels[j].columns;
      }
      fill_level_columns(columns.writer, out.lods[k], *log.levels[k], *log.context, *log.source, log.ranks,
                         k == 0 ? level0 : LevelWrite::all, stored, &columns.built->geometry->record.packed_bytes);
    }
  });
}

}  // namespace

void write_track_window_packed(TrackPlacedPayload& placed, std::span<std::uint8_t> out, Executor& executor,
                               TrackPackedLayout written) {
  placed.columns.writer.open_placed(out.first(placed.columns.writer.placed_size()));
  fill_packed_logs(placed, executor, written);
}

TrackPayloadOutcome build_track_window_payload(TrackWindowStore& store, const TrackWindowRequest& request,
                                               const TrackSessionContext& context, Executor& executor) {
  TrackPlacedOutcome outcome = place_track_window_payload(store, request, context, executor);
  if (auto* superseded = std::get_if<TrackSuperseded>(&outcome)) return *superseded;
  if (auto* failure = std::get_if<CoreError>(&outcome)) return std::move(*failure);
  TrackPlacedPayload& placed = std::get<TrackPlacedPayload>(outcome);
  placed.columns.writer.open_placed(std::move(store.spare_packed));
  fill_packed_logs(placed, executor, {});
  placed.payload.packed = std::move(placed.columns.writer).take();
  return std::move(placed.payload);
}

}  // namespace bw::core
