// Leg ordinals aligned across the fleet's race logs.
#include "brightwake/core/cross_log/fleet_legs.h"

#include <cmath>
#include <limits>
#include <string_view>

namespace bw::core::crosslog {

namespace {

constexpr std::int32_t kMaxI32 = std::numeric_limits<std::int32_t>::max();

std::int32_t add_saturating_i32(std::int32_t a, std::int32_t b) {
  // The sum is formed in 64 bits, where it cannot overflow, then capped: the maximum plus 1 stays
  // the maximum. Callers add 1 or 2, so there is no lower cap.
  const std::int64_t s = static_cast<std::int64_t>(a) + b;
  return s > kMaxI32 ? kMaxI32 : static_cast<std::int32_t>(s);
}

// The non-zero kinds in order, each run of one kind once.
std::vector<std::int32_t> kind_sequence(const CrossLogEntry& entry) {
  std::vector<std::int32_t> sequence;
  const std::optional<StepSeries>& kinds = entry.leg_kind_series;
  if (!kinds || kinds->idx.empty() || kinds->val.empty()) return sequence;
  StepCursor cursor(kinds);
  // Each stretch of one value once.
  for (std::uint64_t row = 0; row < entry.row_count; row = cursor.holds_until(row)) {
    const double k = cursor.at(row);
    if (!std::isfinite(k)) continue;
    const std::int32_t kind = round_i32(k);
    // Zeros are dropped before the comparison, so upwind, 0, upwind yields upwind once.
    if (kind != 0 && (sequence.empty() || sequence.back() != kind)) sequence.push_back(kind);
  }
  return sequence;
}

// Numbers the legs by changes of kind, so that boats which skipped an offset leg still agree with
// the rest. If the fleet sailed upwind, offset, downwind as 1, 2, 3, a boat going straight from
// upwind to downwind gets 1 and then 3.
std::vector<double> leg_ordinals(const CrossLogEntry& entry, const std::set<std::int32_t>& offset_exits) {
  std::vector<double> column(entry.row_count, kNan);
  std::int32_t ordinal = 1;
  std::int32_t previous_kind = kNoLeg;
  std::int32_t previous_leg = kNoLeg;
  std::int32_t exits = 0;
  StepCursor kinds(entry.leg_kind_series);
  StepCursor legs(entry.leg_series);
  for (std::uint64_t row = 0; row < entry.row_count; ++row) {
    const double k = kinds.at(row);
    const double g = legs.at(row);
    if (!std::isfinite(k)) {
      // Without a kind the row takes its raw leg number. The running state is left alone, so the
      // count resumes after the gap where it stopped.
      if (std::isfinite(g)) column[row] = round_i32(g);
      continue;
    }
    const std::int32_t kind = round_i32(k);
    const std::int32_t leg = std::isfinite(g) ? round_i32(g) : kNoLeg;
    if (kind == 0) {
      column[row] = 0;
      previous_kind = 0;
    } else if (previous_kind == 0 || previous_kind == kNoLeg) {
      // The first kind after a 0, or the first of the log, restarts the ordinals at 1; exits keeps
      // counting.
      ordinal = 1;
      previous_kind = kind;
      column[row] = ordinal;
    } else if (kind == previous_kind) {
      // The leg series moved on within one kind.
      if (leg != kNoLeg && previous_leg != kNoLeg && leg != previous_leg) ordinal = add_saturating_i32(ordinal, 1);
      column[row] = ordinal;
    } else {
      std::int32_t step = 1;
      if (previous_kind == kKindUpwind && (kind == kKindOffset || kind == kKindDownwind)) {
        exits = add_saturating_i32(exits, 1);
        // The exit number must be raised before this test, because the set holds numbers counted
        // from 1.
        if (kind == kKindDownwind && offset_exits.contains(exits)) step = 2;
      }
      ordinal = add_saturating_i32(ordinal, step);
      previous_kind = kind;
      column[row] = ordinal;
    }
    // A row with a kind but no leg stores kNoLeg, so a leg change within one kind counts only when
    // the compared rows both carry a leg.
    previous_leg = leg;
  }
  return column;
}

}  // namespace

std::set<std::int32_t> collect_offset_exits(const CrossLogEntryMap& entries, std::span<const std::string> cross_logs,
                                            Executor& executor) {
  // Each part writes to the set of its own index, so no lock is needed; the sets are merged after
  // all parts are done.
  std::vector<std::set<std::int32_t>> found(cross_logs.size());
  run_items_in_parts(executor, cross_logs.size(), [&](std::size_t k) {
    const auto at = entries.find(cross_logs[k]);
    if (at == entries.end() || !at->second.is_race_log) return;
    const std::vector<std::int32_t> sequence = kind_sequence(at->second);
    std::int32_t count = 0;
    for (std::size_t i = 1; i < sequence.size(); ++i) {
      if (sequence[i - 1] == kKindUpwind && (sequence[i] == kKindDownwind || sequence[i] == kKindOffset)) {
        count = add_saturating_i32(count, 1);
      }
      // The offset must lead on to a downwind leg. For upwind, offset, downwind, upwind, downwind
      // there are two exits, and only number 1 is recorded.
      if (sequence[i] == kKindOffset && i + 1 < sequence.size() && sequence[i + 1] == kKindDownwind) {
        found[k].insert(count);
      }
    }
  });
  std::set<std::int32_t> exits;
  for (const std::set<std::int32_t>& f : found) exits.insert(f.begin(), f.end());
  return exits;
}

void align_fleet_legs(CrossLogEntryMap& entries, std::span<const std::string> cross_logs, Executor& executor) {
  const std::set<std::int32_t> exits = collect_offset_exits(entries, cross_logs, executor);
  // With no offset leg found anywhere there is nothing to align, and leg_ordinal keeps its present
  // contents.
  if (exits.empty()) return;
  // Each log once, even when listed twice: the parts fill them at once.
  std::vector<CrossLogEntry*> filled;
  std::set<std::string_view> seen;
  for (const std::string& id : cross_logs) {
    const auto at = entries.find(id);
    if (at == entries.end() || !at->second.is_race_log || !at->second.leg_kind_series) continue;
    // The views refer to the map's own keys, which stay put because no entry is added or removed
    // here.
    if (seen.insert(at->first).second) filled.push_back(&at->second);
  }
  run_items_in_parts(executor, filled.size(),
                     [&](std::size_t k) { filled[k]->leg_ordinal = leg_ordinals(*filled[k], exits); });
}

}  // namespace bw::core::crosslog
