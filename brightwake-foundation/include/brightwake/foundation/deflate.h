// gzip and raw deflate (zlib); inflation always stops at a hard output ceiling.
#pragma once

#include <cstddef>

#include "brightwake/foundation/bytes.h"
#include "brightwake/foundation/result.h"

namespace bw {

Bytes gzip_compress(ByteSpan data, int level = 6);
// Refuses output past `max_output` bytes instead of growing without bound. Several gzip members in a row
// decode one after another; any other bytes after the last member are refused.
Result<Bytes> gzip_decompress(ByteSpan compressed, std::size_t max_output);

Bytes deflate_raw_compress(ByteSpan data, int level = 6);
// Stops at the final block; bytes after it belong to the caller's container and are not read.
Result<Bytes> deflate_raw_decompress(ByteSpan compressed, std::size_t max_output);

}  // namespace bw
