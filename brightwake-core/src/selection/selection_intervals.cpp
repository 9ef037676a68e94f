// The selected row ranges assembled from the filtered rows.
#include "brightwake/core/selection/selection_intervals.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/selection/resolved_selection_log.h"
#include "brightwake/core/selection/selection_filter_settings.h"
#include "brightwake/core/selection/selection_request.h"
#include "brightwake/core/selection/selection_utilities.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

// Polar bins of the common polar filter: 2 degrees by half a knot.
constexpr double kAngleBinsPerDegree = 0.5;
// Speed is multiplied by this and floored, so 7.3 knots gives 14.6 and lands in bin 14, which
// covers 7.0 up to 7.5.
constexpr double kSpeedBinsPerKnot = 2;
// Cluster radii at the slider's ends: 1 to 60 degrees, 0.2 to 10 knots.
constexpr double kMinAngleRadiusDeg = 1, kAngleRadiusSpanDeg = 59;
constexpr double kMinSpeedRadiusKn = 0.2, kSpeedRadiusSpanKn = 9.8;
// The smallest share of a group's rows the top percentage keeps.
constexpr double kMinTopShare = 0.01;

std::vector<SelectionInterval> to_intervals(const std::vector<SequenceRun>& runs) {
  std::vector<SelectionInterval> out;
  out.reserve(runs.size());
  for (const SequenceRun& r : runs) out.push_back({r.start, r.end, r.count});
  return out;
}

// The rows of each filtered range whose time lies within the request's bounds.
RowRanges rows_in_request_time(const SelectionRequest& request, const ResidentLog& log, const RowRanges& ranges) {
  const std::optional<double>& from = request.time_range.from_ts_ms;
  const std::optional<double>& to = request.time_range.to_ts_ms;
  const SelectionColumn ts = SelectionColumn::of(log, "ts");
  // A missing bound becomes infinite, so one comparison serves open and closed time ranges.
  const double lo = from.value_or(-kInf), hi = to.value_or(kInf);
  RowRanges out;
  for (const RowRange& range : ranges) {
    RowRunCollector runs;
    // Both bounds are inclusive. A row whose time is NaN fails even when the request sets no
    // bounds.
    for_each_value(ts, range.start, range.end,
                   [&](std::uint64_t r, double t) { runs.add(r, !std::isnan(t) && t >= lo && t <= hi); });
    // Passing the range's end closes a run that is still open at its last row.
    const RowRanges kept = std::move(runs).finish(range.end);
    out.insert(out.end(), kept.begin(), kept.end());
  }
  return out;
}

// The sums give the cell's mean angle and speed when divided by rows. The cluster mode uses that
// mean as its centre.
struct PolarCell {
  std::uint64_t rows = 0;
  double angle_sum = 0;
  double speed_sum = 0;
};

struct PolarGroup {
  std::vector<std::string> cell_order;  // first seen first
  std::unordered_map<std::string, PolarCell> cells;
  std::uint64_t rows = 0;
  // Points into cells, so it is set only once counting is over and nothing more is inserted.
  const PolarCell* densest = nullptr;
  std::unordered_map<std::string, bool> taken;  // top percentage: the cells kept
};

// The group and cell a row falls in, with the folded angle and raw speed needed for the sums and
// the distance test.
struct PolarFeatures {
  std::string group_key;
  std::string cell_key;
  double angle = 0;
  double speed = 0;
};

// Reads the features of a log's rows; a row without speed, angle or side has none.
class PolarFeatureReader {
 public:
  PolarFeatureReader(const SelectionRequest& request, const SelectionFilterSettings& settings,
                     const ResolvedSelectionLog& log)
      : sog_(SelectionColumn::of(*log.log, "sog")),
        starboard_(SelectionColumn::of(*log.log, "starboard")),
        angle_(*log.log, parse_angle_source(request.filters.polar.angle_source), request.wind_angle_deg) {
    group_name_ = "global";
    if (settings.common_polar_grouping == "boat") {
      const std::string_view boat = trim(log.request_log->boat_key);
      // A log without a boat key is grouped under its own id, so that unnamed boats are not pooled
      // together.
      group_name_ = boat.empty() ? log.request_log->log_id : std::string(boat);
    }
  }

