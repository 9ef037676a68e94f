// Bounds-checked decoding of packed track chunks.
#include "brightwake/core/windows/track/geometry/packed_track_chunks.h"

#include <algorithm>
#include <cstring>

namespace bw::core {

namespace {

// The array's `length` elements, or none when its range leaves the buffer or holds too few bytes.
template <class T>
std::optional<std::vector<T>> decode_array(ByteSpan buffer, const PackedArrayRef& ref) {
  // The length is compared with what remains after the offset, because offset + byte_length could
  // wrap round. In a 100-byte buffer, offset 96 with byte_length 8 is refused, since 8 > 4.
  if (ref.offset > buffer.size() || ref.byte_length > buffer.size() - ref.offset) return std::nullopt;
  const std::uint64_t needed = static_cast<std::uint64_t>(ref.length) * sizeof(T);
  // A range longer than its elements need is accepted and the surplus bytes are ignored.
  if (ref.byte_length < needed) return std::nullopt;
  std::vector<T> out(ref.length);
  // Copying by bytes means ref.offset needs no alignment for T.
  if (needed != 0) std::memcpy(out.data(), buffer.data() + ref.offset, needed);  // little-endian hosts only
  return out;
}

}  // namespace

// All or nothing: the first array that fails to decode drops the whole chunk.
std::optional<PackedTrackChunk> decode_packed_track_chunk(ByteSpan buffer, const PackedTrackChunkRecord& record) {
  if (!record.arrays) return std::nullopt;
  const auto& a = *record.arrays;
  auto x = decode_array<float>(buffer, a[0]);
  if (!x) return std::nullopt;
  auto y = decode_array<float>(buffer, a[1]);
  if (!y) return std::nullopt;
  auto ts = decode_array<double>(buffer, a[2]);
  if (!ts) return std::nullopt;
  auto seq = decode_array<std::int32_t>(buffer, a[3]);
  if (!seq) return std::nullopt;
  auto source_index = decode_array<std::int32_t>(buffer, a[4]);
  if (!source_index) return std::nullopt;
  return PackedTrackChunk{std::move(*x), std::move(*y), std::move(*ts), std::move(*seq), std::move(*source_index),
                          record.order_key};
}

// Records that fail to decode are skipped, and an entry left with none still gets its key, with an
// empty list.
std::map<std::string, std::vector<PackedTrackChunk>> collect_packed_track_chunks(std::span<const PreparedTrackEntry> entries,
                                                                                 ByteSpan buffer) {
  std::map<std::string, std::vector<PackedTrackChunk>> out;
  for (const PreparedTrackEntry& entry : entries) {
    std::vector<PackedTrackChunk> chunks;
    chunks.reserve(4);
    for (const PackedTrackChunkRecord& record : entry.chunks) {
      if (auto chunk = decode_packed_track_chunk(buffer, record)) chunks.push_back(std::move(*chunk));
    }
    // Stable, so chunks with equal order keys keep the order of their records.
    std::stable_sort(chunks.begin(), chunks.end(),
                     [](const PackedTrackChunk& a, const PackedTrackChunk& b) { return a.order_key < b.order_key; });
    // When two entries share a key, the later one replaces the earlier one's chunks.
    out.insert_or_assign(entry.key, std::move(chunks));
  }
  return out;
}

}  // namespace bw::core
