// Mutation commands: each makes one bridge call to a mutation operation of the session host.
#include "app/core_session/mutation_commands.h"

#include "app/core_session/session_bridge.h"
#include "brightwake/host/frame/operation_names.h"
#include "brightwake/host/session/mutation_operations.h"

namespace bw::app {

// Binds three command names to handlers built by the bridge templates, which take the request,
// lock the resident slot and form the reply. A poisoned slot is answered with an error before the
// mutation runs.
void register_core_session_mutation_commands(CommandTable& table) {
  using session_bridge::json_text_command;
  table.add("core_session_apply_mutation",
            json_text_command<&host::apply_mutation>(host::op::kApplyMutation, "requestJson"));
  table.add("core_session_apply_atomic_mutation_batch",
            json_text_command<&host::apply_atomic_mutation_batch>(host::op::kApplyAtomicMutationBatch, "requestJson"));
  // Takes its request from the raw body; a JSON call or an empty body is refused before the lock.
  table.add("core_session_apply_atomic_mutation_batch_packed",
            session_bridge::packed_body_command<&host::apply_atomic_mutation_batch_packed>(
                host::op::kApplyAtomicMutationBatchPacked));
}

}  // namespace bw::app