  std::optional<PolarFeatures> at(std::uint64_t row) const {
    const std::optional<double> speed = sog_.at(row);
    // Each column is read only if the one before had a value, so side being present below implies
    // that speed and angle are too.
    const std::optional<double> raw = speed ? angle_.at(row) : std::nullopt;
    const std::optional<double> side = raw ? starboard_.at(row) : std::nullopt;
    if (!side) return std::nullopt;
    const double k = round_half_away(*side);
    // The side must round to 1 for starboard or 0 for port. Other values belong to neither group,
    // and the row is left out.
    if (k != 0 && k != 1) return std::nullopt;
    // Folds the angle onto 0..180, so both sides use the same bins: 200 degrees is -160 as a
    // signed angle and counts as 160.
    const double a = std::min(180.0, std::fabs(normalize_signed_angle(*raw)));
    PolarFeatures f;
    f.group_key = group_name_ + (k == 1 ? "|starboard" : "|port");
    // 43.5 degrees at 7.3 knots gives the cell "21:14".
    f.cell_key = std::to_string(saturating_i64(std::floor(a * kAngleBinsPerDegree))) + ":" +
                 std::to_string(saturating_i64(std::floor(*speed * kSpeedBinsPerKnot)));
    f.angle = a;
    f.speed = *speed;
    return f;
  }

 private:
  SelectionColumn sog_, starboard_;
  AngleSourceReader angle_;
  std::string group_name_;
};

// Works in two passes over the same rows. The first counts cells per group, the second judges each
// row against the finished counts. Groups span logs, so a log's result can depend on the other
// logs in the selection. Rows without features are dropped in both passes.
SelectionIntervalsByLog common_polar_filter(const SelectionRequest& request, const SelectionFilterSettings& settings,
                                            const std::vector<ResolvedSelectionLog>& logs,
                                            const SelectionIntervalsByLog& timed) {
  // Keeps pointers into logs, which must stay in place until both passes are done.
  std::vector<std::pair<const ResolvedSelectionLog*, PolarFeatureReader>> readers;
  for (const ResolvedSelectionLog& l : logs) readers.emplace_back(&l, PolarFeatureReader(request, settings, l));
  // Visits exactly the rows of the intervals passed in, so both passes see the same rows and each
  // cell looked up in the second was created in the first.
  const auto for_each_row = [&](auto&& visit) {
    for (auto& [log, reader] : readers) {
      const auto found = timed.find(log->handle);
      if (found == timed.end()) continue;
      for (const SelectionInterval& i : found->second) {
        for (std::uint64_t r = i.start_index; r < i.end_index_exclusive; ++r) visit(*log, reader, r);
      }
    }
  };
  std::unordered_map<std::string, PolarGroup> groups;
  for_each_row([&](const ResolvedSelectionLog&, const PolarFeatureReader& reader, std::uint64_t r) {
    const std::optional<PolarFeatures> f = reader.at(r);
    if (!f) return;
    PolarGroup& g = groups[f->group_key];
    g.rows += 1;
    auto [cell, fresh] = g.cells.try_emplace(f->cell_key);
    // Remembers the order of first appearance, because the hash map's own order is not dependable
    // and ties are broken by it.
    if (fresh) g.cell_order.push_back(f->cell_key);
    cell->second.rows += 1;
    cell->second.angle_sum += f->angle;
    cell->second.speed_sum += f->speed;
  });
  const double p = std::clamp(settings.common_polar_slider_pct, 0.0, 100.0) / 100;
  const double angle_radius = kMinAngleRadiusDeg + kAngleRadiusSpanDeg * p;
  const double speed_radius = kMinSpeedRadiusKn + kSpeedRadiusSpanKn * p;
  const double top_share = std::max(p, kMinTopShare);
  for (auto& entry : groups) {
    PolarGroup& g = entry.second;
    for (const std::string& c : g.cell_order) {
      const PolarCell& cell = g.cells.at(c);
      // Strictly greater, so of equally full cells the one seen first stays the densest.
      if (g.densest == nullptr || cell.rows > g.densest->rows) g.densest = &cell;
    }
    if (settings.common_polar_mode == "top_percentage") {
      // Rounded up and at least one row: 200 rows at 25 percent give a target of 50.
      const double target = std::max(1.0, std::ceil(static_cast<double>(g.rows) * top_share));
      std::vector<const std::string*> order;
      for (const std::string& c : g.cell_order) order.push_back(&c);
      std::sort(order.begin(), order.end(), [&](const std::string* a, const std::string* b) {
        const std::uint64_t ra = g.cells.at(*a).rows, rb = g.cells.at(*b).rows;
        // Fullest cells first, with equal counts ordered by key text so that the outcome is
        // repeatable.
        return ra != rb ? ra > rb : *a < *b;
      });
      std::uint64_t sum = 0;
      for (const std::string* c : order) {
        // Whole cells are taken until the target is reached, so the result may exceed it. With a
        // target of 50 and cells of 30, 15 and 10 rows, all three are taken and 55 rows stay.
        if (!(static_cast<double>(sum) < target)) break;
        g.taken[*c] = true;
        sum += g.cells.at(*c).rows;
      }
    }
  }
  // Keyed by log handle, because the second pass visits all logs in one go.
  std::map<std::uint64_t, std::vector<std::uint64_t>> kept;
  for_each_row([&](const ResolvedSelectionLog& log, const PolarFeatureReader& reader, std::uint64_t r) {
    const std::optional<PolarFeatures> f = reader.at(r);
    if (!f) return;
    const auto found = groups.find(f->group_key);
    if (found == groups.end()) return;
    const PolarGroup& g = found->second;
    const PolarCell& cell = g.cells.at(f->cell_key);
    const double max_count = static_cast<double>(g.densest->rows);
    bool pass = false;
    if (settings.common_polar_mode == "density_threshold") {
      // The threshold falls from the densest count at 0 percent to 1 at 100 percent, where every
      // cell passes. With a densest cell of 101 rows and 25 percent it is 76.
      const double threshold = std::max(1.0, std::ceil(max_count - (max_count - 1) * p));
      pass = static_cast<double>(cell.rows) >= threshold;
    } else if (settings.common_polar_mode == "top_percentage") {
      pass = g.taken.contains(f->cell_key);
    } else {
      const double n = static_cast<double>(g.densest->rows);
      // The centre is the mean of the densest cell's rows, not the middle of its bin.
      const double ca = g.densest->angle_sum / n, cs = g.densest->speed_sum / n;
      // Scaling each distance by its radius makes the region an ellipse. At 50 percent, a row 15
      // degrees and 2 knots away scores about 0.63 and passes.
      pass = std::hypot(std::fabs(f->angle - ca) / angle_radius, std::fabs(f->speed - cs) / speed_radius) <= 1;
    }
    if (pass) kept[log.handle].push_back(r);
  });
  SelectionIntervalsByLog out;
  for (const ResolvedSelectionLog& l : logs) {
    auto found = kept.find(l.handle);
    if (found == kept.end()) continue;
    std::vector<std::uint64_t>& rows = found->second;
    // Merging below needs ascending rows without repeats, whatever order or overlap the intervals
    // had.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    RowRanges runs;
    for (std::uint64_t r : rows) {
      // Joins neighbouring rows into half-open ranges: rows 4, 5, 6 and 9 become 4..7 and 9..10,
      // ends excluded.
      if (!runs.empty() && runs.back().end == r) {
        runs.back().end = r + 1;
      } else {
        runs.push_back({r, r + 1});
      }
    }
    // Split again, since rows that touch by index may still lie across a gap in the sequence.
    out[l.handle] = to_intervals(split_ranges_at_sequence_gaps(runs, *l.log));
  }
  return out;
}

}  // namespace

