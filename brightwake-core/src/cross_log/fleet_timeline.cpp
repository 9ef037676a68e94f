// Sample series, the fleet's time grid with its cached row alignment, and state resolution.
#include "brightwake/core/cross_log/fleet_timeline.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <unordered_set>

#include "brightwake/core/cross_log/fleet_legs.h"
#include "brightwake/foundation/text.h"

namespace bw::core::crosslog {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

std::int8_t kind_code(double k) {
  if (!std::isfinite(k)) return kNoKindCode;
  const std::int32_t kind = round_i32(k);
  if (kind < -1 || kind > 3) return kNoKindCode;
  return static_cast<std::int8_t>(kind == kKindOffset ? kKindReach : kind);
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

double kind_value(std::int8_t code) { return code == kNoKindCode ? kNan : code; }

double distance_or_nan(double ax, double ay, double bx, double by) {
  if (!std::isfinite(ax) || !std::isfinite(ay) || !std::isfinite(bx) || !std::isfinite(by)) return kNan;
  return std::hypot(bx - ax, by - ay);
}

double float_at(std::span<const float> column, std::uint64_t row) {
  return row < column.size() ? static_cast<double>(column[row]) : kNan;
}

// The rows where a series' value can change: every index it lists that lies within the rows.
void add_change_rows(const std::optional<StepSeries>& series, std::uint64_t n, std::vector<std::uint64_t>& rows) {
  if (!series || series->val.empty()) return;
  for (const std::int32_t i : series->idx) {
    if (i > 0 && static_cast<std::uint64_t>(i) < n) rows.push_back(static_cast<std::uint64_t>(i));
  }
}

std::vector<LegRun> leg_runs(const CrossLogEntry& entry) {
  std::vector<LegRun> runs;
  const std::uint64_t n = entry.row_count;
  const auto visit = [&runs](std::uint64_t row, double g, double k) {
    const double leg = std::isfinite(g) ? static_cast<double>(round_i32(g)) : kNan;
    const std::int8_t code = kind_code(k);
    if (!runs.empty() && same_bits(runs.back().leg, leg) && runs.back().kind == code) return;
    runs.push_back({row, leg, code});
  };
  LegCursor legs(entry);
  StepCursor kinds(entry.leg_kind_series);
  if (!entry.leg_ordinal.empty()) {
    for (std::uint64_t row = 0; row < n; ++row) visit(row, legs.at(row), kinds.at(row));
    return runs;
  }
  // Without aligned ordinals both values are step series: they change only at their listed rows.
  std::vector<std::uint64_t> rows;
  if (n > 0) rows.push_back(0);
  add_change_rows(entry.leg_series, n, rows);
  add_change_rows(entry.leg_kind_series, n, rows);
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  for (const std::uint64_t row : rows) visit(row, legs.at(row), kinds.at(row));
  return runs;
}

SampleSeries series_of(const CrossLogEntry& entry, const CurrentLegColumns& current_leg, const RoundingMarks& marks,
                       const FiniteRange* all_times) {
  SampleSeries s;
  s.entry = &entry;
  s.row_count = entry.row_count;
  s.toturn = current_leg.toturn;
  s.currentlegsailed = current_leg.currentlegsailed;
  s.marks = &marks;
  s.runs = leg_runs(entry);
  const std::uint64_t n = std::min<std::uint64_t>(entry.row_count, entry.ts.size());
  // The range of all the times serves when every time is a row's.
  const FiniteRange range = all_times != nullptr && n == entry.ts.size()
                                ? *all_times
                                : finite_range(std::span<const double>(entry.ts).first(n));
  if (range.lo <= range.hi) {
    s.min_ts = range.lo;
    s.max_ts = range.hi;
  }
  if (entry.is_race_log) {
    std::size_t hint = s.runs.empty() ? 0 : s.runs.size() - 1;
    for (std::uint64_t row = entry.row_count; row-- > 0;) {
      const double t = value_or_nan(entry.ts, row);
      if (!std::isfinite(t) || !std::isfinite(value_or_nan(entry.updistabs, row))) continue;
      const LegRun& run = s.run_at(row, hint);
      if (std::isfinite(run.leg) && !s.inactive(t, run)) {
        s.finish_row = row;
        s.finish_ts = t;
        break;
      }
    }
  }
  return s;
}

// Lower and nearest row of a log at `t`, scanning on from `cursor`.
AlignmentEntry align(const SampleSeries& s, double t, double gap_ms, std::uint64_t cursor) {
  const std::span<const double> ts = s.ts();
  if (s.row_count == 0 || ts.empty()) return {};
  if (t < s.min_ts - gap_ms || t > s.max_ts + gap_ms) return {};
  const std::uint64_t n = std::min<std::uint64_t>(s.row_count, ts.size());
  std::uint64_t l = std::min(cursor, n - 1);
  while (l + 1 < n && std::isfinite(ts[l + 1]) && ts[l + 1] <= t) ++l;
  std::uint64_t nearest = l;
  if (l + 1 < n) {
    const double here = std::isfinite(ts[l]) ? std::abs(ts[l] - t) : kInf;
    const double next = std::isfinite(ts[l + 1]) ? std::abs(ts[l + 1] - t) : kInf;
    if (here > next) nearest = l + 1;
  }
  return {static_cast<std::int64_t>(nearest), static_cast<std::int64_t>(l)};
}

// Written in place: a state built aside and copied in costs a stalled copy of its freshly written flags.
void read_row(FleetState& state, const SampleSeries& s, std::size_t index, std::uint64_t row, const LegRun& run) {
  const double time = value_or_nan(s.ts(), row);
  const double upd = value_or_nan(s.entry->updistabs, row);
  const double toturn = float_at(s.toturn, row);
  state.log_index = index;
  state.row = row;
  state.time = time;
  state.upd = upd;
  state.leg = run.leg;
  state.kind = kind_value(run.kind);
  // SampleSeries::progress from the values just read.
  switch (run.kind) {
    case kKindReach: state.progress = toturn; break;
    case kKindDownwind: state.progress = upd; break;
    case kKindUpwind: state.progress = -upd; break;
    default: state.progress = kNan;
  }
  state.toturn = toturn;
  state.currentlegsailed = float_at(s.currentlegsailed, row);
  state.finish_ts = s.finish_ts;
  state.inactive = s.inactive(time, run);
}

// Between rows i and i + 1 of one leg (`run` holds both), at fraction f.
void interpolate(FleetState& state, const SampleSeries& s, std::size_t index, std::uint64_t i, const LegRun& run,
                 double t, double f) {
  read_row(state, s, index, i, run);
  const auto lerp = [f](double a, double b) { return a + (b - a) * f; };
  state.time = t;
  state.upd = lerp(state.upd, value_or_nan(s.entry->updistabs, i + 1));
  state.currentlegsailed = lerp(state.currentlegsailed, float_at(s.currentlegsailed, i + 1));
  state.progress = lerp(state.progress, s.progress(i + 1, run));
  state.toturn = lerp(state.toturn, float_at(s.toturn, i + 1));
  if (run.kind == kKindReach) {
    const std::int32_t leg = round_i32(state.leg);
    const auto end = s.marks->find(leg);
    if (end != s.marks->end()) {
      const double x = lerp(value_or_nan(s.entry->x, i), value_or_nan(s.entry->x, i + 1));
      const double y = lerp(value_or_nan(s.entry->y, i), value_or_nan(s.entry->y, i + 1));
      const double to_mark = distance_or_nan(x, y, end->second.x, end->second.y);
      state.progress = to_mark;
      state.toturn = to_mark;
      const auto start = leg == kNoLeg ? s.marks->end() : s.marks->find(leg - 1);
      if (start != s.marks->end()) {
        const double length = distance_or_nan(start->second.x, start->second.y, end->second.x, end->second.y);
        const double sailed = length - to_mark;
        state.currentlegsailed = sailed > 0 ? sailed : 0;  // 0 also when either is NaN
      }
    }
  }
}

}  // namespace

const LegRun& SampleSeries::find_run(std::uint64_t row, std::size_t& hint) const {
  const auto holds = [&](std::size_t k) {
    return k < runs.size() && runs[k].begin <= row && (k + 1 == runs.size() || row < runs[k + 1].begin);
  };
  if (holds(hint + 1)) {
    ++hint;
  } else {
    const auto after = std::upper_bound(runs.begin(), runs.end(), row,
                                        [](std::uint64_t r, const LegRun& run) { return r < run.begin; });
    hint = after == runs.begin() ? 0 : static_cast<std::size_t>(after - runs.begin()) - 1;
  }
  return runs[hint];
}

bool SampleSeries::inactive(double t, const LegRun& run) const {
  if (run.kind == kNoKindCode || run.kind == 0) return true;
  return std::isfinite(t) && std::isfinite(entry->race_start_time) && t < entry->race_start_time;
}

double SampleSeries::progress(std::uint64_t row, const LegRun& run) const {
  switch (run.kind) {
    case kKindReach: return float_at(toturn, row);
    case kKindDownwind: return value_or_nan(entry->updistabs, row);
    case kKindUpwind: return -value_or_nan(entry->updistabs, row);
    default: return kNan;
  }
}

std::uint64_t TimelineCache::retained_bytes() const {
  std::uint64_t bytes = 16 * table.size() + 8 * grid.size();
  for (const std::vector<double>& t : ts) bytes += 8 * t.size();
  return bytes;
}

std::vector<FiniteRange> log_time_ranges(const CrossLogEntryMap& entries, std::span<const std::string> cross_logs,
                                         Executor& executor) {
  std::vector<FiniteRange> found(cross_logs.size());
  run_items_in_parts(executor, cross_logs.size(), [&](std::size_t k) {
    const auto at = entries.find(cross_logs[k]);
    if (at != entries.end()) found[k] = finite_range(at->second.ts);
  });
  return found;
}

bool logs_overlap_in_time(std::span<const FiniteRange> found, double gap_ms) {
  std::vector<std::pair<double, double>> ranges;
  for (const FiniteRange& range : found) {
    if (range.lo <= range.hi) ranges.emplace_back(range.lo, range.hi);
  }
  // Two ranges overlap when each starts within the gap of the other's end. In order of their starts, a
  // range overlaps an earlier one exactly when it starts within the gap of the latest end before it
  // (that earlier one starts no later than this one ends): one sort instead of every pair.
  std::sort(ranges.begin(), ranges.end());
  double latest_end = -kInf;
  for (const auto& [lo, hi] : ranges) {
    if (lo <= latest_end + gap_ms) return true;
    latest_end = std::max(latest_end, hi);
  }
  return false;
}

std::vector<SampleSeries> build_sample_series(std::span<const std::string> cross_logs, const CrossLogEntryMap& entries,
                                              const std::map<std::string, CurrentLegColumns>& current_leg,
                                              const RoundingMarks& marks, std::uint64_t& cache_samples,
                                              Executor& executor, std::span<const FiniteRange> ranges) {
  struct Log {
    const CrossLogEntry* entry;
    const CurrentLegColumns* columns;
    const FiniteRange* range;
  };
  std::vector<Log> logs;
  for (std::size_t k = 0; k < cross_logs.size(); ++k) {
    const auto entry = entries.find(cross_logs[k]);
    const auto columns = current_leg.find(cross_logs[k]);
    if (entry == entries.end() || columns == current_leg.end()) continue;
    logs.push_back({&entry->second, &columns->second, k < ranges.size() ? &ranges[k] : nullptr});
    cache_samples = saturating_add_u64(cache_samples, entry->second.row_count);
  }
  std::vector<SampleSeries> series(logs.size());
  run_items_in_parts(executor, logs.size(),
                     [&](std::size_t i) { series[i] = series_of(*logs[i].entry, *logs[i].columns, marks, logs[i].range); });
  return series;
}

namespace {

// The union of every series' finite times, ascending and without repeats. Logs are usually sampled
// in time order, often at the same instants: a log sampled at the first log's instants adds none, and
// the others' times are merged pairwise, each merge the length of its two halves, so that many short
// logs cost their own times and not the grid's length each.
std::vector<double> fresh_grid(std::span<const SampleSeries> series, Executor& executor) {
  if (series.empty()) return {};
  std::vector<std::vector<double>> runs;
  runs.reserve(series.size());  // the first run is read while the others are added
  const auto add_run = [&runs](const SampleSeries& s) {
    std::vector<double>& times = runs.emplace_back();
    for (const double t : s.ts()) {
      if (std::isfinite(t)) times.push_back(t);
    }
    // Finite doubles: equal values are identical, so an unstable sort orders them as a stable one would.
    if (!std::is_sorted(times.begin(), times.end())) std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
  };
  add_run(series.front());
  // Which logs hold exactly the first log's instants, compared in parts.
  std::vector<std::uint8_t> same(series.size(), 0);
  const std::vector<double>& first = runs.front();
  run_items_in_parts(executor, series.size() - 1, [&](std::size_t k) {
    const std::span<const double> ts = series[k + 1].ts();
    same[k + 1] = std::equal(ts.begin(), ts.end(), first.begin(), first.end()) ? 1 : 0;
  });
  // A log compared twice adds its times once.
  std::unordered_set<const CrossLogEntry*> added = {series.front().entry};
  for (std::size_t i = 1; i < series.size(); ++i) {
    if (!same[i] && added.insert(series[i].entry).second) add_run(series[i]);
  }
  // Each merge keeps the earlier logs' values first, as merging one log after another would.
  std::vector<double> merged;
  for (std::size_t width = 1; width < runs.size(); width *= 2) {
    for (std::size_t k = 0; k + width < runs.size(); k += 2 * width) {
      merged.clear();
      merged.reserve(runs[k].size() + runs[k + width].size());
      std::set_union(runs[k].begin(), runs[k].end(), runs[k + width].begin(), runs[k + width].end(),
                     std::back_inserter(merged));
      runs[k].swap(merged);
      std::vector<double>().swap(runs[k + width]);
    }
  }
  std::vector<double> grid = std::move(runs.front());
  grid.shrink_to_fit();
  return grid;
}

bool cache_matches(const TimelineCache& cache, std::span<const SampleSeries> series,
                   std::span<const std::string> log_ids, std::string_view key, double gap_ms) {
  if (cache.key != key || !same_bits(cache.gap_ms, gap_ms)) return false;
  if (!std::equal(cache.log_ids.begin(), cache.log_ids.end(), log_ids.begin(), log_ids.end())) return false;
  if (cache.ts.size() != series.size()) return false;
  for (std::size_t i = 0; i < series.size(); ++i) {
    const std::span<const double> now = series[i].ts();
    const std::vector<double>& then = cache.ts[i];
    if (now.size() != then.size()) return false;
    if (!now.empty() && std::memcmp(now.data(), then.data(), now.size() * sizeof(double)) != 0) return false;
  }
  return true;
}

// 8 x ts values + 16 x table entries + 8 x grid length; none when a product overflows.
std::optional<std::uint64_t> cache_estimate(std::span<const SampleSeries> series, std::uint64_t grid_length) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t ts_values = 0;
  for (const SampleSeries& s : series) ts_values = saturating_add_u64(ts_values, s.ts().size());
  if (ts_values > kMax / 8 || grid_length > kMax / 8) return std::nullopt;
  const std::uint64_t logs = series.size();
  if (logs != 0 && grid_length > kMax / logs) return std::nullopt;
  const std::uint64_t entries = logs * grid_length;
  if (entries > kMax / 16) return std::nullopt;
  return saturating_add_u64(saturating_add_u64(8 * ts_values, 16 * entries), 8 * grid_length);
}

}  // namespace

