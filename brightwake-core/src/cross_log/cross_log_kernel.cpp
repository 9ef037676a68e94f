// The cross-log kernel's driver: the order of the phases, the log lists, the skip rules, the
// sample loop, the packing and the profile.
#include "brightwake/core/cross_log/cross_log_kernel.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "brightwake/core/calculation_timing/calculation_timing.h"
#include "brightwake/core/cross_log/current_leg_metrics.h"
#include "brightwake/core/cross_log/fleet_legs.h"
#include "brightwake/core/cross_log/fleet_ranking.h"
#include "brightwake/core/cross_log/leg_summaries.h"
#include "brightwake/core/cross_log/time_to_leader.h"
#include "brightwake/foundation/large_buffers.h"
#include "brightwake/foundation/text.h"
#include "brightwake/json/record.h"

namespace bw::core::crosslog {

namespace {

using Clock = std::chrono::steady_clock;

std::uint32_t clamp_u32(std::uint64_t v) {
  return v > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                       : static_cast<std::uint32_t>(v);
}

// The seven columns of one output log in kOutputKeys order, each one value per row, NaN at first.
using OutputSpans = std::array<std::span<float>, 7>;
constexpr std::size_t kToturn = 0, kSailed = 1, kVmc = 2, kDtl = 3, kTtl = 4, kLeader = 5, kRank = 6;
constexpr float kNanF = std::bit_cast<float>(kColumnNanBits);  // the columns' NaN, bit for bit

// Times of one phase, added into a profile field.
class PhaseClock {
 public:
  PhaseClock() : started_(Clock::now()) {}
  double lap() {
    const Clock::time_point now = Clock::now();
    const double ms = duration_ms(now - started_);
    started_ = now;
    return ms;
  }

 private:
  Clock::time_point started_;
};

struct LoopTimes {
  double resolve = 0, sort = 0, rank = 0, leader = 0, write = 0;
};

struct Comparison {
  std::uint64_t driver_samples = 0;
  TimelineCounters timeline;
  TtlCounters ttl;
  std::uint64_t cache_samples = 0;
  LoopTimes loop;
};

// The leader, rank and distance last written to a finished boat's row: its finish row, written again
// at every grid time after it finished (once, at the end, for a boat pooled by the ranking).
struct FinishedWrite {
  bool written = false;
  std::uint64_t row = 0;
  float leader = 0, rank = 0;
  bool dtl_written = false;
  float dtl = 0;
};

// Grid stretches per part that runs at once (each costs one block ranked twice).
constexpr std::size_t kStretchesPerPart = 4;

// One stretch of the grid's blocks: what its ranking leaves besides the rows it writes.
struct GridStretch {
  std::size_t first_block = 0, end_block = 0;
  std::optional<FleetRanking> started;  // the ranking it started from, when that was guessed
  std::optional<FleetRanking> ended;
  LeaderTrajectories leaders;
  std::vector<FinishedWrite> finished;  // per series
  // The last grid time written and its leader (a log index), for the rows of the pooled boats.
  std::optional<std::size_t> last_written;
  std::size_t last_leader = 0;
  TimelineCounters timeline;
  LoopTimes loop;
};

// Ranks the grid in stretches. A stretch's ranking depends on the grid times before it only
// through the small state FleetRanking carries, so the stretches run at once, each from the state the
// block before it leaves when ranked afresh; a stretch whose guess proves wrong once the one before has
// ended runs again from the true state. The rows of finished boats are shared by every stretch after
// the finish: their writes are kept apart and made in grid order at the end.
class FleetLoop {
 public:
  FleetLoop(std::span<const SampleSeries> series, const Timeline& timeline, std::vector<const OutputSpans*> columns,
            const FleetLegLengths& lengths, double gap_ms, bool detailed)
      : series_(series), timeline_(timeline), columns_(std::move(columns)), lengths_(lengths), gap_ms_(gap_ms),
        detailed_(detailed) {
    ids_.reserve(series.size());
    for (const SampleSeries& s : series) ids_.push_back(s.entry->log_id);
  }

  // Boats held at their finish: the ones whose hold has begun by a grid time and not yet pooled by the
  // ranking, which go among that time's states when it is ranked.
  struct Held {
    std::size_t next = 0;  // into held_order_
    std::vector<std::size_t> pending;
  };

