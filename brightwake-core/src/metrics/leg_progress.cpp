// Leg progress over fragments of usable rows, whole or split by tack.
#include "brightwake/core/metrics/leg_progress.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>

#include "brightwake/core/cross_log/current_leg_metrics.h"
#include "brightwake/core/numeric/numbers.h"

namespace bw::core {

namespace {

using crosslog::kKnotsPerMetrePerSecond;
constexpr double kRadiansPerDegree = 0.017453292519943295;

struct ProgressSample {
  std::uint64_t row = 0;
  double ts = 0, x = 0, y = 0;
  double seq = 0, leg = 0, leg_kind = 0;  // as read: not finite for none; rounded when compared
};

// Rounded half away from zero; beyond the exact range saturated. Inline: every row converts three.
std::optional<std::int64_t> integer_of(double v) {
  constexpr double kExactLimit = 9.0e18;  // below it the rounded value converts without saturating
  if (std::fabs(v) < kExactLimit) return static_cast<std::int64_t>(round_half_away(v));
  if (!std::isfinite(v)) return std::nullopt;
  return saturating_i64(round_half_away(v));
}

// Rows are read a block at a time: one typed pass per column and block, not a dispatch per row.
constexpr std::size_t kProgressReadBlock = 512;

struct ProgressBlock {
  explicit ProgressBlock(const LegProgressColumns& c)
      : ts(c.ts), x(c.x), y(c.y), seq(c.seq), leg(c.leg), leg_kind(c.leg_kind), starboard(c.starboard),
        present{c.seq.present(), c.leg.present(), c.leg_kind.present(), c.starboard.present()} {}
  SourceCursor ts, x, y, seq, leg, leg_kind, starboard;
  double ts_v[kProgressReadBlock], x_v[kProgressReadBlock], y_v[kProgressReadBlock], seq_v[kProgressReadBlock],
      leg_v[kProgressReadBlock], kind_v[kProgressReadBlock], starboard_v[kProgressReadBlock];
  std::uint64_t first = 0;

  void load(std::uint64_t from, std::size_t count, bool split) {
    first = from;
    ts.read(from, count, ts_v);
    x.read(from, count, x_v);
    y.read(from, count, y_v);
    // An absent column reads as no value at every row: its block is filled once.
    if (present.seq || !absent_filled) seq.read(from, count, seq_v);
    if (present.leg || !absent_filled) leg.read(from, count, leg_v);
    if (present.leg_kind || !absent_filled) leg_kind.read(from, count, kind_v);
    if (split && (present.starboard || !absent_filled)) starboard.read(from, count, starboard_v);
    absent_filled = count == kProgressReadBlock;
  }
  struct {
    bool seq, leg, leg_kind, starboard;
  } present;
  bool absent_filled = false;

