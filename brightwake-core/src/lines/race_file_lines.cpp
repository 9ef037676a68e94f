// Race-lines snapshots, their majority among the open race files, and Use Nearest Start.
#include "brightwake/core/lines/race_file_lines.h"

#include <algorithm>
#include <cmath>
#include <map>

#include <fmt/format.h>

#include "brightwake/core/numeric/numbers.h"
#include "brightwake/foundation/text.h"
#include "brightwake/json/record.h"

namespace bw::core {

using json::field;

// Converts line selections to and from the snapshot kept with a race file, and decides which
// selection applies. A valid session selection wins, then a snapshot shared by more than half of
// the race files, then the persisted selection or an empty one. Snapshots are compared by a text
// signature, after each has passed validation. The nearest-start functions instead fill the three
// start slots from the observations closest to an anchor time.
const json::RecordSpec& LinesSelectionConflict::json_record() {
  using C = LinesSelectionConflict;
  static const json::RecordSpec record_spec("LinesSelectionConflict",
                                            {
                                                field("candidateCount", &C::candidate_count),
                                                field("tiedClusterCount", &C::tied_cluster_count),
                                                field("message", &C::message),
                                            });
  return record_spec;
}

namespace {

// A start signal further than this from the anchor is not snapped to it.
constexpr double kNearestStartSignalWindowMs = 300'000;
constexpr std::string_view kConflictMessage =
    "Open race files contain conflicting Lines snapshots; choose the line ends manually.";

template <class Slot>
std::string slot_signature(const Slot& entry) {
  // An empty slot gets its own mark, so it cannot be mistaken for one that holds values.
  if (!entry) return "-";
  const LineValueSnapshot& v = entry->value;
  // Observation id, note and source mode are left out, so snapshots differing only in those count
  // as equal. Times are compared in whole milliseconds: 999.6 and 1000.4 both give 1000.
  return fmt::format("{}:{}:{}:{}:{}", v.kind, v.side.value_or(""), saturating_i64(std::round(v.ts_ms)), line_e6(v.lat),
                     line_e6(v.lon));
}

}  // namespace

RaceLines race_lines_for_selection(const LineSelection& selection, double race_start_time, double saved_at_ms) {
  RaceLines lines;
  lines.contract_name = std::string(kRaceLinesContract);
  lines.contract_version = 1;
  lines.race_start_time = std::round(race_start_time);
  lines.start_port = boxed(selection.start_port);
  lines.start_starboard = boxed(selection.start_starboard);
  lines.start_time = boxed(selection.start_time);
  lines.finish_port = boxed(selection.finish_port);
  lines.finish_starboard = boxed(selection.finish_starboard);
  // Derived from the slots rather than passed in. validate_race_lines recomputes the flags the
  // same way and refuses a mismatch.
  lines.start_complete = is_line_complete(selection.start_port, selection.start_starboard, kStartLineEnd);
  lines.finish_complete = is_line_complete(selection.finish_port, selection.finish_starboard, kFinishLineEnd);
  lines.saved_at_ms = rounded_or_zero(saved_at_ms);
  return lines;
}

LineSelection line_selection_from_race_lines(const RaceLines& lines) {
  LineSelection selection = empty_line_selection();
  selection.saved_at_ms = lines.saved_at_ms;
  selection.start_port = unboxed(lines.start_port);
  selection.start_starboard = unboxed(lines.start_starboard);
  selection.finish_port = unboxed(lines.finish_port);
  selection.finish_starboard = unboxed(lines.finish_starboard);
  // A snapshot without a start time entry gets a start signal made from its race start time, with
  // no observation id. A selection saved without a start time can therefore come back with one. If
  // the race start is not finite, the slot stays empty.
  if (lines.start_time) {
    selection.start_time = unboxed(lines.start_time);
  } else if (std::isfinite(lines.race_start_time)) {
    LineSelectionEntry signal;
    signal.value.kind = std::string(kStartSignal);
    signal.value.ts_ms = lines.race_start_time;
    selection.start_time = std::move(signal);
  }
  return selection;
}

bool validate_race_lines(const RaceLines& lines) {
  const LineSelection selection = line_selection_from_race_lines(lines);
  // The slots are checked through the selection rules, after conversion. The stored flags must
  // also agree with the slots, so a snapshot claiming a complete start with only one end is
  // refused.
  return validate_line_selection_snapshot(selection).ok() && lines.contract_name == kRaceLinesContract &&
         lines.contract_version == 1 && std::isfinite(lines.race_start_time) && std::isfinite(lines.saved_at_ms) &&
         lines.start_complete == is_line_complete(selection.start_port, selection.start_starboard, kStartLineEnd) &&
         lines.finish_complete == is_line_complete(selection.finish_port, selection.finish_starboard, kFinishLineEnd);
}

std::optional<RaceLines> race_lines_snapshot_from_value(const json::Value& value) {
  auto read = json::read_contract_from_value<RaceLines>(json::Value(value));
  // A value that cannot be read and one that reads but breaks the rules both end as no snapshot.
  if (!read || !validate_race_lines(*read)) return std::nullopt;
  return std::move(read).value();
}

// The save time is not part of the signature, so files saved at different moments can still agree.
std::string race_lines_signature(const RaceLines& lines) {
  return fmt::format("{}|{}|{}|{}|{}|{}", saturating_i64(std::round(lines.race_start_time)),
                     slot_signature(lines.start_port), slot_signature(lines.start_starboard),
                     slot_signature(lines.start_time), slot_signature(lines.finish_port),
                     slot_signature(lines.finish_starboard));
}

std::optional<LineSelectionEntry> line_entry_from_legacy_point(double race_start_time, std::string_view side,
                                                               std::optional<double> lat, std::optional<double> lon) {
  // A missing or invalid position leaves the slot empty instead of failing the whole snapshot.
  if (!is_valid_line_location(lat, lon)) return std::nullopt;
  LineSelectionEntry entry;
  entry.value.kind = std::string(kStartLineEnd);
  entry.value.side = std::string(side);
  entry.value.ts_ms = std::round(race_start_time);
  entry.value.lat = lat;
  entry.value.lon = lon;
  return entry;
}

std::optional<RaceLines> race_lines_from_legacy_start(std::optional<double> race_start_time,
                                                      std::optional<double> port_lat, std::optional<double> port_lon,
                                                      std::optional<double> stbd_lat, std::optional<double> stbd_lon) {
  // Without a finite start time there is no time to give the ends, so no snapshot is made.
  if (!race_start_time || !std::isfinite(*race_start_time)) return std::nullopt;
  RaceLines lines;
  lines.contract_name = std::string(kRaceLinesContract);
  lines.contract_version = 1;
  lines.race_start_time = std::round(*race_start_time);
  lines.start_port = boxed(line_entry_from_legacy_point(*race_start_time, kPortSide, port_lat, port_lon));
  lines.start_starboard = boxed(line_entry_from_legacy_point(*race_start_time, kStarboardSide, stbd_lat, stbd_lon));
  // Only the two start ends are known here. The finish slots and their flag keep their defaults.
  lines.start_complete = lines.start_port && lines.start_starboard;
  return lines;
}

void order_snapshot_groups(std::vector<RaceLinesSnapshotGroup>& groups) {
  // The largest group comes first. Ties go by signature, so the order does not depend on how the
  // files were listed.
  std::stable_sort(groups.begin(), groups.end(), [](const RaceLinesSnapshotGroup& a, const RaceLinesSnapshotGroup& b) {
    if (a.files.size() != b.files.size()) return a.files.size() > b.files.size();
    return a.signature < b.signature;
  });
}

RaceFileLinesResolution resolve_race_file_lines(const std::optional<LineSelection>& session_selection,
                                                std::span<const RaceLines> race_files,
                                                const std::optional<LineSelection>& persisted) {
  if (session_selection) {
    // An invalid session selection is passed over silently and the race files are tried next.
    if (auto valid = validate_line_selection_snapshot(*session_selection)) {
      return {std::move(valid).value(), "session", std::nullopt};
    }
  }
  // Run only on the paths that need it. An invalid persisted selection counts as none.
  const auto persisted_or_empty = [&] {
    if (persisted) {
      if (auto valid = validate_line_selection_snapshot(*persisted)) return std::move(valid).value();
    }
    return empty_line_selection();
  };
  std::vector<RaceLinesSnapshotGroup> groups;
  std::map<std::string, std::size_t, std::less<>> group_of;
  for (std::size_t i = 0; i < race_files.size(); ++i) {
    // Invalid snapshots join no group, but they still count in the total used for the majority.
    if (!validate_race_lines(race_files[i])) continue;
    std::string signature = race_lines_signature(race_files[i]);
    // The map copies the signature as its key, so the text can still be moved into the new group.
    // The size taken here is the index that group will get.
    auto [it, inserted] = group_of.try_emplace(signature, groups.size());
    if (inserted) groups.push_back({std::move(signature), {}});
    groups[it->second].files.push_back(i);
  }
  if (!groups.empty()) {
    order_snapshot_groups(groups);
    const std::uint64_t top = groups.front().files.size();
    const auto tied = static_cast<std::uint64_t>(std::count_if(
        groups.begin(), groups.end(), [&](const RaceLinesSnapshotGroup& g) { return g.files.size() == top; }));
    const std::uint64_t files = race_files.size();
    // More than half of all files must agree. With four files, three alike win and two alike are a
    // conflict. With five files of which two are invalid, two alike are not enough either.
    if (tied == 1 && 2 * top > files) {
      // Files are gathered in input order, so the first listed file of the group supplies the
      // details that the signature ignores.
      return {line_selection_from_race_lines(race_files[groups.front().files.front()]), "embedded_race_majority",
              std::nullopt};
    }
    // The fallback selection is still returned, together with the conflict, so the caller has
    // something to show.
    return {persisted_or_empty(), "conflict", LinesSelectionConflict{files, tied, std::string(kConflictMessage)}};
  }
  // Reached when no race file has a valid snapshot, which includes an empty list.
  return {persisted_or_empty(), "persisted", std::nullopt};
}

namespace {

LinesStatus check_nearest_start(const LinesQuery& query, double anchor_ts_ms) {
  // The anchor is tested first, as every distance would be meaningless without a finite one.
  if (!std::isfinite(anchor_ts_ms)) {
    return fail(LinesError{"lines_nearest_anchor", "Use Nearest Start requires a finite committed range-start time."});
  }
  return validate_lines_query(query);
}

}  // namespace

LinesResult<NearestStartResult> resolve_nearest_start(const std::vector<LineObservation>& observations,
                                                      const LinesQuery& query, const LineSelection& selection,
                                                      double anchor_ts_ms, double now_ms) {
  BW_TRY_STATUS(check_nearest_start(query, anchor_ts_ms));
  auto normalized = normalize_line_observations(observations);
  if (!normalized) return normalized.failure();
  return resolve_normalized_nearest_start(*normalized, query, selection, anchor_ts_ms, now_ms);
}

LinesResult<NearestStartResult> resolve_normalized_nearest_start(std::span<const LineObservation> normalized,
                                                                 const LinesQuery& query, const LineSelection& selection,
                                                                 double anchor_ts_ms, double now_ms) {
  BW_TRY_STATUS(check_nearest_start(query, anchor_ts_ms));
  // Starts as a copy of the given selection, so the finish slots are carried over unchanged.
  NearestStartResult result{selection, {}};
  const LinesQueryMatcher matcher(query);
  struct Pick {
    LineSlot slot;
    std::string_view warning;
  };
  for (const Pick& pick : {Pick{LineSlot::start_port, "Start Port was not found in the displayed days."},
                           Pick{LineSlot::start_starboard, "Start Starboard was not found in the displayed days."},
                           Pick{LineSlot::start_time,
                                "No Start Time was within the five-minute snap window of the range start."}}) {
    const LineObservation* nearest = nullptr;
    double nearest_distance = 0;
    // Candidates run in id order, so keeping the first of equal distances keeps the smaller id.
    for (const LineObservation& o : normalized) {
      // Only live observations that the query admits can be picked, so the displayed days also
      // limit the search.
      if (o.tombstone || !matcher.matches(o)) continue;
      if (line_slot_of_observation(o) != pick.slot) continue;
      // Earlier and later observations count alike: 2'000 ms before the anchor beats 3'000 ms
      // after it.
      const double distance = std::fabs(o.ts_ms - anchor_ts_ms);
      // The window applies to the start signal only, and exactly 300'000 ms still counts. Written
      // as a negation, the test also rejects a NaN distance.
      if (pick.slot == LineSlot::start_time && !(distance <= kNearestStartSignalWindowMs)) continue;
      if (nearest == nullptr || distance < nearest_distance) {
        nearest = &o;
        nearest_distance = distance;
      }
    }
    std::optional<LineSelectionEntry>& slot = line_slot(result.selection, pick.slot);
    if (nearest != nullptr) {
      slot = selection_entry_from_observation(*nearest);
    } else {
      // The old entry is cleared rather than kept, so a stale end cannot pass for a found one.
      slot.reset();
      result.warnings.emplace_back(pick.warning);
    }
  }
  // The revision rises even when nothing was found, and it stops at the largest value instead of
  // wrapping to 0.
  result.selection.revision = saturating_add_u64(result.selection.revision, 1);
  result.selection.saved_at_ms = rounded_or_zero(now_ms);
  return result;
}

}  // namespace bw::core
