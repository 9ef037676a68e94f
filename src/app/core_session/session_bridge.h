// The bridge from session commands to the resident slot: take the lock (refusing a poisoned slot),
// run one session host operation, and turn its answer into the command's reply.
#pragma once

#include <cstdint>
#include <memory>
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
#include "brightwake/foundation/bytes.h"
#include "brightwake/host/frame/host_error.h"
#include "brightwake/host/session/session_json_operation.h"
#include "brightwake/json/record.h"

namespace bw::app::session_bridge {

inline constexpr std::string_view kResidentLockPoisoned = "The resident session lock is poisoned.";
inline constexpr std::string_view kPackedJsonForbidden = "Packed requests require a raw binary IPC body; JSON is forbidden";
inline constexpr std::string_view kPackedBytesEmpty = "Packed request bytes are empty";

// The command surface's two builders of the error record: a detail composed at run time, whose text
// the record takes over, and a fixed sentence, copied.
inline host::BrightwakeCoreSessionHostError build_session_host_error(std::string_view operation, std::string_view code,
                                                                     std::string detail,
                                                                     core::CoreError diagnostics = {}) {
  return host::host_error_with_owned_detail(operation, code, std::move(detail), std::move(diagnostics));
}
inline host::BrightwakeCoreSessionHostError build_session_host_error_with_detail(std::string_view operation,
                                                                                 std::string_view code,
                                                                                 std::string_view detail) {
  return host::host_error(operation, code, detail);
}

inline Reply host_error_reply(host::BrightwakeCoreSessionHostError error) {
  return Reply::serialize_command_error(std::move(error));
}

// The lock of the resident slot, or the error naming the operation when the lock is poisoned.
inline std::variant<Guarded<host::ResidentSlot>::Lock, host::BrightwakeCoreSessionHostError> lock_resident_session(
    App& app, std::string_view operation) {
  // Start-up registers it; an app built without start-up gets it here (registering again is a no-op).
  app.managed().manage<CoreSessionHostState>();
  auto held = app.state<CoreSessionHostState>()->resident->lock();
  if (!held) {
    return build_session_host_error_with_detail(operation, host::host_code::kSessionUnavailable, kResidentLockPoisoned);
  }
  return std::move(*held);
}

// A host operation's answer as the command's reply. A JSON text answer travels as one JSON string,
// bytes as a raw body, an optional handle as a number or null.
template <class Answer>
Reply answer_reply(host::HostResult<Answer>&& result) {
  if (!result) return host_error_reply(std::move(result).error());
  if constexpr (std::is_same_v<Answer, std::optional<std::uint64_t>>) {
    return *result ? Reply::json(json::Value(**result)) : Reply::json_text("null");
  } else if constexpr (std::is_same_v<Answer, std::vector<std::uint8_t>> ||
                       std::is_same_v<Answer, std::shared_ptr<const std::vector<std::uint8_t>>>) {
    return Reply::bytes(std::move(result).value());
  } else if constexpr (std::is_same_v<Answer, host::RecordText>) {
    // The record's text goes out as one JSON string, escaped a piece at a time as it is formed.
    return Reply::json_writer([answer = std::move(result).value()](json::TextSink& sink, Executor& executor) {
      sink.write("\"");
      json::EscapingSink escaped(sink);
      answer.write(escaped, executor);
      sink.write("\"");
    });
  } else {
    return Reply::json_string(std::move(result).value());
  }
}

// Runs one host operation on the locked slot.
template <class Operation>
Reply bridge(App& app, std::string_view operation, Operation&& run) {
  auto lock = lock_resident_session(app, operation);
  if (auto* error = std::get_if<host::BrightwakeCoreSessionHostError>(&lock)) return host_error_reply(*error);
  return answer_reply(run(*std::get<Guarded<host::ResidentSlot>::Lock>(lock)));
}

// "<prefix><reason>" of an async session command whose task ended abnormally.
inline host::BrightwakeCoreSessionHostError task_failed(std::string_view operation, std::string_view prefix,
                                                        std::string_view reason) {
  return build_session_host_error(operation, host::host_code::kSessionUnavailable,
                                  std::string(prefix) + std::string(reason));
}

// What the command table answers when an async session command's task ends abnormally.
inline AbnormalEnd task_abnormal_end(std::string_view operation, std::string_view prefix) {
  return [operation, prefix](std::string_view reason) { return host_error_reply(task_failed(operation, prefix, reason)); };
}

// Runs `run(slot)` under the resident session's lock, or answers the poisoned-slot error naming
// `operation`: the locked half of an async session command.
template <class Run>
auto run_locked(App& app, std::string_view operation, Run&& run) -> decltype(run(std::declval<host::ResidentSlot&>())) {
  auto lock = lock_resident_session(app, operation);
  if (auto* error = std::get_if<host::BrightwakeCoreSessionHostError>(&lock)) return fail(std::move(*error));
  return run(*std::get<Guarded<host::ResidentSlot>::Lock>(lock));
}

// The async form: `task(with_slot)` runs on the blocking pool, so the command thread never waits for
// the session lock. The task does its work that needs no session first and then calls
// `with_slot(run)`, which holds the lock only while `run(slot)` runs (or answers the poisoned-slot
// error). An abnormal end of the task answers "<task_failed_prefix><reason>" under `task_operation`
// when it is given (a few commands lock under one name and fail their task under another), else
// under `operation`.
template <class Task>
Reply bridge_async(App& app, std::string_view operation, std::string_view task_failed_prefix, Task&& task,
                   std::string_view task_operation = {}) {
  const auto with_slot = [&app, operation](auto&& run) { return run_locked(app, operation, run); };
  auto done = app.blocking_pool().run([&] { return task(with_slot); });
  if (!done) {
    return host_error_reply(
        task_failed(task_operation.empty() ? operation : task_operation, task_failed_prefix, done.error()));
  }
  return answer_reply(std::move(*done));
}

// A static operation's answer: it needs no resident session, so no lock is taken.
template <class Operation>
Reply bridge_static(Operation&& run) {
  return answer_reply(run());
}

// Runs a request-text operation on the slot; an operation that splits its work into parts gets the
// blocking pool, whose caller claims unstarted parts itself, so holding the lock meanwhile is safe.
template <auto Operation>
auto run_text_operation(App& app, host::ResidentSlot& slot, std::string_view text) {
  if constexpr (std::is_invocable_v<decltype(Operation), host::ResidentSlot&, std::string_view, Executor&>) {
    return Operation(slot, text, app.blocking_pool());
  } else {
    return Operation(slot, text);
  }
}

// A command whose one argument is the request text, moved out of the call (or read where a batch line
// lent it) and passed to the host unread.
template <auto Operation>
LendingHandler json_text_command(std::string_view operation, std::string_view argument) {
  return {[operation, argument](App& app, CommandCall&& call) {
    Args args(call);
    // A request lent from its batch line is read where it lies, not copied first.
    std::string taken;
    std::string_view text;
    if (const json::Value* lent = args.lent_string(argument)) {
      text = lent->as_text();
    } else {
      auto owned = args.take<std::string>(argument);
      if (!owned) return Reply::error(owned.error());
      taken = std::move(*owned);
      text = taken;
    }
    return bridge(app, operation,
                  [&](host::ResidentSlot& slot) { return run_text_operation<Operation>(app, slot, text); });
  }};
}

// The refusal of a packed request sent as JSON or with an empty body, decided before any lock or task.
inline std::optional<Reply> refuse_unpacked_request(std::string_view operation, const CommandCall& call) {
  if (!call.has_body()) {
    return host_error_reply(
        build_session_host_error_with_detail(operation, host::host_code::kInvalidBinary, kPackedJsonForbidden));
  }
  if (call.body->bytes.empty()) {
    return host_error_reply(
        build_session_host_error_with_detail(operation, host::host_code::kInvalidBinary, kPackedBytesEmpty));
  }
  return std::nullopt;
}

// A command whose request is the raw body; a JSON call or an empty body is refused before locking.
template <auto Operation>
CommandHandler packed_body_command(std::string_view operation) {
  return [operation](App& app, const CommandCall& call) {
    if (auto refused = refuse_unpacked_request(operation, call)) return std::move(*refused);
    return bridge(app, operation, [&](host::ResidentSlot& slot) { return Operation(slot, ByteSpan(call.body->bytes)); });
  };
}

// The bodies of the bridge functions of the async session commands. Each locks the resident session
// under `operation` and runs one host operation on the request text: a request-text operation, or a
// window whose payload is prepared (its parts, for a window that splits its work, on the blocking
// pool) and packed into its envelope before the lock is released.
template <auto Operation>
auto bridge_text_operation(App& app, std::string_view operation, std::string_view request) {
  return run_locked(app, operation,
                    [&](host::ResidentSlot& slot) { return run_text_operation<Operation>(app, slot, request); });
}

template <auto Prepare, auto Pack>
host::HostResult<Bytes> bridge_packed_window(App& app, std::string_view operation, std::string_view request) {
  return run_locked(app, operation, [&](host::ResidentSlot& slot) -> host::HostResult<Bytes> {
    auto prepared = run_text_operation<Prepare>(app, slot, request);
    if (!prepared) return prepared.failure();
    return Pack(std::move(*prepared));
  });
}

// An async session command: its "requestJson" text is moved into one task on the blocking pool, which
// runs the command's bridge function `Bridge(app, request)`; the command thread never waits for the
// session lock. An abnormal end of the task answers "<task_failed_prefix><reason>" under
// `task_operation`.
template <auto Bridge>
CommandHandler async_session_command(std::string_view task_operation, std::string_view task_failed_prefix) {
  return [task_operation, task_failed_prefix](App& app, CommandCall&& call) {
    auto text = Args(call).take<std::string>("requestJson");
    if (!text) return Reply::error(text.error());
    auto done = app.blocking_pool().run([&] { return Bridge(app, std::string_view(*text)); });
    if (!done) return host_error_reply(task_failed(task_operation, task_failed_prefix, done.error()));
    return answer_reply(std::move(*done));
  };
}

}  // namespace bw::app::session_bridge
