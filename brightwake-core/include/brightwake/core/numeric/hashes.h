// Hashes used for fingerprints: 64-bit FNV-1a over bytes or little-endian words, and the SHA-256
// digest of a JSON value's canonical text (compact, object keys in byte order at every level).
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "brightwake/foundation/bytes.h"
#include "brightwake/json/value.h"

namespace bw::core {

inline constexpr std::uint64_t kFnv1a64OffsetBasis = 0xcbf29ce484222325ull;
inline constexpr std::uint64_t kFnv1a64Prime = 0x100000001b3ull;

// kFnv1a64PrimePowers[k] = prime^k (mod 2^64).
inline constexpr std::array<std::uint64_t, 65> kFnv1a64PrimePowers = [] {
  std::array<std::uint64_t, 65> powers{};
  powers[0] = 1;
  for (std::size_t k = 1; k < powers.size(); ++k) powers[k] = powers[k - 1] * kFnv1a64Prime;
  return powers;
}();

class Fnv1a64 {
 public:
  void update(ByteSpan bytes) {
    settle();
    for (std::uint8_t b : bytes) hash_ = (hash_ ^ b) * kFnv1a64Prime;
  }
  void update(std::string_view text) {
    settle();
    for (char c : text) hash_ = (hash_ ^ static_cast<std::uint8_t>(c)) * kFnv1a64Prime;
  }
  // The eight bytes of a word, least significant first. A zero byte leaves the xor a no-op, so the
  // zero bytes at either end of a word are only counted and later multiplied in as one power of the
  // prime: the hash is that of the bytes, at a fraction of the serial multiplications.
  void update_u64_le(std::uint64_t word) {
    if (word == 0) {
      zeros_ += 8;
      if (zeros_ > kMaxDeferredZeros) settle();
      return;
    }
    const unsigned low = static_cast<unsigned>(std::countr_zero(word)) / 8;
    const unsigned high = static_cast<unsigned>(std::countl_zero(word)) / 8;
    hash_ *= kFnv1a64PrimePowers[zeros_ + low];
    word >>= 8 * low;
    for (unsigned i = low + high; i < 8; ++i) {
      hash_ = (hash_ ^ (word & 0xff)) * kFnv1a64Prime;
      word >>= 8;
    }
    zeros_ = high;
  }
  std::uint64_t value() const { return hash_ * kFnv1a64PrimePowers[zeros_]; }

 private:
  // Deferred zero bytes stay below this, so a word's low zero bytes still find their power.
  static constexpr unsigned kMaxDeferredZeros = 56;
  void settle() {
    hash_ *= kFnv1a64PrimePowers[zeros_];
    zeros_ = 0;
  }

  std::uint64_t hash_ = kFnv1a64OffsetBasis;
  unsigned zeros_ = 0;  // zero bytes hashed but not yet multiplied in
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
