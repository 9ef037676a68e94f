// BLAKE3-256: one-shot digests through the upstream C implementation (built by CMake from Debian's
// packaged sources); incremental hashing of our own on its kernels, which can take runs of chunks
// hashed elsewhere. Both follow the reference tree: chunks of 1024 bytes, each parent over the
// largest power-of-two run of chunks on its left.
#include "brightwake/foundation/blake3.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include <blake3.h>
extern "C" {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#include <blake3_impl.h>
#pragma GCC diagnostic pop
}

namespace bw {
namespace {

static_assert(kBlake3ChunkBytes == BLAKE3_CHUNK_LEN);
constexpr std::size_t kBlockBytes = BLAKE3_BLOCK_LEN;
constexpr std::size_t kCvBytes = BLAKE3_OUT_LEN;
constexpr std::size_t kBlocksPerChunk = kBlake3ChunkBytes / kBlockBytes;
// Subtrees hashed at once by a run: bounds its scratch to 32 KiB of chaining values.
constexpr std::uint64_t kMostSubtreeChunks = 1024;

using Cv = std::array<std::uint8_t, kCvBytes>;

void cv_bytes(const std::uint32_t words[8], std::uint8_t* bytes) {
  for (int i = 0; i < 8; ++i) store32(bytes + 4 * i, words[i]);
}

// The inputs of a node's last compression: its chaining value or, with the root flag, the digest.
struct Output {
  std::uint32_t input_cv[8];
  std::uint8_t block[kBlockBytes];
  std::uint8_t block_len;
  std::uint64_t counter;
  std::uint8_t flags;

  Cv chaining_value() const {
    std::uint32_t cv[8];
    std::memcpy(cv, input_cv, sizeof cv);
    blake3_compress_in_place(cv, block, block_len, counter, flags);
    Cv out;
    cv_bytes(cv, out.data());
    return out;
  }

  Blake3Digest root() const {
    std::uint8_t wide[2 * kCvBytes];
    blake3_compress_xof(input_cv, block, block_len, 0, static_cast<std::uint8_t>(flags | ROOT), wide);
    Blake3Digest out;
    std::memcpy(out.data(), wide, out.size());
    return out;
  }
};

Output parent_output(const std::uint8_t* left, const std::uint8_t* right) {
  Output o;
  std::memcpy(o.input_cv, IV, sizeof o.input_cv);
  std::memcpy(o.block, left, kCvBytes);
  std::memcpy(o.block + kCvBytes, right, kCvBytes);
  o.block_len = static_cast<std::uint8_t>(kBlockBytes);
  o.counter = 0;
  o.flags = PARENT;
  return o;
}

// The chaining value of `count` (a power of two) whole chunks from chunk number `counter` on: every
// chunk, then every level of parents, many at a time through the widest kernel the processor has.
// The two halves' values are left in `halves` when there are two chunks or more.
Cv subtree_cv(const std::uint8_t* const* chunks, std::uint64_t count, std::uint64_t counter,
              std::vector<std::uint8_t>& level, std::vector<std::uint8_t>& next,
              std::vector<const std::uint8_t*>& pairs, std::array<Cv, 2>& halves) {
  level.resize(count * kCvBytes);
  blake3_hash_many(chunks, count, kBlocksPerChunk, IV, counter, true, 0, CHUNK_START, CHUNK_END, level.data());
  while (count > 1) {
    if (count == 2) {
      std::memcpy(halves[0].data(), level.data(), kCvBytes);
      std::memcpy(halves[1].data(), level.data() + kCvBytes, kCvBytes);
    }
    count /= 2;
    pairs.resize(count);
    for (std::uint64_t i = 0; i < count; ++i) pairs[i] = level.data() + 2 * kCvBytes * i;
    next.resize(count * kCvBytes);
    blake3_hash_many(pairs.data(), count, 1, IV, 0, false, PARENT, 0, 0, next.data());
    level.swap(next);
  }
  Cv out;
  std::memcpy(out.data(), level.data(), kCvBytes);
  return out;
}

}  // namespace

Blake3ChunkRun::Blake3ChunkRun(std::uint64_t first_chunk) : first_chunk_(first_chunk), end_chunk_(first_chunk) {}

void Blake3ChunkRun::add(std::span<const std::uint8_t* const> chunks) {
  std::vector<std::uint8_t> level, next;
  std::vector<const std::uint8_t*> pairs;
  std::uint64_t done = 0;
  while (done < chunks.size()) {
    // The largest subtree that starts here: a power of two that divides its first chunk's number.
    std::uint64_t count = std::min<std::uint64_t>(std::bit_floor(chunks.size() - done), kMostSubtreeChunks);
    if (end_chunk_ != 0) count = std::min(count, end_chunk_ & (~end_chunk_ + 1));
    subtrees_.push_back({subtree_cv(chunks.data() + done, count, end_chunk_, level, next, pairs, last_halves_), count});
    done += count;
    end_chunk_ += count;
  }
}

void Blake3ChunkRun::add(ByteSpan whole_chunks) {
  const std::size_t count = whole_chunks.size() / kBlake3ChunkBytes;
  std::vector<const std::uint8_t*> at(count);
  for (std::size_t i = 0; i < count; ++i) at[i] = whole_chunks.data() + i * kBlake3ChunkBytes;
  add(std::span<const std::uint8_t* const>(at));
}

struct Blake3Hasher::State {
  // The chunk being filled.
  std::uint32_t cv[8];
  std::uint64_t chunk_counter = 0;
  std::uint8_t buf[kBlockBytes] = {};
  std::uint8_t buf_len = 0;
  std::uint8_t blocks_compressed = 0;
  // Chaining values of the finished subtrees on the left, largest first. Kept merged down to one per
  // set bit of the chunk count whenever input follows, so that the last merges of finalize() are the
  // tree's right edge.
  std::uint8_t stack[(BLAKE3_MAX_DEPTH + 1) * kCvBytes];
  std::size_t stack_len = 0;

