// LZ4 block compression (liblz4); decompression must produce exactly the size the caller expects.
#include "brightwake/foundation/lz4.h"

#include <algorithm>

#include <lz4.h>

#include <fmt/format.h>

namespace bw {
namespace {

// An LZ4 sequence of c bytes never expands to more than 255 c bytes of output (each length byte adds at
// most 255), so a larger claimed size is refused before its buffer is allocated.
constexpr std::size_t kMaxExpansion = 255;

}  // namespace

// Passing this check also guarantees that both sizes fit in an int, which the decoder's casts
// depend on.
Status check_lz4_decoded_size(ByteSpan compressed, std::size_t raw_size) {
  if (raw_size > static_cast<std::size_t>(LZ4_MAX_INPUT_SIZE) ||
      compressed.size() > static_cast<std::size_t>(LZ4_MAX_INPUT_SIZE)) {
    return fail(fmt::format("lz4 block of {} bytes decoding to {} bytes exceeds the lz4 block limit",
                            compressed.size(), raw_size));
  }
  // Dividing avoids an overflowing multiplication, and rounding down makes the test slightly
  // lenient: for 10 compressed bytes, 2804 / 255 is 10 and passes, while 2805 / 255 is 11 and is
  // refused.
  if (raw_size / kMaxExpansion > compressed.size()) {
    return fail(fmt::format("lz4 block of {} bytes cannot decode to {} bytes", compressed.size(), raw_size));
  }
  return {};
}

// An empty result means failure, since even empty input compresses to a one-byte block.
Bytes lz4_compress(ByteSpan data) {
  if (data.size() > static_cast<std::size_t>(LZ4_MAX_INPUT_SIZE)) return {};
  const int input_size = static_cast<int>(data.size());
  // The bound covers incompressible input, so the buffer is allocated once and only trimmed
  // afterwards.
  Bytes out(static_cast<std::size_t>(LZ4_compressBound(input_size)));
  const int written = LZ4_compress_default(reinterpret_cast<const char*>(data.data()),
                                           reinterpret_cast<char*>(out.data()), input_size,
                                           static_cast<int>(out.size()));
  if (written <= 0) return {};
  out.resize(static_cast<std::size_t>(written));
  return out;
}

std::size_t lz4_compress_bound(std::size_t size) {
  // Zero marks a size LZ4 cannot take; a valid size, even 0, has a bound above zero.
  if (size > static_cast<std::size_t>(LZ4_MAX_INPUT_SIZE)) return 0;
  return static_cast<std::size_t>(LZ4_compressBound(static_cast<int>(size)));
}

std::size_t lz4_compress_into(ByteSpan data, std::span<std::uint8_t> out) {
  if (data.size() > static_cast<std::size_t>(LZ4_MAX_INPUT_SIZE)) return 0;
  // Capping the capacity at the largest bound keeps the cast to int in range for huge buffers, and
  // no block could need more.
  const int capacity = static_cast<int>(std::min<std::size_t>(out.size(), LZ4_compressBound(LZ4_MAX_INPUT_SIZE)));
  const int written = LZ4_compress_default(reinterpret_cast<const char*>(data.data()), reinterpret_cast<char*>(out.data()),
                                           static_cast<int>(data.size()), capacity);
  // Zero also covers output that did not fit; the contents of out are then not a usable block.
  return written > 0 ? static_cast<std::size_t>(written) : 0;
}

Result<std::size_t> lz4_decompress_up_to(ByteSpan compressed, std::span<std::uint8_t> out) {
  const std::size_t capacity = out.size();
  BW_TRY_STATUS(check_lz4_decoded_size(compressed, capacity));
  const int decoded = LZ4_decompress_safe(reinterpret_cast<const char*>(compressed.data()),
                                          reinterpret_cast<char*>(out.data()),
                                          static_cast<int>(compressed.size()), static_cast<int>(capacity));
  // A negative result covers both malformed input and output that would overrun the buffer, so the
  // message names both. Zero is a valid length.
  if (decoded < 0) {
    return fail(fmt::format("lz4 block is corrupt or decodes to more than {} bytes", capacity));
  }
  return static_cast<std::size_t>(decoded);
}

Status lz4_decompress_into(ByteSpan compressed, std::span<std::uint8_t> out) {
  auto decoded = lz4_decompress_up_to(compressed, out);
  if (!decoded) return decoded.failure();
  // Only a short result can reach this test, because a block that decodes past out has already
  // failed above.
  if (*decoded != out.size()) return fail(fmt::format("lz4 block decodes to {} bytes, expected {}", *decoded, out.size()));
  return {};
}

Result<Bytes> lz4_decompress(ByteSpan compressed, std::size_t raw_size) {
  // A hostile claimed size is refused before its buffer is allocated.
  BW_TRY_STATUS(check_lz4_decoded_size(compressed, raw_size));
  Bytes out(raw_size);
  // Fills the buffer exactly or fails, so the result needs no trimming.
  BW_TRY_STATUS(lz4_decompress_into(compressed, out));
  return out;
}

}  // namespace bw
