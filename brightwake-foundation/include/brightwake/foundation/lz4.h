// LZ4 block compression (liblz4) with exact-size decompression.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "brightwake/foundation/bytes.h"
#include "brightwake/foundation/result.h"

namespace bw {

// Empty only when `data` exceeds LZ4's block limit (about 2 GiB); a real block is never empty.
Bytes lz4_compress(ByteSpan data);
// The most bytes a block of `size` bytes compresses to (0 beyond the block limit).
std::size_t lz4_compress_bound(std::size_t size);
// Compresses into the caller's buffer of at least lz4_compress_bound(data.size()) bytes (one kept
// between calls: no fresh buffer a block); answers the block's length, 0 where it does not fit.
std::size_t lz4_compress_into(ByteSpan data, std::span<std::uint8_t> out);
// Refuses input that does not decode to exactly `raw_size` bytes.
Result<Bytes> lz4_decompress(ByteSpan compressed, std::size_t raw_size);
// The cheap refusals of a claimed decoded size (beyond the block limit, or more than LZ4 can expand
// the input to), for callers that allocate the output themselves.
Status check_lz4_decoded_size(ByteSpan compressed, std::size_t raw_size);
// Decodes straight into the caller's buffer, which must be exactly the raw size; refuses the same
// inputs as lz4_decompress. The buffer's contents are unspecified after a refusal.
Status lz4_decompress_into(ByteSpan compressed, std::span<std::uint8_t> out);
// Decodes into the caller's buffer and answers how many bytes the block held, which may be fewer
// than the buffer; refuses a corrupt block and one that would not fit.
Result<std::size_t> lz4_decompress_up_to(ByteSpan compressed, std::span<std::uint8_t> out);

}  // namespace bw
