// Track chunks of a prepared geometry decoded back from their shared byte buffer, every reference
// checked against the buffer first; a chunk that does not fit is left out, never read.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "brightwake/foundation/bytes.h"

namespace bw::core {

// `PackedArrayRef`: one typed array in the buffer (the element type is known by position).
struct PackedArrayRef {
  std::string type;
  std::uint64_t offset = 0;
  std::uint64_t byte_length = 0;
  std::uint32_t length = 0;
};

struct PackedTrackChunkRecord {
  // x, y (f32), ts (f64), seq, source index (i32), then two f32 arrays not decoded here.
  std::optional<std::array<PackedArrayRef, 7>> arrays;
  std::uint32_t order_key = 0;
};

struct PackedTrackChunk {
  std::vector<float> x;
  std::vector<float> y;
  std::vector<double> ts;
  std::vector<std::int32_t> seq;
  std::vector<std::int32_t> source_index;
  std::uint32_t order_key = 0;
};

struct PreparedTrackEntry {
  std::string key;
  std::vector<PackedTrackChunkRecord> chunks;
};

std::optional<PackedTrackChunk> decode_packed_track_chunk(ByteSpan buffer, const PackedTrackChunkRecord& record);
// Per entry key (a later entry with the same key wins): its chunks that decode, by order key.
std::map<std::string, std::vector<PackedTrackChunk>> collect_packed_track_chunks(std::span<const PreparedTrackEntry> entries,
                                                                                 ByteSpan buffer);

}  // namespace bw::core
