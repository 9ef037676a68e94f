// The application operation: opening, closing, importing or restoring a list of items, one step at
// a time. Each call moves the operation on and answers with the effects naming the page's next step.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/foundation/result.h"
#include "brightwake/host/host_application/application_state_records.h"
#include "brightwake/host/host_application/host_transition.h"

namespace bw::host {

enum class ApplicationOperationOutcome : std::uint8_t {
  source_acquired,
  source_read,
  staged,
  verified,
  committed,
  attached,
  detached,
  rollback_completed,
  analysis_initialized,
  catalogue_persisted,
  workspace_refreshed,
};
constexpr auto json_names(ApplicationOperationOutcome) {
  return std::to_array<std::string_view>({"source-acquired", "source-read", "staged", "verified", "committed",
                                          "attached", "detached", "rollback-completed", "analysis-initialized",
                                          "catalogue-persisted", "workspace-refreshed"});
}

// Completed, cancelled and failed.
bool is_terminal_phase(ApplicationOperationPhase phase);

// Every call checks before it changes the session: a refusal leaves it as it was. A command for
// another operation, a finished one or another item is no refusal: no effects, nothing changed.
Result<std::vector<HostTransitionEffect>> begin_application_operation(ApplicationSessionState& session,
                                                                      std::string_view operation_id,
                                                                      ApplicationOperationKind operation_type,
                                                                      std::span<const std::string> item_ids,
                                                                      bool attach_after_commit);
Result<std::vector<HostTransitionEffect>> advance_application_operation(
    ApplicationSessionState& session, std::string_view operation_id, const std::optional<std::string>& item_id,
    ApplicationOperationOutcome outcome, const std::optional<std::string>& log_id,
    std::span<const std::string> log_ids);
Result<std::vector<HostTransitionEffect>> fail_application_operation(ApplicationSessionState& session,
                                                                     std::string_view operation_id,
                                                                     const std::optional<std::string>& item_id,
                                                                     ApplicationItemFailure failure);
std::vector<HostTransitionEffect> cancel_application_operation(ApplicationSessionState& session,
                                                               std::string_view operation_id);
// The operation ends as completed from any open phase; nothing else changes.
void complete_application_operation(ApplicationSessionState& session, std::string_view operation_id);

}  // namespace bw::host
