// VMG coverage: the selection as one byte per row, the legs it touches, then the race, single-leg
// or partial verdict with its elapsed time and mean VMG.
#include "brightwake/core/windows/track/overlays/track_vmg_coverage.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "brightwake/core/windows/maneuver_visuals/maneuver_trace_kernels.h"

namespace bw::core {
namespace {

bool is_prestart(const TrackLegRun& leg) { return leg.kind == "prestart"; }

// Needs a finite start time both among the race lines and in the log's own metadata. The verdicts
// below use it to accept a leg that runs right up to the log's last row, where no later row shows
// that the leg ended.
bool has_race_lines_start(const ResidentLog& log) {
  const auto& lines = log.metadata.race_lines;
  return lines && std::isfinite(lines->race_start_time) && log.metadata.race_start_time &&
         std::isfinite(*log.metadata.race_start_time);
}

// The mean goes in as the secondary value whatever `available` says, so a partial or incomplete
// verdict can still carry its VMG.
TrackElapsedCoverage coverage_of(bool available, double value, std::optional<double> mean, std::string kind,
                                 std::uint64_t index) {
  TrackElapsedCoverage c;
  c.available = available;
  c.value = value;
  c.secondary_value = mean;
  c.kind = std::move(kind);
  c.index = index;
  return c;
}

}  // namespace

// Verdicts are tried in a fixed order: prestart rows alone, a whole race of two or more legs, one
// whole leg, then partial. A race whose legs are all selected but which has no usable finish or
// start returns as incomplete_race and doesn't fall through to partial.
TrackElapsedCoverage summarize_vmg_coverage(const ResidentLog& log, const TrackWindowRequest& request,
                                            std::span<const std::int32_t> ranges, std::span<const TrackLegRun> legs,
                                            std::span<const float> vmg) {
  const std::uint64_t n = log.length;
  // Row ranges are i32 pairs, so a longer log is cut at 2147483647 rows instead of wrapping to a
  // negative end.
  const std::int32_t whole[2] = {0, static_cast<std::int32_t>(std::min<std::uint64_t>(n, std::numeric_limits<std::int32_t>::max()))};
  const std::span<const std::int32_t> first = request.whole_log_preview ? std::span<const std::int32_t>(whole) : ranges;
  std::vector<std::uint8_t> mask = row_range_mask(first, n);
  const std::span<const std::int32_t> own = request_ranges_of(request, log.log_id, first);
  const ResidentColumn* ts_column = resolve_value_column(log, "ts", std::nullopt);
  // The times read once, in place when stored as 64-bit floats; only finite ones count.
  std::vector<double> times_read;
  const std::span<const double> times = ts_column ? column_rows_view(*ts_column, 0, n, times_read) : std::span<const double>();
  const auto time_of = [&](std::uint64_t r) -> std::optional<double> {
    if (times.empty() || !std::isfinite(times[r])) return std::nullopt;
    return times[r];
  };
  // The request's own ranges of the log narrow the selection; without any the mask stands.
  if (own.data() != first.data() || own.size() != first.size()) {
    const std::vector<std::uint8_t> second = row_range_mask(own, n);
    for (std::uint64_t r = 0; r < n; ++r) mask[r] &= second[r];
  }
  // A row without a finite time can't be placed in the window and drops out, so under a window a
  // log with no ts column ends with nothing selected.
  if (request.time_window) {
    for (std::uint64_t r = 0; r < n; ++r) {
      if (!mask[r]) continue;
      const std::optional<double> t = time_of(r);
      mask[r] = t && inside_time_window(request, *t) ? 1 : 0;
    }
  }
  // What holds each row, by the first leg in list order that holds it: one byte a row, so the
  // scans below never compare a leg's kind text per row.
  enum : std::uint8_t { kNoLeg = 0, kPrestartLeg = 1, kCountedLeg = 2 };
  std::vector<std::uint8_t> held(n, kNoLeg);
  // Walking the list backwards lets the earliest leg write last and win. With legs [0, 10) and [8,
  // 20), rows 8 and 9 end up held by the first. Clamping end to n and start to end turns a leg
  // beyond the log into an empty fill.
  for (std::size_t i = legs.size(); i-- > 0;) {
    const std::uint64_t end = std::min<std::uint64_t>(legs[i].end_row, n);
    const std::uint64_t start = std::min<std::uint64_t>(legs[i].start_row, end);
    std::fill(held.begin() + static_cast<std::ptrdiff_t>(start), held.begin() + static_cast<std::ptrdiff_t>(end),
              is_prestart(legs[i]) ? kPrestartLeg : kCountedLeg);
  }

  std::uint8_t any_selected = 0, outside_prestart = 0;
  for (std::uint64_t r = 0; r < n; ++r) {
    any_selected |= mask[r];
    // A row that no leg holds counts as outside the prestart, so a single selected row between
    // legs is enough to rule out the prestart verdict.
    outside_prestart |= mask[r] & static_cast<std::uint8_t>(held[r] != kPrestartLeg);
  }
  std::optional<std::uint64_t> last_counted;
  for (std::uint64_t r = n; r-- > 0;) {
    if (mask[r] && held[r] == kCountedLeg) {
      last_counted = r;
      break;
    }
  }
  // An empty selection doesn't stop here; it runs on to the partial verdict with no legs and no
  // mean.
  if (any_selected && !outside_prestart) {
    TrackElapsedCoverage c = coverage_of(false, 0, std::nullopt, "prestart", 0);
    c.unavailable_reason = std::string(kPrestartOnly);
    return c;
  }

  std::optional<double> mean;
  if (ts_column != nullptr) {
    double sum = 0, total = 0;
    // Value j is weighted by the time from row j to row j + 1, so the last row starts no pair. For
    // example, 4 held for 1000 and 6 held for 3000 give 22000 / 4000 = 5.5.
    const std::uint64_t pairs = std::min<std::uint64_t>(n == 0 ? 0 : n - 1, vmg.size());
    for (std::uint64_t j = 0; j < pairs; ++j) {
      // Both ends of a step must be selected and outside the prestart; otherwise the time across a
      // gap in the selection, or across the start, would weigh in the mean.
      if (!mask[j] || !mask[j + 1] || held[j] == kPrestartLeg || held[j + 1] == kPrestartLeg) continue;
      const double v = vmg[j];
      const double dt = times[j + 1] - times[j];  // not finite when either time is missing
      if (!std::isfinite(v) || !std::isfinite(dt) || !(dt > 0)) continue;
      sum += v * dt;
      total += dt;
    }
    // Without one usable step the mean stays absent, which the partial verdict reports as VMG
    // unavailable.
    if (total > 0) mean = sum / total;
  }

  // Each leg's selected rows, counted once.
  std::vector<std::uint64_t> selected_rows(legs.size(), 0);
  for (std::size_t i = 0; i < legs.size(); ++i) {
    const std::uint64_t end = std::min<std::uint64_t>(legs[i].end_row, n), start = std::min<std::uint64_t>(legs[i].start_row, end);
    // Counted from the mask and not from `held`, so a row shared by overlapping legs counts for
    // each of them.
    selected_rows[i] = static_cast<std::uint64_t>(std::count(mask.begin() + static_cast<std::ptrdiff_t>(start),
                                                             mask.begin() + static_cast<std::ptrdiff_t>(end), 1));
  }
  // The index comes from the leg's address, so the argument must be an element of `legs` itself
  // and not a copy.
  const auto selected_in = [&](const TrackLegRun& leg) { return selected_rows[static_cast<std::size_t>(&leg - legs.data())]; };
  // A leg may end exactly at the log's end but not past it, since rows that don't exist can't be
  // selected.
  const auto fully_selected = [&](const TrackLegRun& leg) {
    return leg.start_row < n && leg.end_row <= n && selected_in(leg) == leg.end_row - leg.start_row;
  };
  std::vector<const TrackLegRun*> selected;
  for (const TrackLegRun& leg : legs) {
    if (!is_prestart(leg) && selected_in(leg) > 0) selected.push_back(&leg);
  }

  const auto ts_at = [&](std::uint64_t r) { return time_of(r); };
  const bool one_race = selected.size() >= 2 && std::all_of(selected.begin(), selected.end(), [&](const TrackLegRun* l) {
                          return l->race_key == selected.front()->race_key;
                        });
  if (one_race) {
    std::vector<const TrackLegRun*> race;
    for (const TrackLegRun& leg : legs) {
      if (!is_prestart(leg) && leg.race_key == selected.front()->race_key) race.push_back(&leg);
    }
    // `race` holds all the counted legs of this race and `selected` those with a selected row, so
    // equal sizes mean that no leg was left untouched.
    const bool covered = race.size() == selected.size() &&
                         std::all_of(race.begin(), race.end(), [&](const TrackLegRun* l) { return fully_selected(*l); });
    if (covered) {
      // A row after the last leg shows that the leg ended. A race reaching the log's end needs its
      // last row selected and a known start instead.
      const bool finish = n > race.back()->end_row || (n > 0 && mask[n - 1] && has_race_lines_start(log));
      const auto start = std::find_if(race.begin(), race.end(), [](const TrackLegRun* l) { return l->race_start_time.has_value(); });
      const std::optional<double> end_ts = last_counted ? ts_at(*last_counted) : std::nullopt;
      // NaN marks an elapsed time that can't be worked out. It fails the check below, and the
      // incomplete verdict carries it as its value.
      const double value = start != race.end() && end_ts ? *end_ts - *(*start)->race_start_time
                                                          : std::numeric_limits<double>::quiet_NaN();
      const bool complete = finish && start != race.end() && end_ts && std::isfinite(value) && value > 0;
      TrackElapsedCoverage c = coverage_of(complete, value, mean, complete ? "complete_race" : "incomplete_race",
                                           selected.size());
      c.race_id = selected.front()->race_key;
      if (!complete) c.unavailable_reason = std::string(kRaceFinishCoverageUnavailable);
      return c;
    }
  }
  if (selected.size() == 1) {
    const TrackLegRun& leg = *selected.front();
    // The elapsed time is the leg's own end minus its own start, not the span of the selected
    // rows, which is why the leg must be fully selected.
    const double value = leg.start_ts && leg.end_ts ? *leg.end_ts - *leg.start_ts : std::numeric_limits<double>::quiet_NaN();
    if ((n > leg.end_row || has_race_lines_start(log)) && fully_selected(leg) && std::isfinite(value) && value > 0) {
      TrackElapsedCoverage c = coverage_of(true, value, mean, "complete_leg", 1);
      c.race_id = leg.race_key;
      c.leg_id = leg.leg_label;
      return c;
    }
  }
  // The index tells how many counted legs the selection touches. A reason is given when the mean
  // is absent too.
  TrackElapsedCoverage c = coverage_of(false, 0, mean, "partial", selected.size());
  if (!mean) c.unavailable_reason = std::string(kVmgUnavailable);
  return c;
}

// The returned series is a copy the caller owns. The stored diagnostics are appended on each call,
// behind those already in `shared`.
std::vector<float> reuse_value_series(std::span<const float> series, std::span<const SessionDiagnostic> diagnostics,
                                      std::vector<SessionDiagnostic>& shared) {
  shared.insert(shared.end(), diagnostics.begin(), diagnostics.end());
  return std::vector<float>(series.begin(), series.end());
}

}  // namespace bw::core