// Applies the time bounds, splits at sequence gaps, then runs the common polar filter. A log left
// with no rows gets no entry in the result, so callers must treat a missing handle as an empty
// selection.
SelectionIntervalsByLog assemble_selection_intervals(const SelectionRequest& request,
                                                     const SelectionFilterSettings& settings,
                                                     const std::vector<ResolvedSelectionLog>& logs,
                                                     const std::map<std::uint64_t, std::vector<RowRange>>& filtered) {
  // In this one combination the request's time bounds are not applied, and the filtered ranges are
  // used as they come.
  const bool exact_overall = request.options.exact_rounding_event && settings.roundings == "only" &&
                             settings.rounding_mode == "overall";
  SelectionIntervalsByLog out;
  static const RowRanges kNone;
  for (const ResolvedSelectionLog& l : logs) {
    const auto found = filtered.find(l.handle);
    const RowRanges& ranges = found == filtered.end() ? kNone : found->second;
    const RowRanges kept = exact_overall ? ranges : rows_in_request_time(request, *l.log, ranges);
    if (kept.empty()) continue;
    out[l.handle] = to_intervals(split_ranges_at_sequence_gaps(kept, *l.log));
  }
  // Runs after the time bounds, so cell counts and the densest cell reflect just the rows still
  // selected.
  if (settings.common_polar_enabled) out = common_polar_filter(request, settings, logs, out);
  std::erase_if(out, [](const auto& entry) { return entry.second.empty(); });
  return out;
}

}  // namespace bw::core
