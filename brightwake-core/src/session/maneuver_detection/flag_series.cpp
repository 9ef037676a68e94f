// Flag series of the maneuvers: nearest rows of events and rows within maneuver spans, merged into
// switch-on and switch-off points.
#include "brightwake/core/session/maneuver_detection/flag_series.h"

#include <algorithm>
#include <cmath>

#include "brightwake/core/maneuver/packed_columns.h"
#include "brightwake/core/session/cross_log_pack.h"

namespace bw::core {

namespace {

// Relies on ts being in ascending order, since the row comes from a binary search. A time before
// the first row or after the last is clamped to that end row rather than rejected; nullopt comes
// back only for a non-finite time or an empty ts.
std::optional<FlagRowRange> nearest_row(std::span<const double> ts, double t) {
  if (!std::isfinite(t) || ts.empty()) return std::nullopt;
  const std::uint64_t n = ts.size();
  const std::uint64_t b = static_cast<std::uint64_t>(std::lower_bound(ts.begin(), ts.end(), t) - ts.begin());
  std::uint64_t row = 0;
  if (b == 0) {
    row = 0;
  } else if (b == n) {
    row = n - 1;
  } else {
    // Both neighbours exist here, as b == 0 and b == n are handled above. A tie goes to the
    // earlier row: with ts {10, 12} and t = 11 both distances are 1, so row 0 is taken.
    row = std::fabs(t - ts[b - 1]) <= std::fabs(ts[b] - t) ? b - 1 : b;
  }
  return FlagRowRange{row, row + 1};
}

// The two times may come in either order, and both ends count as inside the span.
std::optional<FlagRowRange> span_rows(std::span<const double> ts, double a, double b) {
  if (!std::isfinite(a) || !std::isfinite(b) || ts.empty()) return std::nullopt;
  const double lo = std::min(a, b), hi = std::max(a, b);
  if (ts.size() == 1) {
    if (lo <= ts[0] && ts[0] <= hi) return FlagRowRange{0, 1};
    return std::nullopt;
  }
  // lower_bound keeps a row equal to lo and upper_bound steps past a row equal to hi. With ts {0,
  // 1, 2, 3} and a span of 1 to 2 this gives the half-open range 1 to 3. A span that falls between
  // two rows gives start == end, hence nullopt.
  const auto start = static_cast<std::uint64_t>(std::lower_bound(ts.begin(), ts.end(), lo) - ts.begin());
  const auto end = static_cast<std::uint64_t>(std::upper_bound(ts.begin(), ts.end(), hi) - ts.begin());
  if (start < end) return FlagRowRange{start, end};
  return std::nullopt;
}

// Records without a range are skipped, so positions in out don't correspond to positions in
// records.
template <class RangeOf>
void append_ranges(std::vector<FlagRowRange>& out, std::span<const SideChangeCandidateRecord> records, RangeOf range_of) {
  for (const auto& r : records) {
    if (auto range = range_of(r)) out.push_back(*range);
  }
}

}  // namespace

// Stores only the rows where the flag changes. Ranges are half-open and must start inside ts,
// because point reads ts[row] unchecked; they may arrive unsorted and overlapping.
FlagSeries build_flag_series(std::string label, std::span<const double> ts, std::vector<FlagRowRange> ranges) {
  FlagSeries s;
  s.label = std::move(label);
  const std::uint64_t n = ts.size();
  if (n == 0) return s;
  const auto point = [&](std::uint64_t row, float value) {
    s.indexes.push_back(row_i32(row));
    s.timestamps.push_back(ts[row]);
    s.values.push_back(value);
  };
  std::sort(ranges.begin(), ranges.end());
  if (ranges.empty() || ranges.front().first != 0) point(0, 0.0f);
  if (ranges.empty()) return s;
  const auto emit = [&](FlagRowRange r) {
    point(r.first, 1.0f);
    // The off point sits on the first row after the range. A range that runs to the last row gets
    // none and stays on.
    if (r.second < n) point(r.second, 0.0f);
  };
  FlagRowRange current = ranges.front();
  for (std::size_t i = 1; i < ranges.size(); ++i) {
    // Touching ranges merge too: {2, 3} and {3, 4} become {2, 4}, which avoids an off and an on
    // point both at row 3. The max keeps the longer end when the next range lies within the
    // current one.
    if (ranges[i].first <= current.second) {
      current.second = std::max(current.second, ranges[i].second);
    } else {
      emit(current);
      current = ranges[i];
    }
  }
  emit(current);
  return s;
}

std::vector<FlagSeries> label_wind_events(std::span<const double> ts, std::span<const SideChangeCandidateRecord> tacks,
                                          std::span<const SideChangeCandidateRecord> gybes,
                                          std::span<const SideChangeCandidateRecord> wind_crosses) {
  const auto nearest = [&](const SideChangeCandidateRecord& r) { return nearest_row(ts, r.event_ts); };
  const auto within = [&](const SideChangeCandidateRecord& r) {
    return span_rows(ts, r.maneuver_start_ts, r.maneuver_end_ts);
  };
  std::vector<FlagRowRange> crossings, maneuvers, head_to_wind, in_maneuver, in_tack, in_gybe;
  append_ranges(crossings, wind_crosses, nearest);
  append_ranges(maneuvers, tacks, nearest);
  append_ranges(maneuvers, gybes, nearest);
  append_ranges(head_to_wind, tacks, nearest);
  append_ranges(in_tack, tacks, within);
  append_ranges(in_gybe, gybes, within);
  // Must be copied before in_tack and in_gybe are moved into their own series below.
  in_maneuver = in_tack;
  in_maneuver.insert(in_maneuver.end(), in_gybe.begin(), in_gybe.end());
  std::vector<FlagSeries> out;
  out.push_back(build_flag_series("wind_cross", ts, std::move(crossings)));
  out.push_back(build_flag_series("maneuver", ts, std::move(maneuvers)));
  out.push_back(build_flag_series("head_to_wind_change", ts, std::move(head_to_wind)));
  out.push_back(build_flag_series("in_maneuver", ts, std::move(in_maneuver)));
  out.push_back(build_flag_series("in_tack", ts, std::move(in_tack)));
  out.push_back(build_flag_series("in_gybe", ts, std::move(in_gybe)));
  return out;
}

CoreSessionMutationRequest flag_series_mutation(std::uint64_t log_handle, FlagSeries series) {
  json::Value metadata(json::make_object({{"source", "lean_maneuver_data"}, {"kind", "change_based_flag"}}));
  return build_mutation_request(log_handle, "setSubsetSeries", series.label, std::move(series.values),
                                std::move(series.indexes), std::move(series.timestamps), std::move(metadata));
}

}  // namespace bw::core
