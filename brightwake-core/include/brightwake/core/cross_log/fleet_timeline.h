// The fleet on one time grid: each compared log's sample series, the grid of every sample time,
// an optional cached row alignment, and each boat's state at a grid time (exact, interpolated
// along its leg, held briefly across a leg change, or held at its finish).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/cross_log/cross_log_entry.h"
#include "brightwake/core/cross_log/current_leg_metrics.h"
#include "brightwake/core/cross_log/leg_summaries.h"
#include "brightwake/foundation/executor.h"

namespace bw::core::crosslog {

// Largest leg change a boat's last sample is held across, ms.
inline constexpr double kHoldAcrossLegChangeMs = 2000;
// Largest memory the cached row alignment may keep, bytes.
inline constexpr std::uint64_t kTimelineCacheLimitBytes = 16u << 20;
inline constexpr std::int8_t kNoKindCode = std::numeric_limits<std::int8_t>::min();

// Rows from `begin` up to the next run's begin share one leg and one kind code.
struct LegRun {
  std::uint64_t begin = 0;
  double leg = kNan;  // round(leg at row), NaN when not finite
  std::int8_t kind = kNoKindCode;  // -1, 0, 1, 2 (3 folds into 2), kNoKindCode
};

struct SampleSeries {
  const CrossLogEntry* entry = nullptr;
  std::uint64_t row_count = 0;
  // Legs and kinds change a few times per log: kept as runs, not as columns of every row.
  std::vector<LegRun> runs;
  std::span<const float> toturn;
  std::span<const float> currentlegsailed;
  const RoundingMarks* marks = nullptr;
  double min_ts = kNan;
  double max_ts = kNan;
  std::optional<std::uint64_t> finish_row;
  double finish_ts = kNan;

  std::span<const double> ts() const { return entry->ts; }
  // The run holding `row` (row < row_count); `hint` is the run tried first and is moved to the answer.
  const LegRun& run_at(std::uint64_t row, std::size_t& hint) const {
    if (hint < runs.size() && runs[hint].begin <= row && (hint + 1 == runs.size() || row < runs[hint + 1].begin)) {
      return runs[hint];
    }
    return find_run(row, hint);
  }
  // A row at time `t` (its ts) of `run`: before the race start, or on a leg of no kind or kind 0.
  bool inactive(double t, const LegRun& run) const;
  // Smaller is further along the leg: toturn on a reaching leg, down the wind on a downwind leg, up
  // it upwind; worked out per read rather than kept beside the columns it comes from.
  double progress(std::uint64_t row, const LegRun& run) const;
  bool is_race_log() const { return entry->is_race_log; }

 private:
  const LegRun& find_run(std::uint64_t row, std::size_t& hint) const;
};

// None when a log is out of range at a grid time.
struct AlignmentEntry {
  std::int64_t nearest = -1;
  std::int64_t lower = -1;
};

struct TimelineCache {
  std::string key;
  std::vector<std::string> log_ids;
  std::vector<std::vector<double>> ts;
  std::vector<double> grid;
  std::vector<AlignmentEntry> table;  // grid-major, one entry per log
  double gap_ms = 0;

  std::uint64_t retained_bytes() const;
};
using TimelineCacheSlot = std::shared_ptr<const TimelineCache>;

struct FleetState {
  std::size_t log_index = 0;  // position among the series
  std::uint64_t row = 0;
  double time = kNan;
  double upd = kNan;
  double leg = kNan;
  double kind = kNan;
  double progress = kNan;
  double toturn = kNan;
  double currentlegsailed = kNan;
  double finish_ts = kNan;
  bool exact = false;
  bool inactive = false;
  bool finished = false;
};

struct TimelineCounters {
  std::uint64_t terminal_held = 0;
  std::uint64_t range_skips = 0;
  std::uint64_t gap_skips = 0;
  std::uint64_t single_resolved = 0;
  std::uint64_t multi_resolved = 0;
};

// Each cross log's finite time range over all its times, in list order (none for a log not found);
// each log's times are read in a part.
std::vector<FiniteRange> log_time_ranges(const CrossLogEntryMap& entries, std::span<const std::string> cross_logs,
                                         Executor& executor = sequential_executor());
// Two logs' sample times within the gap tolerance of each other, from their ranges.
bool logs_overlap_in_time(std::span<const FiniteRange> ranges, double gap_ms);

// `ranges`, when given, are log_time_ranges of the same logs: the series' time ranges are not read again.
std::vector<SampleSeries> build_sample_series(std::span<const std::string> cross_logs, const CrossLogEntryMap& entries,
                                              const std::map<std::string, CurrentLegColumns>& current_leg,
                                              const RoundingMarks& marks, std::uint64_t& cache_samples,
                                              Executor& executor = sequential_executor(),
                                              std::span<const FiniteRange> ranges = {});

// The grid and, when one is available, the row alignment, from the slot or built afresh.
struct Timeline {
  std::shared_ptr<const TimelineCache> held;  // the slot's value in use, if any
  std::vector<double> own_grid;
  bool cache_hit = false;
  std::uint64_t retained_bytes = 0;

