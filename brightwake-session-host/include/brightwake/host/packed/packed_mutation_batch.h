// The packed atomic mutation batch ("BWAMB001"): a header, a portable binary directory holding the
// request without its numeric arrays, and a data section with the arrays as little-endian blocks.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "brightwake/core/session/mutation_request.h"
#include "brightwake/foundation/bytes.h"
#include "brightwake/foundation/result.h"

namespace bw::host {

inline constexpr std::string_view kPackedMutationMagic = "BWAMB001";
inline constexpr std::string_view kPackedMutationDirectoryContract = "BrightwakePackedAtomicMutationBatch";
// Fixed header bytes before the directory.
inline constexpr std::uint64_t kPackedMutationHeaderBytes = 32;
// Alignment of the data section and of every element block inside it.
inline constexpr std::uint64_t kPackedMutationAlignment = 8;

struct PackedRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};

// "Packed mutation <label> range overflows" / "... is out of bounds".
Result<PackedRange> packed_section_range(std::uint64_t data_length, std::uint64_t start, std::uint64_t byte_length,
                                         std::string_view label);
// Over ranges sorted by start: true as soon as one starts before the end of the one before it.
bool ranges_overlap(std::span<const PackedRange> ranges);

struct FieldOwnerHash {
  std::size_t operator()(const std::pair<std::uint64_t, std::string>& owner) const;
};
using FieldOwnerSet = std::unordered_set<std::pair<std::uint64_t, std::string>, FieldOwnerHash>;
// True when the pair was already present; inserts it otherwise.
bool insert_field_owner(FieldOwnerSet& owners, std::uint64_t mutation_index, const std::string& field);

// Element readers: the descriptor is checked against the scalar type first. An f32 element that is
// marked missing or is not finite is none; an f64 element that is not finite fails the read.
Result<std::vector<std::optional<float>>> read_packed_f32_field(ByteSpan data, const core::PackedAtomicMutationField& field);
Result<std::vector<std::int32_t>> read_packed_i32_field(ByteSpan data, const core::PackedAtomicMutationField& field);
Result<std::vector<double>> read_packed_f64_field(ByteSpan data, const core::PackedAtomicMutationField& field);

// The envelope of a directory (already in portable binary) and its data section: the header, the
// directory, and the data at the next aligned offset, as the decoder below reads them.
Bytes packed_atomic_mutation_envelope(ByteSpan directory, ByteSpan data);

// The envelope checked and its arrays placed straight into the typed members of the request; the
// refusal text otherwise (the first failing check).
Result<core::AtomicMutationBatchRequest> decode_packed_atomic_mutation_batch(ByteSpan envelope);

}  // namespace bw::host