  // Tested apart from reading the sample: an optional sample per row costs a stall on every row.
  bool usable(std::size_t i) const {
    return std::isfinite(ts_v[i]) && std::isfinite(x_v[i]) && std::isfinite(y_v[i]);
  }
  ProgressSample sample(std::size_t i) const {
    return {first + i, ts_v[i], x_v[i], y_v[i], seq_v[i], leg_v[i], kind_v[i]};
  }
  // The row continues `last` (next row, same leg and kind, next sequence number).
  bool continues(const ProgressSample& last, std::size_t i) const;
  // The row continues the row before it in the block with the very same stored leg and kind.
  bool repeats(std::size_t i) const;
  bool on_starboard(std::size_t i) const { return starboard_v[i] == 1.0; }
};

bool same_integer_rounded(double a, double b) {
  if (!std::isfinite(a) || !std::isfinite(b)) return !std::isfinite(a) && !std::isfinite(b);
  return integer_of(a) == integer_of(b);
}

// Equal after rounding, or both none; equal values need no rounding. Inline: every row compares two.
inline bool same_integer(double a, double b) { return a == b || same_integer_rounded(a, b); }

// The next sequence number after `last`, or none after none.
[[gnu::always_inline]] inline bool next_in_sequence(double last, double next) {
  if (!std::isfinite(last)) return !std::isfinite(next);
  if (!std::isfinite(next)) return false;
  // Whole numbers below 2^52 step exactly and need no rounding.
  constexpr double kExactWhole = 4503599627370496.0;
  if (std::fabs(last) < kExactWhole && last == std::floor(last) && next == last + 1) return true;
  const auto a = integer_of(last);
  const auto b = integer_of(next);
  return *a != std::numeric_limits<std::int64_t>::max() && *b == *a + 1;
}

bool ProgressBlock::repeats(std::size_t i) const {
  return leg_v[i] == leg_v[i - 1] && kind_v[i] == kind_v[i - 1] && next_in_sequence(seq_v[i - 1], seq_v[i]);
}

bool ProgressBlock::continues(const ProgressSample& last, std::size_t i) const {
  // Equal stored values, the common case, need neither rounding nor a call.
  return first + i == last.row + 1 && (leg_v[i] == last.leg || same_integer(leg_v[i], last.leg)) &&
         (kind_v[i] == last.leg_kind || same_integer(kind_v[i], last.leg_kind)) &&
         next_in_sequence(last.seq, seq_v[i]);
}

enum class Geometry { exact_target, wind_axis };

struct Measure {
  double progress = 0;
  Geometry geometry = Geometry::wind_axis;
};

// The fragment's rule applied from a to b; the leg and leg kind are the fragment's.
Measure measure(const ProgressSample& a, const ProgressSample& b, double wind_degrees,
                std::span<const LegTargetPoint> targets) {
  double w = std::fmod(wind_degrees, 360.0);
  if (w < 0) w += 360.0;
  const double wr = w * kRadiansPerDegree;
  const double along_wind = std::cos(wr) * (b.y - a.y) + std::sin(wr) * (b.x - a.x);
  const auto kind = integer_of(a.leg_kind);
  const auto leg = integer_of(a.leg);
  if (kind && (*kind == 2 || *kind == 3) && leg && !targets.empty()) {
    const auto target = std::find_if(targets.begin(), targets.end(),
                                     [&](const LegTargetPoint& t) { return t.leg == *leg; });
    if (target != targets.end() && std::isfinite(target->x) && std::isfinite(target->y)) {
      return {std::hypot(a.x - target->x, a.y - target->y) - std::hypot(b.x - target->x, b.y - target->y),
              Geometry::exact_target};
    }
  }
  if (kind && *kind == -1) return {-along_wind, Geometry::wind_axis};
  return {along_wind, Geometry::wind_axis};
}

void finish_side(std::optional<SideProgress>& side) {
  side->has_value = side->seconds > 0;
  if (side->seconds > 0) side->vmg_kn = side->progress_m / side->seconds * kKnotsPerMetrePerSecond;
}

class ProgressAccumulator {
 public:
  ProgressAccumulator(const LegProgressColumns& columns, double wind_degrees, std::span<const LegTargetPoint> targets,
                      bool split)
      : block_(std::make_unique<ProgressBlock>(columns)), wind_(wind_degrees), targets_(targets), split_(split) {
    if (split_) {
      out_.port.emplace();
      out_.starboard.emplace();
    }
  }

  void walk(std::uint64_t start, std::uint64_t end) {
    for (std::uint64_t first = start; first < end;) {
      const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(kProgressReadBlock, end - first));
      block_->load(first, count, split_);
      const ProgressBlock& block = *block_;
      for (std::size_t i = 0; i < count; ++i) {
        if (!block.usable(i)) {
          close();
          continue;
        }
        if (open_ && block.continues(last_, i)) {
          extend(block.sample(i), i);
        } else {
          close();
          begin(block.sample(i));
        }
        // Rows that repeat the leg and kind and step the sequence extend the fragment: run over
        // them and keep only the last. A split runs over them only while the tack holds and a
        // side run is open, so each side run still ends on the same row.
        if (split_ && runs_.empty()) continue;
        std::size_t j = i + 1;
        while (j < count && block.usable(j) && block.repeats(j) &&
               (!split_ || block.on_starboard(j) == block.on_starboard(i))) {
          ++j;
        }
        if (j > i + 1) {
          last_ = block.sample(j - 1);
          if (split_) runs_.back().to = last_;
          i = j - 1;
        }
      }
      first += count;
    }
    close();
  }

  LegProgress finish() && {
    out_.has_value = out_.seconds > 0 && out_.fragment_count > 0;
    if (out_.seconds > 0) out_.vmg_kn = out_.progress_m / out_.seconds * kKnotsPerMetrePerSecond;
    if (split_) {
      finish_side(out_.port);
      finish_side(out_.starboard);
    }
    return std::move(out_);
  }

 private:
  struct SideRun {
    bool starboard = false;
    ProgressSample from, to;
  };