Timeline build_timeline(std::span<const SampleSeries> series, std::span<const std::string> log_ids,
                        TimelineCacheSlot* slot, std::string_view key, double gap_ms, Executor& executor) {
  Timeline timeline;
  if (slot != nullptr && *slot && cache_matches(**slot, series, log_ids, key, gap_ms)) {
    timeline.held = *slot;
    timeline.cache_hit = true;
    timeline.retained_bytes = timeline.held->retained_bytes();
    return timeline;
  }
  if (slot != nullptr) slot->reset();
  std::vector<double> grid = fresh_grid(series, executor);
  const std::optional<std::uint64_t> estimate = cache_estimate(series, grid.size());
  if (slot == nullptr || !estimate || *estimate > kTimelineCacheLimitBytes) {
    timeline.own_grid = std::move(grid);
    return timeline;
  }
  auto cache = std::make_shared<TimelineCache>();
  cache->key = std::string(key);
  cache->log_ids.assign(log_ids.begin(), log_ids.end());
  cache->gap_ms = gap_ms;
  for (const SampleSeries& s : series) cache->ts.emplace_back(s.ts().begin(), s.ts().end());
  cache->table.resize(grid.size() * series.size());
  std::vector<std::uint64_t> cursors(series.size(), 0);
  for (std::size_t g = 0; g < grid.size(); ++g) {
    for (std::size_t i = 0; i < series.size(); ++i) {
      const AlignmentEntry entry = align(series[i], grid[g], gap_ms, cursors[i]);
      if (entry.lower >= 0) cursors[i] = static_cast<std::uint64_t>(entry.lower);
      cache->table[g * series.size() + i] = entry;
    }
  }
  cache->grid = std::move(grid);
  timeline.held = std::move(cache);
  *slot = timeline.held;
  timeline.retained_bytes = timeline.held->retained_bytes();
  return timeline;
}

