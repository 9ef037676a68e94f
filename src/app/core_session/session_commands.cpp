// The bridge from the session commands to the resident slot: lock, one host operation, reply.
#include "app/core_session/session_commands.h"

#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "app/core_session/session_bridge.h"
#include "app/shell/app.h"
#include "app/shell/args.h"
#include "app/shell/command_table.h"
#include "brightwake/host/frame/operation_names.h"
#include "brightwake/json/record.h"

namespace bw::app {

namespace {

using session_bridge::bridge;
using session_bridge::json_text_command;

// Binds five command names to host operations that run on the locked resident slot. Operations
// without a request go through this template, which ignores the call's arguments; the others go
// through json_text_command, which hands over one named text argument.
template <auto Operation>
CommandHandler no_argument_command(std::string_view operation) {
  // The handler keeps only a view of the operation name, so the name's characters must outlive the
  // table entry.
  return [operation](App& app, const CommandCall&) {
    return bridge(app, operation, [](host::ResidentSlot& slot) { return Operation(slot); });
  };
}

}  // namespace

void register_core_session_commands(CommandTable& table) {
  table.add("core_session_info", no_argument_command<&host::session_info>(host::op::kSessionInfo));
  // Takes the same lock as the others, so it waits for an operation already running on the slot.
  table.add("core_session_release", no_argument_command<&host::release>(host::op::kRelease));
  table.add("core_session_load_snapshot",
            json_text_command<&host::load_snapshot>(host::op::kLoadSnapshot, "snapshotJson"));
  table.add("core_session_log_handle_for_id",
            json_text_command<&host::log_handle_for_id>(host::op::kLogHandleForId, "logId"));
  table.add("core_session_read_metrics", json_text_command<&host::read_metrics>(host::op::kReadMetrics, "requestJson"));
}

}  // namespace bw::app
