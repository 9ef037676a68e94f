// The resident session slot of the session host: the lifecycle operations that fill and empty it
// and the session reads, each refusing an empty slot (or, for a load, a full one).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/session/resident_session.h"
#include "brightwake/core/snapshot/revision_snapshot.h"
#include "brightwake/core/windows/track/geometry/track_store.h"
#include "brightwake/foundation/executor.h"
#include "brightwake/host/frame/host_error.h"
#include "brightwake/host/session/swd_action.h"
#include "brightwake/json/record_fwd.h"

namespace bw::host {

struct BrightwakeCoreSessionInfo {
  std::string contract_name = "BrightwakeCoreSessionInfo";
  std::uint32_t contract_version = 1;
  std::vector<std::uint64_t> open_log_handles;  // in the session's order
  core::RevisionSnapshot revisions;

  static const json::RecordSpec& json_record();
  bool operator==(const BrightwakeCoreSessionInfo&) const = default;
};

struct BrightwakeCoreSessionLifecycleResult {
  std::string contract_name = "BrightwakeCoreSessionLifecycleResult";
  std::uint32_t contract_version = 1;
  std::string action;  // "loaded" or "released"
  bool loaded = false;
  std::optional<BrightwakeCoreSessionInfo> session_info;

  static const json::RecordSpec& json_record();
  bool operator==(const BrightwakeCoreSessionLifecycleResult&) const = default;
};

// What a load puts into the slot; released whole.
struct ResidentSessionRecord {
  core::ResidentSession session;
  // The last "apply the suggested wind direction" action; empty after a load.
  SwdActionMemory swd_action;
  // The track store and the key of its registered source, kept between track window calls.
  core::ResidentTrackMemory track;
};

using ResidentSlot = std::optional<ResidentSessionRecord>;
class RecordText;  // session_json_operation.h

BrightwakeCoreSessionInfo session_info_of(const core::ResidentSession& session);

HostResult<std::string> load_snapshot(ResidentSlot& slot, std::string_view snapshot_json);
HostResult<std::string> release(ResidentSlot& slot);
HostResult<std::string> session_info(ResidentSlot& slot);
// The id trimmed of Unicode white space, then matched exactly; none is not an error.
HostResult<std::optional<std::uint64_t>> log_handle_for_id(ResidentSlot& slot, std::string_view log_id);
// The metric batch read, its answer written as it is sent (a batch may answer a hundred megabytes).
HostResult<RecordText> read_metrics(ResidentSlot& slot, std::string_view request_json,
                                    Executor& executor = sequential_executor());

}  // namespace bw::host
