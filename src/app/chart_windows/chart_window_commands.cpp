// The graph, polar, XY, compass and boat window commands: packed payloads through the async window
// command of the session bridge, the compass and boat payloads as JSON text.
#include "app/chart_windows/chart_window_commands.h"

#include <string_view>

#include "app/core_session/session_bridge.h"
#include "app/shell/app.h"
#include "app/shell/args.h"
#include "brightwake/host/frame/operation_names.h"
#include "brightwake/host/packed/prepared_payload.h"
#include "brightwake/host/session/chart_window_operations.h"

namespace bw::app {
namespace {

// Binds each window command to its host operation and puts it in the command table. For the five
// window payloads, a bridge function fixes the host operation as a template argument,
// async_session_command makes the handler from that function, and task_abnormal_end supplies the
// entry for a task that does not finish normally. Both get the same operation name and failure
// prefix. The graph times and polar filter commands have no bridge function and are registered
// without an abnormal-end entry.
constexpr std::string_view kGraphTaskFailed = "Graph window payload task failed: ";
constexpr std::string_view kPolarTaskFailed = "Polar window payload task failed: ";
constexpr std::string_view kXyTaskFailed = "XY window payload task failed: ";
constexpr std::string_view kCompassTaskFailed = "Compass window task failed: ";
constexpr std::string_view kBoatTaskFailed = "Boat window payload task failed: ";

// The bridge functions: each locks the resident session, runs its one host operation and gives the
// task's result.
host::HostResult<Bytes> bridge_prepare_graph_window_payload(App& app, std::string_view request) {
  // The two template arguments belong together: the second packs what the first prepares, so a
  // changed payload type has to be followed in both.
  return session_bridge::bridge_packed_window<&host::prepare_graph_window_payload, &host::pack_graph_window_payload>(
      app, host::op::kPrepareGraphWindowPayload, request);
}
host::HostResult<Bytes> bridge_prepare_polar_window_payload(App& app, std::string_view request) {
  return session_bridge::bridge_packed_window<&host::prepare_polar_window_payload, &host::pack_polar_window_payload>(
      app, host::op::kPreparePolarWindowPayload, request);
}
host::HostResult<Bytes> bridge_prepare_xy_window_payload(App& app, std::string_view request) {
  return session_bridge::bridge_packed_window<&host::prepare_xy_window_payload, &host::pack_xy_window_payload>(
      app, host::op::kPrepareXyWindowPayload, request);
}
// The deduced return type follows bridge_text_operation. Because of it, the definition has to
// stand above the registration, which takes the function's address.
auto bridge_prepare_compass_window(App& app, std::string_view request) {
  return session_bridge::bridge_text_operation<&host::prepare_compass_window>(app, host::op::kPrepareCompassWindow,
                                                                              request);
}
auto bridge_build_boat_window_payload(App& app, std::string_view request) {
  return session_bridge::bridge_text_operation<&host::build_boat_window_payload>(app, host::op::kBuildBoatWindowPayload,
                                                                                 request);
}

}  // namespace

void register_chart_window_commands(CommandTable& table) {
  // The operation and the prefix are each given twice, to the handler and to the abnormal-end
  // entry. Change them together, or a task that ends abnormally reports under another name than
  // one that fails in the ordinary way.
  table.add("core_session_prepare_graph_window_payload_packed",
            session_bridge::async_session_command<&bridge_prepare_graph_window_payload>(
                host::op::kPrepareGraphWindowPayload, kGraphTaskFailed),
            session_bridge::task_abnormal_end(host::op::kPrepareGraphWindowPayload, kGraphTaskFailed));
  table.add("core_session_prepare_polar_window_payload_packed",
            session_bridge::async_session_command<&bridge_prepare_polar_window_payload>(
                host::op::kPreparePolarWindowPayload, kPolarTaskFailed),
            session_bridge::task_abnormal_end(host::op::kPreparePolarWindowPayload, kPolarTaskFailed));
  table.add("core_session_prepare_xy_window_payload_packed",
            session_bridge::async_session_command<&bridge_prepare_xy_window_payload>(host::op::kPrepareXyWindowPayload,
                                                                                     kXyTaskFailed),
            session_bridge::task_abnormal_end(host::op::kPrepareXyWindowPayload, kXyTaskFailed));
  // No "_packed" suffix here or on the boat command: their bridge functions go through
  // bridge_text_operation and have no pack step.
  table.add("core_session_prepare_compass_window",
            session_bridge::async_session_command<&bridge_prepare_compass_window>(host::op::kPrepareCompassWindow,
                                                                                  kCompassTaskFailed),
            session_bridge::task_abnormal_end(host::op::kPrepareCompassWindow, kCompassTaskFailed));
  table.add("core_session_build_boat_window_payload",
            session_bridge::async_session_command<&bridge_build_boat_window_payload>(host::op::kBuildBoatWindowPayload,
                                                                                     kBoatTaskFailed),
            session_bridge::task_abnormal_end(host::op::kBuildBoatWindowPayload, kBoatTaskFailed));
  table.add("core_session_inspect_graph_times",
            session_bridge::json_text_command<&host::inspect_graph_times>(host::op::kInspectGraphTimes, "requestJson"));
  // Written out by hand because the operation takes two texts, while json_text_command is given
  // the name of a single argument.
  table.add("core_session_reduce_polar_filter_state", [](App& app, const CommandCall& call) {
    const Args args(call);
    auto state = args.string("stateJson");
    // Arguments are checked in order and before the bridge is entered: a call lacking both texts
    // is answered with the error for stateJson, and the session is not touched.
    if (!state) return Reply::error(state.error());
    auto action = args.string("actionJson");
    if (!action) return Reply::error(action.error());
    // The callback borrows state and action from this call's frame, so it has to run before the
    // handler returns. Moving this command to a background task would mean giving the callback its
    // own copies.
    return session_bridge::bridge(app, host::op::kReducePolarFilterState, [&](host::ResidentSlot& slot) {
      return host::reduce_polar_filter_state(slot, *state, *action);
    });
  });
}

}  // namespace bw::app
