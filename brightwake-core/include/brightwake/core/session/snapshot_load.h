// Loading a resident session from a snapshot: the whole snapshot is checked first, every problem
// reported, then each log is built with its handle and resident identity.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/diagnostics/diagnostics.h"
#include "brightwake/core/session/resident_session.h"
#include "brightwake/core/snapshot/core_state_snapshot.h"
#include "brightwake/foundation/result.h"

namespace bw::core {

// Problems of the snapshot, in the fixed order of the checks; empty when it can be loaded.
std::vector<std::string> validate_core_state_snapshot(const CoreStateSnapshot& snapshot);
void validate_lean_log_snapshot(const LeanLogSnapshot& log, std::string_view path, std::vector<std::string>& messages);
void validate_value_definition(const ValueDefinition& definition, std::string_view path,
                               std::vector<std::string>& messages);

// Builds one resident log from a checked snapshot; the buffers are moved out of it.
Result<ResidentLog> build_resident_log(LeanLogSnapshot log, std::uint64_t handle, std::string resident_identity);

// Takes a session instance identity (consumed even when the load then fails), checks and builds.
Result<ResidentSession, CoreError> load_core_state_snapshot(CoreStateSnapshot snapshot);

}  // namespace bw::core
