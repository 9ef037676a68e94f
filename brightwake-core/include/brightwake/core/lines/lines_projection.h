// The Lines window's projection: observations of the same physical line end merged into one row, a
// page of rows with the pinned and selected ones always listed, and the status of the selected pairs.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "brightwake/core/lines/line_observations.h"
#include "brightwake/core/lines/race_file_lines.h"
#include "brightwake/json/record_fwd.h"

namespace bw::core {

struct LinesProjectionRow {
  std::string row_id;
  std::string kind;
  std::optional<std::string> side;
  double ts_ms = 0;
  std::optional<double> lat;
  std::optional<double> lon;
  std::string note;
  std::vector<std::string> observation_ids;
  std::uint64_t provenance_count = 0;
  std::vector<std::string> providers;
  std::vector<std::string> source_log_ids;
  std::vector<std::string> participant_names;
  std::vector<std::string> using_slots;
  bool pinned = false;

  static const json::RecordSpec& json_record();
  bool operator==(const LinesProjectionRow&) const = default;
};

// `BrightwakeLinesProjection`.
struct LinesProjection {
  std::string contract_name = "BrightwakeLinesProjection";
  std::uint32_t contract_version = 1;
  std::vector<LinesProjectionRow> rows;
  std::optional<std::string> next_page_token;
  std::uint64_t candidate_count = 0;
  std::uint64_t flattened_count = 0;
  LineSelection effective_selection = empty_line_selection();
  std::string selection_source;
  std::optional<LinesSelectionConflict> selection_conflict;
  bool start_complete = false;
  bool finish_complete = false;
  std::vector<std::string> statuses;
  std::vector<std::string> warnings;

  static const json::RecordSpec& json_record();
  bool operator==(const LinesProjection&) const = default;
};

LinesResult<LinesProjection> build_lines_projection(const std::vector<LineObservation>& observations,
                                                    const LinesQuery& query,
                                                    const std::optional<RaceFileLinesResolution>& resolution,
                                                    bool hidden);
// The same on observations normalised already (`normalize_line_observations` leaves them as they are),
// such as the session's store: they are not checked and copied again.
LinesResult<LinesProjection> build_normalized_lines_projection(std::span<const LineObservation> normalized,
                                                               const LinesQuery& query,
                                                               const std::optional<RaceFileLinesResolution>& resolution,
                                                               bool hidden);
// `group` holds normalised observations, at least one.
LinesProjectionRow build_line_row(const std::vector<const LineObservation*>& group, const LineSelection& selection,
                                  const std::set<std::string>& pinned_ids);
std::vector<std::string> line_set_statuses(const LineSelection& selection);
// The slots, in slot order, whose entry names one of the row's observations (`ids` sorted).
std::vector<std::string> row_using_slots(const LineSelection& selection, const std::vector<std::string>& ids);

}  // namespace bw::core
