// The maneuver selection of the maneuvers windows: checked maneuvers, alternate-colour maneuvers
// and the draw mode, changed one table action at a time.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "brightwake/core/diagnostics/diagnostics.h"
#include "brightwake/json/record.h"

namespace bw::core {

struct ManeuverSelectionState {
  std::string contract_name;
  std::uint32_t contract_version = 0;
  std::vector<std::string> selected_event_ids;
  std::vector<std::string> alternate_color_event_ids;
  std::string selected_draw_mode = "emphasize";

  static const json::RecordSpec& json_record();
  bool operator==(const ManeuverSelectionState&) const = default;
};

struct ManeuverSelectionOrderedRow {
  std::string log_id;
  std::string event_id;

  static const json::RecordSpec& json_record();
  bool operator==(const ManeuverSelectionOrderedRow&) const = default;
};

struct ManeuverSelectionAction {
  std::string contract_name;
  std::uint32_t contract_version = 0;
  std::string action_id;
  std::string target_event_id;
  std::vector<ManeuverSelectionOrderedRow> ordered_rows;

  static const json::RecordSpec& json_record();
  bool operator==(const ManeuverSelectionAction&) const = default;
};

struct BrightwakeManeuverSelectionResult {
  std::string contract_name = "BrightwakeManeuverSelectionResult";
  std::uint32_t contract_version = 1;
  ManeuverSelectionState state;
  bool changed = false;
  std::vector<SessionDiagnostic> diagnostics;

  static const json::RecordSpec& json_record();
};

// Inserts every id when `add` is set, removes every id otherwise.
void apply_maneuver_selection_ids(std::set<std::string>& set, const std::vector<std::string>& ids, bool add);

BrightwakeManeuverSelectionResult reduce_maneuver_selection(const ManeuverSelectionState& state,
                                                            const ManeuverSelectionAction& action);

}  // namespace bw::core
