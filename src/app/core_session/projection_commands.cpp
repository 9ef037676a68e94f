// Projection commands: two synchronous reads through the session bridge and the projection source
// batch, whose request body moves into a task on the blocking pool that takes the session lock.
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

using session_bridge::host_error_reply;

constexpr std::string_view kSourcesTaskFailed = "Projection source task failed: ";

host::BrightwakeCoreSessionHostError sources_task_failed(std::string_view reason) {
  return host::host_error_with_owned_detail(host::op::kReadProjectionSourcesPacked,
                                            host::host_code::kSessionUnavailable,
                                            std::string(kSourcesTaskFailed) + std::string(reason));
}

// Runs in the task: the lock is taken here, never on the command thread.
host::HostResult<Bytes> bridge_read_projection_sources_packed(std::shared_ptr<Guarded<host::ResidentSlot>> resident,
                                                              const Bytes& request) {
  auto held = resident->lock();
  if (!held) {
    return fail(host::host_error(host::op::kReadProjectionSourcesPacked, host::host_code::kSessionUnavailable,
                                 session_bridge::kResidentLockPoisoned));
  }
  return host::read_projection_sources_packed(**held, ByteSpan(request));
}

Reply read_projection(App& app, const CommandCall&) {
  // Takes no request: a raw body, if any, is ignored.
  return session_bridge::bridge(app, host::op::kReadSessionProjectionPacked,
                                [](host::ResidentSlot& slot) { return host::read_session_projection_packed(slot); });
}

Reply read_projection_sources(App& app, const CommandCall& call) {
  constexpr std::string_view operation = host::op::kReadProjectionSourcesPacked;
  // Refused before any task starts, so these answers come even while the session lock is poisoned.
  if (!call.has_body()) {
    return host_error_reply(host::host_error(operation, host::host_code::kInvalidBinary, session_bridge::kPackedJsonForbidden));
  }
  if (call.body->bytes.empty()) {
    return host_error_reply(host::host_error(operation, host::host_code::kInvalidBinary, session_bridge::kPackedBytesEmpty));
  }
  Bytes request = call.body->bytes;  // the task owns its copy of the body
  app.managed().manage<CoreSessionHostState>();
  std::shared_ptr<Guarded<host::ResidentSlot>> resident = app.state<CoreSessionHostState>()->resident;
  auto done = app.blocking_pool().run([resident = std::move(resident), request = std::move(request)]() {
    return bridge_read_projection_sources_packed(resident, request);
  });
  if (!done) return host_error_reply(sources_task_failed(done.error()));
  if (!*done) return host_error_reply(done->error());
  return Reply::bytes(std::move(*done).value());
}

}  // namespace

void register_core_session_projection_commands(CommandTable& table) {
  table.add("core_session_read_projection_packed", read_projection);
  table.add("core_session_read_incremental_projection_packed",
            session_bridge::packed_body_command<&host::read_incremental_projection_packed>(
                host::op::kReadIncrementalProjectionPacked));
  table.add("core_session_read_projection_sources_packed", read_projection_sources,
            [](std::string_view reason) { return host_error_reply(sources_task_failed(reason)); });
}

}  // namespace bw::app