namespace {

// Where series `i` stands at grid time `grid_index`: false when it has no rows there (an out-of-range
// time counted in `counters`). `cursor` moves on to the lower row found.
bool locate_rows(std::span<const SampleSeries> series, std::size_t i, const Timeline& timeline, std::size_t grid_index,
            double gap_ms, std::uint64_t& cursor, AlignmentEntry& rows, bool& finished, TimelineCounters& counters) {
  const double t = timeline.grid()[grid_index];
  const std::vector<AlignmentEntry>* table = timeline.table();
  const SampleSeries& s = series[i];
  if (s.row_count == 0 || s.ts().empty()) return false;
  finished = s.is_race_log() && s.finish_row && std::isfinite(s.finish_ts) && t >= s.finish_ts;
  if (std::isfinite(s.min_ts) && std::isfinite(s.max_ts) &&
      (t < s.min_ts - gap_ms || (t > s.max_ts + gap_ms && !finished))) {
    ++counters.range_skips;
    return false;
  }
  if (finished) {
    rows = {static_cast<std::int64_t>(*s.finish_row), static_cast<std::int64_t>(*s.finish_row)};
    return true;
  }
  rows = table != nullptr ? (*table)[grid_index * series.size() + i] : align(s, t, gap_ms, cursor);
  if (rows.lower < 0) return false;
  cursor = static_cast<std::uint64_t>(rows.lower);
  return true;
}

}  // namespace

