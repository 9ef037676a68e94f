// Leg summaries, rounding marks and fleet leg lengths.
#include "brightwake/core/cross_log/leg_summaries.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace bw::core::crosslog {

namespace {

double finite_or_nan(double v) { return std::isfinite(v) ? v : kNan; }

// Insertion sort up to 20 values, a stable sort beyond. NaN values compare with nothing; they are set
// after the finite ones first, so the order of the logs cannot move them.
void sort_small_or_stable(std::vector<double>& values) {
  const auto finite_end = std::stable_partition(values.begin(), values.end(), [](double v) { return !std::isnan(v); });
  const std::size_t n = static_cast<std::size_t>(finite_end - values.begin());
  if (n <= 20) {
    for (std::size_t i = 1; i < n; ++i) {
      const double v = values[i];
      std::size_t j = i;
      for (; j > 0 && values[j - 1] > v; --j) values[j] = values[j - 1];
      values[j] = v;
    }
    return;
  }
  std::stable_sort(values.begin(), finite_end);
}

double median_of(std::vector<double>& values) {
  sort_small_or_stable(values);
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::optional<std::int32_t> normalised_kind(double k) {
  if (!std::isfinite(k)) return std::nullopt;
  const std::int32_t kind = round_i32(k);
  if (kind >= -1 && kind <= 1) return kind;
  if (kind == 2 || kind == 3) return 2;
  return std::nullopt;
}

struct MarkEvent {
  double ts;
  RoundingMark mark;
};

}  // namespace

LegSummary summarize_leg_run(const CrossLogEntry& entry, std::uint64_t first, std::uint64_t last) {
  LegSummary s;
  s.upd_start = finite_or_nan(value_or_nan(entry.updistabs, first));
  s.upd_end = finite_or_nan(value_or_nan(entry.updistabs, last));
  s.kind = normalised_kind(step_value(entry.leg_kind_series, first));
  // Finite ends whose difference overflows give an infinite length, which no fleet length takes.
  const double difference = std::abs(s.upd_end - s.upd_start);
  s.length = std::isfinite(s.upd_start) && std::isfinite(s.upd_end) && difference > 0 ? difference : 0;
  const double xs = value_or_nan(entry.x, first), ys = value_or_nan(entry.y, first);
  const double xe = value_or_nan(entry.x, last), ye = value_or_nan(entry.y, last);
  if (s.kind == kKindReach && std::isfinite(xs) && std::isfinite(ys) && std::isfinite(xe) &&
      std::isfinite(ye)) {
    s.length = std::max(std::hypot(xe - xs, ye - ys), 0.0);
  }
  s.x_start = xs;
  s.y_start = ys;
  return s;
}

LegSummaryMap summarize_log_legs(const CrossLogEntry& entry) {
  LegSummaryMap summaries;
  if (entry.row_count == 0 || !entry.leg_series) return summaries;
  LegCursor legs(entry);
  std::optional<std::int32_t> open_leg;
  std::uint64_t open_first = 0;
  double last = kNan;  // the last finite value read: an equal value rounds to the same leg
  // Only the first row of a stretch of one leg value can open or close a leg.
  for (std::uint64_t row = 0; row < entry.row_count; row = legs.holds_until(row)) {
    const double g = legs.at(row);
    if (!std::isfinite(g) || (open_leg && g == last)) continue;
    last = g;
    const std::int32_t leg = round_i32(g);
    if (open_leg && *open_leg != leg) {
      summaries[*open_leg] = summarize_leg_run(entry, open_first, row - 1);
      open_leg.reset();
    }
    if (!open_leg) {
      open_leg = leg;
      open_first = row;
    }
  }
  if (open_leg) summaries[*open_leg] = summarize_leg_run(entry, open_first, entry.row_count - 1);
  return summaries;
}

RoundingMarks find_rounding_marks(const CrossLogEntryMap& entries, std::span<const std::string> logs,
                                  Executor& executor) {
  // Each log's earliest rounding of each leg, found in parts; on equal times the event found first stays,
  // so joining the logs in order keeps the event a single pass over them would.
  std::vector<std::map<std::int32_t, MarkEvent>> found(logs.size());
  const auto keep = [](std::map<std::int32_t, MarkEvent>& kept, std::int32_t leg, const MarkEvent& event) {
    const auto [slot, inserted] = kept.try_emplace(leg, event);
    if (!inserted && event.ts < slot->second.ts) slot->second = event;
  };
  run_items_in_parts(executor, logs.size(), [&](std::size_t k) {
    const auto at = entries.find(logs[k]);
    if (at == entries.end()) return;
    const CrossLogEntry& entry = at->second;
    LegCursor legs(entry);
    double a = entry.row_count > 0 ? legs.at(0) : kNan;
    // A rounding lies where the leg value changes: only the first row of each stretch of one value.
    for (std::uint64_t i = entry.row_count > 0 ? legs.holds_until(0) : 0; i < entry.row_count; i = legs.holds_until(i)) {
      const double b = legs.at(i);
      const double previous = a;
      a = b;
      // Equal values round alike: no rounding between them.
      if (previous == b || !std::isfinite(previous) || !std::isfinite(b)) continue;
      const std::int32_t from = round_i32(previous);
      if (static_cast<std::int64_t>(round_i32(b)) != static_cast<std::int64_t>(from) + 1) continue;
      const double ts = value_or_nan(entry.ts, i);
      const RoundingMark mark{value_or_nan(entry.x, i - 1), value_or_nan(entry.y, i - 1),
                              value_or_nan(entry.updistabs, i - 1)};
      if (!std::isfinite(ts) || !std::isfinite(mark.x) || !std::isfinite(mark.y)) continue;
      keep(found[k], from, MarkEvent{ts, mark});
    }
  });
  std::map<std::int32_t, MarkEvent> kept;
  for (const std::map<std::int32_t, MarkEvent>& log : found) {
    for (const auto& [leg, event] : log) keep(kept, leg, event);
  }
  RoundingMarks marks;
  for (const auto& [leg, event] : kept) marks.emplace(leg, event.mark);
  return marks;
}

FleetLegLengths fleet_leg_lengths(std::span<const std::string> cross_logs, const LogLegSummaries& summaries,
                                  const RoundingMarks& marks) {
  std::map<std::int32_t, std::vector<double>> candidates;
  for (const std::string& id : cross_logs) {
    const auto at = summaries.find(id);
    if (at == summaries.end()) continue;
    for (const auto& [leg, summary] : at->second) {
      if (leg < 1 || !std::isfinite(summary.length)) continue;
      double candidate = summary.length;
      const auto end = marks.find(leg);
      const auto start = marks.find(leg - 1);
      if (end != marks.end() && start != marks.end()) {
        candidate = summary.kind == kKindReach
                        ? std::hypot(end->second.x - start->second.x, end->second.y - start->second.y)
                        : std::abs(end->second.upd - start->second.upd);
      }
      // A mark without `updistabs` still gives a candidate: NaN, which counts towards the median.
      candidates[leg].push_back(candidate);
    }
  }
  FleetLegLengths lengths;
  for (auto& [leg, values] : candidates) {
    const double median = median_of(values);
    if (std::isfinite(median)) lengths.emplace(leg, std::max(median, 0.0));
  }
  return lengths;
}

}  // namespace bw::core::crosslog
