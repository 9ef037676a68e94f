// The session host's saved-log attach: KF2 v4 bytes opened and attached to the resident session,
// answered as the attach record or in the portable binary encoding.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "brightwake/core/session/kf2_v4_attach.h"
#include "brightwake/foundation/bytes.h"
#include "brightwake/host/frame/host_error.h"
#include "brightwake/host/session/resident_session.h"

namespace bw::host {

inline constexpr std::string_view kAttachKf2V4Operation = "attachKf2V4";

struct Kf2V4AttachRequest {
  Bytes bytes;  // consumed
  std::optional<std::string> log_id;
  std::uint64_t decoded_cache_budget = 0;
  std::optional<std::vector<std::string>> keep_keys;  // none: every source decoded now
};

HostResult<core::BrightwakeCoreKf2V4AttachResult> attach_kf2_v4(ResidentSlot& slot, Kf2V4AttachRequest request);
HostResult<Bytes> attach_kf2_v4_packed(ResidentSlot& slot, Kf2V4AttachRequest request);

}  // namespace bw::host
