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

// kNoLeg maps to itself instead of being decremented into some other key. Leg 3 gives 2, and the
// mark stored for leg 2 is where leg 3 starts.
std::int32_t previous_leg(std::int32_t leg) { return leg == kNoLeg ? leg : leg - 1; }

double distance(double ax, double ay, double bx, double by) {
  // hypot returns infinity for an infinite argument even when the other is NaN, so the inputs are
  // checked first and a bad position always yields NaN.
  if (!std::isfinite(ax) || !std::isfinite(ay) || !std::isfinite(bx) || !std::isfinite(by)) return kNan;
  return std::hypot(bx - ax, by - ay);
}

// toturn and currentlegsailed of one log, over ascending stretches of its rows.
class LegProgressRows {
 public:
  // With no summaries rows_ is 0 and run does nothing. Otherwise the shortest of the log and the
  // two output columns bounds the rows, which keeps the indexed writes in range. The arguments are
  // held by reference and must outlive the object.
  LegProgressRows(const CrossLogEntry& entry, const LegSummaryMap& summaries, const RoundingMarks& marks,
                  const CurrentLegColumns& out)
      : entry_(entry), summaries_(summaries), marks_(marks), out_(out), legs_(entry),
        rows_(summaries.empty() ? 0
                                : std::min<std::uint64_t>({entry.row_count, out.toturn.size(), out.currentlegsailed.size()})) {}

  void run(std::uint64_t begin, std::uint64_t end) {
    end = std::min(end, rows_);
    // Rows on one leg value come in long stretches: each is looked up once and then run through.
    for (std::uint64_t j = begin; j < end;) {
      const double g = legs_.at(j);
      const std::uint64_t until = legs_.holds_until(j, end);
      // Rows without a finite leg are skipped and keep what the output columns already held, so
      // the caller fills these beforehand, for example with NaN.
      if (std::isfinite(g)) rows_on_leg(round_i32(g), j, until);
      j = until;
    }
  }

 private:
  void rows_on_leg(std::int32_t leg, std::uint64_t begin, std::uint64_t end) {
    // The lookups are kept between calls, since one leg may arrive in several stretches. A failed
    // lookup is kept too, as a null pointer.
    if (looked_up_ != leg) {
      looked_up_ = leg;
      const auto at = summaries_.find(leg);
      summary_ = at == summaries_.end() ? nullptr : &at->second;
      end_ = mark_of(marks_, leg);
      start_ = mark_of(marks_, previous_leg(leg));
    }
    if (summary_ == nullptr) return;
    const LegSummary& r = *summary_;
    // Progress on a reach is measured in x and y towards the mark; on the other kinds the
    // difference in upd is enough.
    if (r.kind == kKindReach) {
      for (std::uint64_t j = begin; j < end; ++j) reach_row(r, j);
      return;
    }
    // The sign makes progress positive on legs where upd falls. Downwind from 900 to 100, a boat
    // at 250 has (100 - 250) * -1 = 150 to turn and -1 * (250 - 900) = 650 sailed.
    const double f = r.kind == kKindDownwind ? -1.0 : 1.0;
    // A rounding mark takes precedence over the log's own summary. If the mark exists but its upd
    // is not finite, there is no fall back to the summary and the value stays unwritten.
    const double finish = end_ != nullptr ? end_->upd : r.upd_end;
    const double start = start_ != nullptr ? start_->upd : r.upd_start;
    entry_.updistabs.visit([&](auto upd) {
      // Rows past the column read no value: nothing is written there.
      const std::uint64_t last = std::min<std::uint64_t>(end, upd.size());
      for (std::uint64_t j = begin; j < last; ++j) {
        const double u = static_cast<double>(upd[j]);
        if (!std::isfinite(u)) continue;
        if (std::isfinite(finish)) {
          // A boat that has overshot the finish value gets 0, not a negative distance. The two
          // outputs are checked separately, so one can be written while the other is not.
          const double to_turn = std::max((finish - u) * f, 0.0);
          if (std::isfinite(to_turn)) out_.toturn[j] = static_cast<float>(to_turn);
        }
        if (std::isfinite(start)) {
          const double sailed = std::max(f * (u - start), 0.0);
          if (std::isfinite(sailed)) out_.currentlegsailed[j] = static_cast<float>(sailed);
        }
      }
    });
  }

