// Base64 of batch bodies: written by libsodium's codec, read through a table. Sodium's constant-time
// decoder took 10 ms for a saved log of 2 MB, and nothing secret travels in a batch body.
#include "app/front/base64.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstdint>

namespace bw::app {

std::string encode_base64(const std::vector<std::uint8_t>& bytes) {
  const std::size_t size = sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  std::string out(size, '\0');
  sodium_bin2base64(out.data(), size, bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(size - 1);  // the encoder's terminating NUL
  return out;
}

void write_base64(std::span<const std::uint8_t> bytes, std::ostream& out, std::size_t slice_bytes) {
  // Whole groups of three bytes a slice, so that only the last slice is padded.
  slice_bytes = std::max<std::size_t>(3, slice_bytes / 3 * 3);
  std::string text(sodium_base64_encoded_len(std::min(slice_bytes, bytes.size()), sodium_base64_VARIANT_ORIGINAL), '\0');
  for (std::size_t at = 0; at < bytes.size(); at += slice_bytes) {
    const std::size_t length = std::min(slice_bytes, bytes.size() - at);
    const std::size_t size = sodium_base64_encoded_len(length, sodium_base64_VARIANT_ORIGINAL);
    sodium_bin2base64(text.data(), size, bytes.data() + at, length, sodium_base64_VARIANT_ORIGINAL);
    out.write(text.data(), static_cast<std::streamsize>(size - 1));  // not the encoder's terminating NUL
  }
}

Result<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
  // Six bits per character, -1 for a character outside the alphabet.
  static constexpr std::array<std::int8_t, 256> kSextets = [] {
    std::array<std::int8_t, 256> t{};
    t.fill(-1);
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
    return t;
  }();
  const auto invalid = [] { return fail("invalid base64 text"); };
  if (text.size() % 4 != 0) return invalid();
  const std::size_t padding = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
  const std::size_t quads = text.size() / 4;
  std::vector<std::uint8_t> out(quads * 3 - padding);
  const auto sextet = [&](std::size_t i) { return kSextets[static_cast<unsigned char>(text[i])]; };
  const std::size_t whole = padding == 0 ? quads : quads - 1;
  std::uint8_t* o = out.data();
  for (std::size_t q = 0; q < whole; ++q) {
    const std::int8_t a = sextet(4 * q), b = sextet(4 * q + 1), c = sextet(4 * q + 2), d = sextet(4 * q + 3);
    if ((a | b | c | d) < 0) return invalid();
    const std::uint32_t v = static_cast<std::uint32_t>(a) << 18 | static_cast<std::uint32_t>(b) << 12 |
                            static_cast<std::uint32_t>(c) << 6 | static_cast<std::uint32_t>(d);
    *o++ = static_cast<std::uint8_t>(v >> 16);
    *o++ = static_cast<std::uint8_t>(v >> 8);
    *o++ = static_cast<std::uint8_t>(v);
  }
  if (padding > 0) {
    // The last quad holds one or two bytes; the bits it does not use must be zero, as the encoder leaves them.
    const std::size_t i = 4 * whole;
    const std::int8_t a = sextet(i), b = sextet(i + 1), c = padding == 1 ? sextet(i + 2) : 0;
    if ((a | b | c) < 0) return invalid();
    const std::uint32_t v = static_cast<std::uint32_t>(a) << 18 | static_cast<std::uint32_t>(b) << 12 |
                            static_cast<std::uint32_t>(c) << 6;
    if ((v & (padding == 1 ? 0xFFu : 0xFFFFu)) != 0) return invalid();
    *o++ = static_cast<std::uint8_t>(v >> 16);
    if (padding == 1) *o++ = static_cast<std::uint8_t>(v >> 8);
  }
  return out;
}

}  // namespace bw::app
