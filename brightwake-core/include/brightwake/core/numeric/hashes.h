// Hashes used for fingerprints: 64-bit FNV-1a over bytes or little-endian words, and the SHA-256
// digest of a JSON value's canonical text (compact, object keys in byte order at every level).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "brightwake/foundation/bytes.h"
#include "brightwake/json/value.h"

namespace bw::core {

inline constexpr std::uint64_t kFnv1a64OffsetBasis = 0xcbf29ce484222325ull;
inline constexpr std::uint64_t kFnv1a64Prime = 0x100000001b3ull;

class Fnv1a64 {
 public:
  void update(ByteSpan bytes) {
    for (std::uint8_t b : bytes) hash_ = (hash_ ^ b) * kFnv1a64Prime;
  }
  void update(std::string_view text) {
    for (char c : text) hash_ = (hash_ ^ static_cast<std::uint8_t>(c)) * kFnv1a64Prime;
  }
  // The eight bytes of a word, least significant first.
  void update_u64_le(std::uint64_t word) {
    for (int i = 0; i < 8; ++i) hash_ = (hash_ ^ ((word >> (8 * i)) & 0xff)) * kFnv1a64Prime;
  }
  std::uint64_t value() const { return hash_; }

 private:
  std::uint64_t hash_ = kFnv1a64OffsetBasis;
};

inline std::uint64_t fnv1a64(std::string_view bytes) {
  Fnv1a64 h;
  h.update(bytes);
  return h.value();
}

// "fnv1a64:" and 16 lower-case hexadecimal digits.
std::string fnv1a64_text(std::uint64_t hash);

// The compact text of a value; objects already keep their keys in byte order.
std::string canonical_json_text(const json::Value& value);
// "sha256:" and the 64 lower-case hexadecimal digits of the canonical text's digest.
std::string canonical_json_digest(const json::Value& value);

}  // namespace bw::core