  void run(Executor& executor, Comparison& c) {
    const std::size_t blocks = (timeline_.grid().size() + StateResolver::kBlock - 1) / StateResolver::kBlock;
    // Stretches beyond the parts that run at once even out parts slowed by other work on the machine.
    const std::size_t parts = parts_worth(executor, blocks, blocks);
    const std::size_t count = parts == 1 ? 1 : std::min(blocks, kStretchesPerPart * parts);
    std::vector<GridStretch> stretches(count);
    // Where resolving starts: block 0, then for each later stretch the block before it (ranked to
    // guess its state) and its own first block (when it runs again).
    std::vector<std::size_t> starts;
    for (std::size_t k = 0; k < count; ++k) {
      stretches[k].first_block = blocks * k / count;
      stretches[k].end_block = blocks * (k + 1) / count;
      starts.push_back(k == 0 ? 0 : stretches[k].first_block - 1);
      if (k > 0) starts.push_back(stretches[k].first_block);
    }
    spans_ = series_spans(series_, timeline_, gap_ms_, executor);
    for (std::size_t i = 0; i < spans_.size(); ++i) {
      if (!spans_[i].none && spans_[i].held) held_order_.push_back(i);
    }
    std::stable_sort(held_order_.begin(), held_order_.end(),
                     [&](std::size_t a, std::size_t b) { return spans_[a].finished < spans_[b].finished; });
    const std::vector<std::uint64_t> cursors = StateResolver::cursors_at(series_, timeline_, starts, executor);
    const auto cursors_of = [&](std::size_t k, bool guessed) {
      const std::size_t at = k == 0 ? 0 : 2 * k - (guessed ? 1 : 0);
      return std::span<const std::uint64_t>(cursors).subspan(at * series_.size(), series_.size());
    };
    run_parts(executor, count, [&](std::size_t k) {
      FleetRanking ranking(ids_, lengths_);
      if (k == 0) return rank_stretch(stretches[k], 0, ranking, cursors_of(k, false), sequential_executor());
      rank_stretch(stretches[k], stretches[k].first_block - 1, ranking, cursors_of(k, true), sequential_executor());
    });
    for (std::size_t k = 1; k < count; ++k) {
      GridStretch& stretch = stretches[k];
      const FleetRanking& truth = *stretches[k - 1].ended;
      if (stretch.started->same_state(truth)) continue;
      stretch.leaders = LeaderTrajectories();
      stretch.last_written.reset();
      stretch.timeline = TimelineCounters();
      stretch.loop = LoopTimes();
      FleetRanking ranking(truth);
      rank_stretch(stretch, stretch.first_block, ranking, cursors_of(k, false), executor);
    }
    for (GridStretch& stretch : stretches) {
      for (std::size_t i = 0; i < stretch.finished.size(); ++i) {
        const FinishedWrite& f = stretch.finished[i];
        if (!f.written) continue;
        const OutputSpans& out = *columns_[i];
        out[kLeader][f.row] = f.leader;
        out[kRank][f.row] = f.rank;
        if (f.dtl_written) out[kDtl][f.row] = f.dtl;
      }
      trajectories_.append(std::move(stretch.leaders), c.ttl);
      c.timeline.terminal_held += stretch.timeline.terminal_held;
      c.timeline.range_skips += stretch.timeline.range_skips;
      c.timeline.gap_skips += stretch.timeline.gap_skips;
      c.timeline.single_resolved += stretch.timeline.single_resolved;
      c.timeline.multi_resolved = saturating_add_u64(c.timeline.multi_resolved, stretch.timeline.multi_resolved);
      c.loop.resolve += stretch.loop.resolve;
      c.loop.sort += stretch.loop.sort;
      c.loop.rank += stretch.loop.rank;
      c.loop.leader += stretch.loop.leader;
      c.loop.write += stretch.loop.write;
    }
  }

  LeaderTrajectories& trajectories() { return trajectories_; }

 private:
  // Ranks the blocks of `stretch` from `ranking`, which holds the state before block `from`; the
  // blocks before the stretch's first only bring the ranking up to date. `executor` resolves the boats
  // of the next block beside the ranking.
  void rank_stretch(GridStretch& stretch, std::size_t from, FleetRanking& ranking,
                    std::span<const std::uint64_t> cursors, Executor& executor) const {
    stretch.finished.assign(series_.size(), FinishedWrite{});
    StateResolver resolver(series_, timeline_, gap_ms_, spans_, cursors, stretch.first_block);
    std::vector<FleetState> gathered;  // a grid time's states when some boat has none
    std::vector<FleetState> joined;    // or when held boats join them
    Held held;
    RankedFleet ranked;
    PhaseClock step;
    const auto resolve_block = [&](std::size_t block) {
      if (detailed_) step.lap();
      run_items_in_parts(executor, resolver.prepare(block), [&](std::size_t i) { resolver.resolve(block, i); });
      if (detailed_) stretch.loop.resolve += step.lap();
    };
    const auto rank_block = [&](std::size_t block) {
      if (block == stretch.first_block && block > from) stretch.started.emplace(ranking);
      const std::size_t end = std::min(timeline_.grid().size(), (block + 1) * StateResolver::kBlock);
      for (std::size_t g = block * StateResolver::kBlock; g < end; ++g) {
        enter_held(held, g, ranking);
        rank_at(stretch, resolver, g, ranking, ranked, gathered, joined, held, block >= stretch.first_block, step);
      }
    };
    const std::size_t end = stretch.end_block;
    if (from < end) resolve_block(from);
    for (std::size_t block = from; block < end; ++block) {
      const std::size_t boats = block + 1 < end ? resolver.prepare(block + 1) : 0;
      const std::size_t helpers = boats > 0 ? parts_worth(executor, boats + 1, boats + 1) - 1 : 0;
      if (helpers == 0) {
        rank_block(block);
        if (detailed_) step.lap();
        for (std::size_t i = 0; i < boats; ++i) resolver.resolve(block + 1, i);
        if (detailed_) stretch.loop.resolve += step.lap();
        continue;
      }
      run_parts(executor, helpers + 1, [&](std::size_t part) {
        if (part == 0) return rank_block(block);
        for (std::size_t i = boats * (part - 1) / helpers; i < boats * part / helpers; ++i) resolver.resolve(block + 1, i);
      });
    }
    resolver.add_counters(stretch.timeline, end);
    write_pooled(stretch, ranking);
    stretch.ended.emplace(ranking);
  }

