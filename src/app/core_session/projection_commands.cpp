// Projection commands: two synchronous reads through the session bridge and the projection source
// batch, whose task on the blocking pool takes the session lock (the bridge's async form).
#include "app/core_session/projection_commands.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/core_session/session_bridge.h"
#include "app/core_session/session_commands.h"
#include "app/shell/app.h"
#include "app/shell/command_table.h"
#include "brightwake/host/frame/operation_names.h"
#include "brightwake/host/session/projection_operations.h"

namespace bw::app {

namespace {

constexpr std::string_view kSourcesTaskFailed = "Projection source task failed: ";

Reply read_projection(App& app, const CommandCall&) {
  // Takes no request: a raw body, if any, is ignored.
  return session_bridge::bridge(app, host::op::kReadSessionProjectionPacked,
                                [](host::ResidentSlot& slot) { return host::read_session_projection_packed(slot); });
}

Reply read_projection_sources(App& app, const CommandCall& call) {
  constexpr std::string_view operation = host::op::kReadProjectionSourcesPacked;
  // Refused before any task starts, so these answers come even while the session lock is poisoned.
  if (auto refused = session_bridge::refuse_unpacked_request(operation, call)) return std::move(*refused);
  return session_bridge::bridge_async(app, operation, kSourcesTaskFailed, [&](auto with_slot) {
    return with_slot([&](host::ResidentSlot& slot) {
      return host::read_projection_sources_packed(slot, ByteSpan(call.body->bytes));
    });
  });
}

}  // namespace

void register_core_session_projection_commands(CommandTable& table) {
  table.add("core_session_read_projection_packed", read_projection);
  table.add("core_session_read_incremental_projection_packed",
            session_bridge::packed_body_command<&host::read_incremental_projection_packed>(
                host::op::kReadIncrementalProjectionPacked));
  table.add("core_session_read_projection_sources_packed", read_projection_sources,
            session_bridge::task_abnormal_end(host::op::kReadProjectionSourcesPacked, kSourcesTaskFailed));
}

}  // namespace bw::app