std::vector<SeriesSpan> series_spans(std::span<const SampleSeries> series, const Timeline& timeline, double gap_ms,
                                     Executor& executor) {
  const std::vector<double>& grid = timeline.grid();
  const std::size_t n = grid.size();
  // The first grid index whose time is not below `t`, and the first above it.
  const auto first_from = [&](double t) { return static_cast<std::size_t>(std::lower_bound(grid.begin(), grid.end(), t) - grid.begin()); };
  const auto first_above = [&](double t) { return static_cast<std::size_t>(std::upper_bound(grid.begin(), grid.end(), t) - grid.begin()); };
  std::vector<SeriesSpan> spans(series.size());
  run_items_in_parts(executor, series.size(), [&](std::size_t i) {
    const SampleSeries& s = series[i];
    SeriesSpan& span = spans[i];
    if (s.row_count == 0 || s.ts().empty()) return;
    span.none = false;
    if (!std::isfinite(s.min_ts) || !std::isfinite(s.max_ts)) {
      // No finite time: never in range nor resolved, every grid time a gap skip.
      span.begin = span.end = span.hi = span.finished = n;
      return;
    }
    // The same comparisons as resolving each grid time makes.
    span.lo = first_from(s.min_ts - gap_ms);
    span.begin = first_from(s.min_ts);
    span.end = first_above(s.max_ts);
    span.hi = first_above(s.max_ts + gap_ms);
    span.held = s.is_race_log() && s.finish_row && std::isfinite(s.finish_ts);
    span.finished = span.held ? first_from(s.finish_ts) : n;
  });
  return spans;
}