  State() { reset_chunk(0); }

  void reset_chunk(std::uint64_t counter) {
    std::memcpy(cv, IV, sizeof cv);
    chunk_counter = counter;
    std::memset(buf, 0, sizeof buf);
    buf_len = 0;
    blocks_compressed = 0;
  }

  std::size_t chunk_len() const { return kBlockBytes * blocks_compressed + buf_len; }
  std::uint8_t start_flag() const { return blocks_compressed == 0 ? CHUNK_START : 0; }

  std::size_t fill_buf(const std::uint8_t* in, std::size_t n) {
    const std::size_t take = std::min(kBlockBytes - buf_len, n);
    std::memcpy(buf + buf_len, in, take);
    buf_len = static_cast<std::uint8_t>(buf_len + take);
    return take;
  }

  // `n` never passes the chunk's end. The last block stays buffered: it is compressed with the end flag.
  void chunk_update(const std::uint8_t* in, std::size_t n) {
    if (buf_len > 0) {
      const std::size_t take = fill_buf(in, n);
      in += take;
      n -= take;
      if (n > 0) {
        blake3_compress_in_place(cv, buf, kBlockBytes, chunk_counter, start_flag());
        ++blocks_compressed;
        buf_len = 0;
        std::memset(buf, 0, sizeof buf);
      }
    }
    while (n > kBlockBytes) {
      blake3_compress_in_place(cv, in, kBlockBytes, chunk_counter, start_flag());
      ++blocks_compressed;
      in += kBlockBytes;
      n -= kBlockBytes;
    }
    fill_buf(in, n);
  }

  Output chunk_output() const {
    Output o;
    std::memcpy(o.input_cv, cv, sizeof o.input_cv);
    std::memcpy(o.block, buf, sizeof o.block);
    o.block_len = buf_len;
    o.counter = chunk_counter;
    o.flags = static_cast<std::uint8_t>(start_flag() | CHUNK_END);
    return o;
  }

  void merge_stack(std::uint64_t chunks_before) {
    const std::size_t keep = static_cast<std::size_t>(std::popcount(chunks_before));
    while (stack_len > keep) {
      std::uint8_t* left = stack + (stack_len - 2) * kCvBytes;
      const Cv parent = parent_output(left, left + kCvBytes).chaining_value();
      std::memcpy(left, parent.data(), kCvBytes);
      --stack_len;
    }
  }

