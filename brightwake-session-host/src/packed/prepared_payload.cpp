// Packing of prepared window payloads into the envelope the page's window code reads by offset.
#include "brightwake/host/packed/prepared_payload.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "brightwake/foundation/byte_io.h"
#include "brightwake/foundation/large_buffers.h"
#include "brightwake/host/frame/operation_names.h"

namespace bw::host {

// Builds and reuses envelopes made of a header, a JSON metadata section and raw payload bytes.
// open_prepared_envelope starts one and leaves room for the payload, reopen_prepared_envelope
// rewrites one in place when its metadata section keeps its length, and both go through the same
// padding and length checks. pack_prepared_payload does the whole job for a finished payload, and
// the pack functions for the single windows differ just in operation name and magic.
std::size_t packed_metadata_padding(std::size_t json_bytes, std::size_t alignment) {
  // Besides meaning "no padding", this keeps an alignment of 0 away from the modulo below.
  if (alignment <= 1) return 0;
  // For 21 bytes of header and JSON at alignment 8, 21 % 8 = 5 and 8 - 5 = 3 spaces are added. At
  // 24 bytes the inner result is 8, which the outer modulo turns into 0.
  return (alignment - (kPackedHeaderBytes + json_bytes) % alignment) % alignment;
}

HostResult<void> check_packed_lengths(std::string_view operation, std::uint64_t padded_metadata_bytes,
                                      std::uint64_t payload_bytes) {
  // The padded length is tested, not the bare JSON, because the padded one is written to the
  // header. Metadata is reported first if both sections are too long.
  if (padded_metadata_bytes > kPackedSectionLimit) {
    return fail(host_error(operation, host_code::kSessionUnavailable,
                           "Prepared payload metadata exceeds the binary envelope limit"));
  }
  if (payload_bytes > kPackedSectionLimit) {
    return fail(host_error(operation, host_code::kSessionUnavailable,
                           "Prepared payload bytes exceed the binary envelope limit"));
  }
  return {};
}

HostResult<void> open_prepared_envelope(std::string_view operation, std::string_view magic, std::string metadata,
                                        std::uint64_t payload_bytes, std::size_t alignment, Bytes& envelope) {
  // Trailing spaces are JSON white space, so the padded section still parses as the record.
  metadata.append(packed_metadata_padding(metadata.size(), alignment), ' ');
  auto lengths = check_packed_lengths(operation, metadata.size(), payload_bytes);
  if (!lengths) return lengths;

  // On success the envelope's size covers just the header and metadata, while its capacity also
  // covers the payload. The caller still has to add the payload bytes.
  const std::size_t head = kPackedHeaderBytes + metadata.size();
  if (envelope.capacity() < head + payload_bytes) {
    Bytes().swap(envelope);  // its bytes would be copied on growth, only to be written over
    envelope.reserve(head + payload_bytes);
  }
  envelope.resize(head);
  // The pointer is taken after reserve and resize, either of which may move the buffer.
  std::uint8_t* at = envelope.data();
  std::memcpy(at, magic.data(), std::min<std::size_t>(magic.size(), 8));
  store_u32_le(at + 8, static_cast<std::uint32_t>(metadata.size()));
  store_u32_le(at + 12, static_cast<std::uint32_t>(payload_bytes));
  if (!metadata.empty()) std::memcpy(at + kPackedHeaderBytes, metadata.data(), metadata.size());
  return {};
}

HostResult<bool> reopen_prepared_envelope(std::string_view operation, std::string_view magic, std::string_view metadata,
                                          std::uint64_t payload_bytes, std::size_t alignment, Bytes& envelope) {
  // False is not an error: it tells the caller that this buffer cannot be reused and is still
  // unchanged. A failure is returned only for lengths over the limit.
  if (envelope.size() < kPackedHeaderBytes || magic.size() != 8 ||
      std::memcmp(envelope.data(), magic.data(), magic.size()) != 0) {
    return false;
  }
  const std::size_t section = load_u32_le(envelope.data() + 8);
  const std::size_t padded = metadata.size() + packed_metadata_padding(metadata.size(), alignment);
  // The new metadata must pad to exactly the stored section length, since the payload starts right
  // after it and would otherwise have to move.
  if (envelope.size() < kPackedHeaderBytes + section || padded != section) return false;
  auto lengths = check_packed_lengths(operation, section, payload_bytes);
  if (!lengths) return lengths.failure();
  // Unlike open_prepared_envelope, this leaves the size covering the payload as well, so the
  // caller writes over bytes inside the envelope.
  envelope.resize(kPackedHeaderBytes + section + payload_bytes);
  std::uint8_t* at = envelope.data();
  store_u32_le(at + 12, static_cast<std::uint32_t>(payload_bytes));
  if (!metadata.empty()) std::memcpy(at + kPackedHeaderBytes, metadata.data(), metadata.size());
  // Spaces fill the whole rest of the section, so no tail of a longer earlier record stays behind
  // the new JSON.
  std::memset(at + kPackedHeaderBytes + metadata.size(), ' ', section - metadata.size());
  return true;
}

HostResult<Bytes> pack_prepared_payload(std::string_view operation, std::string_view magic, std::string metadata,
                                        Bytes payload, std::size_t alignment) {
  Bytes envelope;
  auto opened = open_prepared_envelope(operation, magic, std::move(metadata), payload.size(), alignment, envelope);
  if (!opened) return opened.failure();
  // envelope.size() still ends at the metadata here, so the copy lands in the spare capacity that
  // open_prepared_envelope reserved for exactly this many bytes.
  if (!payload.empty()) std::memcpy(envelope.data() + envelope.size(), payload.data(), payload.size());
  take_written_spare(envelope, payload.size());
  return envelope;
}

namespace {

HostResult<Bytes> pack_window(std::string_view operation, std::string_view magic, PreparedPayload prepared) {
  // Alignment 1 adds no padding, so the payload begins directly after the JSON, at whatever offset
  // its length gives.
  return pack_prepared_payload(operation, magic, std::move(prepared.metadata), std::move(prepared.payload), 1);
}

}  // namespace

HostResult<Bytes> pack_xy_window_payload(PreparedPayload prepared) {
  return pack_window(op::kPrepareXyWindowPayload, kXyWindowMagic, std::move(prepared));
}
HostResult<Bytes> pack_graph_window_payload(PreparedPayload prepared) {
  return pack_window(op::kPrepareGraphWindowPayload, kGraphWindowMagic, std::move(prepared));
}
HostResult<Bytes> pack_polar_window_payload(PreparedPayload prepared) {
  return pack_window(op::kPreparePolarWindowPayload, kPolarWindowMagic, std::move(prepared));
}
HostResult<Bytes> pack_start_window_payload(PreparedPayload prepared) {
  return pack_window(op::kPrepareStartWindowPayload, kStartWindowMagic, std::move(prepared));
}
HostResult<Bytes> pack_maneuver_graph_window_payload(PreparedPayload prepared) {
  return pack_window(op::kPrepareManeuverGraphWindowPayload, kManeuverGraphWindowMagic, std::move(prepared));
}
HostResult<Bytes> pack_maneuver_track_window_payload(PreparedPayload prepared) {
  return pack_window(op::kPrepareManeuverTrackWindowPayload, kManeuverTrackWindowMagic, std::move(prepared));
}

}  // namespace bw::host
