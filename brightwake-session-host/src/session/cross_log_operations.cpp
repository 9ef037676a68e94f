// Reads the cross-log envelope, runs the detached comparison and writes the answer envelope: the
// header, the directory and the kernel's payload in one buffer of the answer's exact size.
#include "brightwake/host/session/cross_log_operations.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

#include "brightwake/core/session/cross_log_detached.h"
#include "brightwake/foundation/byte_io.h"
#include "brightwake/foundation/large_buffers.h"
#include "brightwake/host/frame/operation_names.h"
#include "brightwake/host/host_application/analysis_action_helpers.h"
#include "brightwake/json/record.h"

namespace bw::host {

namespace {

constexpr std::size_t kHeaderBytes = 8;
constexpr std::size_t kDirectoryReserve = 128;

// The envelope's head: its magic, the directory's length and the directory.
void write_envelope_head(Bytes& out, std::string_view directory) {
  ByteWriter w(out);
  w.text(kCrossLogEnvelopeMagic);
  w.u32(static_cast<std::uint32_t>(directory.size()));
  w.text(directory);
}

// The payload is copied behind the answer's head in slices of this size.
constexpr std::size_t kPayloadCopySlice = std::size_t{4} << 20;

}  // namespace

Bytes crosslog_envelope(std::string_view directory, ByteSpan packed) {
  Bytes out;
  out.reserve(kHeaderBytes + directory.size() + packed.size());
  write_envelope_head(out, directory);
  out.insert(out.end(), packed.begin(), packed.end());
  return out;
}

HostResult<std::shared_ptr<const Bytes>> compute_crosslog_detached_packed(ResidentSlot& slot, ByteSpan envelope,
                                                                         Executor& executor) {
  constexpr std::string_view operation = op::kComputeCrosslogDetachedPacked;
  if (!slot) return fail(session_not_loaded(operation));
  if (envelope.size() < kHeaderBytes || std::memcmp(envelope.data(), kCrossLogEnvelopeMagic.data(), 4) != 0) {
    return fail(host_error(operation, host_code::kInvalidBinary, "crosslog envelope header invalid"));
  }
  const std::uint64_t directory_length = load_u32_le(envelope.data() + 4);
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
  auto result = core::run_crosslog_detached(slot->session, std::move(request).value(), executor);
  if (!result) return fail(host_error_from_core_error(operation, {std::move(result).error()}));
  std::string head;
  head.reserve(kDirectoryReserve);
  json::write_contract_compact(*result, head);
  if (head.size() > std::numeric_limits<std::uint32_t>::max()) {
    return fail(crosslog_directory_too_large_error());
  }
  const std::shared_ptr<const Bytes> payload = std::move(result->payload);
  const Bytes& packed = *payload;
  auto answer = std::make_shared<Bytes>();
  answer->reserve(kHeaderBytes + head.size() + packed.size());
  advise_huge_pages(answer->data(), answer->capacity());
  write_envelope_head(*answer, head);
  // The payload follows a slice at a time, the pages of each slice copied given back where the run's
  // buffer is this answer's alone: the answer is never held twice over.
  const bool sole = payload.use_count() == 1;
  for (std::size_t at = 0; at < packed.size(); at += kPayloadCopySlice) {
    const std::size_t n = std::min(kPayloadCopySlice, packed.size() - at);
    answer->insert(answer->end(), packed.begin() + static_cast<std::ptrdiff_t>(at),
                   packed.begin() + static_cast<std::ptrdiff_t>(at + n));
    if (sole) give_back_copied_pages(packed.data() + at, n);
  }
  return std::shared_ptr<const Bytes>(std::move(answer));
}

}  // namespace bw::host
