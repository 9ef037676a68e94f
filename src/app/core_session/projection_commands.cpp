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

// The bridge function of the batch read: it takes the raw body as its request.
auto bridge_read_projection_sources_packed(App& app, ByteSpan request) {
  return session_bridge::run_locked(app, host::op::kReadProjectionSourcesPacked, [&](host::ResidentSlot& slot) {
    return host::read_projection_sources_packed(slot, request);
  });
}

Reply read_projection_sources(App& app, const CommandCall& call) {
  constexpr std::string_view operation = host::op::kReadProjectionSourcesPacked;
  // Refused before any task starts, so these answers come even while the session lock is poisoned.
  if (auto refused = session_bridge::refuse_unpacked_request(operation, call)) return std::move(*refused);
  auto done =
      app.blocking_pool().run([&] { return bridge_read_projection_sources_packed(app, ByteSpan(call.body->bytes)); });
  if (!done)
    return session_bridge::host_error_reply(session_bridge::task_failed(operation, kSourcesTaskFailed, done.error()));
  return session_bridge::answer_reply(std::move(*done));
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
