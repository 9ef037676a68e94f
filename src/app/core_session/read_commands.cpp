// The aggregate and value registry commands: argument, resident-session lock, one host read, reply.
#include "app/core_session/read_commands.h"

#include <string>

#include "app/core_session/session_commands.h"
#include "app/shell/app.h"
#include "app/shell/args.h"
#include "app/shell/command_table.h"
#include "brightwake/host/frame/operation_names.h"
#include "brightwake/host/session/read_operations.h"
#include "brightwake/json/record.h"

namespace bw::app {

namespace {

constexpr std::string_view kResidentLockPoisoned = "The resident session lock is poisoned.";

Reply host_error_reply(const host::BrightwakeCoreSessionHostError& error) {
  return Reply::error_contract(json::write_contract_compact(error));
}

// Reads `requestJson`, then runs the host read under the resident-session lock; the JSON answer
// travels as one JSON string.
template <auto Operation>
CommandHandler request_json_read(std::string_view operation) {
  return [operation](App& app, const CommandCall& call) {
    auto text = Args(call).string("requestJson");
    if (!text) return Reply::error(text.error());
    app.managed().manage<CoreSessionHostState>();  // a no-op once start-up registered it
    auto result = [&]() -> host::HostResult<std::string> {
      auto held = app.state<CoreSessionHostState>()->resident->lock();
      if (!held) return fail(host::host_error(operation, host::host_code::kSessionUnavailable, kResidentLockPoisoned));
      return Operation(**held, *text);
    }();  // the lock is released before the reply is encoded
    if (!result) return host_error_reply(result.error());
    return Reply::json(json::Value(std::move(result).value()));
  };
}

}  // namespace

void register_core_session_read_commands(CommandTable& table) {
  table.add("core_session_aggregate_metrics", request_json_read<&host::aggregate_metrics>(host::op::kAggregateMetrics));
  table.add("core_session_read_value_registry",
            request_json_read<&host::read_value_registry>(host::op::kReadValueRegistry));
}

}  // namespace bw::app
