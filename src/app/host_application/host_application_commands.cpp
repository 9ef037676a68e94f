// The host application commands. A load builds and checks the new host application without the
// lock and takes it only to install the result; the other three hold it for their whole call.
#include "app/host_application/host_application_commands.h"

#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "app/core_session/session_bridge.h"
#include "app/core_session/session_commands.h"
#include "app/shell/app.h"
#include "app/shell/args.h"
#include "app/shell/command_table.h"
#include "brightwake/host/frame/host_error.h"
#include "brightwake/host/frame/operation_names.h"
#include "brightwake/host/host_application/host_application.h"
#include "brightwake/host/host_application/host_command.h"

namespace bw::app {

namespace {

using HostSlot = Guarded<std::optional<host::HostApplication>>;
using session_bridge::answer_reply;
using session_bridge::host_error_reply;

// Runs the four commands on one shared slot, an optional host application behind a lock. Load
// fills the slot; the other three go through with_loaded_host, which refuses them until a load has
// succeeded. Each command names its operation, and that name goes into the host errors it builds.
// An argument that cannot be read is answered as a plain error before the slot is touched.
constexpr std::string_view kHostApplicationLockPoisoned = "The host application lock is poisoned.";
constexpr std::string_view kHostApplicationNotLoaded = "The host application is not loaded.";

// The state must be managed before it is looked up, because the pointer that comes back is
// dereferenced at once. All four commands pass through here, so none depends on another having set
// the state up.
HostSlot& host_slot(App& app) {
  app.managed().manage<CoreSessionHostState>();
  return *app.state<CoreSessionHostState>()->host_application;
}

host::BrightwakeCoreSessionHostError unavailable(std::string_view operation, std::string detail) {
  return session_bridge::build_session_host_error(operation, host::host_code::kSessionUnavailable, std::move(detail));
}

// The fixed sentences of a poisoned or empty slot.
host::BrightwakeCoreSessionHostError unavailable_fixed(std::string_view operation, std::string_view sentence) {
  return session_bridge::build_session_host_error_with_detail(operation, host::host_code::kSessionUnavailable, sentence);
}

// Runs `run` on the loaded host application under its lock; a poisoned or empty slot is refused.
template <class Run>
Reply with_loaded_host(App& app, std::string_view operation, Run&& run) {
  // The lock lives until this function returns, so the result of run is already a finished reply
  // before another command can change or replace the application.
  auto lock = host_slot(app).lock();
  if (!lock) return host_error_reply(unavailable_fixed(operation, kHostApplicationLockPoisoned));
  std::optional<host::HostApplication>& held = **lock;
  if (!held) return host_error_reply(unavailable_fixed(operation, kHostApplicationNotLoaded));
  return answer_reply(run(*held));
}

// The texts are moved out of the call: a registry can run to megabytes.
Reply load(App& app, CommandCall&& call) {
  Args args(call);
  auto registry_json = args.take<std::string>("registryJson");
  if (!registry_json) return Reply::error(registry_json.error());
  auto snapshot_json = args.take_optional<std::string>("snapshotJson");
  if (!snapshot_json) return Reply::error(snapshot_json.error());

  const std::string_view operation = host::op::kLoadHostApplication;
  // Stays empty when the call has no snapshotJson. Otherwise it views the string inside
  // snapshot_json, which must therefore outlive the load call below.
  std::optional<std::string_view> snapshot_text;
  if (*snapshot_json) snapshot_text = **snapshot_json;
  auto loaded = host::load_host_application_state(*registry_json, snapshot_text);
  // A failed load returns before the slot is locked, so an application installed earlier stays in
  // use.
  if (!loaded) return host_error_reply(unavailable(operation, std::move(loaded).error()));
  // Serialized before the value is moved out of loaded into the slot, and outside the lock so that
  // other commands need not wait for it.
  std::string snapshot = host::serialize_host_snapshot(loaded->state.snapshot);

  // When two loads overlap, the one that locks last decides which application stays installed.
  auto lock = host_slot(app).lock();
  if (!lock) return host_error_reply(unavailable_fixed(operation, kHostApplicationLockPoisoned));
  **lock = std::move(loaded).value();
  return Reply::json_string(std::move(snapshot));
}

Reply dispatch(App& app, CommandCall&& call) {
  auto command_json = Args(call).take<std::string>("commandJson");
  if (!command_json) return Reply::error(command_json.error());
  const std::string_view operation = host::op::kDispatchHostApplication;
  // The return type is spelled out because the two returns differ in type: one is a failure, the
  // other the transition text.
  return with_loaded_host(app, operation, [&](host::HostApplication& host) -> host::HostResult<std::string> {
    auto transition = host::dispatch_host_command(host, *command_json);
    if (!transition) return fail(unavailable(operation, std::move(transition).error()));
    return std::move(transition).value();
  });
}

Reply snapshot(App& app, const CommandCall&) {
  return with_loaded_host(app, host::op::kHostApplicationSnapshot, [](host::HostApplication& host) {
    // The text is an owned string, so the reply does not refer to the slot after the lock is gone.
    return host::HostResult<std::string>(host::serialize_host_snapshot(host.state.snapshot));
  });
}

Reply runtime_state(App& app, const CommandCall&) {
  return with_loaded_host(app, host::op::kHostApplicationRuntimeState, [](host::HostApplication& host) {
    return host::HostResult<std::string>(host::serialize_host_runtime_state(host.state.runtime));
  });
}

}  // namespace

void register_host_application_commands(CommandTable& table) {
  table.add("host_application_load", load);
  table.add("host_application_dispatch", dispatch);
  table.add("host_application_snapshot", snapshot);
  table.add("host_application_runtime_state", runtime_state);
}

}  // namespace bw::app