  const std::vector<double>& grid() const { return held ? held->grid : own_grid; }
  const std::vector<AlignmentEntry>* table() const { return held ? &held->table : nullptr; }
};
Timeline build_timeline(std::span<const SampleSeries> series, std::span<const std::string> log_ids,
                        TimelineCacheSlot* slot, std::string_view key, double gap_ms,
                        Executor& executor = sequential_executor());

// Where one series can have a state on the grid, as grid indexes: before `lo` its times lie out of
// range, in [lo, begin) they are gap skips, [begin, end) is resolved time by time, and when `held`
// it is held at its finish from `finished` to the end of the grid; otherwise [end, hi) are gap skips
// and from `hi` on out of range. Only the resolved times cost work and states; the others are
// counted. A held boat is resolved up to its finish time: after it its state stays `held_state`, which
// the ranking keeps once rather than at every grid time.
struct SeriesSpan {
  bool none = true;  // no rows or no times: no state and nothing counted
  bool held = false;
  std::size_t lo = 0, begin = 0, end = 0, hi = 0, finished = 0;

  // Past the last grid time resolved: the one after the finish when held.
  std::size_t last() const { return held ? finished + 1 : end; }
};

// A finished race boat's state at every grid time after its finish time.
FleetState held_state(const SampleSeries& s, std::size_t index);

std::vector<SeriesSpan> series_spans(std::span<const SampleSeries> series, const Timeline& timeline, double gap_ms,
                                     Executor& executor = sequential_executor());

// Resolves the boats at a block of grid times, one boat after another: only one boat's columns stream
// through at a time, and the block's states stay in the cache until they are read grid time by grid time.
// Two blocks are held, so that the next block can be resolved while the last one is read. A block holds
// states only for the boats whose span reaches into it, and of those only at the grid times of the span.
class StateResolver {
 public:
  // Grid times per block: 60 boats' states of a block fill about 340 KB, so that the two blocks held
  // stay in a core's own cache while one is ranked and the next resolved (256 times per block spilled
  // out of it and ran the sample loop about a tenth slower).
  static constexpr std::size_t kBlock = 64;

  // Resolving starts at block `first_block` with each series' search cursor there (`cursors`, from
  // `cursors_at`; empty at block 0); blocks before `counted_block` are left out of the counters.
  StateResolver(std::span<const SampleSeries> series, const Timeline& timeline, double gap_ms,
                std::span<const SeriesSpan> spans, std::span<const std::uint64_t> cursors = {},
                std::size_t counted_block = 0);
  // Each series' search cursor at the first grid time of each of `blocks` (ascending), as resolving
  // every grid time before it in order leaves it: block k's cursors from position k * series. Each
  // series' rows are read once.
  static std::vector<std::uint64_t> cursors_at(std::span<const SampleSeries> series, const Timeline& timeline,
                                               std::span<const std::size_t> blocks,
                                               Executor& executor = sequential_executor());
  // Lays out block `block` (replacing the block before the last one) and gives the number of its
  // boats, each resolved by `resolve` once.
  std::size_t prepare(std::size_t block);
  // Resolves the `boat`-th boat of block `block` (prepared) at the grid times of its span there; each
  // series' blocks are resolved in order, by one part at a time.
  void resolve(std::size_t block, std::size_t boat);
  // The states kept at `grid_index`, in series order, from its block (resolved, and not yet replaced by
  // the block after the next): in place when every boat of the block has one there, else gathered into
  // `gathered`.
  std::span<const FleetState> states_at(std::size_t grid_index, std::vector<FleetState>& gathered) const;
  // Range skips, gap skips and terminal holds of every block counted, up to block `end_block`.
  void add_counters(TimelineCounters& counters, std::size_t end_block) const;
  // The most states held at once by the two blocks.
  std::size_t held_states() const { return held_; }
  // Grid times resolved one by one, over every boat read: a log listed again among the series takes
  // the states of its first listing, its rows read once.
  std::uint64_t visited() const;

 private:
  struct Block {
    std::size_t first = 0;                // grid index of its first time
    std::vector<std::size_t> boats;       // series with a span here, in series order
    std::vector<std::uint32_t> from, to;  // per boat: its span here, as offsets into the block
    bool uniform = true;                  // every boat's span covers the whole block
    std::vector<std::uint32_t> offsets;   // per grid time of the block and one more: where its states start
    std::vector<std::uint32_t> slot_base;  // not uniform: per boat, where its slots start in `slots`
    std::vector<std::uint32_t> slots;
    std::vector<FleetState> states;
    std::vector<std::uint8_t> kept;
  };

  // One series' states of a block from its own rows.
  void resolve_own(std::size_t block, std::size_t boat);
  bool resolve_at(std::size_t boat, std::size_t grid_index, FleetState& state, TimelineCounters& counters,
                  std::size_t& next);

  std::span<const SampleSeries> series_;
  const Timeline& timeline_;
  double gap_ms_;
  std::span<const SeriesSpan> spans_;
  std::size_t counted_block_;
  std::vector<std::uint64_t> cursors_;
  std::vector<std::size_t> runs_;  // each series' last run
  std::vector<TimelineCounters> counters_;  // per series
  std::vector<std::uint64_t> visited_;      // per series
  std::vector<std::size_t> skip_to_;       // per series: the grid times before it are gap skips
  // Per series, when a log is listed twice: the first series of the same log (itself when first), and
  // a first one's later listings.
  std::vector<std::size_t> first_of_;
  std::vector<std::vector<std::size_t>> twins_;
  std::array<Block, 2> blocks_;
  // Per block held and series, with twins: the series' place among the block's boats.
  std::array<std::vector<std::uint32_t>, 2> boat_of_;
  std::size_t held_ = 0;
};

}  // namespace bw::core::crosslog