  // Boats whose hold begins by grid time `g`: pooled when their rank is frozen, else pending.
  void enter_held(Held& held, std::size_t g, FleetRanking& ranking) const {
    for (; held.next < held_order_.size() && spans_[held_order_[held.next]].finished < g; ++held.next) {
      const std::size_t i = held_order_[held.next];
      if (ranking.pooled(i)) continue;
      if (ranking.frozen(i)) {
        ranking.pool(series_, i, g);
      } else {
        held.pending.push_back(i);
      }
    }
  }

  // A pooled boat's row as the stretch's last written grid time left it, when it was pooled by then.
  void write_pooled(GridStretch& stretch, const FleetRanking& ranking) const {
    if (!stretch.last_written || ranking.pooled_count() == 0) return;
    for (const std::size_t i : held_order_) {
      if (!ranking.pooled(i) || ranking.pooled_since(i) > *stretch.last_written) continue;
      FinishedWrite& f = stretch.finished[i];
      f.written = true;
      f.row = *series_[i].finish_row;
      f.leader = stretch.last_leader == i ? 1.0f : 0.0f;
      f.rank = static_cast<float>(ranking.frozen_rank(i));
      if (const std::optional<double> d = ranking.finished_dtl(i)) {
        f.dtl_written = true;
        f.dtl = static_cast<float>(*d);
      }
    }
  }

  // One grid time: ranked, and when `write`, its exact rows written; rows of a grid time passed over are
  // left NaN (a stretch run again may have written them before).
  void rank_at(GridStretch& stretch, const StateResolver& resolver, std::size_t g, FleetRanking& ranking,
               RankedFleet& ranked, std::vector<FleetState>& gathered, std::vector<FleetState>& joined, Held& held,
               bool write, PhaseClock& step) const {
    LoopTimes& loop = stretch.loop;
    if (detailed_) step.lap();
    std::span<const FleetState> states = resolver.states_at(g, gathered);
    if (detailed_) loop.resolve += step.lap();
    // Every boat held at its finish has a state here too: pending ones or pooled.
    const std::size_t apart = held.pending.size() + ranking.pooled_count();
    const std::size_t count = states.size() + apart;
    const std::optional<std::size_t> reference = ranking.reference_log();
    const bool reference_held =
        reference && spans_[*reference].held && !spans_[*reference].none && spans_[*reference].finished < g;
    bool passed = !ranking.reference_present(states, series_, apart > 0, reference_held) || count == 0;
    if (!passed && count == 1) {
      if (write) ++stretch.timeline.single_resolved;
      const bool only_listed = states.size() == 1;
      passed = only_listed && !(series_[states.front().log_index].is_race_log() && states.front().finished);
    } else if (!passed && write) {
      stretch.timeline.multi_resolved = saturating_add_u64(stretch.timeline.multi_resolved, count);
    }
    if (passed) {
      if (write) clear_rows(states);
      return;
    }
    const bool whole = ranking.needs_whole_fleet(states);
    if (!held.pending.empty() || whole) {
      joined.assign(states.begin(), states.end());
      for (const std::size_t i : held.pending) joined.push_back(held_state(series_[i], i));
      if (whole) {
        for (const std::size_t i : held_order_) {
          if (ranking.pooled(i)) joined.push_back(held_state(series_[i], i));
        }
      }
      // In series order, as the states of a grid time come.
      std::sort(joined.begin(), joined.end(),
                [](const FleetState& a, const FleetState& b) { return a.log_index < b.log_index; });
      states = joined;
    }
    if (detailed_) step.lap();
    ranking.order(states, series_, ranked, whole);
    if (detailed_) loop.sort += step.lap();
    ranking.rank(states, ranked);
    if (detailed_) loop.rank += step.lap();
    // The pending boats' ranks are frozen now.
    for (const std::size_t i : held.pending) ranking.pool(series_, i, g + 1);
    held.pending.clear();
    if (!write) return;
    TtlCounters counted_on_append;
    // A boat held at its finish records nothing (no longer exact).
    if (ranked.race_mode && !ranked.pooled_leader) stretch.leaders.record(states[ranked.leader], counted_on_append);
    if (ranked.race_mode) {
      stretch.last_written = g;
      stretch.last_leader = ranked.pooled_leader ? *ranked.pooled_leader : states[ranked.leader].log_index;
    }
    if (detailed_) loop.leader += step.lap();
    for (std::size_t k = 0; k < states.size(); ++k) {
      const FleetState& s = states[k];
      if (!s.exact && !s.finished) continue;
      const OutputSpans& out = *columns_[s.log_index];
      if (s.row >= out[kRank].size()) continue;
      const float leader = k == ranked.leader ? 1.0f : 0.0f;
      const float rank = static_cast<float>(ranked.rank[k]);
      const std::optional<double> d = ranking.dtl(states, ranked, k);
      if (s.finished) {
        FinishedWrite& f = stretch.finished[s.log_index];
        f.written = true;
        f.row = s.row;
        f.leader = leader;
        f.rank = rank;
        if (d) {
          f.dtl_written = true;
          f.dtl = static_cast<float>(*d);
        }
        continue;
      }
      out[kLeader][s.row] = leader;
      out[kRank][s.row] = rank;
      if (d) out[kDtl][s.row] = static_cast<float>(*d);
    }
    if (detailed_) loop.write += step.lap();
  }

