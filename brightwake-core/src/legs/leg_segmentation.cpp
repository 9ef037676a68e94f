// The leg segmentation kernel and the race type tests it shares with the leg calculation.
#include "brightwake/core/legs/leg_segmentation.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <set>
#include <type_traits>

#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/text/ascii.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

// A change value of at most this magnitude marks no change point; a distance difference of at
// most this is no distance.
constexpr double kSegmentChangeEpsilon = 1e-9;
// A race start further than an hour outside the log's times belongs to another recording.
constexpr double kRaceStartSlackMs = 3600000;
constexpr double kDefaultMinLegDistM = 200;
constexpr double kMinLegDistFloorM = 20;
constexpr double kMinLegChangeFloorMs = 12000;

bool is_change(double v) { return std::isfinite(v) && std::fabs(v) > kSegmentChangeEpsilon; }

double sign_kind(double k) { return k > 0 ? kLegKindUpwind : kLegKindDownwind; }

// "-" and "_" read as spaces and runs of white space as one space; a run at either end stays one
// space, so "_ww/lw" is not "ww/lw".
std::string spaced_words(std::string_view text) {
  std::string replaced(text);
  for (char& c : replaced) {
    if (c == '-' || c == '_') c = ' ';
  }
  const bool leading = trim_start(replaced).size() != replaced.size();
  const bool trailing = !trim_start(replaced).empty() && trim_end(replaced).size() != replaced.size();
  std::string out = leading ? " " : "";
  bool first = true;
  for (std::string_view word : split_whitespace(replaced)) {
    if (!first) out += ' ';
    first = false;
    out += word;
  }
  if (trailing) out += ' ';
  return out;
}

// Some finite time no later than the start plus the slack and some no earlier than the start less
// it: the same test as against the earliest and latest times, and the first time mostly answers both.
bool usable_race_start(const std::optional<double>& start, std::span<const double> ts) {
  if (!start || !std::isfinite(*start)) return false;
  bool after_earliest = false;
  bool before_latest = false;
  for (double t : ts) {
    if (!std::isfinite(t)) continue;
    after_earliest = after_earliest || *start >= t - kRaceStartSlackMs;
    before_latest = before_latest || *start <= t + kRaceStartSlackMs;
    if (after_earliest && before_latest) return true;
  }
  return false;
}

// The distance and change columns as the kernel reads them: widened lists or a log's stored floats.
template <typename T>
struct KernelDistances {
  std::span<const T> updistabs;
  std::span<const T> changes;

  double up(std::size_t i) const { return static_cast<double>(updistabs[i]); }
  bool change_at(std::size_t i) const { return is_change(static_cast<double>(changes[i])); }

  // The first change from `from` on, or `limit`: blocks of four zeros, the value between changes,
  // are passed with one test.
  std::size_t next_change(std::size_t from, std::size_t limit) const {
    using Bits = std::conditional_t<sizeof(T) == sizeof(std::uint32_t), std::uint32_t, std::uint64_t>;
    constexpr Bits kMagnitudeBits = std::numeric_limits<Bits>::max() >> 1;  // all but the sign
    const T* v = changes.data();
    std::size_t i = from;
    while (i < limit) {
      if (i + 4 <= limit && ((std::bit_cast<Bits>(v[i]) | std::bit_cast<Bits>(v[i + 1]) | std::bit_cast<Bits>(v[i + 2]) |
                              std::bit_cast<Bits>(v[i + 3])) &
                             kMagnitudeBits) == 0) {
        i += 4;
        continue;
      }
      if (change_at(i)) return i;
      ++i;
    }
    return limit;
  }
};

