// The packed payload envelope: magic, lengths, the record as padded JSON text, the raw numeric block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "brightwake/foundation/bytes.h"
#include "brightwake/host/frame/host_error.h"

namespace bw::host {

// Length of the fixed header: 8-byte magic, u32 metadata length, u32 payload length.
constexpr std::size_t kPackedHeaderBytes = 16;
// Largest metadata or payload section; both lengths are u32 fields.
constexpr std::uint64_t kPackedSectionLimit = 0xFFFF'FFFFull;
// Payload alignment of the Track envelopes, whose columns are viewed in place.
constexpr std::size_t kTrackPayloadAlignment = 8;

inline constexpr std::string_view kXyWindowMagic = "BWXYW002";
inline constexpr std::string_view kGraphWindowMagic = "BWGRW001";
inline constexpr std::string_view kPolarWindowMagic = "BWPOL001";
inline constexpr std::string_view kStartWindowMagic = "BWSTA001";
inline constexpr std::string_view kManeuverGraphWindowMagic = "BWMGW001";
inline constexpr std::string_view kManeuverTrackWindowMagic = "BWMTW001";
inline constexpr std::string_view kTrackWindowMagic = "BWTRW002";
inline constexpr std::string_view kTrackSceneSourceMagic = "BWTRS001";

// What a window operation prepares: the record's compact JSON text and the packed bytes it points into.
struct PreparedPayload {
  std::string metadata;
  Bytes payload;
};

// Spaces that put the payload section of an envelope with `json_bytes` of JSON on a multiple of `alignment`.
std::size_t packed_metadata_padding(std::size_t json_bytes, std::size_t alignment);

// The length checks of packing, metadata first; "session_unavailable" under `operation`.
HostResult<void> check_packed_lengths(std::string_view operation, std::uint64_t padded_metadata_bytes,
                                      std::uint64_t payload_bytes);

// Writes the header and the padded metadata into `envelope`, with room for `payload_bytes` after
// them: the caller writes the payload section at `data() + size()` and takes it with
// `take_written_spare`, so that fresh pages are first touched by whoever writes them (a buffer
// written before keeps its storage). Untouched on failure.
HostResult<void> open_prepared_envelope(std::string_view operation, std::string_view magic, std::string metadata,
                                        std::uint64_t payload_bytes, std::size_t alignment, Bytes& envelope);

// Writes the header and the metadata over an envelope written before with the same magic, when the
// metadata padded to `alignment` fills that envelope's metadata section exactly: its payload section
// then keeps its place and its bytes (the section is sized to `payload_bytes`; bytes past the old
// end are zero). False, with the envelope untouched, when the padded metadata is of another length.
HostResult<bool> reopen_prepared_envelope(std::string_view operation, std::string_view magic, std::string_view metadata,
                                          std::uint64_t payload_bytes, std::size_t alignment, Bytes& envelope);

// Builds the envelope in one allocation; both buffers are consumed on every path.
// `magic` is exactly 8 bytes; `alignment` is 1 or 8.
HostResult<Bytes> pack_prepared_payload(std::string_view operation, std::string_view magic, std::string metadata,
                                        Bytes payload, std::size_t alignment);

// The six window kinds whose payload section needs no alignment.
HostResult<Bytes> pack_xy_window_payload(PreparedPayload prepared);
HostResult<Bytes> pack_graph_window_payload(PreparedPayload prepared);
HostResult<Bytes> pack_polar_window_payload(PreparedPayload prepared);
HostResult<Bytes> pack_start_window_payload(PreparedPayload prepared);
HostResult<Bytes> pack_maneuver_graph_window_payload(PreparedPayload prepared);
HostResult<Bytes> pack_maneuver_track_window_payload(PreparedPayload prepared);

}  // namespace bw::host