  void clear_rows(std::span<const FleetState> states) const {
    for (const FleetState& s : states) {
      const OutputSpans& out = *columns_[s.log_index];
      if (!s.exact || s.finished || s.row >= out[kRank].size()) continue;
      for (const std::size_t column : {kLeader, kRank, kDtl}) out[column][s.row] = kNanF;
    }
  }

  std::span<const SampleSeries> series_;
  const Timeline& timeline_;
  std::vector<const OutputSpans*> columns_;  // per series
  const FleetLegLengths& lengths_;
  double gap_ms_;
  bool detailed_;
  std::vector<std::string> ids_;
  std::vector<SeriesSpan> spans_;
  std::vector<std::size_t> held_order_;  // series held at their finish, by their finish time
  LeaderTrajectories trajectories_;
};

void run_comparison(std::span<const std::string> cross, std::span<const FiniteRange> ranges, const CrossLogEntryMap& entries,
                    const CurrentLegMetrics& metrics, const RoundingMarks& cross_marks,
                    const FleetLegLengths& lengths, const std::map<std::string, OutputSpans>& race, TimelineCacheSlot* slot,
                    std::string_view key, double gap_ms, bool detailed, Executor& executor, CrossLogKernelProfile& p,
                    Comparison& c) {
  PhaseClock phase;
  const std::vector<SampleSeries> series =
      build_sample_series(cross, entries, metrics.columns, cross_marks, c.cache_samples, executor, ranges);
  p.sample_cache_ms = phase.lap();
  const Timeline timeline = build_timeline(series, cross, slot, key, gap_ms, executor);
  c.driver_samples = timeline.grid().size();
  p.timeline_cache_hit = timeline.cache_hit;
  p.timeline_cache_retained_bytes = timeline.retained_bytes;
  p.driver_select_ms = phase.lap();

  std::vector<const OutputSpans*> columns;
  for (const SampleSeries& s : series) columns.push_back(&race.at(s.entry->log_id));
  FleetLoop loop(series, timeline, columns, lengths, gap_ms, detailed);
  loop.run(executor, c);
  p.driver_loop_ms = phase.lap();

  LeaderTrajectories& trajectories = loop.trajectories();
  trajectories.finish(c.ttl);
  p.ttl_sort_ms = phase.lap();
  // A log compared twice has one set of columns and fills them alike from either mention: filled once,
  // from its first, and counted once per mention.
  std::vector<std::size_t> first_of(series.size());
  std::vector<std::size_t> firsts;
  {
    std::unordered_map<const OutputSpans*, std::size_t> seen;
    seen.reserve(series.size());
    for (std::size_t i = 0; i < series.size(); ++i) {
      const auto [at, inserted] = seen.emplace(columns[i], i);
      first_of[i] = at->second;
      if (inserted) firsts.push_back(i);
    }
  }
  std::vector<TtlCounters> filled(series.size());
  run_items_in_parts(executor, firsts.size(), [&](std::size_t k) {
    const std::size_t i = firsts[k];
    trajectories.fill(series[i], (*columns[i])[kRank], gap_ms, (*columns[i])[kTtl], filled[i]);
  });
  for (std::size_t i = 0; i < series.size(); ++i) {
    c.ttl.pending += filled[first_of[i]].pending;
    c.ttl.written += filled[first_of[i]].written;
  }
  p.ttl_fill_ms = phase.lap();
}

// The listed ids, moved out of the request.
std::vector<std::string> listed_logs(CrossLogDerivedPackedRequest& request) {
  if (!request.open_log_ids.empty()) return std::move(request.open_log_ids);
  std::vector<std::string> ids;
  for (const CurrentLegEntryRequest& entry : request.entries) ids.push_back(entry.log_id);
  return ids;
}

void finish_profile(CrossLogKernelProfile& p, const Comparison& c, bool detailed) {
  p.driver_samples = clamp_u32(c.driver_samples);
  p.terminal_held_samples = clamp_u32(c.timeline.terminal_held);
  p.temporal_range_skips = clamp_u32(c.timeline.range_skips);
  p.temporal_gap_skips = clamp_u32(c.timeline.gap_skips);
  p.single_resolved_samples = clamp_u32(c.timeline.single_resolved);
  p.multi_resolved_samples = clamp_u32(c.timeline.multi_resolved);
  p.ttl_pending_samples = clamp_u32(c.ttl.pending);
  p.ttl_reference_legs = clamp_u32(c.ttl.reference_legs);
  p.ttl_leader_samples = clamp_u32(c.ttl.leader_samples);
  p.ttl_written = clamp_u32(c.ttl.written);
  p.cache_samples = clamp_u32(c.cache_samples);
  if (detailed) {
    p.driver_resolve_ms = c.loop.resolve;
    p.driver_sort_ms = c.loop.sort;
    p.driver_rank_ms = c.loop.rank;
    p.driver_leader_ms = c.loop.leader;
    p.driver_output_write_ms = c.loop.write;
    const double accounted = c.loop.resolve + c.loop.sort + c.loop.rank + c.loop.leader + c.loop.write;
    p.driver_loop_accounted_ms = accounted;
    p.driver_loop_unattributed_ms = std::max(p.driver_loop_ms - accounted, 0.0);
  }
}

}  // namespace

PackedColumnRef& CrossLogOutputEntry::column(std::size_t index) {
  return *std::array{&toturn, &currentlegsailed, &vmc, &dtl, &ttl, &leader, &rank}[index];
}

const PackedColumnRef& CrossLogOutputEntry::column(std::size_t index) const {
  return const_cast<CrossLogOutputEntry&>(*this).column(index);
}

namespace {

// The run shared by both result shapes. `place(output_ids)` gives each distinct output log its seven
// NaN columns, where the caller keeps them; the caller fills the copies of a log listed twice.
template <class Place>
CrossLogKernelProfile run_kernel(CrossLogRunInput& input, TimelineCacheSlot* slot, std::string_view cache_key,
                                 Executor& executor, Place place) {
  const Clock::time_point started = Clock::now();
  CrossLogKernelProfile p;
  const double gap_ms = input.max_gap_ms && std::isfinite(*input.max_gap_ms) && *input.max_gap_ms >= 0
                            ? *input.max_gap_ms
                            : kDefaultMaxGapMs;
  const bool detailed = input.detailed_profiling;
  PhaseClock phase;
  const CrossLogEntryMap& entries = input.entries;
  p.input_bytes = input.input_bytes;
  p.decode_entries_ms = input.decode_entries_ms;

  std::vector<std::string> listed = std::move(input.open_log_ids);
  if (listed.empty()) {
    for (const auto& [id, entry] : entries) listed.push_back(id);
  }
  std::vector<std::string> cross;
  for (const std::string& id : input.cross_log_open_log_ids ? *input.cross_log_open_log_ids : listed) {
    if (entries.contains(id)) cross.push_back(id);
  }
  std::vector<std::string> output_ids;
  for (const std::string& id : listed) {
    if (entries.contains(id)) output_ids.push_back(id);
  }
  p.request_setup_ms = phase.lap();
  align_fleet_legs(input.entries, cross, executor);
  p.align_fleet_ms = phase.lap();
  // Every output column is placed once, where the caller keeps it; the phases write into it.
  const std::map<std::string, OutputSpans> outputs = place(std::span<const std::string>(output_ids));
  const double place_ms = phase.lap();
  std::map<std::string, CurrentLegColumns> current_leg_into;
  for (const auto& [id, columns] : outputs) {
    current_leg_into.emplace(id, CurrentLegColumns{columns[kToturn], columns[kSailed]});
  }
  CurrentLegMetrics metrics = compute_current_leg_metrics(entries, listed, current_leg_into, executor);
  p.current_leg_ms = phase.lap();
  // The marks depend only on the logs they are found over: the compared logs are usually the listed ones.
  const RoundingMarks cross_marks = cross == listed ? metrics.marks : find_rounding_marks(entries, cross, executor);
  const FleetLegLengths lengths = fleet_leg_lengths(cross, metrics.summaries, cross_marks);
  p.fleet_leg_lengths_ms = phase.lap();
  // vmc belongs to the output set-up, over the listed logs' marks (found once, with the leg metrics).
  std::vector<std::pair<const CrossLogEntry*, std::span<float>>> vmc_logs;
  for (const auto& [id, columns] : outputs) vmc_logs.emplace_back(&entries.at(id), columns[kVmc]);
  run_items_in_parts(executor, vmc_logs.size(),
                     [&](std::size_t k) { vmc(*vmc_logs[k].first, metrics.marks, gap_ms, vmc_logs[k].second); });
  p.output_init_ms = place_ms + phase.lap();

  std::uint64_t total_samples = 0;
  for (const std::string& id : cross) total_samples = saturating_add_u64(total_samples, entries.at(id).row_count);
  p.open_logs = clamp_u32(cross.size());
  p.total_samples = clamp_u32(total_samples);
  p.profiling_mode = detailed ? "detailed" : "summary";
  // Each compared log's times read once, for the overlap and for its series.
  const std::vector<FiniteRange> ranges = cross.size() < 2 ? std::vector<FiniteRange>() : log_time_ranges(entries, cross, executor);
  if (cross.size() < 2) p.skip_reason = kSkipSingleOpenLog;
  else if (!logs_overlap_in_time(ranges, gap_ms)) p.skip_reason = kSkipNoOverlap;
  p.overlap_check_ms = phase.lap();

  Comparison comparison;
  if (p.skip_reason.empty()) {
    run_comparison(cross, ranges, entries, metrics, cross_marks, lengths, outputs, slot, cache_key, gap_ms, detailed,
                   executor, p, comparison);
    phase.lap();
  } else if (slot != nullptr) {
    slot->reset();
  }
  finish_profile(p, comparison, detailed);
  p.core_ms = since_ms(started) + p.decode_entries_ms;
  p.has_temporal_overlap = p.skip_reason.empty();
  return p;
}

// Closes the profile once the outputs are in their final shape (`pack_ms` after the phases).
void close_profile(CrossLogKernelProfile& p, double pack_ms) {
  p.output_pack_ms = pack_ms;
  p.core_ms += pack_ms;
  p.core_accounted_ms = p.decode_entries_ms + p.request_setup_ms + p.align_fleet_ms + p.current_leg_ms +
                        p.fleet_leg_lengths_ms + p.output_init_ms + p.overlap_check_ms + p.sample_cache_ms +
                        p.driver_select_ms + p.driver_loop_ms + p.ttl_sort_ms + p.ttl_fill_ms + p.output_pack_ms;
  p.core_unattributed_ms = std::max(p.core_ms - p.core_accounted_ms, 0.0);
}

// Calls `copy(first, k)` for every output k whose log was listed before, first at position `first`.
template <class Outputs, class Copy>
void fill_repeated_outputs(const Outputs& outputs, Copy copy) {
  std::unordered_map<std::string_view, std::size_t> first;
  first.reserve(outputs.size());
  for (std::size_t k = 0; k < outputs.size(); ++k) {
    const auto [at, inserted] = first.emplace(outputs[k].log_id, k);
    if (!inserted) copy(at->second, k);
  }
}

}  // namespace

CrossLogColumnsResult compute_crosslog_columns(CrossLogRunInput input, TimelineCacheSlot* slot,
                                               std::string_view cache_key, Executor& executor) {
  return compute_crosslog_columns(std::move(input), slot, cache_key, executor, CrossLogOutputRoom());
}

CrossLogColumnsResult compute_crosslog_columns(CrossLogRunInput input, TimelineCacheSlot* slot,
                                               std::string_view cache_key, Executor& executor,
                                               CrossLogOutputRoom room) {
  CrossLogColumnsResult result;
  const auto place = [&](std::span<const std::string> ids) {
    std::map<std::string, OutputSpans> spans;
    result.outputs.reserve(ids.size());  // the pointers below stay valid
    std::vector<CrossLogColumnOutput*> first;
    for (const std::string& id : ids) {
      CrossLogColumnOutput& output = result.outputs.emplace_back();
      output.log_id = id;
      if (spans.contains(id)) continue;  // filled from the first after the run
      spans[id];
      first.push_back(&output);
    }
    // Each column takes the smallest room column that holds it and is not twice its size (the column
    // is kept with its capacity); what no column takes is freed before any fresh column is allocated,
    // so the allocator can serve them from it.
    std::sort(room.begin(), room.end(), [](const auto& a, const auto& b) { return a.capacity() < b.capacity(); });
    for (CrossLogColumnOutput* output : first) {
      const std::uint64_t n = input.entries.at(output->log_id).row_count;
      for (std::vector<float>& column : output->columns) {
        const auto fits = std::lower_bound(room.begin(), room.end(), n,
                                           [](const std::vector<float>& r, std::uint64_t m) { return r.capacity() < m; });
        if (n == 0 || fits == room.end() || fits->capacity() / 2 > n) continue;
        column = std::move(*fits);
        room.erase(fits);
      }
    }
    CrossLogOutputRoom().swap(room);
    // Fresh pages cost a fault each: the logs' columns are filled in parts.
    run_items_in_parts(executor, first.size(), [&](std::size_t k) {
      const std::uint64_t n = input.entries.at(first[k]->log_id).row_count;
      for (std::vector<float>& column : first[k]->columns) {
        if (column.capacity() >= n) column.assign(n, kNanF);
        else column = nan_f32_column(n);
      }
    });
    for (CrossLogColumnOutput* output : first) {
      OutputSpans& placed = spans[output->log_id];
      for (std::size_t i = 0; i < output->columns.size(); ++i) placed[i] = output->columns[i];
    }
    return spans;
  };
  result.profile = run_kernel(input, slot, cache_key, executor, place);
  const Clock::time_point packing = Clock::now();
  fill_repeated_outputs(result.outputs, [&](std::size_t from, std::size_t to) {
    result.outputs[to].columns = result.outputs[from].columns;
  });
  close_profile(result.profile, since_ms(packing));
  return result;
}

Result<CrossLogKernelResult> compute_crosslog(CrossLogDerivedPackedRequest request, TimelineCacheSlot* slot,
                                              std::string_view cache_key, Executor& executor, Bytes room) {
  const Clock::time_point started = Clock::now();
  CrossLogRunInput input;
  for (const CurrentLegEntryRequest& entry : request.entries) {
    auto decoded = decode_current_leg_entry(entry, request.packed_bytes);
    if (!decoded) return decoded.failure();
    input.entries.insert_or_assign(entry.log_id, std::move(decoded).value());
  }
  // The entries view the packed bytes, which stay until the run ends; their requests go now.
  input.input_bytes = request.packed_bytes.size();
  input.open_log_ids = listed_logs(request);
  std::vector<CurrentLegEntryRequest>().swap(request.entries);
  input.cross_log_open_log_ids = std::move(request.cross_log_open_log_ids);
  input.max_gap_ms = request.max_gap_ms;
  input.detailed_profiling = request.detailed_profiling;
  input.decode_entries_ms = since_ms(started);

  CrossLogKernelResult result;
  // The phases write straight into the payload: every output's seven columns back to back.
  const auto place = [&](std::span<const std::string> ids) {
    std::uint64_t total = 0;
    for (const std::string& id : ids) total = saturating_add_u64(total, 28 * input.entries.at(id).row_count);
    // A room large enough is written over: its pages are faulted in already.
    if (room.capacity() >= total) {
      room.clear();
      result.payload = std::move(room);
    } else {
      Bytes().swap(room);  // freed before the fresh one is taken
      result.payload.reserve(total);
      // Every byte is written once: fresh 4 KiB pages would each cost a fault.
      advise_huge_pages(result.payload.data(), result.payload.capacity());
    }
    std::uint64_t offset = 0;
    result.entries.reserve(ids.size());
    for (const std::string& id : ids) {
      CrossLogOutputEntry& entry = result.entries.emplace_back();
      entry.log_id = id;
      const std::uint64_t n = input.entries.at(id).row_count;
      entry.row_count = clamp_u32(n);
      for (std::size_t i = 0; i < kOutputKeys.size(); ++i) {
        PackedColumnRef& ref = entry.column(i);
        ref.bytes.offset = offset;
        ref.bytes.byte_length = 4 * n;
        ref.length = clamp_u32(n);
        offset += 4 * n;
      }
    }
    // The NaNs go into the reserved room in parts, where a resize would first zero it on one thread.
    std::uint8_t* room = result.payload.data();
    run_items_in_parts(executor, result.entries.size(), [&](std::size_t k) {
      const PackedColumnRef& first = result.entries[k].toturn;
      std::fill_n(reinterpret_cast<std::uint32_t*>(room + first.bytes.offset), 7 * (first.bytes.byte_length / 4),
                  kColumnNanBits);
    });
    take_written_spare(result.payload, offset);
    // The phases write a log's first output; a later mention of it is a copy made after them.
    std::map<std::string, OutputSpans> spans;
    for (const CrossLogOutputEntry& entry : result.entries) {
      const auto [at, first] = spans.try_emplace(entry.log_id);
      if (!first) continue;
      OutputSpans& placed = at->second;
      for (std::size_t i = 0; i < kOutputKeys.size(); ++i) {
        const PackedColumnRef& ref = entry.column(i);
        // A little-endian host's floats are their bytes; the payload holds nothing else.
        placed[i] = {reinterpret_cast<float*>(result.payload.data() + ref.bytes.offset), ref.bytes.byte_length / 4};
      }
    }
    return spans;
  };
  result.profile = run_kernel(input, slot, cache_key, executor, place);
  const Clock::time_point packing = Clock::now();
  fill_repeated_outputs(result.entries, [&](std::size_t from, std::size_t to) {
    const PackedColumnRef& a = result.entries[from].toturn;
    std::memcpy(result.payload.data() + result.entries[to].toturn.bytes.offset, result.payload.data() + a.bytes.offset,
                7 * static_cast<std::size_t>(a.bytes.byte_length));
  });
  close_profile(result.profile, since_ms(packing));
  result.profile.returned_bytes = result.payload.size();
  return result;
}

Result<CrossLogDerivedPackedResponse> compute_crosslog_derived(CrossLogDerivedPackedRequest request,
                                                               Executor& executor) {
  BW_TRY_STATUS(check_current_leg_request_rows(request));
  auto run = compute_crosslog(std::move(request), nullptr, "", executor);
  if (!run) return run.failure();
  CrossLogDerivedPackedResponse response;
  response.outputs = std::move(run->entries);
  response.packed_bytes = std::move(run->payload);
  static_cast<CrossLogKernelProfile&>(response.profile) = std::move(run->profile);
  return response;
}

using json::field;

const json::RecordSpec& PackedColumnRef::json_record() {
  using R = PackedColumnRef;
  static const json::RecordSpec record_spec("PackedColumnRef", {
                                                             field("type", &R::type),
                                                             field("bytes", &R::bytes),
                                                             field("length", &R::length),
                                                         });
  return record_spec;
}

const json::RecordSpec& CrossLogOutputEntry::json_record() {
  using R = CrossLogOutputEntry;
  static const json::RecordSpec record_spec("CrossLogOutputEntry", {
                                                                 field("logId", &R::log_id),
                                                                 field("rowCount", &R::row_count),
                                                                 field("toturn", &R::toturn),
                                                                 field("currentlegsailed", &R::currentlegsailed),
                                                                 field("vmc", &R::vmc),
                                                                 field("dtl", &R::dtl),
                                                                 field("ttl", &R::ttl),
                                                                 field("leader", &R::leader),
                                                                 field("rank", &R::rank),
                                                             });
  return record_spec;
}

namespace {

// The profile's fields. The kernel's record names the whole run "core"; the packed command's answer
// names the same three times "run".
std::vector<json::Field> profile_fields(bool run_keys) {
  using R = CrossLogKernelProfile;
  const std::string_view total = run_keys ? "runMs" : "coreMs";
  const std::string_view accounted = run_keys ? "runAccountedMs" : "coreAccountedMs";
  const std::string_view unattributed = run_keys ? "runUnattributedMs" : "coreUnattributedMs";
  return {
      field("timelineCacheHit", &R::timeline_cache_hit),
      field("timelineCacheRetainedBytes", &R::timeline_cache_retained_bytes),
      field("profileSchemaVersion", &R::profile_schema_version),
      field("profilingMode", &R::profiling_mode),
      field("kernelRevision", &R::kernel_revision),
      field("native", &R::native),
      field(total, &R::core_ms),
      field("decodeEntriesMs", &R::decode_entries_ms),
      field("requestSetupMs", &R::request_setup_ms),
      field("alignFleetMs", &R::align_fleet_ms),
      field("currentLegMs", &R::current_leg_ms),
      field("fleetLegLengthsMs", &R::fleet_leg_lengths_ms),
      field("outputInitMs", &R::output_init_ms),
      field("overlapCheckMs", &R::overlap_check_ms),
      field("sampleCacheMs", &R::sample_cache_ms),
      field("driverSelectMs", &R::driver_select_ms),
      field("driverLoopMs", &R::driver_loop_ms),
      field("driverResolveMs", &R::driver_resolve_ms),
      field("driverSortMs", &R::driver_sort_ms),
      field("driverRankMs", &R::driver_rank_ms),
      field("driverLeaderMs", &R::driver_leader_ms),
      field("driverOutputWriteMs", &R::driver_output_write_ms),
      field("driverLoopAccountedMs", &R::driver_loop_accounted_ms),
      field("driverLoopUnattributedMs", &R::driver_loop_unattributed_ms),
      field("ttlSortMs", &R::ttl_sort_ms),
      field("ttlFillMs", &R::ttl_fill_ms),
      field("outputPackMs", &R::output_pack_ms),
      field(accounted, &R::core_accounted_ms),
      field(unattributed, &R::core_unattributed_ms),
      field("openLogs", &R::open_logs),
      field("totalSamples", &R::total_samples),
      field("driverSamples", &R::driver_samples),
      field("terminalHeldSamples", &R::terminal_held_samples),
      field("ttlPendingSamples", &R::ttl_pending_samples),
      field("ttlReferenceLegs", &R::ttl_reference_legs),
      field("ttlLeaderSamples", &R::ttl_leader_samples),
      field("ttlWritten", &R::ttl_written),
      field("cacheSamples", &R::cache_samples),
      field("temporalRangeSkips", &R::temporal_range_skips),
      field("temporalGapSkips", &R::temporal_gap_skips),
      field("singleResolvedSamples", &R::single_resolved_samples),
      field("multiResolvedSamples", &R::multi_resolved_samples),
      field("hasTemporalOverlap", &R::has_temporal_overlap),
      field("skipReason", &R::skip_reason),
      field("inputBytes", &R::input_bytes),
      field("returnedBytes", &R::returned_bytes),
  };
}

}  // namespace

const json::RecordSpec& CrossLogKernelProfile::json_record() {
  static const json::RecordSpec record_spec("CrossLogKernelProfile", profile_fields(false));
  return record_spec;
}

// The derived profile adds no members, so its base sits at offset 0 and the base's field offsets hold.
const json::RecordSpec& CrossLogDerivedProfile::json_record() {
  static const json::RecordSpec record_spec("CrossLogDerivedProfile", profile_fields(true));
  return record_spec;
}

const json::RecordSpec& CrossLogDerivedPackedResponse::json_record() {
  using R = CrossLogDerivedPackedResponse;
  static const json::RecordSpec record_spec("CrossLogDerivedPackedResponse", {
                                                                           field("transportMode", &R::transport_mode),
                                                                           field("parseMode", &R::parse_mode),
                                                                           field("outputs", &R::outputs),
                                                                           field("packedBytes", &R::packed_bytes),
                                                                           field("profile", &R::profile),
                                                                       });
  return record_spec;
}

}  // namespace bw::core::crosslog
