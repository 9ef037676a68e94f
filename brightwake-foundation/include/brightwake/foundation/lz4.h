// LZ4 block compression (liblz4) with exact-size decompression.
#pragma once

#include <cstddef>

#include "brightwake/foundation/bytes.h"
#include "brightwake/foundation/result.h"

namespace bw {

// Empty only when `data` exceeds LZ4's block limit (about 2 GiB); a real block is never empty.
Bytes lz4_compress(ByteSpan data);
// Refuses input that does not decode to exactly `raw_size` bytes.
Result<Bytes> lz4_decompress(ByteSpan compressed, std::size_t raw_size);

}  // namespace bw
