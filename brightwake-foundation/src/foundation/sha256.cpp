// SHA-256 through libsodium. Its SHA-256 is one portable implementation with no choice made at start-up,
// so it needs no sodium_init(); it cannot fail.
#include "brightwake/foundation/sha256.h"

#include <sodium/crypto_hash_sha256.h>

#include <new>

namespace bw {

static_assert(crypto_hash_sha256_BYTES == std::tuple_size_v<Sha256Digest>);

Sha256Digest sha256(ByteSpan data) {
  Sha256Digest digest{};
  crypto_hash_sha256(digest.data(), data.data(), data.size());
  return digest;
}

namespace {
crypto_hash_sha256_state* state(unsigned char* storage) {
  return std::launder(reinterpret_cast<crypto_hash_sha256_state*>(storage));
}
}  // namespace

Sha256Hasher::Sha256Hasher() {
  static_assert(sizeof state_ >= sizeof(crypto_hash_sha256_state));
  static_assert(alignof(Sha256Hasher) >= alignof(crypto_hash_sha256_state));
  crypto_hash_sha256_init(new (state_) crypto_hash_sha256_state);
}

Sha256Hasher::~Sha256Hasher() = default;

void Sha256Hasher::update(ByteSpan data) { crypto_hash_sha256_update(state(state_), data.data(), data.size()); }

Sha256Digest Sha256Hasher::finalize() {
  Sha256Digest digest{};
  crypto_hash_sha256_final(state(state_), digest.data());
  return digest;
}

}  // namespace bw
