// The statistics window commands: the request text goes unread to the host operation under the
// resident-session lock; the segments, distribution and boxplot windows build in a task on the blocking pool.
#include "app/core_session/statistics_window_commands.h"

#include <string_view>

#include "app/core_session/session_bridge.h"
#include "app/shell/command_table.h"
#include "brightwake/host/frame/operation_names.h"
#include "brightwake/host/session/statistics_window_operations.h"

namespace bw::app {

namespace {

// Offers four window payload builds as commands. The values window runs on the calling thread,
// while the other three move their request text into a blocking pool task, where a bridge function
// locks the slot and runs the host operation. The handler waits for that task and turns its result
// into the reply, so host errors and task failures both come back as error replies.
constexpr std::string_view kSegmentsTaskFailed = "Segments window payload task failed: ";
// The prefix is joined to the reason with nothing between, so its trailing space matters: the
// reason "stopped" gives "Distribution window payload task failed: stopped".
constexpr std::string_view kDistributionTaskFailed = "Distribution window payload task failed: ";
constexpr std::string_view kBoxplotTaskFailed = "Boxplot window payload task failed: ";

// The bridge functions: each locks the resident session, runs its one host operation and gives the
// task's result.
auto bridge_build_segments_window_payload(App& app, std::string_view request) {
  // The request views text owned by the waiting handler, so it stays valid while the task runs.
  return session_bridge::bridge_text_operation<&host::build_segments_window_payload>(
      app, host::op::kBuildSegmentsWindowPayload, request);
}
auto bridge_build_distribution_window_payload(App& app, std::string_view request) {
  return session_bridge::bridge_text_operation<&host::build_distribution_window_payload>(
      app, host::op::kBuildDistributionWindowPayload, request);
}
auto bridge_build_boxplot_window_payload(App& app, std::string_view request) {
  return session_bridge::bridge_text_operation<&host::build_boxplot_window_payload>(
      app, host::op::kBuildBoxplotWindowPayload, request);
}

}  // namespace

void register_statistics_window_commands(CommandTable& table) {
  using session_bridge::async_session_command;
  using session_bridge::json_text_command;
  // Runs without a task, so this call itself waits for the session lock and stays occupied during
  // the build.
  table.add("core_session_build_values_window_payload",
            json_text_command<&host::build_values_window_payload>(host::op::kBuildValuesWindowPayload,
                                                                  "requestJson"));
  // Operation name and prefix are given twice: the handler uses them when the pool reports a
  // failed task, the table when the command ends abnormally. Keep both pairs equal, so either path
  // answers with the same error.
  table.add("core_session_build_segments_window_payload",
            async_session_command<&bridge_build_segments_window_payload>(host::op::kBuildSegmentsWindowPayload,
                                                                         kSegmentsTaskFailed),
            session_bridge::task_abnormal_end(host::op::kBuildSegmentsWindowPayload, kSegmentsTaskFailed));
  table.add("core_session_build_distribution_window_payload",
            async_session_command<&bridge_build_distribution_window_payload>(host::op::kBuildDistributionWindowPayload,
                                                                             kDistributionTaskFailed),
            session_bridge::task_abnormal_end(host::op::kBuildDistributionWindowPayload, kDistributionTaskFailed));
  table.add("core_session_build_boxplot_window_payload",
            async_session_command<&bridge_build_boxplot_window_payload>(host::op::kBuildBoxplotWindowPayload,
                                                                        kBoxplotTaskFailed),
            session_bridge::task_abnormal_end(host::op::kBuildBoxplotWindowPayload, kBoxplotTaskFailed));
}

}  // namespace bw::app