StateResolver::StateResolver(std::span<const SampleSeries> series, const Timeline& timeline, double gap_ms,
                             std::span<const SeriesSpan> spans, std::span<const std::uint64_t> cursors,
                             std::size_t counted_block)
    : series_(series),
      timeline_(timeline),
      gap_ms_(gap_ms),
      spans_(spans),
      counted_block_(counted_block),
      cursors_(cursors.empty() ? std::vector<std::uint64_t>(series.size(), 0)
                               : std::vector<std::uint64_t>(cursors.begin(), cursors.begin() + series.size())),
      runs_(series.size(), 0),
      counters_(series.size()),
      visited_(series.size(), 0),
      skip_to_(series.size(), 0) {
  // Series built from one log (a log listed again) hold the same rows and spans: their states differ
  // only in their place among the series. Nothing is kept when no log is listed twice.
  std::vector<std::pair<const CrossLogEntry*, std::size_t>> by_log;
  by_log.reserve(series.size());
  for (std::size_t i = 0; i < series.size(); ++i) {
    if (series[i].entry != nullptr) by_log.emplace_back(series[i].entry, i);
  }
  std::sort(by_log.begin(), by_log.end());
  const auto repeated = std::adjacent_find(by_log.begin(), by_log.end(),
                                           [](const auto& a, const auto& b) { return a.first == b.first; });
  if (repeated == by_log.end()) return;
  first_of_.resize(series.size());
  for (std::size_t i = 0; i < series.size(); ++i) first_of_[i] = i;
  twins_.resize(series.size());
  for (std::size_t k = 1; k < by_log.size(); ++k) {
    if (by_log[k].first != by_log[k - 1].first) continue;
    const std::size_t f = first_of_[by_log[k - 1].second], i = by_log[k].second;
    const SampleSeries& a = series[f];
    const SampleSeries& b = series[i];
    const SeriesSpan& x = spans[f];
    const SeriesSpan& y = spans[i];
    const bool same = a.row_count == b.row_count && a.toturn.data() == b.toturn.data() &&
                      a.currentlegsailed.data() == b.currentlegsailed.data() && a.marks == b.marks &&
                      x.none == y.none && x.held == y.held && x.lo == y.lo && x.begin == y.begin && x.end == y.end &&
                      x.hi == y.hi && x.finished == y.finished && cursors_[f] == cursors_[i];
    if (!same) continue;
    first_of_[i] = f;
    twins_[f].push_back(i);
  }
}