void sail_gp_legs(const LegSegmentationInput& in, bool start_usable, LegSegmentationResult& out) {
  const std::size_t n = std::min({in.sail_gp_legs.size(), in.ts.size(), out.upwindleg.size()});
  out.leg.assign(n, kNan);
  out.leg_kind.assign(n, kNan);
  for (std::size_t i = 0; i < n; ++i) {
    if (!std::isfinite(in.sail_gp_legs[i])) continue;
    const double r = std::max(0.0, round_half_away(in.sail_gp_legs[i]));
    out.leg[i] = r;
    if (r == 0 || (start_usable && std::isfinite(in.ts[i]) && in.ts[i] < *in.race_start_time)) {
      out.leg[i] = out.leg_kind[i] = out.upwindleg[i] = kLegKindPrestart;
    } else if (r == 1) {
      out.leg_kind[i] = out.upwindleg[i] = kLegKindReach;  // a SailGP course starts on a reach
    } else {
      out.leg_kind[i] = out.upwindleg[i] = std::fmod(r, 2.0) == 1 ? kLegKindUpwind : kLegKindDownwind;
    }
  }
}

template <typename T>
void change_point_legs(const LegSegmentationInput& in, const KernelDistances<T>& d, LegSegmentationResult& out) {
  const std::size_t n = std::min({in.ts.size(), d.updistabs.size(), d.changes.size(), out.upwindleg.size()});
  out.leg.assign(n, kNan);
  out.leg_kind.assign(n, kNan);
  std::size_t first = 0;
  double number = 0;
  for (std::size_t i = 1; i <= n; ++i) {
    if (i < n && !d.change_at(i)) continue;
    const std::size_t last = i - 1;
    const double a = d.up(first);
    const double b = d.up(last);
    const double kind = (!std::isfinite(a) || !std::isfinite(b)) ? kNan : (b < a ? kLegKindDownwind : kLegKindUpwind);
    ++number;
    for (std::size_t k = first; k <= last; ++k) {
      out.leg[k] = number;
      out.leg_kind[k] = out.upwindleg[k] = kind;
    }
    first = i;
  }
}

struct Segment {
  std::size_t first = 0;
  std::size_t last = 0;
  double kind = 0;
};

// The flags as the course legs read them: the widened list, or a log's stored floats read in place
// with the pre-start read as zero and non-finite values as NaN, as widening and zeroing give them.
struct WidenedFlags {
  const std::vector<double>& flags;
  double at(std::size_t k) const { return flags[k]; }
};
struct StoredFlags {
  std::span<const float> flags;
  std::size_t zeroed = 0;
  double at(std::size_t k) const {
    if (k < zeroed) return kLegKindPrestart;
    const double x = static_cast<double>(flags[k]);
    return std::isfinite(x) ? x : kNan;
  }
};

// The stored flags from `from` on, widened as the leg source reading widens them.
void append_widened_flags(std::span<const float> stored, std::size_t from, std::vector<double>& out) {
  const StoredFlags read{stored, 0};
  for (std::size_t k = from; k < stored.size(); ++k) out.push_back(read.at(k));
}

template <typename T, typename Flags>
std::vector<Segment> windward_leeward_segments(const KernelDistances<T>& d, const Flags& upwindleg, std::size_t s,
                                               std::size_t n) {
  std::vector<Segment> segments;
  auto close = [&](std::size_t first, std::size_t last) {
    double kind = kLegKindUpwind;  // the first leg after the start is always upwind
    if (!segments.empty()) {
      const double diff = d.up(last) - d.up(first);
      if (std::isfinite(diff) && std::fabs(diff) > kSegmentChangeEpsilon) {
        kind = diff > 0 ? kLegKindUpwind : kLegKindDownwind;
      } else {
        std::size_t up = 0, down = 0;
        for (std::size_t k = first; k <= last; ++k) {
          const double flag = upwindleg.at(k);
          if (!std::isfinite(flag)) continue;
          if (flag > 0) ++up;
          if (flag < 0) ++down;
        }
        kind = up > down ? kLegKindUpwind : down > up ? kLegKindDownwind : sign_kind(segments.back().kind);
      }
    }
    segments.push_back({first, last, kind});
  };
  std::size_t first = s;
  const std::size_t change_limit = std::min(n, d.changes.size());
  for (std::size_t c = d.next_change(s + 1, change_limit); c < change_limit; c = d.next_change(c + 1, change_limit)) {
    close(first, c - 1);
    first = c;
  }
  close(first, n - 1);
  return segments;
}

