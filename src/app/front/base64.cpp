// Base64 of batch bodies: encoded whole by libsodium's codec, written in slices (by 256-bit vectors
// where the processor has them, else through a table) and read through tables. Sodium's
// constant-time codec runs at about 175 MB/s (a 280 MB cross-log answer took 1.6 s to write, its
// decoder 10 ms for a saved log of 2 MB), and nothing secret travels in a batch body.
#include "app/front/base64.h"

#include <sodium.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

#if defined(__x86_64__)
// 24 bytes to 32 characters a step with 256-bit vectors, from `in` to `end`: each step loads from 4
// bytes before its input (the caller leaves them readable) to 4 bytes after it. Returns the groups
// encoded. Each 16-byte lane spreads its 12 bytes into four 6-bit indexes a 32-bit word, then adds
// the offset of each index's range of the alphabet, looked up by the range.
[[gnu::target("avx2")]] std::size_t encode_vectors(const std::uint8_t* in, std::size_t groups, char* out) {
  const __m256i spread = _mm256_setr_epi8(5, 4, 6, 5, 8, 7, 9, 8, 11, 10, 12, 11, 14, 13, 15, 14,  //
                                          1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10);
  const __m256i offsets = _mm256_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                           '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0,
                                           'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                           '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
  std::size_t done = 0;
  for (; done + 8 <= groups; done += 8, in += 24, out += 32) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in - 4));
    v = _mm256_shuffle_epi8(v, spread);
    const __m256i high = _mm256_mulhi_epu16(_mm256_and_si256(v, _mm256_set1_epi32(0x0fc0fc00)), _mm256_set1_epi32(0x04000040));
    const __m256i low = _mm256_mullo_epi16(_mm256_and_si256(v, _mm256_set1_epi32(0x003f03f0)), _mm256_set1_epi32(0x01000010));
    const __m256i indexes = _mm256_or_si256(high, low);
    // 0..25 to range 13, 26..51 to 0, 52..61 to 1..10, 62 to 11, 63 to 12.
    __m256i range = _mm256_subs_epu8(indexes, _mm256_set1_epi8(51));
    range = _mm256_or_si256(range, _mm256_and_si256(_mm256_cmpgt_epi8(_mm256_set1_epi8(26), indexes), _mm256_set1_epi8(13)));
    const __m256i text = _mm256_add_epi8(_mm256_shuffle_epi8(offsets, range), indexes);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), text);
  }
  return done;
}
#endif

// Writes the text of `bytes` (padded at its end) to `out`, which holds 4 characters per 3 bytes begun.
std::size_t encode_into(std::span<const std::uint8_t> bytes, char* out) {
  const auto& pairs = pair_table();
  const std::uint8_t* in = bytes.data();
  const std::size_t whole = bytes.size() / 3;
  char* o = out;
  std::size_t g = 0;
  const auto by_table = [&](std::size_t groups) {
    for (; g < groups; ++g, in += 3, o += 4) {
      const std::uint32_t v = static_cast<std::uint32_t>(in[0]) << 16 | static_cast<std::uint32_t>(in[1]) << 8 | in[2];
      std::memcpy(o, pairs[v >> 12].data(), 2);
      std::memcpy(o + 2, pairs[v & 0xFFF].data(), 2);
    }
  };
#if defined(__x86_64__)
  static const bool vectors = __builtin_cpu_supports("avx2");
  // The first two groups by the table, so the loads may start 4 bytes early; the last ones too, so
  // they end inside the bytes.
  if (vectors && whole >= 2 + 8 + 2) {
    by_table(2);
    const std::size_t done = encode_vectors(in, whole - 2 - 2, o);
    g += done;
    in += 3 * done;
    o += 4 * done;
  }
#endif
  by_table(whole);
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
