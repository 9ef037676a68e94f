// The version 4 writer's pass over a large file: its layout copied in by parts, with the metadata's
// checksum and both digests' runs of chunks computed beside the copy.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "brightwake/foundation/blake3.h"
#include "brightwake/foundation/bytes.h"
#include "brightwake/foundation/executor.h"

namespace bw::core {

// A byte sequence described by where its pieces lie (zeros for padding), read without gathering it.
class PieceStream {
 public:
  // Kept by address: the bytes must outlive the stream.
  void append(ByteSpan bytes);
  // Small pieces (lengths, codes), copied into the stream.
  void append_copy(ByteSpan bytes);
  void pad_to(std::uint64_t size);
  std::uint64_t size() const { return size_; }
  // Calls visit(ByteSpan) for the pieces of [from, to) in order.
  void visit(std::uint64_t from, std::uint64_t to, const std::function<void(ByteSpan)>& visit) const;
  // The addresses of whole chunks [first, first + count): inside the pieces where a chunk lies in
  // one, in `scratch` where it spans several.
  void chunk_addresses(std::uint64_t first, std::uint64_t count, std::vector<const std::uint8_t*>& out,
                       Bytes& scratch) const;

 private:
  struct Piece {
    std::uint64_t at = 0;
    std::uint64_t size = 0;
    const std::uint8_t* data = nullptr;  // null: zeros, or own bytes from own_at
    std::uint64_t own_at = 0;
    bool zeros = false;
  };
  const std::uint8_t* piece_data(const Piece& p) const;
  std::size_t piece_at(std::uint64_t offset) const;

  std::vector<Piece> pieces_;
  Bytes own_;
  std::uint64_t size_ = 0;
};

// What the pass leaves for the writer to finish once the header and directories are written: the
// runs of whole chunks of the seal (file chunks [sealFirstChunk, sealEndChunk)) and of the logical
// content (its chunks [0, logicalEndChunk)), and the checksum of the checked range.
struct SealPass {
  std::uint64_t sealFirstChunk = 0;
  std::uint64_t sealEndChunk = 0;
  std::vector<Blake3ChunkRun> sealRuns;
  std::uint64_t logicalEndChunk = 0;
  std::vector<Blake3ChunkRun> logicalRuns;
  std::uint32_t checkedCrc = 0;
};

// Where a file planned for the pass lies: its layout, its sealed, checked and logical ranges as below.
struct SealPlan {
  const PieceStream* layout = nullptr;
  std::uint64_t sealFrom = 0;
  std::uint64_t sealTo = 0;
  std::uint64_t checkedFrom = 0;
  std::uint64_t checkedTo = 0;
  const PieceStream* logical = nullptr;
};

// Appends the file the plan's layout describes to `file` in `parts` parts run on `executor`, each hashing
// the windows it copied. The seal's runs start at the first chunk boundary at or after `sealFrom`: the bytes before
// it may change after the pass, as the header does. `checkedFrom` and `checkedTo` bound the range
// whose CRC-32C is wanted.
SealPass run_seal_pass(const SealPlan& plan, Bytes& file, Executor& executor, std::size_t parts);

// The same pass for a file still to be planned: `plan` runs on one of the parts while the others hash
// the logical content's whole windows in `logical_head`, the bytes the logical content will start
// with. Nothing when `plan` gives nothing (a file that cannot be written).
std::optional<SealPass> run_seal_pass(const PieceStream& logical_head, Bytes& file,
                                      const std::function<const SealPlan*()>& plan, Executor& executor,
                                      std::size_t parts);

// The seal over the finished file's first `seal_to` bytes, with the pass's runs in place of theirs.
Blake3Digest finish_seal(ByteSpan file, std::uint64_t seal_to, const SealPass& pass);
// The digest of the whole logical content, with the pass's runs in place of theirs.
Blake3Digest finish_logical(const PieceStream& logical, const SealPass& pass);

}  // namespace bw::core
