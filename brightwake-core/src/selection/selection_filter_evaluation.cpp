// The filter chain of one log of a selection.
#include "brightwake/core/selection/selection_filter_evaluation.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "brightwake/core/legs/shared_day/shared_day_records.h"
#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/selection/selection_utilities.h"

namespace bw::core {

namespace {

// Cuts one log's row ranges down step by step, each step taking rows away and none adding one. The
// entry point builds a set of row ranges for each filter that is switched on, from a scan of the
// whole log or from precomputed segments and windows, and intersects it with the surviving rows or
// subtracts it from them. A filter left at its neutral setting is skipped, so its columns are not
// read. Value filters are folded by key before their scan, and shared-day legs take the place of
// the leg column where they apply.
constexpr std::string_view kAll = "all";
constexpr std::string_view kSharedDayLegPrefix = "day:";
// The race status of a SailGP boat that is racing.
constexpr double kSailGpRacingStatus = 2;

// The selected leg's rows from the shared-day legs: an episode id selects its ranges of this log; a
// log that takes part in shared-day legs is selected by episode ids only.
std::optional<RowRanges> shared_day_selected_leg(const ResolvedSelectionLog& log, std::string_view leg) {
  const SharedDayLegs* shared = log.shared_day;
  // The bare prefix with nothing after it is not an episode id and falls through to the checks
  // below.
  if (leg.size() > kSharedDayLegPrefix.size() && leg.starts_with(kSharedDayLegPrefix)) {
    RowRanges out;
    // An episode id on a log without shared-day legs selects no rows. The empty ranges are a
    // definite answer and keep the caller from trying the leg column.
    if (shared == nullptr) return out;
    for (const SharedDayEpisode& episode : shared->episodes) {
      if (episode.id != leg) continue;
      for (const EpisodeMembership& m : episode.memberships) {
        // An episode can span several logs, so memberships of other logs are passed over, as are
        // those with no rows.
        if (m.log_id == log.log->log_id && m.start_index < m.end_index) out.push_back({m.start_index, m.end_index});
      }
    }
    // Ranges were collected in episode and membership order, which need not be row order, while
    // the later intersection works on ascending ranges.
    return ascending_row_ranges(std::move(out));
  }
  if (shared != nullptr && shared->detections.contains(log.log->log_id)) return RowRanges{};
  // No value, unlike empty ranges, tells the caller to match the leg column instead.
  return std::nullopt;
}

// The value filters of one key folded into one test: a row passes every filter of a key exactly when
// its value lies within the tightest of their bounds, so a key is read once per row however many
// filters name it.
struct FoldedValueFilter {
  SelectionValueReader reader;
  // Compares the magnitude, so with a lower bound of 5 a value of -6.2 passes.
  bool absolute = false;
  // The infinite defaults stand for a side that no filter bounds.
  double lower = -std::numeric_limits<double>::infinity();
  double upper = std::numeric_limits<double>::infinity();
  // A filter without the bound its mode needs passes no row.
  bool never = false;
};

// Filters "above 5" and "between 3 and 8" on one key fold to 5..8. Contradictory ones such as
// "above 8" and "below 5" leave lower above upper, which no value satisfies.
std::vector<FoldedValueFilter> fold_value_filters(const std::vector<SelectionValueFilter>& filters,
                                                  const ResidentLog& log, std::string_view active_leg_key) {
  std::vector<FoldedValueFilter> out;
  // Holds positions in out, not pointers, because out may reallocate as it grows. The views borrow
  // the filters' key strings, which outlive this map.
  std::unordered_map<std::string_view, std::size_t> by_key;
  for (const SelectionValueFilter& f : filters) {
    // out.size() is the position the new entry takes if the key is new; for a known key the stored
    // position stays.
    const auto [at, added] = by_key.try_emplace(f.key, out.size());
    if (added) out.push_back(FoldedValueFilter{SelectionValueReader(log, active_leg_key, f.key), f.key == "vmg"});
    FoldedValueFilter& folded = out[at->second];
    const bool wants_lower = f.mode == "between" || f.mode == "above";
    const bool wants_upper = f.mode == "between" || f.mode == "below";
    if ((wants_lower && !f.lower) || (wants_upper && !f.upper)) folded.never = true;
    if (wants_lower && f.lower) folded.lower = std::max(folded.lower, *f.lower);
    if (wants_upper && f.upper) folded.upper = std::min(folded.upper, *f.upper);
  }
  return out;
}

// All folded filters must hold. A row with no value for a filtered key fails, and a value equal to
// a bound passes.
bool passes_value_filters(const std::vector<FoldedValueFilter>& filters, std::uint64_t row) {
  for (const FoldedValueFilter& f : filters) {
    std::optional<double> v = f.reader.at(row);
    if (!v || f.never) return false;
    if (f.absolute) v = std::fabs(*v);
    if (*v < f.lower || *v > f.upper) return false;
  }
  return true;
}

// The in-race test and the foiling mode test of SailGP rows.
RowRanges sailgp_rows(const SelectionFilterSettings& settings, const ResidentLog& log) {
  const SelectionColumn status = SelectionColumn::of(log, "trk_boat_race_status_unk");
  const SelectionColumn leg_unk = SelectionColumn::of(log, "trk_leg_num_unk");
  const SelectionColumn leg = SelectionColumn::of(log, "leg");
  const SelectionColumn race_unk = SelectionColumn::of(log, "trk_race_num_unk");
  const RaceKeyReader race(log);
  const SelectionColumn awa = SelectionColumn::of(log, "awa_sgp_deg");
  const SelectionColumn twa = SelectionColumn::of(log, "twa_sgp_deg");
  const SelectionColumn twd = SelectionColumn::of(log, "twd_sgp_deg");
  const SelectionColumn mode = SelectionColumn::of(log, "sailgpmode");
  double lo = -kInf, hi = kInf;
  // Each mode accepts half a unit either side of its whole number: 1 for h2, 2 for h1, 3 for
  // foiling. Both ends are included.
  if (settings.sail_gp_mode == "h2") {
    lo = 0.5, hi = 1.5;
  } else if (settings.sail_gp_mode == "h1") {
    lo = 1.5, hi = 2.5;
  } else if (settings.sail_gp_mode == "foiling") {
    lo = 2.5, hi = 3.5;
  }
  // lo stays infinite unless one of the three modes was chosen, so this tells whether the mode
  // column matters.
  const bool mode_test = std::isfinite(lo);
  return scan_rows(log.length, [&](std::uint64_t r) {
    if (settings.sail_gp_in_race_only) {
      const std::optional<double> s = status.at(r);
      // The race test applies to rows that carry at least one of these values. A row with none of
      // them passes, so a log without such data is not emptied by this setting.
      const bool any = s || leg_unk.at(r) || leg.at(r) || race_unk.at(r) || race.at(r) || awa.at(r) || twa.at(r) ||
                       twd.at(r);
      // A row with, say, a leg number but no status is dropped, just like one with a status other
      // than the racing one.
      if (any && !(s && *s == kSailGpRacingStatus)) return false;
    }
    if (!mode_test) return true;
    const std::optional<double> m = mode.at(r);
    // Once a mode is asked for, a row without a mode value fails.
    return m && lo <= *m && *m <= hi;
  });
}

}  // namespace

RowRanges evaluate_selection_filters(const SelectionRequest& request, const SelectionFilterSettings& settings,
                                     const ResolvedSelectionLog& resolved, RowRanges rows,
                                     const RowRanges& rounding_windows) {
  const ResidentLog& log = *resolved.log;
  const SelectionFilters& filters = request.filters;
  const std::string& active_leg_key = resolved.request_log->active_leg_key;
  // Captures rows by reference, so each call replaces the running result that the next step starts
  // from.
  const auto narrow = [&rows](const RowRanges& step) { rows = intersect_row_ranges(rows, step); };

  if (filters.race_legs_only) {
    const SelectionValueReader leg(log, active_leg_key, "leg");
    narrow(scan_rows(log.length, [&](std::uint64_t r) {
      const std::optional<double> v = leg.at(r);
      // A row without a leg value is kept; one whose leg rounds to 0, such as 0.4, is dropped.
      return !v || round_half_away(*v) != 0;
    }));
  }
  if (filters.selected_race != kAll) {
    const RaceKeyReader race(log);
    narrow(scan_rows(log.length, [&](std::uint64_t r) {
      const std::optional<double> v = race.at(r);
      // The race is compared as text after rounding, because the request holds it as a string. A
      // row without a race fails.
      return v && number_text(round_half_away(*v)) == filters.selected_race;
    }));
  }
  if (filters.selected_leg != kAll) {
    // Tests whether a value is present, not whether it has rows: empty shared-day ranges must
    // still narrow the selection to nothing.
    if (std::optional<RowRanges> shared = shared_day_selected_leg(resolved, filters.selected_leg)) {
      narrow(*shared);
    } else {
      const SelectionValueReader leg(log, active_leg_key, "leg");
      narrow(scan_rows(log.length, [&](std::uint64_t r) {
        const std::optional<double> v = leg.at(r);
        return v && number_text(round_half_away(*v)) == filters.selected_leg;
      }));
    }
  }
  if (settings.legs != "both") narrow(leg_kind_segment_rows(resolved, settings.legs));
  if (settings.tacks != "both") narrow(tack_segment_rows(resolved, settings.tacks));
  if (settings.maneuvers != "nofilter") {
    // The windows are worked out once and serve both directions: "remove" subtracts them, and the
    // other setting keeps just the rows inside.
    const RowRanges windows = maneuver_step_rows(request, resolved);
    if (settings.maneuvers == "remove") {
      rows = subtract_row_ranges(rows, windows);
    } else {
      narrow(windows);
    }
  }
  // Moments and transitions are separate steps over the same window records. With both set, a row
  // has to lie in a window of each.
  if (!settings.log_moments.empty()) {
    narrow(maneuver_window_rows(resolved.request_log->maneuver_windows, log, settings.log_moments));
  }
  if (!settings.sail_gp_transitions.empty()) {
    narrow(maneuver_window_rows(resolved.request_log->maneuver_windows, log, settings.sail_gp_transitions));
  }
  if (settings.roundings != "nofilter") {
    if (settings.roundings == "remove") {
      rows = subtract_row_ranges(rows, rounding_windows);
    } else {
      narrow(rounding_windows);
    }
  }
  if (settings.sail_gp_in_race_only || settings.sail_gp_mode != "none") narrow(sailgp_rows(settings, log));
  if (!settings.value_filters.empty()) {
    // Folded once before the scan, so the readers are not rebuilt for each row.
    const std::vector<FoldedValueFilter> folded = fold_value_filters(settings.value_filters, log, active_leg_key);
    narrow(scan_rows(log.length, [&](std::uint64_t r) { return passes_value_filters(folded, r); }));
  }
  if (filters.polar.state_key != "off") narrow(polar_speed_filter_rows(request, log));
  return rows;
}

}  // namespace bw::core