std::size_t StateResolver::prepare(std::size_t block) {
  Block& b = blocks_[block % 2];
  const std::size_t grid_size = timeline_.grid().size();
  b.first = std::min(block * kBlock, grid_size);
  const std::size_t last = std::min(b.first + kBlock, grid_size);
  const auto length = static_cast<std::uint32_t>(last - b.first);
  b.boats.clear();
  b.from.clear();
  b.to.clear();
  b.uniform = true;
  for (std::size_t i = 0; i < spans_.size(); ++i) {
    const SeriesSpan& span = spans_[i];
    if (span.none) continue;
    const std::size_t from = std::max(span.begin, b.first), to = std::min(span.last(), last);
    if (from >= to) continue;
    b.boats.push_back(i);
    b.from.push_back(static_cast<std::uint32_t>(from - b.first));
    b.to.push_back(static_cast<std::uint32_t>(to - b.first));
    b.uniform = b.uniform && from == b.first && to == last;
  }
  const std::size_t boats = b.boats.size();
  if (!twins_.empty()) {
    std::vector<std::uint32_t>& boat_of = boat_of_[block % 2];
    boat_of.resize(spans_.size());
    for (std::size_t j = 0; j < boats; ++j) boat_of[b.boats[j]] = static_cast<std::uint32_t>(j);
  }
  b.offsets.assign(length + 1, 0);
  if (b.uniform) {
    for (std::uint32_t k = 0; k <= length; ++k) b.offsets[k] = static_cast<std::uint32_t>(k * boats);
  } else {
    // Each grid time's states in series order: a boat's slots are taken in turn at each of its times.
    for (std::size_t j = 0; j < boats; ++j) {
      ++b.offsets[b.from[j]];
      --b.offsets[b.to[j]];
    }
    std::uint32_t open = 0, total = 0;
    for (std::uint32_t k = 0; k <= length; ++k) {
      open += b.offsets[k];
      b.offsets[k] = total;
      total += k < length ? open : 0;
    }
    std::vector<std::uint32_t> fill(b.offsets.begin(), b.offsets.end() - 1);
    b.slot_base.resize(boats);
    b.slots.clear();
    for (std::size_t j = 0; j < boats; ++j) {
      b.slot_base[j] = static_cast<std::uint32_t>(b.slots.size());
      for (std::uint32_t k = b.from[j]; k < b.to[j]; ++k) b.slots.push_back(fill[k]++);
    }
  }
  const std::size_t total = b.offsets[length];
  b.states.resize(total);
  b.kept.assign(total, 0);
  held_ = std::max(held_, blocks_[0].states.size() + blocks_[1].states.size());
  return boats;
}

void StateResolver::resolve(std::size_t block, std::size_t j) {
  if (twins_.empty()) return resolve_own(block, j);
  Block& b = blocks_[block % 2];
  const std::size_t i = b.boats[j];
  if (first_of_[i] != i) return;  // its first listing writes its states
  resolve_own(block, j);
  const std::size_t boats = b.boats.size();
  const auto slot_of = [&](std::size_t boat, std::uint32_t k) {
    return b.uniform ? k * boats + boat : b.slots[b.slot_base[boat] + (k - b.from[boat])];
  };
  // A grid time at a time, so that the copies of one state go to the slots beside each other.
  const std::vector<std::uint32_t>& boat_of = boat_of_[block % 2];
  for (std::uint32_t k = b.from[j]; k < b.to[j]; ++k) {
    const std::size_t from = slot_of(j, k);
    const std::uint8_t kept = b.kept[from];
    const FleetState state = b.states[from];
    for (const std::size_t twin : twins_[i]) {
      const std::size_t to = slot_of(boat_of[twin], k);
      b.kept[to] = kept;
      b.states[to] = state;
      b.states[to].log_index = twin;
    }
  }
  for (const std::size_t twin : twins_[i]) {
    counters_[twin] = counters_[i];
    visited_[twin] = 0;  // read through its first listing
    cursors_[twin] = cursors_[i];
    runs_[twin] = runs_[i];
    skip_to_[twin] = skip_to_[i];
  }
}

