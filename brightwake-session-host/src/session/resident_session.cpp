// Lifecycle and read operations of the resident session slot.
#include "brightwake/host/session/resident_session.h"

#include "brightwake/core/session/metric_read.h"
#include "brightwake/core/session/snapshot_load.h"
#include "brightwake/foundation/text.h"
#include "brightwake/host/frame/operation_names.h"
#include "brightwake/host/session/session_json_operation.h"
#include "brightwake/json/record.h"

namespace bw::host {

using json::field;

// Governs the life of the resident session in its slot: load_snapshot fills it, release empties
// it, and the reads in between refuse an empty slot. Loading builds the session outside the slot
// and puts it in after both reading and building have succeeded, so a failed load leaves the slot
// empty. The json_record functions tie the members of the answers to their JSON names, and
// session_info_of fills the info that both loading and session_info send.
const json::RecordSpec& BrightwakeCoreSessionInfo::json_record() {
  // The static is built on the first call and shared by later ones; C++ makes that first
  // initialization thread-safe, and the returned reference stays valid after the call.
  static const json::RecordSpec record_spec("BrightwakeCoreSessionInfo",
                                     {
                                         field("contractName", &BrightwakeCoreSessionInfo::contract_name),
                                         field("contractVersion", &BrightwakeCoreSessionInfo::contract_version),
                                         field("openLogHandles", &BrightwakeCoreSessionInfo::open_log_handles),
                                         field("revisions", &BrightwakeCoreSessionInfo::revisions),
                                     });
  return record_spec;
}

const json::RecordSpec& BrightwakeCoreSessionLifecycleResult::json_record() {
  // The strings are the names in the JSON text. Renaming a C++ member leaves the contract as it
  // was, while changing a string changes what readers of the answer see.
  static const json::RecordSpec record_spec(
      "BrightwakeCoreSessionLifecycleResult",
      {
          field("contractName", &BrightwakeCoreSessionLifecycleResult::contract_name),
          field("contractVersion", &BrightwakeCoreSessionLifecycleResult::contract_version),
          field("action", &BrightwakeCoreSessionLifecycleResult::action),
          field("loaded", &BrightwakeCoreSessionLifecycleResult::loaded),
          field("sessionInfo", &BrightwakeCoreSessionLifecycleResult::session_info),
      });
  return record_spec;
}

BrightwakeCoreSessionInfo session_info_of(const core::ResidentSession& session) {
  BrightwakeCoreSessionInfo info;
  // Handles are given as log_order holds them, unfiltered. The selection operations have their own
  // helper, which drops handles without a log.
  info.open_log_handles = session.log_order;
  info.revisions = session.revisions;
  return info;
}

HostResult<std::string> load_snapshot(ResidentSlot& slot, std::string_view snapshot_json) {
  // A loaded session is never replaced implicitly; the text is not even read.
  if (slot) return fail(host_error(op::kLoadSnapshot, host_code::kSessionAlreadyLoaded, kSessionAlreadyLoadedDetail));
  // Text that cannot be read as a snapshot is answered with kInvalidJson. A snapshot that reads
  // well but cannot be loaded takes the core error mapping further down, so the two cases stay
  // distinct.
  auto snapshot = core::deserialize_core_state_snapshot(snapshot_json);
  if (!snapshot) {
    return fail(host_error_with_owned_detail(op::kLoadSnapshot, host_code::kInvalidJson, std::move(snapshot).error()));
  }
  auto session = core::load_core_state_snapshot(std::move(snapshot).value());
  if (!session) return fail(host_error_from_core_error(op::kLoadSnapshot, std::move(session).error()));
  // The host's memories start empty with the new session.
  slot.emplace().session = std::move(session).value();
  BrightwakeCoreSessionLifecycleResult result;
  result.action = "loaded";
  result.loaded = true;
  result.session_info = session_info_of(slot->session);
  return json::write_contract_compact(result);
}

HostResult<std::string> release(ResidentSlot& slot) {
  if (!slot) return fail(session_not_loaded(op::kRelease));
  // This destroys the session together with the host memories kept beside it, such as swd_action,
  // so references into the slot are dead from here on. A second release finds the slot empty and
  // fails.
  slot.reset();
  BrightwakeCoreSessionLifecycleResult result;
  // The loaded flag and the session info keep their defaults, as there is no session left to
  // describe.
  result.action = "released";
  return json::write_contract_compact(result);
}

HostResult<std::string> session_info(ResidentSlot& slot) {
  if (!slot) return fail(session_not_loaded(op::kSessionInfo));
  return json::write_contract_compact(session_info_of(slot->session));
}

HostResult<std::optional<std::uint64_t>> log_handle_for_id(ResidentSlot& slot, std::string_view log_id) {
  if (!slot) return fail(session_not_loaded(op::kLogHandleForId));
  // The id is trimmed first, so an id with blanks around it finds the same log as the bare one.
  // The lookup's optional travels inside a success, which keeps an empty value apart from the
  // failure of an empty slot.
  return core::log_handle_for_id(slot->session, trim(log_id));
}

HostResult<RecordText> read_metrics(ResidentSlot& slot, std::string_view request_json, Executor& executor) {
  if (!slot) return fail(session_not_loaded(op::kReadMetrics));
  auto request = decode_request_json<core::MetricBatchReadRequest>(op::kReadMetrics, request_json);
  if (!request) return request.failure();
  auto result = core::read_metrics(slot->session, *request, executor);
  if (!result) return fail(host_error_from_core_error(op::kReadMetrics, std::move(result).error()));
  return RecordText::of(std::move(result).value());
}

}  // namespace bw::host
