// "core_session_apply_lines_request", "core_session_plan_race_cut" and
// "core_session_plan_vkx_race_cut": the request text goes unread to
// the host operation under the resident-session lock. "core_session_cut_kf2_v4_cache_entry_packed"
// works on a saved log of the cache folder, not on the session, and takes no lock.
// "core_session_prepare_start_window_payload_packed" answers the "BWSTA001" envelope off the shell thread.
#include "app/core_session/line_commands.h"

#include "app/core_session/session_bridge.h"
#include "app/kf2/cache/cache_dir.h"
#include "app/kf2/cache/race_cut_entries.h"
#include "app/shell/app.h"
#include "app/shell/args.h"
#include "app/shell/command_table.h"
#include "brightwake/core/race_cut/race_cut_slice.h"
#include "brightwake/host/frame/operation_names.h"
#include "brightwake/host/packed/prepared_payload.h"
#include "brightwake/host/session/line_operations.h"

namespace bw::app {
namespace {

constexpr std::string_view kCutOperation = "cutKf2V4CacheEntryPacked";
constexpr std::string_view kStartTaskFailed = "Start window payload task failed: ";

// The request is read before the entry, so a malformed request never touches the disk.
Reply cut_cache_entry(App& app, const CommandCall& call) {
  const Args args(call);
  auto name = args.string("entryName");
  if (!name) return Reply::error(name.error());
  auto text = args.string("requestJson");
  if (!text) return Reply::error(text.error());
  return session_bridge::answer_reply([&]() -> host::HostResult<Bytes> {
    auto request = host::decode_request_json<core::RaceCutSliceRequest>(kCutOperation, *text);
    if (!request) return request.failure();
    const auto unavailable = [](std::string detail) {
      return fail(session_bridge::build_session_host_error(kCutOperation, host::host_code::kSessionUnavailable,
                                                           std::move(detail)));
    };
    auto dir = resolve_kf2_cache_dir(app);
    if (!dir) return unavailable(std::move(dir).error());
    auto bytes = read_plain_kf2_cache_entry(*dir, *name);
    if (!bytes) return unavailable(std::move(bytes).error());
    auto cut = core::cut_kf2_v4_cache_entry(*bytes, *request);
    if (!cut) {
      return fail(host::host_error_from_core_error(
          kCutOperation, core::boxed_core_error_owned("race_cut_slice_rejected", std::move(cut).error())));
    }
    return std::move(cut->bytes);
  }());
}

// The bridge functions: each locks the resident session, runs its one host operation and gives the
// task's result.
host::HostResult<Bytes> bridge_prepare_start_window_payload(App& app, std::string_view request) {
  return session_bridge::bridge_packed_window<&host::prepare_start_window_payload, &host::pack_start_window_payload>(
      app, host::op::kPrepareStartWindowPayload, request);
}

}  // namespace

void register_core_session_line_commands(CommandTable& table) {
  using session_bridge::json_text_command;
  table.add("core_session_apply_lines_request",
            json_text_command<&host::apply_lines_request>(host::op::kApplyLinesRequest, "requestJson"));
  table.add("core_session_plan_race_cut",
            json_text_command<&host::plan_race_cut>(host::op::kPlanRaceCut, "requestJson"));
  table.add("core_session_plan_vkx_race_cut",
            json_text_command<&host::plan_vkx_race_cut>(host::op::kPlanVkxRaceCut, "requestJson"));
  table.add("core_session_cut_kf2_v4_cache_entry_packed", cut_cache_entry);
  table.add("core_session_prepare_start_window_payload_packed",
            session_bridge::async_session_command<&bridge_prepare_start_window_payload>(
                host::op::kPrepareStartWindowPayload, kStartTaskFailed),
            session_bridge::task_abnormal_end(host::op::kPrepareStartWindowPayload, kStartTaskFailed));
}

}  // namespace bw::app