void StateResolver::resolve_own(std::size_t block, std::size_t j) {
  Block& b = blocks_[block % 2];
  const std::size_t i = b.boats[j];
  const std::size_t boats = b.boats.size();
  TimelineCounters counters = counters_[i];
  std::uint64_t visited = 0;
  const auto slot = [&](std::uint32_t k) {
    return b.uniform ? k * boats + j : b.slots[b.slot_base[j] + (k - b.from[j])];
  };
  // Grid times passed over are gap skips too, into the blocks after this one; their slots stay unkept.
  std::size_t& skipped = skip_to_[i];
  std::uint32_t k = b.from[j];
  const auto pass_over = [&](std::size_t to) {
    const auto end = static_cast<std::uint32_t>(std::min<std::size_t>(std::max(to, b.first + k) - b.first, b.to[j]));
    counters.gap_skips += end - k;
    k = end;
  };
  pass_over(skipped);
  while (k < b.to[j]) {
    std::size_t next = b.first + k + 1;
    const std::size_t at = slot(k);
    b.kept[at] = resolve_at(i, b.first + k, b.states[at], counters, next);
    ++visited;
    ++k;
    skipped = next;
    pass_over(next);
  }
  visited_[i] += visited;
  if (block >= counted_block_) counters_[i] = counters;
}

std::vector<std::uint64_t> StateResolver::cursors_at(std::span<const SampleSeries> series, const Timeline& timeline,
                                                     std::span<const std::size_t> blocks, Executor& executor) {
  const std::size_t boats = series.size();
  std::vector<std::uint64_t> cursors(blocks.size() * boats, 0);
  const std::vector<double>& grid = timeline.grid();
  // Resolving grid times in order moves a cursor to the last row whose time, and that of every row
  // from row 1 up to it, is finite and not above the last time resolved: one scan of the rows gives
  // it at every block. Where the last grid time before a block is not resolved the cursor is either
  // still 0 (the boat's times all lie after it) or never read again.
  run_items_in_parts(executor, boats, [&](std::size_t i) {
    const std::span<const double> ts = series[i].ts();
    const std::uint64_t n = std::min<std::uint64_t>(series[i].row_count, ts.size());
    std::uint64_t l = 0;
    for (std::size_t k = 0; k < blocks.size(); ++k) {
      const std::size_t first = std::min(blocks[k] * kBlock, grid.size());
      if (first == 0) continue;
      const double t = grid[first - 1];
      while (l + 1 < n && std::isfinite(ts[l + 1]) && ts[l + 1] <= t) ++l;
      cursors[k * boats + i] = l;
    }
  });
  return cursors;
}

std::span<const FleetState> StateResolver::states_at(std::size_t grid_index, std::vector<FleetState>& gathered) const {
  const Block& b = blocks_[grid_index / kBlock % 2];
  const std::size_t k = grid_index - b.first;
  const std::size_t at = b.offsets[k], count = b.offsets[k + 1] - at;
  const std::span<const FleetState> all(b.states.data() + at, count);
  const std::uint8_t* kept = b.kept.data() + at;
  if (std::all_of(kept, kept + count, [](std::uint8_t s) { return s != 0; })) return all;
  gathered.clear();
  for (std::size_t j = 0; j < count; ++j) {
    if (kept[j]) gathered.push_back(all[j]);
  }
  return gathered;
}

