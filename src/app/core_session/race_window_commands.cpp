// "core_session_build_race_window_payload": the request text goes to the host operation in a task on
// the blocking pool, which takes the resident-session lock.
#include "app/core_session/race_window_commands.h"

#include "app/core_session/session_bridge.h"
#include "app/shell/command_table.h"
#include "brightwake/host/frame/operation_names.h"
#include "brightwake/host/session/race_window_operations.h"

namespace bw::app {

namespace {
constexpr std::string_view kRaceWindowTaskFailed = "Race window payload task failed: ";

// The bridge functions: each locks the resident session, runs its one host operation and gives the
// task's result.
auto bridge_build_race_window_payload(App& app, std::string_view request) {
  return session_bridge::bridge_text_operation<&host::build_race_window_payload>(app, host::op::kBuildRaceWindowPayload,
                                                                                 request);
}

}  // namespace

void register_race_window_commands(CommandTable& table) {
  table.add("core_session_build_race_window_payload",
            session_bridge::async_session_command<&bridge_build_race_window_payload>(host::op::kBuildRaceWindowPayload,
                                                                                     kRaceWindowTaskFailed),
            session_bridge::task_abnormal_end(host::op::kBuildRaceWindowPayload, kRaceWindowTaskFailed));
}

}  // namespace bw::app
