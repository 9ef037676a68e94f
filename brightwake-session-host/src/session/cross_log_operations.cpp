// Reads the cross-log envelope, runs the detached comparison and writes the answer envelope around
// the kernel's payload, in the buffer the session keeps for it.
#include "brightwake/host/session/cross_log_operations.h"

#include <cstring>
#include <limits>
#include <memory>

#include "brightwake/core/session/cross_log_detached.h"
#include "brightwake/foundation/large_buffers.h"
#include "brightwake/host/frame/operation_names.h"
#include "brightwake/host/host_application/analysis_action_helpers.h"
#include "brightwake/json/record.h"

namespace bw::host {

namespace {

constexpr std::size_t kHeaderBytes = 8;
constexpr std::size_t kDirectoryReserve = 128;

std::uint32_t read_u32_le(const std::uint8_t* at) {
  return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
         static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

// More than the answer's header and JSON directory can take: its outputs, the log identities and
// revisions echoed, the revisions and the profile, each text escaped at worst six bytes a byte.
std::uint64_t answer_head_bound(const core::CrossLogDetachedRequest& request) {
  std::uint64_t bound = 16384;
  const core::crosslog::CrossLogDerivedPackedRequest& kernel = request.request;
  const auto output = [&](std::string_view id) { bound += 1024 + 6 * id.size(); };
  if (kernel.open_log_ids.empty()) {
    for (const auto& entry : kernel.entries) output(entry.log_id);
  } else {
    for (const std::string& id : kernel.open_log_ids) output(id);
  }
  for (const auto& [id, identity] : request.expected_log_identities) bound += 16 + 6 * (id.size() + identity.size());
  for (const auto& [id, revisions] : request.expected_log_revisions) bound += 128 + 6 * id.size();
  return bound;
}

}  // namespace

HostResult<std::shared_ptr<const Bytes>> compute_crosslog_detached_packed(ResidentSlot& slot, ByteSpan envelope,
                                                                         Executor& executor) {
  constexpr std::string_view operation = op::kComputeCrosslogDetachedPacked;
  if (!slot) return fail(session_not_loaded(operation));
  if (envelope.size() < kHeaderBytes || std::memcmp(envelope.data(), kCrossLogEnvelopeMagic.data(), 4) != 0) {
    return fail(host_error(operation, host_code::kInvalidBinary, "crosslog envelope header invalid"));
  }
  const std::uint64_t directory_length = read_u32_le(envelope.data() + 4);
  if (envelope.size() - kHeaderBytes < directory_length) {
    return fail(host_error(operation, host_code::kInvalidBinary, "crosslog envelope directory invalid"));
  }
  const std::string_view directory(reinterpret_cast<const char*>(envelope.data() + kHeaderBytes), directory_length);
  auto request = json::read_contract_from_text<core::CrossLogDetachedRequest>(directory);
  if (!request) {
    return fail(host_error_with_owned_detail(operation, host_code::kInvalidBinary, std::move(request).error()));
  }
  request->request.packed_bytes.assign(envelope.begin() + static_cast<std::ptrdiff_t>(kHeaderBytes + directory_length),
                                       envelope.end());
  const std::uint64_t spare = answer_head_bound(*request);
  auto result = core::run_crosslog_detached(slot->session, std::move(request).value(), executor, spare);
  if (!result) return fail(host_error_from_core_error(operation, {std::move(result).error()}));
  std::string head;
  head.reserve(kDirectoryReserve);
  json::write_contract_compact(*result, head);
  if (head.size() > std::numeric_limits<std::uint32_t>::max()) {
    return fail(crosslog_directory_too_large_error());
  }
  // The answer is built around the payload in the session's buffer, which the kernel left room in:
  // the payload moves up behind the header and directory instead of being copied beside itself.
  result->payload.reset();
  Bytes& answer = writable_kept(slot->session.cross_log_payload);
  const std::size_t packed = answer.size();
  const std::size_t front = kHeaderBytes + head.size();
  answer.resize(front + packed);
  if (packed > 0) std::memmove(answer.data() + front, answer.data(), packed);
  std::memcpy(answer.data(), kCrossLogEnvelopeMagic.data(), 4);
  const auto length = static_cast<std::uint32_t>(head.size());
  for (int i = 0; i < 4; ++i) answer[4 + i] = static_cast<std::uint8_t>(length >> (8 * i));
  std::memcpy(answer.data() + kHeaderBytes, head.data(), head.size());
  return std::shared_ptr<const Bytes>(slot->session.cross_log_payload);
}

}  // namespace bw::host