void StateResolver::add_counters(TimelineCounters& counters, std::size_t end_block) const {
  const std::size_t grid_size = timeline_.grid().size();
  const std::size_t from = std::min(counted_block_ * kBlock, grid_size);
  const std::size_t to = std::min(end_block * kBlock, grid_size);
  // Grid times in [a, b) among the counted ones.
  const auto counted = [&](std::size_t a, std::size_t b) -> std::uint64_t {
    const std::size_t lo = std::max(a, from), hi = std::min(b, to);
    return hi > lo ? hi - lo : 0;
  };
  for (std::size_t i = 0; i < counters_.size(); ++i) {
    const TimelineCounters& c = counters_[i];
    counters.terminal_held += c.terminal_held;
    counters.range_skips += c.range_skips;
    counters.gap_skips += c.gap_skips;
    // The grid times outside the span, never resolved one by one.
    const SeriesSpan& span = spans_[i];
    if (span.none) continue;
    counters.range_skips += counted(0, span.lo);
    counters.gap_skips += counted(span.lo, span.begin);
    if (span.held) {
      counters.terminal_held += counted(span.finished + 1, grid_size);
    } else {
      counters.gap_skips += counted(span.end, span.hi);
      counters.range_skips += counted(span.hi, grid_size);
    }
  }
}

FleetState held_state(const SampleSeries& s, std::size_t index) {
  FleetState state;
  std::size_t hint = 0;
  read_row(state, s, index, *s.finish_row, s.run_at(*s.finish_row, hint));
  state.finished = true;  // and not exact: the grid has passed its time
  return state;
}

std::uint64_t StateResolver::visited() const {
  std::uint64_t total = 0;
  for (const std::uint64_t v : visited_) total += v;
  return total;
}

// Boat i's state at one grid time, written in place: a state built aside and copied costs a stalled
// copy of its freshly written flags.
// `next` moves on past grid times that are sure to be gap skips as well.
bool StateResolver::resolve_at(std::size_t i, std::size_t grid_index, FleetState& state,
                               TimelineCounters& counters, std::size_t& next) {
  const double t = timeline_.grid()[grid_index];
  const SampleSeries& s = series_[i];
  const std::span<const double> ts = s.ts();
  AlignmentEntry rows;
  bool finished = false;
  if (!locate_rows(series_, i, timeline_, grid_index, gap_ms_, cursors_[i], rows, finished, counters)) return false;
  const auto nearest = static_cast<std::uint64_t>(rows.nearest);
  const auto lower = static_cast<std::uint64_t>(rows.lower);
  std::size_t& hint = runs_[i];
  if (finished || value_or_nan(ts, nearest) == t) {
    read_row(state, s, i, nearest, s.run_at(nearest, hint));
    state.exact = state.time == t;
    state.finished = finished;
  } else {
    state.exact = false;  // the slot holds an earlier block's state
    state.finished = false;
    const bool bracket = lower + 1 < s.row_count && lower + 1 < ts.size() && ts[lower] <= t && t <= ts[lower + 1];
    const double dt = bracket ? ts[lower + 1] - ts[lower] : kNan;
    const LegRun& run = s.run_at(lower, hint);
    bool same_leg = false;
    if (bracket) {
      std::size_t next_hint = hint;
      const LegRun& next = s.run_at(lower + 1, next_hint);
      // Equal values: a missing leg or kind is equal to nothing, itself included.
      same_leg = run.leg == next.leg && run.kind != kNoKindCode && run.kind == next.kind &&
                 s.inactive(ts[lower], run) == s.inactive(ts[lower + 1], next);
    }
    if (same_leg && dt > 0 && dt <= gap_ms_) {
      interpolate(state, s, i, lower, run, t, (t - ts[lower]) / dt);
    } else if (bracket && !same_leg && dt <= std::min(gap_ms_, kHoldAcrossLegChangeMs)) {
      read_row(state, s, i, lower, run);
      state.time = t;
    } else {
      ++counters.gap_skips;
      // Until the grid reaches the next row's time the lower row stays, the nearest row's time is
      // never the grid time, and so the bracket and its outcome stay as they are.
      if (ts[lower] <= t) {
        const std::uint64_t n = std::min<std::uint64_t>(s.row_count, ts.size());
        const std::vector<double>& grid = timeline_.grid();
        const auto first = grid.begin() + static_cast<std::ptrdiff_t>(grid_index + 1);
        const auto limit = grid.begin() + static_cast<std::ptrdiff_t>(std::max(spans_[i].finished, grid_index + 1));
        next = lower + 1 < n && std::isfinite(ts[lower + 1])
                   ? static_cast<std::size_t>(std::lower_bound(first, limit, ts[lower + 1]) - grid.begin())
                   : static_cast<std::size_t>(limit - grid.begin());
      }
      return false;
    }
  }
  if (!std::isfinite(state.time) || !std::isfinite(state.upd)) return false;
  if (state.finished) ++counters.terminal_held;
  return true;
}

}  // namespace bw::core::crosslog