  void reach_row(const LegSummary& r, std::uint64_t j) {
    double to_turn = kNan, sailed = kNan;
    const double x = value_or_nan(entry_.x, j), y = value_or_nan(entry_.y, j);
    if (end_ != nullptr) to_turn = distance(x, y, end_->x, end_->y);
    // With both marks known, sailed is the part of the mark-to-mark distance already closed: marks
    // 1000 apart with 400 to turn give 600. A boat further from the end mark than the start mark
    // is gets 0.
    if (std::isfinite(to_turn) && start_ != nullptr && end_ != nullptr) {
      const double d = distance(start_->x, start_->y, end_->x, end_->y);
      sailed = d - to_turn > 0 ? d - to_turn : 0;  // also 0 when d is NaN
    } else {
      // Without both marks, sailed is the straight line from the leg's own recorded start. A row
      // with no position gives NaN here as well and writes nothing.
      sailed = distance(r.x_start, r.y_start, x, y);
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
  // Key of the three pointers below. It is empty until the first lookup, so no leg number, kNoLeg
  // included, can be mistaken for one already looked up.
  std::optional<std::int32_t> looked_up_;
  const LegSummary* summary_ = nullptr;
  const RoundingMark* end_ = nullptr;
  const RoundingMark* start_ = nullptr;
};

// vmc of one log, over ascending stretches of its rows: each row from itself and the next.
class VmcRows {
 public:
  // The last row has no next row to be measured against, hence row_count - 1. Logs of fewer than
  // two rows are handled apart because 0 - 1 would wrap around in unsigned arithmetic.
  VmcRows(const CrossLogEntry& entry, const RoundingMarks& marks, double max_gap_ms, std::span<float> out)
      : entry_(entry), marks_(marks), max_gap_ms_(max_gap_ms), out_(out), legs_(entry), kinds_(entry.leg_kind_series),
        rows_(entry.row_count < 2 ? 0 : std::min<std::uint64_t>(entry.row_count - 1, out.size())) {}

  void run(std::uint64_t begin, std::uint64_t end) {
    end = std::min(end, rows_);
    for (std::uint64_t r = begin; r < end;) {
      const double g = legs_.at(r), k = kinds_.at(r);
      // Rows before the last of a stretch on one leg and kind share both with the next row.
      const std::uint64_t same = std::min(legs_.holds_until(r, end + 1), kinds_.holds_until(r));
      // inner is the last row of the stretch, or end if the stretch reaches beyond it. For rows 0
      // to 10 with a new leg at 6, same is 6 and inner 5: rows 0 to 4 go together and row 5 is
      // handled alone.
      const std::uint64_t inner = std::min(same - 1, end);
      if (r < inner && std::isfinite(g) && std::isfinite(k) && k != 0) {
        if (const RoundingMark* mark = mark_at(g)) rows_to_mark(*mark, r, inner);
      }
      if (inner >= end) return;
      // Reading row inner + 1 here moves the cursors no further than the next pass of the loop
      // starts, so reads stay in ascending order, also from one call of run to the next.
      row(inner);
      r = inner + 1;
    }
  }

 private:
  const RoundingMark* mark_at(double g) {
    const std::int32_t leg = round_i32(g);
    if (looked_up_ != leg) {
      looked_up_ = leg;
      mark_ = mark_of(marks_, leg);
    }
    return mark_;
  }

  double distance_at(const RoundingMark& mark, std::uint64_t r) const {
    return distance(mark.x, mark.y, value_or_nan(entry_.x, r), value_or_nan(entry_.y, r));
  }

  // Rows [begin, end) whose next row lies on the same leg and kind, towards `mark`; each row's
  // distance to the mark is found once.
  void rows_to_mark(const RoundingMark& mark, std::uint64_t begin, std::uint64_t end) {
    const std::span<const double> ts = entry_.ts;
    // True while d0 is the distance at the current row. After a skipped row it belongs to an
    // earlier one and has to be computed again.
    bool known = false;
    double d0 = kNan;
    for (std::uint64_t r = begin; r < end; ++r) {
      const double dt = (value_or_nan(ts, r + 1) - value_or_nan(ts, r)) / 1000;
      // Repeated or backward timestamps would divide by zero or flip the sign, and a long gap
      // would average over time that was not recorded. The limit is in milliseconds, dt in
      // seconds.
      if (!std::isfinite(dt) || dt <= 0 || dt * 1000 > max_gap_ms_) {
        known = false;
        continue;
      }
      if (!known) d0 = distance_at(mark, r);
      const double d1 = distance_at(mark, r + 1);
      // Closing on the mark is positive: from 500 to 492 in 2 s is 4 metres per second, then
      // converted to knots. Sailing away gives a negative value.
      const double v = (d0 - d1) / dt * kKnotsPerMetrePerSecond;
      if (std::isfinite(v)) out_[r] = static_cast<float>(v);
      // A NaN distance is carried over as well: one row without a position leaves both pairs it
      // belongs to unwritten.
      d0 = d1;
      known = true;
    }
  }

  // One row, with the next row's leg and kind read afresh.
  void row(std::uint64_t r) {
    const double g0 = legs_.at(r), k0 = kinds_.at(r);
    const double g1 = legs_.at(r + 1), k1 = kinds_.at(r + 1);
    if (!std::isfinite(g0) || !std::isfinite(k0) || k0 == 0) return;
    // A NaN leg or kind in the next row compares unequal, so it ends here too.
    if (g1 != g0 || k1 != k0) return;
    const RoundingMark* mark = mark_at(g0);
    if (mark == nullptr) return;
    rows_to_mark(*mark, r, r + 1);
  }

  const CrossLogEntry& entry_;
  const RoundingMarks& marks_;
  double max_gap_ms_;
  std::span<float> out_;
  LegCursor legs_;
  StepCursor kinds_;
  std::uint64_t rows_;
  std::optional<std::int32_t> looked_up_;
  const RoundingMark* mark_ = nullptr;
};

// Rows per stretch when a log's columns are written together: the rows' inputs are read from memory
// once and stay in a core's own cache for the second pass.
constexpr std::uint64_t kRowsPerStretch = 2048;

void log_columns(const CrossLogEntry& entry, const LegSummaryMap& summaries, const RoundingMarks& marks,
                 const CurrentLegColumns& out, double max_gap_ms) {
  LegProgressRows progress(entry, summaries, marks, out);
  // An empty vmc column means vmc was not asked for, and the log is then done in one pass.
  if (out.vmc.empty()) return progress.run(0, entry.row_count);
  VmcRows vmc_rows(entry, marks, max_gap_ms, out.vmc);
  for (std::uint64_t begin = 0; begin < entry.row_count; begin += kRowsPerStretch) {
    const std::uint64_t end = std::min(entry.row_count, begin + kRowsPerStretch);
    progress.run(begin, end);
    // The last row of a stretch reads the first row of the next one, so splitting the log does not
    // change its vmc.
    vmc_rows.run(begin, end);
  }
}

}  // namespace

// Works in three phases: leg summaries per log, marks across the listed logs, then the columns,
// which need both. Unknown ids are skipped and repeated ones are handled once.
CurrentLegMetrics compute_current_leg_metrics(const CrossLogEntryMap& entries, std::span<const std::string> listed,
                                              const std::map<std::string, CurrentLegColumns>& into,
                                              Executor& executor, double max_gap_ms) {
  CurrentLegMetrics metrics;
  // Each log summarized once, in parts, into its place in the map.
  std::vector<std::pair<const CrossLogEntry*, LegSummaryMap*>> summarized;
  for (const std::string& id : listed) {
    const auto at = entries.find(id);
    if (at == entries.end() || metrics.summaries.contains(id)) continue;
    // The entry is created here, before the parts start, so they write through separate pointers
    // and never change the map itself.
    summarized.emplace_back(&at->second, &metrics.summaries[id]);
  }
  run_items_in_parts(executor, summarized.size(),
                     [&](std::size_t k) { *summarized[k].second = summarize_log_legs(*summarized[k].first); });
  metrics.marks = find_rounding_marks(entries, listed, executor);
  std::vector<std::pair<const CrossLogEntry*, const std::string*>> logs;
  for (const std::string& id : listed) {
    const auto at = entries.find(id);
    const auto out = into.find(id);
    // A log without output columns gets none computed, yet it has already been summarized and
    // passed to the search for marks.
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
    // The vmc column is not given, so this overload fills toturn and currentlegsailed alone.
    into.emplace(id, CurrentLegColumns{toturn, sailed});
  }
  CurrentLegMetrics metrics = compute_current_leg_metrics(entries, listed, into);
  // The columns in metrics refer to these buffers, so the result has to own them.
  metrics.owned = std::move(owned);  // a moved vector keeps its buffers
  return metrics;
}

// Runs the whole log as one stretch. Rows without a value are left as the caller filled them.
void vmc(const CrossLogEntry& entry, const RoundingMarks& marks, double max_gap_ms, std::span<float> out) {
  VmcRows(entry, marks, max_gap_ms, out).run(0, entry.row_count);
}

}  // namespace bw::core::crosslog
