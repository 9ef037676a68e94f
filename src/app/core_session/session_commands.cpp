// The bridge from the session commands to the resident slot: lock, one host operation, reply.
#include "app/core_session/session_commands.h"

#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "app/shell/app.h"
#include "app/shell/args.h"
#include "app/shell/command_table.h"
#include "brightwake/host/frame/operation_names.h"
#include "brightwake/json/record.h"

namespace bw::app {

namespace {

constexpr std::string_view kResidentLockPoisoned = "The resident session lock is poisoned.";

Reply host_error_reply(const host::BrightwakeCoreSessionHostError& error) {
  return Reply::error_contract(json::write_contract_compact(error));
}

// The lock of the resident slot, or the error naming the operation when the lock is poisoned.
std::variant<Guarded<host::ResidentSlot>::Lock, host::BrightwakeCoreSessionHostError> lock_resident_session(
    App& app, std::string_view operation) {
  // Registered on first use; registering again is a no-op, so the state is never replaced.
  app.managed().manage<CoreSessionHostState>();
  auto held = app.state<CoreSessionHostState>()->resident->lock();
  if (!held) return host::host_error(operation, host::host_code::kSessionUnavailable, kResidentLockPoisoned);
  return std::move(*held);
}

// Runs one host operation on the locked slot; a JSON text answer travels as one JSON string.
template <class Operation>
Reply bridge(App& app, std::string_view operation, Operation&& run) {
  auto lock = lock_resident_session(app, operation);
  if (auto* error = std::get_if<host::BrightwakeCoreSessionHostError>(&lock)) return host_error_reply(*error);
  auto result = run(*std::get<Guarded<host::ResidentSlot>::Lock>(lock));
  if (!result) return host_error_reply(result.error());
  using Answer = std::decay_t<decltype(*result)>;
  if constexpr (std::is_same_v<Answer, std::optional<std::uint64_t>>) {
    return *result ? Reply::json(json::Value(**result)) : Reply::json_text("null");
  } else {
    return Reply::json(json::Value(std::move(result).value()));
  }
}

// A command whose one argument is the request text, passed to the host unread.
template <auto Operation>
CommandHandler json_text_command(std::string_view operation, std::string_view argument) {
  return [operation, argument](App& app, const CommandCall& call) {
    auto text = Args(call).string(argument);
    if (!text) return Reply::error(text.error());
    return bridge(app, operation, [&](host::ResidentSlot& slot) { return Operation(slot, *text); });
  };
}

template <auto Operation>
CommandHandler no_argument_command(std::string_view operation) {
  return [operation](App& app, const CommandCall&) {
    return bridge(app, operation, [](host::ResidentSlot& slot) { return Operation(slot); });
  };
}

}  // namespace

void register_core_session_commands(CommandTable& table) {
  table.add("core_session_info", no_argument_command<&host::session_info>(host::op::kSessionInfo));
  table.add("core_session_release", no_argument_command<&host::release>(host::op::kRelease));
  table.add("core_session_load_snapshot",
            json_text_command<&host::load_snapshot>(host::op::kLoadSnapshot, "snapshotJson"));
  table.add("core_session_log_handle_for_id",
            json_text_command<&host::log_handle_for_id>(host::op::kLogHandleForId, "logId"));
  table.add("core_session_read_metrics", json_text_command<&host::read_metrics>(host::op::kReadMetrics, "requestJson"));
}

}  // namespace bw::app
