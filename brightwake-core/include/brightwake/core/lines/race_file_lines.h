// A race's own copy of its lines: the race-lines snapshot built from a selection and read back from
// the open race files, the choice among several files (their majority), and "Use Nearest Start".
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "brightwake/core/lines/line_observations.h"
#include "brightwake/core/lines/race_lines.h"
#include "brightwake/json/record_fwd.h"
#include "brightwake/json/value.h"

namespace bw::core {

inline constexpr std::string_view kRaceLinesContract = "BrightwakeRaceLines";

struct LinesSelectionConflict {
  std::uint64_t candidate_count = 0;
  std::uint64_t tied_cluster_count = 0;
  std::string message;

  static const json::RecordSpec& json_record();
  bool operator==(const LinesSelectionConflict&) const = default;
};

struct RaceFileLinesResolution {
  LineSelection selection;
  std::string source;  // "session", "embedded_race_majority", "conflict" or "persisted"
  std::optional<LinesSelectionConflict> conflict;
};

struct NearestStartResult {
  LineSelection selection;
  std::vector<std::string> warnings;
};

RaceLines race_lines_for_selection(const LineSelection& selection, double race_start_time, double saved_at_ms);
LineSelection line_selection_from_race_lines(const RaceLines& lines);
bool validate_race_lines(const RaceLines& lines);
std::optional<RaceLines> race_lines_snapshot_from_value(const json::Value& value);
// Equal for two snapshots exactly when they describe the same lines (ids, notes and save times aside).
std::string race_lines_signature(const RaceLines& lines);
std::optional<RaceLines> race_lines_from_legacy_start(std::optional<double> race_start_time,
                                                      std::optional<double> port_lat, std::optional<double> port_lon,
                                                      std::optional<double> stbd_lat, std::optional<double> stbd_lon);
std::optional<LineSelectionEntry> line_entry_from_legacy_point(double race_start_time, std::string_view side,
                                                               std::optional<double> lat, std::optional<double> lon);
// Race files whose snapshots share one signature: the files' indexes, in file order.
struct RaceLinesSnapshotGroup {
  std::string signature;
  std::vector<std::size_t> files;
};
// Larger groups first; among equal sizes the smaller signature (bytewise) first. Stable.
void order_snapshot_groups(std::vector<RaceLinesSnapshotGroup>& groups);
RaceFileLinesResolution resolve_race_file_lines(const std::optional<LineSelection>& session_selection,
                                                std::span<const RaceLines> race_files,
                                                const std::optional<LineSelection>& persisted);
LinesResult<NearestStartResult> resolve_nearest_start(const std::vector<LineObservation>& observations,
                                                      const LinesQuery& query, const LineSelection& selection,
                                                      double anchor_ts_ms, double now_ms);
// The same on observations normalised already, such as the session's store.
LinesResult<NearestStartResult> resolve_normalized_nearest_start(std::span<const LineObservation> normalized,
                                                                 const LinesQuery& query, const LineSelection& selection,
                                                                 double anchor_ts_ms, double now_ms);

}  // namespace bw::core
