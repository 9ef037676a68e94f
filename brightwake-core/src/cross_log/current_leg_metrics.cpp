// toturn, currentlegsailed and vmc of one log on its own legs.
#include "brightwake/core/cross_log/current_leg_metrics.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "brightwake/core/cross_log/fleet_legs.h"

namespace bw::core::crosslog {

namespace {

const RoundingMark* mark_of(const RoundingMarks& marks, std::int32_t leg) {
  const auto at = marks.find(leg);
  return at == marks.end() ? nullptr : &at->second;
}

std::int32_t previous_leg(std::int32_t leg) { return leg == kNoLeg ? leg : leg - 1; }

double distance(double ax, double ay, double bx, double by) {
  if (!std::isfinite(ax) || !std::isfinite(ay) || !std::isfinite(bx) || !std::isfinite(by)) return kNan;
  return std::hypot(bx - ax, by - ay);
}

void log_columns(const CrossLogEntry& entry, const LegSummaryMap& summaries, const RoundingMarks& marks,
                 const CurrentLegColumns& out) {
  if (summaries.empty()) return;
  LegCursor legs(entry);
  // Rows run along one leg for long stretches: its summary and marks are looked up once per stretch.
  std::optional<std::int32_t> looked_up;
  const LegSummary* summary = nullptr;
  const RoundingMark* end = nullptr;
  const RoundingMark* start = nullptr;
  const std::uint64_t rows = std::min<std::uint64_t>({entry.row_count, out.toturn.size(), out.currentlegsailed.size()});
  for (std::uint64_t j = 0; j < rows; ++j) {
    const double g = legs.at(j);
    if (!std::isfinite(g)) continue;
    const std::int32_t leg = round_i32(g);
    if (looked_up != leg) {
      looked_up = leg;
      const auto at = summaries.find(leg);
      summary = at == summaries.end() ? nullptr : &at->second;
      end = mark_of(marks, leg);
      start = mark_of(marks, previous_leg(leg));
    }
    if (summary == nullptr) continue;
    const LegSummary& r = *summary;
    double to_turn = kNan, sailed = kNan;
    if (r.kind == kKindReach) {
      const double x = value_or_nan(entry.x, j), y = value_or_nan(entry.y, j);
      if (end != nullptr) to_turn = distance(x, y, end->x, end->y);
      if (std::isfinite(to_turn) && start != nullptr && end != nullptr) {
        const double d = distance(start->x, start->y, end->x, end->y);
        sailed = d - to_turn > 0 ? d - to_turn : 0;  // also 0 when d is NaN
      } else {
        sailed = distance(r.x_start, r.y_start, x, y);
      }
    } else {
      const double f = r.kind == kKindDownwind ? -1.0 : 1.0;
      const double u = value_or_nan(entry.updistabs, j);
      const double finish = end != nullptr ? end->upd : r.upd_end;
      const double begin = start != nullptr ? start->upd : r.upd_start;
      if (std::isfinite(u) && std::isfinite(finish)) to_turn = std::max((finish - u) * f, 0.0);
      if (std::isfinite(u) && std::isfinite(begin)) sailed = std::max(f * (u - begin), 0.0);
    }
    if (std::isfinite(to_turn)) out.toturn[j] = static_cast<float>(to_turn);
    if (std::isfinite(sailed)) out.currentlegsailed[j] = static_cast<float>(sailed);
  }
}

}  // namespace

CurrentLegMetrics compute_current_leg_metrics(const CrossLogEntryMap& entries, std::span<const std::string> listed,
                                              const std::map<std::string, CurrentLegColumns>& into,
                                              Executor& executor) {
  CurrentLegMetrics metrics;
  // Each log summarized once, in parts, into its place in the map.
  std::vector<std::pair<const CrossLogEntry*, LegSummaryMap*>> summarized;
  for (const std::string& id : listed) {
    const auto at = entries.find(id);
    if (at == entries.end() || metrics.summaries.contains(id)) continue;
    summarized.emplace_back(&at->second, &metrics.summaries[id]);
  }
  run_items_in_parts(executor, summarized.size(),
                     [&](std::size_t k) { *summarized[k].second = summarize_log_legs(*summarized[k].first); });
  metrics.marks = find_rounding_marks(entries, listed, executor);
  std::vector<std::pair<const CrossLogEntry*, const std::string*>> logs;
  for (const std::string& id : listed) {
    const auto at = entries.find(id);
    const auto out = into.find(id);
    if (at == entries.end() || out == into.end() || metrics.columns.contains(id)) continue;
    metrics.columns.emplace(id, out->second);
    logs.emplace_back(&at->second, &id);
  }
  run_items_in_parts(executor, logs.size(), [&](std::size_t i) {
    const std::string& id = *logs[i].second;
    log_columns(*logs[i].first, metrics.summaries.at(id), metrics.marks, metrics.columns.at(id));
  });
  return metrics;
}

CurrentLegMetrics compute_current_leg_metrics(const CrossLogEntryMap& entries, std::span<const std::string> listed) {
  std::vector<std::vector<float>> owned;
  owned.reserve(2 * listed.size());  // the references below stay valid
  std::map<std::string, CurrentLegColumns> into;
  for (const std::string& id : listed) {
    const auto at = entries.find(id);
    if (at == entries.end() || into.contains(id)) continue;
    std::vector<float>& toturn = owned.emplace_back(nan_f32_column(at->second.row_count));
    std::vector<float>& sailed = owned.emplace_back(nan_f32_column(at->second.row_count));
    into.emplace(id, CurrentLegColumns{toturn, sailed});
  }
  CurrentLegMetrics metrics = compute_current_leg_metrics(entries, listed, into);
  metrics.owned = std::move(owned);  // a moved vector keeps its buffers
  return metrics;
}

void vmc(const CrossLogEntry& entry, const RoundingMarks& marks, double max_gap_ms, std::span<float> out) {
  if (entry.row_count < 2) return;
  LegCursor legs(entry);
  StepCursor kinds(entry.leg_kind_series);
  double g1 = legs.at(0), k1 = kinds.at(0);
  std::optional<std::int32_t> looked_up;
  const RoundingMark* mark = nullptr;
  std::uint64_t distance_row = 0;
  const RoundingMark* distance_mark = nullptr;
  double distance_next = kNan;
  for (std::uint64_t r = 0; r + 1 < entry.row_count && r < out.size(); ++r) {
    const double g0 = g1, k0 = k1;
    g1 = legs.at(r + 1);
    k1 = kinds.at(r + 1);
    if (!std::isfinite(g0) || !std::isfinite(k0) || k0 == 0) continue;
    if (g1 != g0 || k1 != k0) continue;
    const std::int32_t leg = round_i32(g0);
    if (looked_up != leg) {
      looked_up = leg;
      mark = mark_of(marks, leg);
    }
    if (mark == nullptr) continue;
    const double dt = (value_or_nan(entry.ts, r + 1) - value_or_nan(entry.ts, r)) / 1000;
    if (!std::isfinite(dt) || dt <= 0 || dt * 1000 > max_gap_ms) continue;
    // Consecutive rows on one leg share a row: its distance to the mark is found once.
    const double d0 = distance_row == r && distance_mark == mark
                          ? distance_next
                          : distance(mark->x, mark->y, value_or_nan(entry.x, r), value_or_nan(entry.y, r));
    const double d1 = distance(mark->x, mark->y, value_or_nan(entry.x, r + 1), value_or_nan(entry.y, r + 1));
    distance_row = r + 1;
    distance_mark = mark;
    distance_next = d1;
    const double v = (d0 - d1) / dt * kKnotsPerMetrePerSecond;
    if (std::isfinite(v)) out[r] = static_cast<float>(v);
  }
}

}  // namespace bw::core::crosslog
