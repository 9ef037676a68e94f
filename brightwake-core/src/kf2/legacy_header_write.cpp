// Narrowing and header word writes of legacy rewrites.
#include "brightwake/core/kf2/legacy_header_write.h"

#include <string>

#include "brightwake/foundation/byte_io.h"

namespace bw::core {

// Narrows sizes to the header's u32 words and stores them in place; both steps fail rather than
// truncate or write past the buffer.
Result<std::uint32_t> to_kf2_u32(std::uint64_t count, std::string_view name) {
  if (count > UINT32_MAX) return fail(std::string(name) + " exceeds KF2 u32 range.");
  return static_cast<std::uint32_t>(count);
}

// Subtracting avoids the wrap that index + 4 could cause.
Status write_kf2_header_u32(Bytes& buffer, std::uint64_t index, std::uint32_t value) {
  if (index > buffer.size() || buffer.size() - index < 4) return fail("KF2 header write is outside bounds.");
  store_u32_le(buffer.data() + index, value);
  return {};
}

}  // namespace bw::core
