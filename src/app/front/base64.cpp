// Base64 of batch bodies: encoded whole by libsodium's codec, written in slices and read through
// tables. Sodium's constant-time codec runs at about 175 MB/s (a 280 MB cross-log answer took 1.6 s
// to write, its decoder 10 ms for a saved log of 2 MB), and nothing secret travels in a batch body.
#include "app/front/base64.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace bw::app {

std::string encode_base64(const std::vector<std::uint8_t>& bytes) {
  const std::size_t size = sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  std::string out(size, '\0');
  sodium_bin2base64(out.data(), size, bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(size - 1);  // the encoder's terminating NUL
  return out;
}

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The two characters of every 12 bits: three bytes are two lookups.
const std::array<std::array<char, 2>, 4096>& pair_table() {
  static const auto table = [] {
    std::array<std::array<char, 2>, 4096> t{};
    for (std::size_t i = 0; i < t.size(); ++i) t[i] = {kAlphabet[i >> 6], kAlphabet[i & 63]};
    return t;
  }();
  return table;
}

// Writes the text of `bytes` (padded at its end) to `out`, which holds 4 characters per 3 bytes begun.
std::size_t encode_into(std::span<const std::uint8_t> bytes, char* out) {
  const auto& pairs = pair_table();
  const std::uint8_t* in = bytes.data();
  const std::size_t whole = bytes.size() / 3;
  char* o = out;
  for (std::size_t g = 0; g < whole; ++g, in += 3, o += 4) {
    const std::uint32_t v = static_cast<std::uint32_t>(in[0]) << 16 | static_cast<std::uint32_t>(in[1]) << 8 | in[2];
    std::memcpy(o, pairs[v >> 12].data(), 2);
    std::memcpy(o + 2, pairs[v & 0xFFF].data(), 2);
  }
  const std::size_t rest = bytes.size() - 3 * whole;
  if (rest > 0) {
    const std::uint32_t v = static_cast<std::uint32_t>(in[0]) << 16 | (rest == 2 ? static_cast<std::uint32_t>(in[1]) << 8 : 0);
    o[0] = kAlphabet[v >> 18];
    o[1] = kAlphabet[(v >> 12) & 63];
    o[2] = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    o[3] = '=';
    o += 4;
  }
  return static_cast<std::size_t>(o - out);
}

}  // namespace

void write_base64(std::span<const std::uint8_t> bytes, std::ostream& out, std::size_t slice_bytes) {
  // Whole groups of three bytes a slice, so that only the last slice is padded.
  slice_bytes = std::max<std::size_t>(3, slice_bytes / 3 * 3);
  std::string text(std::min(slice_bytes, bytes.size()) / 3 * 4 + 4, '\0');
  for (std::size_t at = 0; at < bytes.size(); at += slice_bytes) {
    const std::size_t length = std::min(slice_bytes, bytes.size() - at);
    const std::size_t size = encode_into(bytes.subspan(at, length), text.data());
    out.write(text.data(), static_cast<std::streamsize>(size));
  }
}

Result<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
  // Six bits per character, -1 for a character outside the alphabet.
  static constexpr std::array<std::int8_t, 256> kSextets = [] {
    std::array<std::int8_t, 256> t{};
    t.fill(-1);
    for (std::size_t i = 0; i < kAlphabet.size(); ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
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
