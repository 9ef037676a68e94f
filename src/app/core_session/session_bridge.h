// The bridge from session commands to the resident slot: take the lock (refusing a poisoned slot),
// run one session host operation, and turn its answer into the command's reply.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "app/core_session/session_commands.h"
#include "app/shell/app.h"
#include "app/shell/args.h"
#include "app/shell/command_table.h"
#include "brightwake/host/frame/host_error.h"
#include "brightwake/json/record.h"

namespace bw::app::session_bridge {

inline constexpr std::string_view kResidentLockPoisoned = "The resident session lock is poisoned.";
inline constexpr std::string_view kPackedJsonForbidden = "Packed requests require a raw binary IPC body; JSON is forbidden";
inline constexpr std::string_view kPackedBytesEmpty = "Packed request bytes are empty";

inline Reply host_error_reply(const host::BrightwakeCoreSessionHostError& error) {
  return Reply::error_contract(json::write_contract_compact(error));
}

// The lock of the resident slot, or the error naming the operation when the lock is poisoned.
inline std::variant<Guarded<host::ResidentSlot>::Lock, host::BrightwakeCoreSessionHostError> lock_resident_session(
    App& app, std::string_view operation) {
  // Registered on first use; registering again is a no-op, so the state is never replaced.
  app.managed().manage<CoreSessionHostState>();
  auto held = app.state<CoreSessionHostState>()->resident->lock();
  if (!held) return host::host_error(operation, host::host_code::kSessionUnavailable, kResidentLockPoisoned);
  return std::move(*held);
}

// An operation's answer as the reply. A JSON text answer travels as one JSON string, bytes as a raw
// body, an optional handle as a number or null.
template <class HostAnswer>
Reply answer(HostAnswer&& result) {
  if (!result) return host_error_reply(result.error());
  using Answer = std::decay_t<decltype(*result)>;
  if constexpr (std::is_same_v<Answer, std::optional<std::uint64_t>>) {
    return *result ? Reply::json(json::Value(**result)) : Reply::json_text("null");
  } else if constexpr (std::is_same_v<Answer, std::vector<std::uint8_t>>) {
    return Reply::bytes(std::move(result).value());
  } else {
    return Reply::json(json::Value(std::move(result).value()));
  }
}

// Runs one host operation on the locked slot.
template <class Operation>
Reply bridge(App& app, std::string_view operation, Operation&& run) {
  auto lock = lock_resident_session(app, operation);
  if (auto* error = std::get_if<host::BrightwakeCoreSessionHostError>(&lock)) return host_error_reply(*error);
  return answer(run(*std::get<Guarded<host::ResidentSlot>::Lock>(lock)));
}

// A static operation's answer: it needs no resident session, so no lock is taken.
template <class Operation>
Reply bridge_static(Operation&& run) {
  return answer(run());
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

// A command whose request is the raw body; a JSON call or an empty body is refused before locking.
template <auto Operation>
CommandHandler packed_body_command(std::string_view operation) {
  return [operation](App& app, const CommandCall& call) {
    if (!call.has_body()) {
      return host_error_reply(host::host_error(operation, host::host_code::kInvalidBinary, kPackedJsonForbidden));
    }
    if (call.body->bytes.empty()) {
      return host_error_reply(host::host_error(operation, host::host_code::kInvalidBinary, kPackedBytesEmpty));
    }
    return bridge(app, operation, [&](host::ResidentSlot& slot) { return Operation(slot, ByteSpan(call.body->bytes)); });
  };
}

}  // namespace bw::app::session_bridge
