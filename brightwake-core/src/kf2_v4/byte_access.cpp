// Prefix check and bounds-checked little-endian reads and writes.
#include "brightwake/core/kf2_v4/byte_access.h"

#include "brightwake/core/kf2_v4/format.h"
#include "brightwake/foundation/byte_io.h"

namespace bw::core {
namespace {

// Reads and writes fixed-width little-endian integers at 64-bit offsets and slices byte ranges,
// turning a bad range into a failure result instead of an access outside the buffer. Each check
// has two steps: first that offset plus length cannot wrap 64 bits, then that the sum fits the
// buffer, and the second means something only after the first. The unsigned reads share one range
// check, while the signed read and the writes repeat the steps with their own messages. The
// version probe stands apart and looks only at the first twelve bytes.
bool range_overflows(std::uint64_t offset, std::uint64_t length) { return offset > UINT64_MAX - length; }

std::string range_message(std::string_view name, std::string_view what) {
  std::string m = "KF2 v4 ";
  m.append(name).append(" ").append(what);
  return m;
}

template <class T>
Result<ByteSpan> read_range(ByteSpan bytes, std::uint64_t offset, std::string_view type_name) {
  return check_kf2_v4_range(bytes, offset, sizeof(T), type_name);
}

}  // namespace

Result<std::uint32_t> read_kf2_file_version(ByteSpan bytes) {
  // Twelve bytes hold the 8-byte magic and the u32 after it, so 11 bytes fail and 12 go on; the
  // size test comes first because the comparison reads 8 bytes.
  if (bytes.size() <= 11 ||
      std::string_view(reinterpret_cast<const char*>(bytes.data()), 8) != kKf2Magic) {
    return fail("Unsupported KF2 file header.");
  }
  const std::uint32_t version = load_u32_le(bytes.data() + 8);
  // Success covers versions 1 to 4, so a caller that handles only version 4 still has to compare
  // the result.
  if (version < 1 || version > 4) return fail("Unsupported KF2 file version " + std::to_string(version) + ".");
  return version;
}

Result<ByteSpan> check_kf2_v4_range(ByteSpan bytes, std::uint64_t offset, std::uint64_t length,
                                    std::string_view name) {
  // Offset UINT64_MAX - 3 with length 8 would wrap to 4 and pass the bounds test below. An offset
  // equal to the size with length 0 is accepted and gives an empty span.
  if (range_overflows(offset, length)) return fail(range_message(name, "range overflow."));
  if (offset + length > bytes.size()) return fail(range_message(name, "range is out of bounds."));
  return bytes.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
}

Result<std::uint32_t> read_u32_le_at(ByteSpan bytes, std::uint64_t offset) {
  auto r = read_range<std::uint32_t>(bytes, offset, "u32");
  if (!r) return r.failure();
  return load_u32_le(r->data());
}

Result<std::uint64_t> read_u64_le_at(ByteSpan bytes, std::uint64_t offset) {
  auto r = read_range<std::uint64_t>(bytes, offset, "u64");
  if (!r) return r.failure();
  return load_u64_le(r->data());
}

Result<std::int32_t> read_i32_le_at(ByteSpan bytes, std::uint64_t offset) {
  // Only the out-of-bounds message: an overflowing offset is out of bounds as well.
  if (range_overflows(offset, 4) || offset + 4 > bytes.size()) return fail("KF2 v4 i32 range is out of bounds.");
  return static_cast<std::int32_t>(load_u32_le(bytes.data() + offset));
}

Status write_u32_le_at(std::span<std::uint8_t> buffer, std::uint64_t offset, std::uint32_t value) {
  if (range_overflows(offset, 4)) return fail("KF2 v4 u32 write overflow.");
  if (offset + 4 > buffer.size()) return fail("KF2 v4 u32 write out of bounds.");
  // The store comes after both checks, so a failed write leaves the buffer as it was.
  store_u32_le(buffer.data() + offset, value);
  return {};
}

Status write_u64_le_at(std::span<std::uint8_t> buffer, std::uint64_t offset, std::uint64_t value) {
  if (range_overflows(offset, 8)) return fail("KF2 v4 u64 write overflow.");
  if (offset + 8 > buffer.size()) return fail("KF2 v4 u64 write out of bounds.");
  store_u64_le(buffer.data() + offset, value);
  return {};
}

}  // namespace bw::core
