// The merge of a Lines projection's observations into line ends, through an index of the groups
// that can still match.
#include "brightwake/core/lines/line_end_groups.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace bw::core {
namespace {

// Two reports of one line end merge when this close in time and position to the group's first.
constexpr double kMergeWindowMs = 10'000;
constexpr double kMergeDegrees = 0.000001;

bool same_line_end(const LineObservation& first, const LineObservation& o) {
  if (first.kind != o.kind || first.side != o.side) return false;
  if (o.kind == kStartSignal) return std::round(first.ts_ms / 1000) == std::round(o.ts_ms / 1000);
  return first.lat && first.lon && o.lat && o.lon && std::fabs(first.ts_ms - o.ts_ms) <= kMergeWindowMs &&
         std::fabs(*first.lat - *o.lat) <= kMergeDegrees && std::fabs(*first.lon - *o.lon) <= kMergeDegrees;
}

// Observations in the order the groups take them: newest first, then kind, side (absent first) and
// id. `line_end` ranks the observation's kind and side among those kept; `index` is its place in the
// normalised list, which is in id order.
struct Visit {
  double ts_ms = 0;
  std::size_t line_end = 0;
  std::size_t index = 0;
};

bool visit_order(const Visit& a, const Visit& b) {
  if (a.ts_ms != b.ts_ms) return a.ts_ms > b.ts_ms;
  if (a.line_end != b.line_end) return a.line_end < b.line_end;
  return a.index < b.index;
}

std::vector<Visit> visits_in_order(std::span<const LineObservation> normalized, std::span<const std::size_t> kept) {
  using LineEnd = std::pair<std::string_view, std::optional<std::string_view>>;
  std::map<LineEnd, std::size_t> ranks;
  std::vector<std::map<LineEnd, std::size_t>::iterator> rank_of;
  rank_of.reserve(kept.size());
  for (const std::size_t i : kept) {
    const LineObservation& o = normalized[i];
    const std::optional<std::string_view> side = o.side ? std::optional<std::string_view>(*o.side) : std::nullopt;
    rank_of.push_back(ranks.try_emplace(LineEnd{o.kind, side}, 0).first);
  }
  std::size_t rank = 0;
  for (auto& entry : ranks) entry.second = rank++;
  std::vector<Visit> visits(kept.size());
  for (std::size_t k = 0; k < kept.size(); ++k) visits[k] = {normalized[kept[k]].ts_ms, rank_of[k]->second, kept[k]};
  std::sort(visits.begin(), visits.end(), visit_order);
  return visits;
}

// Line ends are looked up in cells twice the position tolerance wide: a first member within the
// tolerance lies in the observation's cell or a neighbour.
constexpr double kCellsPerDegree = 1.0 / (2 * kMergeDegrees);

struct CellKey {
  std::size_t line_end = 0;
  std::int64_t x = 0, y = 0;
  bool operator==(const CellKey&) const = default;
};

struct SignalKey {
  std::size_t line_end = 0;
  double second = 0;
  bool operator==(const SignalKey&) const = default;
};

// splitmix64's finaliser: cell numbers are close together, the table's buckets should not be.
std::uint64_t mixed(std::uint64_t seed, std::uint64_t v) {
  std::uint64_t z = seed * 0x9e3779b97f4a7c15ULL + v;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

struct CellHash {
  std::size_t operator()(const CellKey& k) const {
    return mixed(mixed(k.line_end, static_cast<std::uint64_t>(k.x)), static_cast<std::uint64_t>(k.y));
  }
};

struct SignalHash {
  std::size_t operator()(const SignalKey& k) const { return mixed(k.line_end, std::bit_cast<std::uint64_t>(k.second)); }
};

constexpr std::size_t kNoGroup = std::numeric_limits<std::size_t>::max();

// The groups opened in a cell, in order of creation, linked through `next_in_cell`. Those before
// `head` are past the time tolerance for every observation still to come (they come in falling time).
struct Cell {
  std::size_t head = kNoGroup;
  std::size_t tail = kNoGroup;
};

// A coordinate's cell, and the neighbours on either side a match could lie in: a match is at most
// half a cell away, so only the nearer neighbour counts (both near the middle, where rounding could
// mislead).
struct CellSpan {
  std::int64_t cell = 0;
  std::int64_t from = 0, to = 0;
};

CellSpan cell_span(double degrees) {
  constexpr double kMargin = 1e-6;  // of a cell: far above the rounding of degrees * kCellsPerDegree
  const double scaled = degrees * kCellsPerDegree;
  const double cell = std::floor(scaled);
  const double offset = scaled - cell;
  const auto at = static_cast<std::int64_t>(cell);
  return {at, offset < 0.5 + kMargin ? at - 1 : at, offset > 0.5 - kMargin ? at + 1 : at};
}

// Per visit, its group: the first group, in order of creation, whose first member is the same line
// end, else a new one. Found through an index instead of a scan of every group: start signals by
// their second, line ends by cell among the groups still within the time tolerance.
struct Grouping {
  std::vector<std::size_t> first;     // per group, the visit that opened it
  std::vector<std::size_t> group_of;  // per visit
};

Grouping visit_groups(std::span<const LineObservation> normalized, std::span<const Visit> visits) {
  Grouping grouping;
  grouping.group_of.resize(visits.size());
  std::unordered_map<SignalKey, std::size_t, SignalHash> signals;
  std::unordered_map<CellKey, Cell, CellHash> cells;
  cells.reserve(visits.size());
  std::vector<std::size_t> next_in_cell;
  const auto open = [&](std::size_t v) {
    grouping.first.push_back(v);
    next_in_cell.push_back(kNoGroup);
    return grouping.first.size() - 1;
  };
  const auto first_of = [&](std::size_t g) -> const LineObservation& { return normalized[visits[grouping.first[g]].index]; };
  for (std::size_t v = 0; v < visits.size(); ++v) {
    const LineObservation& o = normalized[visits[v].index];
    const std::size_t line_end = visits[v].line_end;
    std::size_t& group = grouping.group_of[v];
    if (o.kind == kStartSignal) {
      // + 0.0 makes -0 the key of 0, which it equals.
      const auto [at, fresh] = signals.try_emplace(SignalKey{line_end, std::round(o.ts_ms / 1000) + 0.0}, 0);
      if (fresh) at->second = open(v);
      group = at->second;
      continue;
    }
    if (!o.lat || !o.lon) {
      group = open(v);  // matches nothing, and nothing matches it
      continue;
    }
    const CellSpan x = cell_span(*o.lat), y = cell_span(*o.lon);
    std::size_t found = kNoGroup;
    for (std::int64_t cx = x.from; cx <= x.to; ++cx) {
      for (std::int64_t cy = y.from; cy <= y.to; ++cy) {
        const auto cell = cells.find(CellKey{line_end, cx, cy});
        if (cell == cells.end()) continue;
        Cell& c = cell->second;
        while (c.head != kNoGroup && std::fabs(first_of(c.head).ts_ms - o.ts_ms) > kMergeWindowMs) c.head = next_in_cell[c.head];
        if (c.head == kNoGroup) c.tail = kNoGroup;
        for (std::size_t g = c.head; g != kNoGroup && g < found; g = next_in_cell[g]) {
          if (same_line_end(first_of(g), o)) {
            found = g;
            break;
          }
        }
      }
    }
    if (found == kNoGroup) {
      found = open(v);
      Cell& c = cells[CellKey{line_end, x.cell, y.cell}];
      (c.tail == kNoGroup ? c.head : next_in_cell[c.tail]) = found;
      c.tail = found;
    }
    group = found;
  }
  return grouping;
}

}  // namespace

LineEndGroups group_line_ends(std::span<const LineObservation> normalized, std::span<const std::size_t> kept) {
  const std::vector<Visit> visits = visits_in_order(normalized, kept);
  const Grouping grouping = visit_groups(normalized, visits);
  const std::size_t count = grouping.first.size();
  LineEndGroups groups;
  groups.start.assign(count + 1, 0);
  for (const std::size_t g : grouping.group_of) ++groups.start[g + 1];
  for (std::size_t g = 0; g < count; ++g) groups.start[g + 1] += groups.start[g];
  groups.all_members.resize(visits.size());
  groups.group_of.assign(normalized.size(), 0);
  std::vector<std::size_t> filled(groups.start.begin(), groups.start.end() - 1);
  for (std::size_t v = 0; v < visits.size(); ++v) {
    const std::size_t g = grouping.group_of[v];
    groups.all_members[filled[g]++] = &normalized[visits[v].index];
    groups.group_of[visits[v].index] = g;
  }
  return groups;
}

}  // namespace bw::core
