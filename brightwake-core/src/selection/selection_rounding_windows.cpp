// Rounding windows: rows around each mark rounding (by time, by distance along the wind from the
// boat's own position, or overall from the fleet's rounding position), and the filter chain of
// every log run with them.
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

#include "brightwake/core/numeric/angles.h"
#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/numeric/statistics.h"
#include "brightwake/core/selection/selection_filter_evaluation.h"
#include "brightwake/core/selection/selection_rounding.h"
#include "brightwake/core/selection/selection_utilities.h"

namespace bw::core {

using json::field;

const json::RecordSpec& RoundingCutPosition::json_record() {
  using R = RoundingCutPosition;
  // Built on the first call and shared by later ones, so the reference handed back stays valid.
  static const json::RecordSpec record_spec("RoundingCutPosition", {
                                                                       field("y", &R::y),
                                                                       field("entryY", &R::entry_y),
                                                                       field("exitY", &R::exit_y),
                                                                       field("kind", &R::kind),
                                                                       field("transitionKey", &R::transition_key),
                                                                       field("minUp", &R::min_up),
                                                                       field("maxUp", &R::max_up),
                                                                       field("wx", &R::wx),
                                                                       field("wy", &R::wy),
                                                                       field("axisKey", &R::axis_key),
                                                                   });
  return record_spec;
}

namespace {

// How close to a distance limit a sample must lie to count as on it, in metres.
constexpr double kLimitTolerance = 0.000001;

// One rounding group's shared reference for "overall" mode: the projected position of the chosen
// rounding, and the wind vector that rows must be projected on to be comparable with it.
struct Band {
  double centre = 0;
  double wx = 0;
  double wy = 0;
};

// The columns a log's rounding windows read, loaded once per log.
struct LogGeometry {
  std::vector<double> x, y, up;
  TimeRangeRows ts;
  explicit LogGeometry(const ResidentLog& log) : ts(log) {
    // An absent or non-resident column becomes log.length NaNs, so row indexes stay valid and the
    // finiteness checks in the window functions turn those rows away.
    const auto load = [&](std::string_view key) {
      const ResidentColumn* c = resolve_value_column(log, key, std::nullopt);
      return c != nullptr && c->resident() ? column_values(*c, log.length) : std::vector<double>(log.length, kNan);
    };
    x = load("x");
    y = load("y");
    up = load("updistabs");
  }
  // The projection wx * x + wy * y; NaN when either is missing.
  double projected(std::uint64_t r, double wx, double wy) const { return wx * x[r] + wy * y[r]; }
};

// Flips distances from the mark so that positive means the side the boat sails on: higher
// projections at a leeward mark, lower ones at the other. With a windward centre of 1000, a row at
// 950 is at +50.
double side_sign(std::string_view kind) { return kind == "leeward" ? 1.0 : -1.0; }

std::optional<RowRange> first_range(const RowRanges& ranges) {
  if (ranges.empty()) return std::nullopt;
  return ranges.front();
}

// Runs from the change row's time minus the span to the rounding row's time plus the span, both
// ends included. With a change at 100000 ms, a rounding at 104000 ms and 10 s, that is 90000 to
// 114000. A rounding row without a time falls back on the change row's time; a change row without
// one gives no window.
std::optional<RowRange> time_window(const LogGeometry& g, const SelectionRoundingCandidate& c, double round_time_sec) {
  const double t_span = round_time_sec * kMsPerSecond;
  const std::optional<double> ta = g.ts.at(c.change_row);
  if (!ta) return std::nullopt;
  const double tb = g.ts.at(c.rounding_row).value_or(*ta);
  return first_range(g.ts.rows(*ta - t_span, tb + t_span));
}

// Walks outward from the change row and from the rounding row until the boat is beyond the limit
// on its own side of the mark. The rows between the two are in the window whatever their distance,
// and a side that never passes its limit runs to that end of the log.
std::optional<RowRange> overall_window(const LogGeometry& g, std::uint64_t n, const SelectionRoundingCandidate& c,
                                       const Band* band, const SelectionFilterSettings& s) {
  // These checks also keep the scans in bounds: with change_row <= rounding_row < n, both r + 1
  // going back and r - 1 going forward are existing rows.
  if (band == nullptr || !std::isfinite(band->centre) || c.change_row > c.rounding_row || c.rounding_row >= n) {
    return std::nullopt;
  }
  const double sign = side_sign(c.kind);
  const auto d = [&](std::uint64_t r) { return (g.projected(r, band->wx, band->wy) - band->centre) * sign; };
  const auto valid = [&](std::uint64_t r) { return std::isfinite(g.projected(r, band->wx, band->wy)); };
  if (!valid(c.change_row)) return std::nullopt;
  const double before = std::max(s.round_before_m, 0.0), after = std::max(s.round_after_m, 0.0);
  std::uint64_t start = 0;
  // The decrement inside the condition visits change_row - 1 down to 0 without wrapping the
  // unsigned counter, and does nothing when change_row is 0.
  for (std::uint64_t r = c.change_row; r-- > 0;) {
    if (!valid(r) || !(d(r) > before + kLimitTolerance)) continue;
    // If the limit falls between two samples, the outer one is taken in so the window spans the
    // limit. With before = 50, distances of 53 then 48 start the window at the 53 row; 53 then 50
    // start it at the 50 row, which already lies on the limit.
    start = valid(r + 1) && d(r + 1) < before - kLimitTolerance ? r : r + 1;
    break;
  }
  std::uint64_t end = n;
  for (std::uint64_t r = c.rounding_row + 1; r < n; ++r) {
    if (!valid(r) || !(d(r) > after + kLimitTolerance)) continue;
    // Same rule going forward, but end is exclusive, so r + 1 is what takes the outer row in.
    end = valid(r - 1) && d(r - 1) < after - kLimitTolerance ? r + 1 : r;
    break;
  }
  return RowRange{start, end};
}

// Measures from the boat's own value at the change row, so no band is needed. Leaving the range on
// either side closes the window in both directions: with an anchor of 1200, 50 before and 80
// after, the first row outside 1150 to 1280 ends it and is left out.
std::optional<RowRange> individual_window(const LogGeometry& g, std::uint64_t n, const SelectionRoundingCandidate& c,
                                          double wx, double wy, const SelectionFilterSettings& s) {
  if (c.change_row >= n) return std::nullopt;
  // Chosen once at the change row and kept for the whole scan, because up values and projections
  // need not share an origin and must not be compared with each other.
  const bool use_up = std::isfinite(g.up[c.change_row]);
  const auto value = [&](std::uint64_t r) { return use_up ? g.up[r] : g.projected(r, wx, wy); };
  const double anchor = value(c.change_row);
  if (!std::isfinite(anchor)) return std::nullopt;
  const double lo = anchor - s.round_before_m, hi = anchor + s.round_after_m;
  // A row without a finite value does not count as outside, so a short dropout in the data does
  // not cut the window.
  const auto outside = [&](std::uint64_t r) {
    const double v = value(r);
    return std::isfinite(v) && (v < lo || v > hi);
  };
  std::uint64_t start = 0;
  for (std::uint64_t r = c.change_row; r-- > 0;) {
    if (outside(r)) {
      start = r + 1;
      break;
    }
  }
  std::uint64_t end = n;
  for (std::uint64_t r = c.change_row + 1; r < n; ++r) {
    if (outside(r)) {
      end = r;
      break;
    }
  }
  return RowRange{start, end};
}

// The window over a log's first leg, for logs that begin just after a mark.
std::optional<RowRange> log_start_window(const ResolvedSelectionLog& resolved, const LogGeometry& g,
                                         const LegTypeLabelMap& labels, const SelectionFilterSettings& s, double wx,
                                         double wy) {
  const ResidentLog& log = *resolved.log;
  const std::uint64_t n = log.length;
  if (n == 0) return std::nullopt;
  const SelectionValueReader leg(log, resolved.request_log->active_leg_key, "leg");
  const std::optional<double> first = leg.at(0);
  if (!first) return std::nullopt;
  // Rounded like the later rows in the loop below, so stored fractions do not look like a change
  // of leg.
  const double leg0 = round_half_away(*first);
  const std::optional<std::string_view> kind = leg_kind_label_at_row(*resolved.request_log, log, 0, leg0, labels);
  // The mark just passed follows from the leg the log opens on: an upwind leg begins at a leeward
  // mark, a downwind leg at a windward one. Offset or unknown kinds give no window.
  std::string_view side;
  if (kind == "upwind") {
    side = "leeward";
  } else if (kind == "downwind") {
    side = "windward";
  } else {
    return std::nullopt;
  }
  if (s.rounding_side != "both" && s.rounding_side != side) return std::nullopt;
  if (s.rounding_mode == "time") {
    const std::optional<double> t0 = g.ts.at(0);
    if (!t0) return std::nullopt;
    return first_rows_in_window(log, *t0, s.round_time_sec);
  }
  const bool use_up = std::isfinite(g.up[0]);
  const auto value = [&](std::uint64_t r) { return use_up ? g.up[r] : g.projected(r, wx, wy); };
  const double anchor = value(0);
  if (!std::isfinite(anchor)) return std::nullopt;
  std::uint64_t end = n < 2 ? 1 : n;
  for (std::uint64_t r = 1; r < n; ++r) {
    const std::optional<double> l = leg.at(r);
    const double v = value(r);
    // The first leg ends at a row with no leg number or another one, or at a row farther than
    // round_after_m from row 0 in either direction. A missing distance alone does not end it.
    if (!l || round_half_away(*l) != leg0 || (std::isfinite(v) && std::fabs(v - anchor) > s.round_after_m)) {
      end = r;
      break;
    }
  }
  return RowRange{0, end};
}

}  // namespace

RoundingWindows select_rounding_windows(const SelectionRequest& request, const SelectionFilterSettings& s,
                                        const std::vector<ResolvedSelectionLog>& logs) {
  RoundingWindows out;
  // Gives each log an entry, so a log without roundings has an empty list and not a missing key.
  for (const ResolvedSelectionLog& l : logs) out.windows[l.handle];
  const std::vector<SelectionRoundingCandidate> candidates = find_rounding_candidates(request, s, logs);
  const double w = request.wind_angle_deg * kDegToRad;
  // The angle is taken clockwise from the y axis: 0 degrees gives (0, 1), so the projection is
  // plain y, and 90 degrees gives (1, 0).
  const double wx = std::sin(w), wy = std::cos(w);

  std::map<std::string, Band> bands;
  // Candidates that share a transition key get one common centre, so the windows of different
  // boats are cut at the same place on the course.
  if (s.rounding_mode == "overall") {
    std::map<std::string, std::vector<std::size_t>> groups;
    for (std::size_t i = 0; i < candidates.size(); ++i) groups[candidates[i].transition_key].push_back(i);
    for (const auto& [key, members] : groups) {
      struct Placed {
        const SelectionRoundingCandidate* candidate;
        RoundingPosition position;
      };
      std::vector<Placed> placed;
      std::vector<double> ys;
      for (std::size_t i : members) {
        if (auto p = resolve_rounding_position(request, logs, candidates[i])) {
          ys.push_back(p->y);
          placed.push_back({&candidates[i], std::move(*p)});
        }
      }
      // A position that is not finite could not order a sort; it takes no part.
      std::erase_if(placed, [](const Placed& p) { return !std::isfinite(p.position.y); });
      const std::optional<double> median = lower_median_of_finite(std::move(ys));
      if (!median || placed.empty()) continue;
      const Placed* chosen = &placed.front();
      // The centre is a real rounding, the one nearest the median, so an outlier cannot drag it
      // away. For 990, 1000 and 1030 it is 1000. Ties go to the lower log_id and then the earlier
      // change row, which keeps the result independent of candidate order.
      for (const Placed& p : placed) {
        const double dp = std::fabs(p.position.y - *median), dc = std::fabs(chosen->position.y - *median);
        if (dp < dc || (dp == dc && (p.position.log_id < chosen->position.log_id ||
                                     (p.position.log_id == chosen->position.log_id &&
                                      p.candidate->change_row < chosen->candidate->change_row)))) {
          chosen = &p;
        }
      }
      const double yc = chosen->position.y;
      // Stored before the side check: the setting decides here only whether a cut position is
      // reported, and candidates of the unwanted side are skipped later.
      bands[key] = Band{yc, wx, wy};
      const std::string& kind = chosen->candidate->kind;
      if (s.rounding_side == "both" || s.rounding_side == kind) {
        const double sign = side_sign(kind);
        RoundingCutPosition cut;
        cut.y = yc;
        // Entry and exit lie on the same side of the mark, as the boat arrives and leaves there.
        // With yc = 1000, 50 before and 30 after, windward gives 950 and 970, leeward 1050 and
        // 1030. min_up and max_up below are not flipped by side: 950 and 1030 in both cases.
        cut.entry_y = yc + sign * std::max(s.round_before_m, 0.0);
        cut.exit_y = yc + sign * std::max(s.round_after_m, 0.0);
        cut.kind = kind;
        cut.transition_key = key;
        cut.min_up = yc - s.round_before_m;
        cut.max_up = yc + s.round_after_m;
        cut.wx = wx;
        cut.wy = wy;
        out.cut_positions.push_back(std::move(cut));
      }
    }
  }

  std::map<std::uint64_t, std::unique_ptr<LogGeometry>> geometry;
  // Loads a log's columns at first use and keeps them by handle, so several roundings in one log
  // share a single load.
  const auto geometry_of = [&](const ResolvedSelectionLog& l) -> const LogGeometry& {
    std::unique_ptr<LogGeometry>& g = geometry[l.handle];
    if (!g) g = std::make_unique<LogGeometry>(*l.log);
    return *g;
  };
  for (const SelectionRoundingCandidate& c : candidates) {
    if (s.rounding_side != "both" && s.rounding_side != c.kind) continue;
    const auto resolved = std::find_if(logs.begin(), logs.end(), [&](const auto& l) { return l.handle == c.handle; });
    if (resolved == logs.end()) continue;
    const LogGeometry& g = geometry_of(*resolved);
    const std::uint64_t n = resolved->log->length;
    std::optional<RowRange> window;
    if (s.rounding_mode == "time") {
      window = time_window(g, c, s.round_time_sec);
    } else if (s.rounding_mode == "overall") {
      const auto band = bands.find(c.transition_key);
      // A group in which no rounding could be placed has no band; the null pointer then yields no
      // window.
      window = overall_window(g, n, c, band == bands.end() ? nullptr : &band->second, s);
    } else {
      window = individual_window(g, n, c, wx, wy, s);
    }
    if (window && window->start < window->end) out.windows[c.handle].push_back(*window);
  }
  if (s.roundings == "remove") {
    const LegTypeLabelMap labels = leg_type_label_map(request);
    for (const ResolvedSelectionLog& l : logs) {
      if (auto window = log_start_window(l, geometry_of(l), labels, s, wx, wy)) out.windows[l.handle].push_back(*window);
    }
  }
  // Windows of nearby marks can overlap. Merging makes them ascending and disjoint, the form
  // subtract_row_ranges needs for its windows.
  for (auto& [handle, list] : out.windows) list = merge_row_ranges(std::move(list));
  return out;
}

FilteredRows select_rows_by_filters(const SelectionRequest& request, const SelectionFilterSettings& settings,
                                    const std::vector<ResolvedSelectionLog>& logs) {
  FilteredRows out;
  RowRangesByLog windows;
  if (settings.roundings != "nofilter") {
    RoundingWindows built = select_rounding_windows(request, settings, logs);
    out.cut_positions = std::move(built.cut_positions);
    windows = std::move(built.windows);
  }
  // Static, so the reference passed below has a lasting object to bind to when roundings are not
  // filtered and no windows were built.
  static const RowRanges kNoWindows;
  for (const ResolvedSelectionLog& l : logs) {
    RowRanges base;
    // The filters start from the whole log. An empty log starts from no ranges but still gets its
    // entry in rows.
    if (l.log->length > 0) base.push_back({0, l.log->length});
    const auto found = windows.find(l.handle);
    out.rows[l.handle] =
        evaluate_selection_filters(request, settings, l, std::move(base), found == windows.end() ? kNoWindows : found->second);
  }
  return out;
}

}  // namespace bw::core