  void begin(const ProgressSample& s) {
    open_ = true;
    first_ = last_ = s;
    runs_.clear();
  }

  void extend(const ProgressSample& s, std::size_t block_index) {
    if (split_) {
      const bool starboard = block_->on_starboard(block_index);
      if (runs_.empty() || runs_.back().starboard != starboard) {
        runs_.push_back({starboard, last_, s});
      } else {
        runs_.back().to = s;
      }
    }
    last_ = s;
  }

  void close() {
    if (!open_) return;
    open_ = false;
    const ProgressSample& a = first_;
    const ProgressSample& b = last_;
    if (a.row == b.row) {
      ++out_.rejected_count;
      return;
    }
    const double dt = (b.ts - a.ts) / 1000;
    if (!std::isfinite(dt) || dt <= 0) {
      ++out_.rejected_count;
      return;
    }
    if (integer_of(a.leg_kind) == 0) return;
    const Measure m = measure(a, b, wind_, targets_);
    ++(m.geometry == Geometry::exact_target ? out_.exact_target_count : out_.wind_axis_count);
    if (!std::isfinite(m.progress)) {
      ++out_.rejected_count;
      return;
    }
    out_.progress_m += m.progress;
    out_.seconds += dt;
    ++out_.fragment_count;
    for (const SideRun& run : runs_) {
      SideProgress& side = run.starboard ? *out_.starboard : *out_.port;
      side.progress_m += measure(run.from, run.to, wind_, targets_).progress;
      side.seconds += (run.to.ts - run.from.ts) / 1000;
    }
  }

  std::unique_ptr<ProgressBlock> block_;  // 28 KiB of buffers: kept off the stack
  double wind_;
  std::span<const LegTargetPoint> targets_;
  bool split_;
  bool open_ = false;
  ProgressSample first_, last_;
  std::vector<SideRun> runs_;  // the open fragment's side runs, kept until it is accepted
  LegProgress out_;
};

LegProgress accumulate(const LegProgressColumns& columns, std::span<const MetricRowSpan> spans, double wind_degrees,
                       std::span<const LegTargetPoint> targets, bool split) {
  std::vector<MetricRowSpan> kept;
  kept.reserve(spans.size());
  for (const MetricRowSpan& s : spans) {
    const std::uint64_t end = std::min(s.end_row_exclusive, columns.row_count);
    if (s.start_row < end) kept.push_back({s.start_row, end});
  }
  std::sort(kept.begin(), kept.end(), [](const MetricRowSpan& a, const MetricRowSpan& b) {
    return a.start_row != b.start_row ? a.start_row < b.start_row : a.end_row_exclusive < b.end_row_exclusive;
  });
  ProgressAccumulator acc(columns, wind_degrees, targets, split);
  for (const MetricRowSpan& s : kept) acc.walk(s.start_row, s.end_row_exclusive);
  return std::move(acc).finish();
}

}  // namespace

LegProgress accumulate_leg_progress(const LegProgressColumns& columns, std::span<const MetricRowSpan> spans,
                                    double wind_degrees, std::span<const LegTargetPoint> targets) {
  return accumulate(columns, spans, wind_degrees, targets, false);
}

LegProgress accumulate_leg_progress_split(const LegProgressColumns& columns, std::span<const MetricRowSpan> spans,
                                          double wind_degrees, std::span<const LegTargetPoint> targets) {
  return accumulate(columns, spans, wind_degrees, targets, true);
}

LegProgress accumulate_race_leg_progress(const LegProgressColumns& columns, MetricRowSpan span, double wind_degrees,
                                         std::span<const LegTargetPoint> targets) {
  if (!columns.leg.present() || !columns.leg_kind.present()) return {};
  return accumulate(columns, {&span, 1}, wind_degrees, targets, false);
}

std::vector<LegTransition> earliest_leg_transitions(std::span<const LegTransition> candidates) {
  std::map<std::int64_t, LegTransition> first;
  for (const LegTransition& c : candidates) {
    if (!std::isfinite(c.ts) || !std::isfinite(c.x) || !std::isfinite(c.y)) continue;
    const auto [at, inserted] = first.try_emplace(c.leg, c);
    if (!inserted && (c.ts < at->second.ts || (c.ts == at->second.ts && c.order < at->second.order))) at->second = c;
  }
  std::vector<LegTransition> out;
  out.reserve(first.size());
  for (auto& [leg, t] : first) out.push_back(t);
  return out;
}

}  // namespace bw::core