template <typename Flags>
std::vector<Segment> upwind_flag_segments(const Flags& upwindleg, std::size_t s, std::size_t n) {
  std::vector<Segment> segments;
  for (std::size_t i = s; i < n; ++i) {
    const double kind = upwindleg.at(i) > 0 ? kLegKindUpwind : kLegKindDownwind;  // 0 and NaN read downwind
    if (segments.empty() || segments.back().kind != kind) {
      segments.push_back({i, i, kind});
    } else {
      segments.back().last = i;
    }
  }
  return segments;
}

template <typename T>
void course_legs(const LegSegmentationInput& in, const KernelDistances<T>& d, bool start_usable,
                 LegSegmentationResult& out) {
  // Stored flags are read in place and the output flags appended (the pre-start, each leg, then the
  // stored flags beyond the other lists); widened ones are rewritten where they are.
  const bool stored_flags = in.reads_stored_f32;
  const std::size_t flag_count = stored_flags ? in.stored_upwindleg.size() : out.upwindleg.size();
  const std::size_t n = std::min({in.ts.size(), d.updistabs.size(), flag_count});
  // Every sample gets a leg: the lists are built by appending the pre-start and then each leg.
  out.leg.reserve(n);
  out.leg_kind.reserve(n);
  if (stored_flags) out.upwindleg.reserve(flag_count);
  if (n == 0) {
    if (stored_flags) append_widened_flags(in.stored_upwindleg, 0, out.upwindleg);
    return;
  }
  std::size_t s = 0;
  std::size_t zeroed = 0;  // flags that read as zero
  if (start_usable) {
    while (s < n && std::isfinite(in.ts[s]) && in.ts[s] < *in.race_start_time) {
      if (!stored_flags) out.upwindleg[s] = kLegKindPrestart;
      ++s;
    }
    zeroed = s;
    if (s == n) s = 0;  // all before the start: segment from the first sample; the zeroed flags stay
    out.leg.insert(out.leg.end(), s, kLegKindPrestart);
    out.leg_kind.insert(out.leg_kind.end(), s, kLegKindPrestart);
    if (stored_flags) out.upwindleg.insert(out.upwindleg.end(), s, kLegKindPrestart);
  }
  const bool family = is_windward_leeward_race_type(in.race_type) ||
                      ascii_iequals(trim(in.race_type), "ww/lw reaching start");
  auto segments_over = [&](const auto& flags) {
    return family ? windward_leeward_segments(d, flags, s, n) : upwind_flag_segments(flags, s, n);
  };
  const std::vector<Segment> segments = stored_flags ? segments_over(StoredFlags{in.stored_upwindleg, zeroed})
                                                     : segments_over(WidenedFlags{out.upwindleg});

  const double min_dist = (in.min_leg_dist_m == 0 || !std::isfinite(in.min_leg_dist_m))
                              ? kDefaultMinLegDistM
                              : std::max(in.min_leg_dist_m, kMinLegDistFloorM);
  const double min_time = std::isfinite(in.min_leg_change_ms) ? std::max(in.min_leg_change_ms, kMinLegChangeFloorMs)
                                                              : kMinLegChangeFloorMs;
  std::vector<Segment> legs;
  for (std::size_t j = 0; j < segments.size(); ++j) {
    const Segment& seg = segments[j];
    const double a = in.ts[seg.first];
    const double b = in.ts[seg.last];
    const double duration = (std::isfinite(a) && std::isfinite(b)) ? std::max(0.0, b - a) : 0.0;
    double progress = 0;
    if (j > 0 && duration >= min_time && seg.last > seg.first) {
      for (std::size_t k = seg.first; k < seg.last && progress < min_dist; ++k) {
        const double u0 = d.up(k);
        const double u1 = d.up(k + 1);
        if (std::isfinite(u0) && std::isfinite(u1)) progress += std::max(0.0, (u1 - u0) * seg.kind);
      }
    }
    if (legs.empty() || (progress >= min_dist && duration >= min_time && seg.kind != legs.back().kind)) {
      legs.push_back(seg);
    } else {
      legs.back().last = seg.last;
    }
  }
  double number = 0;
  for (const Segment& leg : legs) {
    ++number;
    const double kind = sign_kind(leg.kind);
    out.leg.insert(out.leg.end(), leg.last + 1 - leg.first, number);
    out.leg_kind.insert(out.leg_kind.end(), leg.last + 1 - leg.first, kind);
    if (stored_flags) {
      out.upwindleg.insert(out.upwindleg.end(), leg.last + 1 - leg.first, leg.kind);
    } else {
      std::fill(out.upwindleg.begin() + static_cast<std::ptrdiff_t>(leg.first),
                out.upwindleg.begin() + static_cast<std::ptrdiff_t>(leg.last + 1), leg.kind);
    }
  }
  if (stored_flags) append_widened_flags(in.stored_upwindleg, n, out.upwindleg);
}

