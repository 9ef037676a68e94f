// The page's observability commands: heartbeat, stall marker, diagnostics state, system information
// and the consent command.
#include "app/observability/heartbeat.h"
#include "app/observability/reporting_switch.h"
#include "app/observability/system_info.h"
#include "app/shell/app.h"
#include "app/shell/args.h"
#include "app/shell/command_table.h"
#include "brightwake/host/host_application/diagnostics_consent.h"
#include "brightwake/json/record.h"

namespace bw::app {

namespace {

// For commands with nothing to return: a failure becomes its error, success the object with "ok"
// set to true.
Reply ok_reply(const Status& done) {
  if (!done) return Reply::error(done.error());
  return Reply::json(json::make_object({{"ok", true}}));
}

// A payload that does not decode is answered with its error, and nothing is recorded.
Reply heartbeat(App& app, const CommandCall& call) {
  auto payload = Args(call).read<HeartbeatPayload>("payload");
  if (!payload) return Reply::error(payload.error());
  return ok_reply(observability_heartbeat(app, *payload));
}

Reply stall_marker(App& app, const CommandCall& call) {
  auto payload = Args(call).read<StallMarkerPayload>("payload");
  if (!payload) return Reply::error(payload.error());
  return ok_reply(record_stall_marker(app, *payload));
}

Reply diagnostics_state(App& app, const CommandCall&) {
  auto state = observability_get_diagnostics_state(app);
  if (!state) return Reply::error(state.error());
  return Reply::json_text(json::write_contract_compact(*state));
}

Reply system_info(App& app, const CommandCall&) {
  // Collected on the application's blocking pool instead of directly in the command; a failed run
  // is answered as an error.
  auto info = app.blocking_pool().run([] { return collect_system_info(); });
  if (!info) return Reply::error(info.error());
  return Reply::json_text(json::write_contract_compact(*info));
}

Reply set_enabled(App& app, const CommandCall& call) {
  auto enabled = Args(call).boolean("enabled");
  if (!enabled) return Reply::error(enabled.error());
  // The reply is the status the handler returns, not an echo of the requested flag.
  auto status = observability_set_enabled_handler(app, *enabled);
  if (!status) return Reply::error(status.error());
  return Reply::json_text(json::write_contract_compact(*status));
}

// The page stores the consent itself; the transition reaches it as one JSON string to parse.
Reply diagnostics_consent(App&, const CommandCall& call) {
  const Args args(call);
  // The state may be absent and is then handed to the reducer as such, while the command text is
  // required. The application is not used, so this command keeps nothing between calls.
  auto state = args.optional_string("stateJson");
  if (!state) return Reply::error(state.error());
  auto command = args.string("commandJson");
  if (!command) return Reply::error(command.error());
  auto transition = host::diagnostics_consent_reduce(*state, *command);
  if (!transition) return Reply::error(transition.error());
  return Reply::json_string(std::move(*transition));
}

}  // namespace

// The strings are what the page calls, so changing one needs the same change in the page; the
// functions behind them can be renamed freely. Handlers that take no arguments still have the
// common signature the table expects.
void register_observability_commands(CommandTable& table) {
  table.add("observability_set_enabled", set_enabled);
  table.add("observability_heartbeat", heartbeat);
  table.add("observability_record_stall_marker", stall_marker);
  table.add("observability_get_diagnostics_state", diagnostics_state);
  table.add("observability_get_system_info", system_info);
  table.add("diagnostics_consent_command", diagnostics_consent);
}

}  // namespace bw::app
