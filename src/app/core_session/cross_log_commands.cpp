// "compute_crosslog_derived_packed" runs the kernel without the session; the detached form takes
// its envelope as the raw body to the host operation under the session lock, its work on the boats
// shared between the command thread and the blocking pool.
#include "app/core_session/cross_log_commands.h"

#include "app/core_session/packed_kernel_command.h"
#include "app/core_session/session_bridge.h"
#include "brightwake/core/cross_log/cross_log_kernel.h"
#include "brightwake/host/frame/operation_names.h"
#include "brightwake/host/session/cross_log_operations.h"

namespace bw::app {

void register_cross_log_commands(CommandTable& table) {
  // Its request carries every entry of every log: read straight from the arguments' text.
  using Request = core::crosslog::CrossLogDerivedPackedRequest;
  table.add("compute_crosslog_derived_packed", packed_kernel_command<Request, core::crosslog::compute_crosslog_derived>,
            {}, ArgumentForm::text, {{"request", json::shape_of<Request>()}});
  table.add("core_session_compute_crosslog_detached_packed", [](App& app, const CommandCall& call) {
    constexpr std::string_view operation = host::op::kComputeCrosslogDetachedPacked;
    if (auto refused = session_bridge::refuse_unpacked_request(operation, call)) return std::move(*refused);
    return session_bridge::bridge(app, operation, [&](host::ResidentSlot& slot) {
      return host::compute_crosslog_detached_packed(slot, ByteSpan(call.body->bytes), app.blocking_pool());
    });
  });
}

}  // namespace bw::app
