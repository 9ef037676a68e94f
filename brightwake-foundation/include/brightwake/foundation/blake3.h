// BLAKE3-256 digests: one-shot through the upstream C implementation, incremental hashing of our own
// over its compression kernels, so that long inputs can be hashed in runs side by side and joined.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "brightwake/foundation/bytes.h"

namespace bw {

using Blake3Digest = std::array<std::uint8_t, 32>;

// The tree's leaves: a run hashed apart from the rest starts and ends on these.
inline constexpr std::size_t kBlake3ChunkBytes = 1024;

Blake3Digest blake3_256(ByteSpan data);

// The chaining values of a run of whole chunks somewhere inside a long input, hashed on any thread
// and joined into a Blake3Hasher in input order.
class Blake3ChunkRun {
 public:
  // A run whose first chunk is chunk number `first_chunk` of the whole input (its offset / 1024).
  explicit Blake3ChunkRun(std::uint64_t first_chunk = 0);
  // Hashes the next chunks of the run: kBlake3ChunkBytes bytes at each address.
  void add(std::span<const std::uint8_t* const> chunks);
  // The same for chunks lying one after another; a size that is no chunk multiple is cut down to one.
  void add(ByteSpan whole_chunks);
  std::uint64_t first_chunk() const { return first_chunk_; }
  std::uint64_t end_chunk() const { return end_chunk_; }

 private:
  friend class Blake3Hasher;
  struct Subtree {
    std::array<std::uint8_t, 32> cv;
    std::uint64_t chunks;
  };
  std::uint64_t first_chunk_ = 0;
  std::uint64_t end_chunk_ = 0;
  std::vector<Subtree> subtrees_;
  // The last subtree's two halves (when it has two chunks or more): a hasher whose input ends with
  // the run hashes their parent as the root.
  std::array<std::array<std::uint8_t, 32>, 2> last_halves_{};
};

// Incremental hashing for data that arrives in pieces.
class Blake3Hasher {
 public:
  Blake3Hasher();
  ~Blake3Hasher();
  Blake3Hasher(const Blake3Hasher&) = delete;
  Blake3Hasher& operator=(const Blake3Hasher&) = delete;
  void update(ByteSpan data);
  // Takes a run in place of its bytes. The run must begin exactly where the input so far ends (a
  // chunk boundary), and more input must follow it: the last chunk of a message is hashed as a root.
  void join(const Blake3ChunkRun& run);
  // Bytes hashed so far, joined runs included.
  std::uint64_t length() const;
  Blake3Digest finalize() const;

 private:
  struct State;
  State* state_;
};

// Lower-case hex of any bytes (digests are written this way everywhere).
std::string hex_lower(ByteSpan data);

}  // namespace bw