template <typename T>
double vote_kind_over(double leg_number, std::size_t first, std::size_t last, const std::vector<double>& upwindleg,
                      const KernelDistances<T>& d) {
  if (!std::isfinite(leg_number) || round_half_away(leg_number) <= 0) return kLegKindPrestart;
  std::size_t reach = 0, up = 0, down = 0;
  double last_raw = kNan;
  double v = kNan;
  for (std::size_t k = first; k <= last && k < upwindleg.size(); ++k) {
    if (upwindleg[k] != last_raw) {
      if (!std::isfinite(upwindleg[k])) continue;
      last_raw = upwindleg[k];
      v = round_half_away(last_raw);
    }
    if (v == kLegKindReach) {
      ++reach;
    } else if (v > 0) {
      ++up;
    } else if (v < 0) {
      ++down;
    }
  }
  if (reach > 0 && reach >= up && reach >= down) return kLegKindReach;
  if (up + down > 0) return up >= down ? kLegKindUpwind : kLegKindDownwind;
  const double a = first < d.updistabs.size() ? d.up(first) : kNan;
  const double b = last < d.updistabs.size() ? d.up(last) : kNan;
  if (!std::isfinite(a) || !std::isfinite(b)) return kLegKindUpwind;
  return b < a ? kLegKindDownwind : kLegKindUpwind;
}

template <typename T>
void vote_kinds(const KernelDistances<T>& d, LegSegmentationResult& out) {
  const std::size_t m = std::min({out.leg.size(), out.leg_kind.size(), out.upwindleg.size(), d.updistabs.size()});
  std::size_t i = 0;
  while (i < m) {
    if (!std::isfinite(out.leg[i])) {
      ++i;
      continue;
    }
    const double number = round_half_away(out.leg[i]);
    std::size_t last = i;
    // Equal raw numbers round equally: only a different one is rounded again.
    while (last + 1 < m && std::isfinite(out.leg[last + 1]) &&
           (out.leg[last + 1] == out.leg[last] || round_half_away(out.leg[last + 1]) == number)) {
      ++last;
    }
    const double kind = vote_kind_over(number, i, last, out.upwindleg, d);
    std::fill(out.leg_kind.begin() + static_cast<std::ptrdiff_t>(i),
              out.leg_kind.begin() + static_cast<std::ptrdiff_t>(last + 1), kind);
    i = last + 1;
  }
}

template <typename T>
LegSegmentationResult segment_with(LegSegmentationInput& input, const KernelDistances<T>& d) {
  LegSegmentationResult out;
  const bool sail_gp_source = input.is_sail_gp_csv && input.use_sail_gp_source_legs && !input.sail_gp_legs.empty();
  const bool no_race_type = input.race_type.empty() || input.race_type == "none";
  const bool change_points = !sail_gp_source && (no_race_type || (input.is_sail_gp_csv && input.use_sail_gp_source_legs));
  if (!input.reads_stored_f32) {
    out.upwindleg = std::move(input.upwindleg);
  } else if (sail_gp_source || change_points) {
    append_widened_flags(input.stored_upwindleg, 0, out.upwindleg);  // course legs read them in place
  }
  if (sail_gp_source) {
    sail_gp_legs(input, usable_race_start(input.race_start_time, input.ts), out);
  } else if (change_points) {
    change_point_legs(input, d, out);
  } else {
    // Course legs write every flag of a leg with its kind, and leg numbers are distinct per leg,
    // so the vote would give each leg the kind it already has.
    course_legs(input, d, usable_race_start(input.race_start_time, input.ts), out);
    return out;
  }
  vote_kinds(d, out);
  return out;
}

}  // namespace

