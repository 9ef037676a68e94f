// The detached cross-log operation: a "BWCL" envelope (magic, u32 directory length, JSON directory,
// packed bytes) in and out; the resident session is checked against the page's view and not changed.
#pragma once

#include <memory>
#include <string_view>

#include "brightwake/foundation/bytes.h"
#include "brightwake/foundation/executor.h"
#include "brightwake/host/frame/host_error.h"
#include "brightwake/host/session/resident_session.h"

namespace bw::host {

inline constexpr std::string_view kCrossLogEnvelopeMagic = "BWCL";

// The envelope of a directory and its packed bytes, as the operation below reads one.
Bytes crosslog_envelope(std::string_view directory, ByteSpan packed);

// "computeCrosslogDetachedPacked": `CrossLogDetachedRequest` envelope -> `BrightwakeCrossLogDetachedResult` envelope;
// the comparison's work on the boats splits into parts on `executor`. The answer is the session's
// kept buffer, shared: the next run writes over it once no reply holds it.
HostResult<std::shared_ptr<const Bytes>> compute_crosslog_detached_packed(ResidentSlot& slot, ByteSpan envelope,
                                                                         Executor& executor = sequential_executor());

}  // namespace bw::host