  // A subtree that starts at chunk number `first_chunk`, on a boundary of its own size.
  void push(const std::uint8_t* subtree_cv, std::uint64_t first_chunk) {
    merge_stack(first_chunk);
    std::memcpy(stack + stack_len * kCvBytes, subtree_cv, kCvBytes);
    ++stack_len;
  }

  // The chunk is full and input follows: it is no root.
  void push_full_chunk() {
    push(chunk_output().chaining_value().data(), chunk_counter);
    reset_chunk(chunk_counter + 1);
  }

  // With `open_end`, the last subtree (two chunks or more) goes in as its two halves.
  void push_run(const Blake3ChunkRun& run, bool open_end = false) {
    std::uint64_t at = run.first_chunk();
    for (std::size_t i = 0; i < run.subtrees_.size(); ++i) {
      const auto& s = run.subtrees_[i];
      if (open_end && i + 1 == run.subtrees_.size() && s.chunks >= 2) {
        push(run.last_halves_[0].data(), at);
        push(run.last_halves_[1].data(), at + s.chunks / 2);
      } else {
        push(s.cv.data(), at);
      }
      at += s.chunks;
    }
    reset_chunk(at);
  }
};

Blake3Hasher::Blake3Hasher() : state_(new State) {}

Blake3Hasher::~Blake3Hasher() { delete state_; }

void Blake3Hasher::update(ByteSpan data) {
  State& s = *state_;
  const std::uint8_t* in = data.data();
  std::size_t n = data.size();
  if (n == 0) return;
  if (s.chunk_len() > 0) {
    const std::size_t take = std::min(kBlake3ChunkBytes - s.chunk_len(), n);
    s.chunk_update(in, take);
    in += take;
    n -= take;
    if (n == 0) return;
    s.push_full_chunk();
  }
  // Whole chunks as subtrees, leaving at least one byte for the chunk state, except where the input
  // ends on a boundary of two chunks or more: the last subtree then stays open, its halves unmerged.
  if (n > kBlake3ChunkBytes) {
    std::uint64_t chunks = (n - 1) / kBlake3ChunkBytes;
    const bool open_end = n % kBlake3ChunkBytes == 0 && (s.chunk_counter + chunks + 1) % 2 == 0;
    if (open_end) ++chunks;
    const std::size_t whole = static_cast<std::size_t>(chunks) * kBlake3ChunkBytes;
    Blake3ChunkRun run(s.chunk_counter);
    run.add(ByteSpan(in, whole));
    s.push_run(run, open_end);
    in += whole;
    n -= whole;
    if (n == 0) return;
  }
  s.chunk_update(in, n);
  s.merge_stack(s.chunk_counter);
}

void Blake3Hasher::join(const Blake3ChunkRun& run) {
  State& s = *state_;
  if (run.end_chunk() == run.first_chunk()) return;
  if (s.chunk_len() == kBlake3ChunkBytes) s.push_full_chunk();
  s.push_run(run);
}

std::uint64_t Blake3Hasher::length() const { return state_->chunk_counter * kBlake3ChunkBytes + state_->chunk_len(); }

Blake3Digest Blake3Hasher::finalize() const {
  const State& s = *state_;
  // An empty chunk after input means the input ended with an open subtree: its halves are on top.
  const bool open_end = s.chunk_len() == 0 && s.stack_len >= 2;
  std::size_t below = open_end ? s.stack_len - 2 : s.stack_len;
  Output out = open_end ? parent_output(s.stack + below * kCvBytes, s.stack + (below + 1) * kCvBytes) : s.chunk_output();
  while (below-- > 0) out = parent_output(s.stack + below * kCvBytes, out.chaining_value().data());
  return out.root();
}

Blake3Digest blake3_256(ByteSpan data) {
  blake3_hasher hasher;
  blake3_hasher_init(&hasher);
  blake3_hasher_update(&hasher, data.data(), data.size());
  Blake3Digest digest;
  blake3_hasher_finalize(&hasher, digest.data(), digest.size());
  return digest;
}

std::string hex_lower(ByteSpan data) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(data.size() * 2, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) {
    out[2 * i] = kDigits[data[i] >> 4];
    out[2 * i + 1] = kDigits[data[i] & 0x0F];
  }
  return out;
}

}  // namespace bw
