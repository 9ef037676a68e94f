// SHA-256 through libsodium.
#pragma once

#include <array>
#include <cstdint>

#include "brightwake/foundation/bytes.h"

namespace bw {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256(ByteSpan data);

// Incremental SHA-256 for data that arrives in pieces (typed column digests).
class Sha256Hasher {
 public:
  Sha256Hasher();
  ~Sha256Hasher();
  Sha256Hasher(const Sha256Hasher&) = delete;
  Sha256Hasher& operator=(const Sha256Hasher&) = delete;
  void update(ByteSpan data);
  // Ends the hash; the hasher must not be updated afterwards.
  Sha256Digest finalize();

 private:
  // libsodium's crypto_hash_sha256_state, held in place so a hasher allocates nothing; its size and
  // alignment are checked where the state is used.
  alignas(8) unsigned char state_[104];
};

}  // namespace bw
