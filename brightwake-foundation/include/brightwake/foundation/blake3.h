// BLAKE3-256 digests over the upstream C implementation.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "brightwake/foundation/bytes.h"

namespace bw {

using Blake3Digest = std::array<std::uint8_t, 32>;

Blake3Digest blake3_256(ByteSpan data);

// Incremental hashing for data that arrives in pieces.
class Blake3Hasher {
 public:
  Blake3Hasher();
  ~Blake3Hasher();
  Blake3Hasher(const Blake3Hasher&) = delete;
  Blake3Hasher& operator=(const Blake3Hasher&) = delete;
  void update(ByteSpan data);
  Blake3Digest finalize() const;

 private:
  struct State;
  State* state_;
};

// Lower-case hex of any bytes (digests are written this way everywhere).
std::string to_hex(ByteSpan data);

}  // namespace bw
