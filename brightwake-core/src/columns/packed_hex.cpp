// Table-driven hex codec: one lookup per digit pair when decoding, one per byte when encoding.
#include "brightwake/core/columns/packed_hex.h"

#include <array>
#include <cmath>
#include <cstring>

namespace bw::core {
namespace {

// A pair lookup that is not two lower-case digits carries this bit, so a whole run of pairs is
// checked with one OR instead of a branch per byte.
constexpr std::uint16_t kInvalidPair = 0x100;

// Upper-case digits give -1 like any other character, so "af" decodes and "AF" is refused.
int digit_value(unsigned c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  return -1;
}

// Indexed by the two characters as one little-endian 16-bit load: first character in the low byte.
const std::array<std::uint16_t, 65536>& pair_table() {
  // Filled once on first use; initialisation of a function-local static is thread-safe.
  static const auto table = [] {
    std::array<std::uint16_t, 65536> t{};
    for (unsigned key = 0; key < 65536; ++key) {
      // For the text "1f" the key is 0x6631: '1' (0x31) in the low byte gives the high digit 1,
      // 'f' (0x66) gives 15, and the entry is 0x1f.
      const int high = digit_value(key & 0xFFu);
      const int low = digit_value(key >> 8);
      t[key] = (high < 0 || low < 0) ? kInvalidPair : static_cast<std::uint16_t>(high << 4 | low);
    }
    return t;
  }();
  return table;
}

// Two characters per byte value, high digit first, ready to copy.
const std::array<std::array<char, 2>, 256>& byte_digits() {
  static const auto table = [] {
    std::array<std::array<char, 2>, 256> t{};
    constexpr char kDigits[] = "0123456789abcdef";
    for (unsigned b = 0; b < 256; ++b) t[b] = {kDigits[b >> 4], kDigits[b & 0xF]};
    return t;
  }();
  return table;
}

// Appends after the text already in out: the bytes 0x0a 0xff add "0aff".
void append_bytes_hex(const std::uint8_t* bytes, std::size_t n, std::string& out) {
  const auto& digits = byte_digits();
  const std::size_t start = out.size();
  out.resize(start + 2 * n);
  // Taken after the resize, which may move the string's storage.
  char* dst = out.data() + start;
  for (std::size_t i = 0; i < n; ++i) std::memcpy(dst + 2 * i, digits[bytes[i]].data(), 2);
}

// Writes each value low byte first by shifting, whatever the byte order of the host: 1.0f has the
// bits 0x3f800000 and becomes "0000803f".
template <class Float, class Bits>
void append_floats_hex(std::span<const Float> values, Bits canonical_nan, std::string& out) {
  const auto& digits = byte_digits();
  const std::size_t start = out.size();
  out.resize(start + 2 * sizeof(Float) * values.size());
  char* dst = out.data() + start;
  for (const Float v : values) {
    // NaNs can differ in sign and payload; folding them to one pattern gives equal text for
    // columns that differ only there.
    const Bits bits = std::isnan(v) ? canonical_nan : std::bit_cast<Bits>(v);
    for (std::size_t b = 0; b < sizeof(Bits); ++b) {
      std::memcpy(dst, digits[static_cast<std::uint8_t>(bits >> (8 * b))].data(), 2);
      dst += 2;
    }
  }
}

}  // namespace

// The caller provides room for hex.size() / 2 bytes. They are written before the result is known,
// so after false the contents of out must not be used.
bool decode_lowercase_hex(std::string_view hex, std::uint8_t* out) {
  const auto& table = pair_table();
  const char* src = hex.data();
  const std::size_t pairs = hex.size() / 2;
  std::uint16_t seen = 0;
  for (std::size_t i = 0; i < pairs; ++i) {
    std::uint16_t key;
    // A copy instead of a pointer cast, as the text may start at an odd address.
    std::memcpy(&key, src + 2 * i, 2);
    const std::uint16_t v = table[key];
    // The cast drops the invalid bit, so a bad pair writes 0 and is remembered only in seen.
    out[i] = static_cast<std::uint8_t>(v);
    seen |= v;
  }
  // A lone last digit is checked but not written: "abc" writes 0xab and returns true.
  // is_lowercase_hex refuses odd lengths beforehand.
  if (hex.size() % 2 != 0 && digit_value(static_cast<unsigned char>(hex.back())) < 0) return false;
  return (seen & kInvalidPair) == 0;
}

// Empty text passes, and stands for a buffer of no bytes.
bool is_lowercase_hex(std::string_view hex) {
  if (hex.size() % 2 != 0) return false;
  const auto& table = pair_table();
  std::uint16_t seen = 0;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    std::uint16_t key;
    std::memcpy(&key, hex.data() + i, 2);
    seen |= table[key];
  }
  return (seen & kInvalidPair) == 0;
}

void append_lowercase_hex(std::span<const std::uint8_t> bytes, std::string& out) {
  append_bytes_hex(bytes.data(), bytes.size(), out);
}

void append_hex_elements(std::span<const float> values, std::string& out) {
  append_floats_hex(values, kCanonicalNanF32Bits, out);
}

void append_hex_elements(std::span<const double> values, std::string& out) {
  append_floats_hex(values, kCanonicalNanF64Bits, out);
}

// Integers are written as they lie in memory, so on a little-endian host 1 becomes "01000000", the
// same low-byte-first order as the floats.
void append_hex_elements(std::span<const std::int32_t> values, std::string& out) {
  append_bytes_hex(reinterpret_cast<const std::uint8_t*>(values.data()), values.size_bytes(), out);
}

void append_hex_elements(std::span<const std::uint32_t> values, std::string& out) {
  append_bytes_hex(reinterpret_cast<const std::uint8_t*>(values.data()), values.size_bytes(), out);
}

void append_hex_elements(std::span<const std::uint8_t> values, std::string& out) {
  append_bytes_hex(values.data(), values.size(), out);
}

}  // namespace bw::core