std::string normalize_race_type(std::string_view text) {
  std::string out = to_lower(trim(text));
  if (out == "fleet race") return "ww/lw";
  return out;
}

bool is_windward_leeward_race_type(std::string_view text) {
  const std::string words = spaced_words(normalize_race_type(text));
  return words == "ww/lw" || words == "ww/lw offset" || words == "outer/inner loop";
}

bool is_outer_inner_loop_race_type(std::string_view text) {
  return spaced_words(ascii_lower(trim(text))) == "outer/inner loop";
}

double vote_leg_kind(double leg_number, std::size_t first, std::size_t last, const std::vector<double>& upwindleg,
                     const std::vector<double>& updistabs) {
  return vote_kind_over(leg_number, first, last, upwindleg, KernelDistances<double>{updistabs, {}});
}

LegSegmentationResult segment_legs(LegSegmentationInput input) {
  if (input.reads_stored_f32) {
    return segment_with(input, KernelDistances<float>{input.stored_updistabs, input.stored_changes});
  }
  return segment_with(input, KernelDistances<double>{input.updistabs, input.changes});
}

ValueRuns value_runs(std::span<const double> values) {
  ValueRuns out;
  out.size = values.size();
  for (std::size_t i = 0; i < values.size(); i = end_of_bit_run(values, i + 1, values[i])) {
    out.starts.push_back(i);
    out.values.push_back(values[i]);
  }
  return out;
}

std::vector<double> number_leg_runs(const ValueRuns& kinds, const std::vector<std::uint64_t>& offset_visits) {
  const std::set<std::uint64_t> visits(offset_visits.begin(), offset_visits.end());
  std::vector<double> out;
  out.reserve(kinds.values.size());
  double legs = 0;
  std::uint64_t visit = 0;
  double previous = kNan;
  double last_raw = kNan;
  double last_number = kNan;
  // A run's first sample decides its number; the others repeat it bit for bit, so they repeat the
  // last finite kind (after a finite one) or are not finite either (after one that is not).
  for (const double kind : kinds.values) {
    if (kind == last_raw) {
      out.push_back(last_number);  // a repeat of the last finite kind changes nothing
      continue;
    }
    if (!std::isfinite(kind)) {
      out.push_back(kNan);
      continue;
    }
    last_raw = kind;
    const double k = round_half_away(kind);
    if (k == 0) {
      out.push_back(last_number = 0);
      previous = 0;
      continue;
    }
    if (k != previous) {
      if (previous == kLegKindUpwind) {
        ++visit;
        legs += (k == kLegKindDownwind && visits.contains(visit)) ? 2 : 1;
      } else {
        legs = (std::isfinite(previous) && previous != 0 && legs != 0) ? legs + 1 : 1;
      }
    }
    out.push_back(last_number = legs);
    previous = k;
  }
  return out;
}

void fill_runs(const ValueRuns& runs, const std::vector<double>& run_values, std::vector<double>& out) {
  out.clear();
  out.reserve(runs.size);
  for (std::size_t r = 0; r < runs.starts.size() && r < run_values.size(); ++r) {
    out.insert(out.end(), runs.end_of(r) - runs.starts[r], run_values[r]);
  }
}

std::vector<double> number_legs(const std::vector<double>& kinds, const std::vector<std::uint64_t>& offset_visits) {
  std::vector<double> out;
  number_legs(kinds, offset_visits, out);
  return out;
}

void number_legs(const std::vector<double>& kinds, const std::vector<std::uint64_t>& offset_visits,
                 std::vector<double>& out) {
  const ValueRuns runs = value_runs(kinds);
  fill_runs(runs, number_leg_runs(runs, offset_visits), out);
}

}  // namespace bw::core
