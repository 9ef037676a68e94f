// "compute_crosslog_derived_packed" runs the kernel without the session; the detached form takes
// its envelope as the raw body to the host operation under the session lock.
#include "app/core_session/cross_log_commands.h"

#include "app/core_session/packed_kernel_command.h"
#include "app/core_session/session_bridge.h"
#include "brightwake/core/cross_log/cross_log_kernel.h"
#include "brightwake/host/frame/operation_names.h"
#include "brightwake/host/session/cross_log_operations.h"

namespace bw::app {

void register_cross_log_commands(CommandTable& table) {
  table.add("compute_crosslog_derived_packed",
            packed_kernel_command<core::crosslog::CrossLogDerivedPackedRequest, core::crosslog::compute_crosslog_derived>);
  table.add("core_session_compute_crosslog_detached_packed",
            session_bridge::packed_body_command<&host::compute_crosslog_detached_packed>(
                host::op::kComputeCrosslogDetachedPacked));
}

}  // namespace bw::app
