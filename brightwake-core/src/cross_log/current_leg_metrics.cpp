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

// toturn and currentlegsailed of one log, over ascending stretches of its rows.
class LegProgressRows {
 public:
  LegProgressRows(const CrossLogEntry& entry, const LegSummaryMap& summaries, const RoundingMarks& marks,
                  const CurrentLegColumns& out)
      : entry_(entry), summaries_(summaries), marks_(marks), out_(out), legs_(entry),
        rows_(summaries.empty() ? 0
                                : std::min<std::uint64_t>({entry.row_count, out.toturn.size(), out.currentlegsailed.size()})) {}

  void run(std::uint64_t begin, std::uint64_t end) {
    end = std::min(end, rows_);
    for (std::uint64_t j = begin; j < end; ++j) row(j);
  }

 private:
  void row(std::uint64_t j) {
    const double g = legs_.at(j);
    if (!std::isfinite(g)) return;
    const std::int32_t leg = round_i32(g);
    // Rows run along one leg for long stretches: its summary and marks are looked up once per stretch.
    if (looked_up_ != leg) {
      looked_up_ = leg;
      const auto at = summaries_.find(leg);
      summary_ = at == summaries_.end() ? nullptr : &at->second;
      end_ = mark_of(marks_, leg);
      start_ = mark_of(marks_, previous_leg(leg));
    }
    if (summary_ == nullptr) return;
    const LegSummary& r = *summary_;
    double to_turn = kNan, sailed = kNan;
    if (r.kind == kKindReach) {
      const double x = value_or_nan(entry_.x, j), y = value_or_nan(entry_.y, j);
      if (end_ != nullptr) to_turn = distance(x, y, end_->x, end_->y);
      if (std::isfinite(to_turn) && start_ != nullptr && end_ != nullptr) {
        const double d = distance(start_->x, start_->y, end_->x, end_->y);
        sailed = d - to_turn > 0 ? d - to_turn : 0;  // also 0 when d is NaN
      } else {
        sailed = distance(r.x_start, r.y_start, x, y);
      }
    } else {
      const double f = r.kind == kKindDownwind ? -1.0 : 1.0;
      const double u = value_or_nan(entry_.updistabs, j);
      const double finish = end_ != nullptr ? end_->upd : r.upd_end;
      const double begin = start_ != nullptr ? start_->upd : r.upd_start;
      if (std::isfinite(u) && std::isfinite(finish)) to_turn = std::max((finish - u) * f, 0.0);
      if (std::isfinite(u) && std::isfinite(begin)) sailed = std::max(f * (u - begin), 0.0);
    }
    if (std::isfinite(to_turn)) out_.toturn[j] = static_cast<float>(to_turn);
    if (std::isfinite(sailed)) out_.currentlegsailed[j] = static_cast<float>(sailed);
  }

  const CrossLogEntry& entry_;
  const LegSummaryMap& summaries_;
  const RoundingMarks& marks_;
  const CurrentLegColumns& out_;
  LegCursor legs_;
  std::uint64_t rows_;
  std::optional<std::int32_t> looked_up_;
  const LegSummary* summary_ = nullptr;
  const RoundingMark* end_ = nullptr;
  const RoundingMark* start_ = nullptr;
};

// vmc of one log, over ascending stretches of its rows: each row from itself and the next.
class VmcRows {
 public:
  VmcRows(const CrossLogEntry& entry, const RoundingMarks& marks, double max_gap_ms, std::span<float> out)
      : entry_(entry), marks_(marks), max_gap_ms_(max_gap_ms), out_(out), legs_(entry), kinds_(entry.leg_kind_series),
        rows_(entry.row_count < 2 ? 0 : std::min<std::uint64_t>(entry.row_count - 1, out.size())) {
    if (rows_ > 0) {
      g1_ = legs_.at(0);
      k1_ = kinds_.at(0);
    }
  }

  void run(std::uint64_t begin, std::uint64_t end) {
    end = std::min(end, rows_);
    for (std::uint64_t r = begin; r < end; ++r) row(r);
  }

 private:
  void row(std::uint64_t r) {
    const double g0 = g1_, k0 = k1_;
    g1_ = legs_.at(r + 1);
    k1_ = kinds_.at(r + 1);
    if (!std::isfinite(g0) || !std::isfinite(k0) || k0 == 0) return;
    if (g1_ != g0 || k1_ != k0) return;
    const std::int32_t leg = round_i32(g0);
    if (looked_up_ != leg) {
      looked_up_ = leg;
      mark_ = mark_of(marks_, leg);
    }
    if (mark_ == nullptr) return;
    const double dt = (value_or_nan(entry_.ts, r + 1) - value_or_nan(entry_.ts, r)) / 1000;
    if (!std::isfinite(dt) || dt <= 0 || dt * 1000 > max_gap_ms_) return;
    // Consecutive rows on one leg share a row: its distance to the mark is found once.
    const double d0 = distance_row_ == r && distance_mark_ == mark_
                          ? distance_next_
                          : distance(mark_->x, mark_->y, value_or_nan(entry_.x, r), value_or_nan(entry_.y, r));
    const double d1 = distance(mark_->x, mark_->y, value_or_nan(entry_.x, r + 1), value_or_nan(entry_.y, r + 1));
    distance_row_ = r + 1;
    distance_mark_ = mark_;
    distance_next_ = d1;
    const double v = (d0 - d1) / dt * kKnotsPerMetrePerSecond;
    if (std::isfinite(v)) out_[r] = static_cast<float>(v);
  }

  const CrossLogEntry& entry_;
  const RoundingMarks& marks_;
  double max_gap_ms_;
  std::span<float> out_;
  LegCursor legs_;
  StepCursor kinds_;
  std::uint64_t rows_;
  double g1_ = kNan, k1_ = kNan;
  std::optional<std::int32_t> looked_up_;
  const RoundingMark* mark_ = nullptr;
  std::uint64_t distance_row_ = 0;
  const RoundingMark* distance_mark_ = nullptr;
  double distance_next_ = kNan;
};

// Rows per stretch when a log's columns are written together: the rows' inputs are read from memory
// once and stay in a core's own cache for the second pass.
constexpr std::uint64_t kRowsPerStretch = 2048;

void log_columns(const CrossLogEntry& entry, const LegSummaryMap& summaries, const RoundingMarks& marks,
                 const CurrentLegColumns& out, double max_gap_ms) {
  LegProgressRows progress(entry, summaries, marks, out);
  if (out.vmc.empty()) return progress.run(0, entry.row_count);
  VmcRows vmc_rows(entry, marks, max_gap_ms, out.vmc);
  for (std::uint64_t begin = 0; begin < entry.row_count; begin += kRowsPerStretch) {
    const std::uint64_t end = std::min(entry.row_count, begin + kRowsPerStretch);
    progress.run(begin, end);
    vmc_rows.run(begin, end);
  }
}

}  // namespace

CurrentLegMetrics compute_current_leg_metrics(const CrossLogEntryMap& entries, std::span<const std::string> listed,
                                              const std::map<std::string, CurrentLegColumns>& into,
                                              Executor& executor, double max_gap_ms) {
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
    log_columns(*logs[i].first, metrics.summaries.at(id), metrics.marks, metrics.columns.at(id), max_gap_ms);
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
  VmcRows(entry, marks, max_gap_ms, out).run(0, entry.row_count);
}

}  // namespace bw::core::crosslog
