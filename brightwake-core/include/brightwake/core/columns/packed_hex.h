// Hex text of packed buffers: lower-case digit pairs decoded straight into typed elements, and
// elements written back as hex with every NaN in its canonical quiet form.
#pragma once

#include <bit>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace bw::core {

static_assert(std::endian::native == std::endian::little,
              "packed buffers hold little-endian elements and are decoded in place");

// Canonical quiet NaNs that writers put for every NaN element.
inline constexpr std::uint32_t kCanonicalNanF32Bits = 0x7FC00000u;
inline constexpr std::uint64_t kCanonicalNanF64Bits = 0x7FF8000000000000ull;

// Decodes the first hex.size() / 2 digit pairs of `hex` into `out`. False when any character of
// `hex`, an odd last one included, is not one of 0-9 and a-f; `out` is then unspecified.
bool decode_lowercase_hex(std::string_view hex, std::uint8_t* out);

// True when `hex` has an even number of characters, each one of 0-9 and a-f.
bool is_lowercase_hex(std::string_view hex);

// Decodes `hex` into whole little-endian elements of T; the bytes after the last whole element are
// checked and dropped. False (and `out` emptied) when the text is not lower-case hex of even length.
template <class T>
bool decode_hex_elements(std::string_view hex, std::vector<T>& out) {
  if (hex.size() % 2 != 0) {
    out.clear();
    return false;
  }
  const std::size_t count = hex.size() / (2 * sizeof(T));
  out.resize(count);
  const std::size_t whole = count * 2 * sizeof(T);
  bool ok = decode_lowercase_hex(hex.substr(0, whole), reinterpret_cast<std::uint8_t*>(out.data()));
  if (ok && whole < hex.size()) {
    std::uint8_t tail[2 * sizeof(T)];
    ok = decode_lowercase_hex(hex.substr(whole), tail);
  }
  if (!ok) {
    out.clear();
    out.shrink_to_fit();
  }
  return ok;
}

// Appends two lower-case digits per byte, the high half first.
void append_lowercase_hex(std::span<const std::uint8_t> bytes, std::string& out);

// Appends the little-endian bytes of each element as hex; float NaNs are written canonically.
void append_hex_elements(std::span<const float> values, std::string& out);
void append_hex_elements(std::span<const double> values, std::string& out);
void append_hex_elements(std::span<const std::int32_t> values, std::string& out);
void append_hex_elements(std::span<const std::uint32_t> values, std::string& out);
void append_hex_elements(std::span<const std::uint8_t> values, std::string& out);

}  // namespace bw::core
