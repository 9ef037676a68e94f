// The older Events state (line ends and start times as events, several boats each) turned into line
// observations with their provenance and the selection its active events stood for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "brightwake/core/lines/line_observations.h"
#include "brightwake/json/record_fwd.h"
#include "brightwake/json/value.h"

namespace bw::core {

struct LegacyEventsMigration {
  LineSelection selection;
  std::vector<LineObservation> observations;
  std::string checksum;  // 32 lower-case hexadecimal digits
  std::uint64_t source_count = 0;
  std::uint64_t converted_count = 0;
  std::uint64_t skipped_count = 0;
};

// What the Lines result reports of a migration.
struct LinesMigrationSummary {
  std::string checksum;
  std::uint64_t source_count = 0;
  std::uint64_t converted_count = 0;
  std::uint64_t skipped_count = 0;

  static const json::RecordSpec& json_record();
  bool operator==(const LinesMigrationSummary&) const = default;
};

// Never fails: unusable events are counted as skipped. Deterministic for the same state and time.
LegacyEventsMigration migrate_events_snapshot_to_lines(const json::Value& legacy_state,
                                                       const std::optional<json::Value>& legacy_active, double now_ms);

}  // namespace bw::core
