// `CoreStateSnapshot`: a whole analysis session as the page hands it over for a snapshot load.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/snapshot/lean_log_snapshot.h"
#include "brightwake/core/snapshot/revision_snapshot.h"
#include "brightwake/core/snapshot/value_registry_snapshot.h"
#include "brightwake/json/record_fwd.h"

namespace bw::core {

// `CoreStateSnapshot` (6 fields).
struct CoreStateSnapshot {
  std::string contract_name;
  std::uint32_t contract_version = 0;
  std::optional<CommonOrigin> common_origin;
  RevisionSnapshot revisions;
  std::vector<LeanLogSnapshot> logs;
  ValueRegistrySnapshot value_registry;

  static const json::RecordSpec& json_record();
  bool operator==(const CoreStateSnapshot& other) const = default;
};

// The whole text of a snapshot load read as one document; a refusal is the read error's text,
// "<message> at line L column C".
Result<CoreStateSnapshot> deserialize_core_state_snapshot(std::string_view text);

}  // namespace bw::core
