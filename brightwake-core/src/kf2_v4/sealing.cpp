// The version 4 writer's pass over a large file, spread over the executor's parts: windows of chunks
// taken in turn by every part, so that a part that starts late simply takes fewer.
#include "kf2_v4/sealing.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "brightwake/foundation/crc32c.h"
#include "brightwake/foundation/large_buffers.h"

namespace bw::core {
namespace {

constexpr std::uint64_t kChunk = kBlake3ChunkBytes;
// Chunks of each digest per window: small enough to share out evenly and to stay in the core's cache
// from the copy to the checksum and the digests reading them, large enough to keep the parts' turns few.
constexpr std::uint64_t kWindowChunks = 256;
constexpr std::uint8_t kZeros[kChunk] = {};

std::uint64_t windows_of(std::uint64_t chunks) { return (chunks + kWindowChunks - 1) / kWindowChunks; }

}  // namespace

void PieceStream::append(ByteSpan bytes) {
  if (bytes.empty()) return;
  pieces_.push_back({size_, bytes.size(), bytes.data(), 0, false});
  size_ += bytes.size();
}

void PieceStream::append_copy(ByteSpan bytes) {
  if (bytes.empty()) return;
  pieces_.push_back({size_, bytes.size(), nullptr, own_.size(), false});
  own_.insert(own_.end(), bytes.begin(), bytes.end());
  size_ += bytes.size();
}

void PieceStream::pad_to(std::uint64_t size) {
  if (size <= size_) return;
  pieces_.push_back({size_, size - size_, nullptr, 0, true});
  size_ = size;
}

const std::uint8_t* PieceStream::piece_data(const Piece& p) const {
  if (p.zeros) return nullptr;
  return p.data != nullptr ? p.data : own_.data() + p.own_at;
}

std::size_t PieceStream::piece_at(std::uint64_t offset) const {
  const auto it = std::upper_bound(pieces_.begin(), pieces_.end(), offset,
                                   [](std::uint64_t o, const Piece& p) { return o < p.at; });
  return static_cast<std::size_t>(it - pieces_.begin()) - 1;
}

void PieceStream::visit(std::uint64_t from, std::uint64_t to, const std::function<void(ByteSpan)>& visit) const {
  if (from >= to) return;
  for (std::size_t i = piece_at(from); i < pieces_.size() && pieces_[i].at < to; ++i) {
    const Piece& p = pieces_[i];
    const std::uint64_t lo = std::max(from, p.at);
    const std::uint64_t hi = std::min(to, p.at + p.size);
    const std::uint8_t* data = piece_data(p);
    for (std::uint64_t at = lo; at < hi;) {
      const std::uint64_t n = data != nullptr ? hi - at : std::min<std::uint64_t>(hi - at, kChunk);
      visit(ByteSpan(data != nullptr ? data + (at - p.at) : kZeros, static_cast<std::size_t>(n)));
      at += n;
    }
  }
}

void PieceStream::chunk_addresses(std::uint64_t first, std::uint64_t count, std::vector<const std::uint8_t*>& out,
                                  Bytes& scratch) const {
  out.assign(static_cast<std::size_t>(count), nullptr);
  if (count == 0) return;
  std::size_t spanning = 0;
  std::size_t i = piece_at(first * kChunk);
  for (std::uint64_t c = 0; c < count; ++c) {
    const std::uint64_t start = (first + c) * kChunk;
    while (pieces_[i].at + pieces_[i].size <= start) ++i;
    const Piece& p = pieces_[i];
    if (start + kChunk <= p.at + p.size) {
      const std::uint8_t* data = piece_data(p);
      out[c] = data != nullptr ? data + (start - p.at) : kZeros;
    } else {
      ++spanning;
    }
  }
  if (spanning == 0) return;
  scratch.resize(spanning * kChunk);
  std::uint8_t* next = scratch.data();
  for (std::uint64_t c = 0; c < count; ++c) {
    if (out[c] != nullptr) continue;
    std::uint8_t* to = next;
    const std::uint64_t start = (first + c) * kChunk;
    visit(start, start + kChunk, [&to](ByteSpan s) {
      std::memcpy(to, s.data(), s.size());
      to += s.size();
    });
    out[c] = next;
    next += kChunk;
  }
}

std::optional<SealPass> run_seal_pass(const PieceStream& logical_head, Bytes& file,
                                      const std::function<const SealPlan*()>& plan, Executor& executor,
                                      std::size_t parts) {
  // The head's whole windows short of its last chunk, which may be the content's last.
  const std::uint64_t head_windows = logical_head.size() == 0 ? 0 : (logical_head.size() - 1) / kChunk / kWindowChunks;
  std::vector<Blake3ChunkRun> head_runs;
  head_runs.reserve(head_windows);
  for (std::uint64_t w = 0; w < head_windows; ++w) head_runs.emplace_back(w * kWindowChunks);
  std::atomic<std::uint64_t> next_head{0};
  const auto hash_head_window = [&](std::vector<const std::uint8_t*>& chunks, Bytes& scratch) {
    const std::uint64_t w = next_head.fetch_add(1, std::memory_order_relaxed);
    if (w >= head_windows) return false;
    logical_head.chunk_addresses(w * kWindowChunks, kWindowChunks, chunks, scratch);
    head_runs[w].add(chunks);
    return true;
  };

  // Set by the part that plans the file, read by the others once `state` says it is planned.
  const SealPlan* planned = nullptr;
  SealPass pass;
  std::uint64_t seal_base = 0;
  std::uint64_t seal_windows = 0;
  std::uint64_t logical_windows = 0;
  std::uint64_t checked_from = 0;
  std::uint64_t checked_to = 0;
  std::uint8_t* room = nullptr;
  std::vector<std::uint32_t> window_crc;
  std::vector<std::uint64_t> window_checked;
  const auto prepare = [&](const SealPlan& p) {
    // Each digest's last chunk is left to the serial finish: it is hashed as the root.
    const std::uint64_t seal_last = (p.sealTo - 1) / kChunk;
    pass.sealFirstChunk = std::min((p.sealFrom + kChunk - 1) / kChunk, seal_last);
    pass.sealEndChunk = seal_last;
    pass.logicalEndChunk = (p.logical->size() - 1) / kChunk;
    // The seal's windows lie on multiples of their size (but the first, which starts at the seal's
    // first chunk), so that each is one subtree of the digest's tree: joining them takes one step each.
    seal_base = pass.sealFirstChunk / kWindowChunks * kWindowChunks;
    seal_windows = pass.sealEndChunk > pass.sealFirstChunk ? windows_of(pass.sealEndChunk - seal_base) : 0;
    logical_windows = windows_of(pass.logicalEndChunk);
    pass.sealRuns.reserve(seal_windows);
    for (std::uint64_t w = 0; w < seal_windows; ++w) {
      pass.sealRuns.emplace_back(std::max(pass.sealFirstChunk, seal_base + w * kWindowChunks));
    }
    pass.logicalRuns.reserve(logical_windows);
    for (std::uint64_t w = 0; w < logical_windows; ++w) pass.logicalRuns.emplace_back(w * kWindowChunks);
    checked_from = p.checkedFrom;
    checked_to = std::max(p.checkedFrom, p.checkedTo);
    window_crc.assign(seal_windows, 0);
    window_checked.assign(seal_windows, 0);
    file.reserve(file.size() + static_cast<std::size_t>(p.layout->size()));
    room = file.data() + file.size();
  };
  const auto copy_in = [&](std::uint64_t from, std::uint64_t to) {
    std::uint8_t* at = room + from;
    planned->layout->visit(from, to, [&at](ByteSpan piece) {
      std::memcpy(at, piece.data(), piece.size());
      at += piece.size();
    });
  };
  // The checked range in three: before the seal's runs, beside each of them, and after them.
  const auto clamp = [&](std::uint64_t v) { return std::clamp(v, checked_from, checked_to); };

  // Every part copies the file's windows it takes and hashes them straight from the copy, while they
  // are still in its cache: each byte is read from memory once. The copy goes into the room past the
  // file's end, which the file takes in once every part has written its share.
  enum : int { kPlanning, kPlanned, kFailed };
  std::atomic<bool> plan_claimed{false};
  std::atomic<int> state{kPlanning};
  std::atomic<std::uint64_t> next_window{0};
  run_parts(executor, parts, [&](std::size_t) {
    std::vector<const std::uint8_t*> chunks;
    Bytes scratch;
    // The first part to start plans the file, the rest hash the head meanwhile.
    if (!plan_claimed.exchange(true, std::memory_order_relaxed)) {
      const SealPlan* p = plan();
      if (p != nullptr) prepare(*p);
      planned = p;
      state.store(p != nullptr ? kPlanned : kFailed, std::memory_order_release);
      state.notify_all();
    } else {
      while (state.load(std::memory_order_acquire) == kPlanning && hash_head_window(chunks, scratch)) {
      }
      state.wait(kPlanning, std::memory_order_acquire);
    }
    if (state.load(std::memory_order_acquire) == kFailed) return;
    while (hash_head_window(chunks, scratch)) {
    }
    const std::uint64_t windows = std::max(seal_windows, logical_windows);
    for (;;) {
      const std::uint64_t w = next_window.fetch_add(1, std::memory_order_relaxed);
      if (w >= windows) break;
      if (w < seal_windows) {
        Blake3ChunkRun& run = pass.sealRuns[w];
        const std::uint64_t end = std::min(seal_base + (w + 1) * kWindowChunks, pass.sealEndChunk);
        const std::uint64_t count = end - run.first_chunk();
        const std::uint64_t from = run.first_chunk() * kChunk;
        const std::uint64_t to = from + count * kChunk;
        copy_in(from, to);
        const std::uint64_t lo = clamp(from);
        const std::uint64_t hi = clamp(to);
        window_crc[w] = crc32c(ByteSpan(room + lo, static_cast<std::size_t>(hi - lo)));
        window_checked[w] = hi - lo;
        run.add(ByteSpan(room + from, static_cast<std::size_t>(to - from)));
      }
      if (w >= head_windows && w < logical_windows) {
        Blake3ChunkRun& run = pass.logicalRuns[w];
        const std::uint64_t count = std::min(kWindowChunks, pass.logicalEndChunk - run.first_chunk());
        planned->logical->chunk_addresses(run.first_chunk(), count, chunks, scratch);
        run.add(chunks);
      }
    }
  });
  if (planned == nullptr) return std::nullopt;
  for (std::uint64_t w = 0; w < head_windows; ++w) pass.logicalRuns[w] = std::move(head_runs[w]);

  // The bytes around the seal's runs: the header's chunks and the last one.
  const std::uint64_t room_bytes = planned->layout->size();
  copy_in(0, pass.sealFirstChunk * kChunk);
  copy_in(pass.sealEndChunk * kChunk, room_bytes);
  take_written_spare(file, static_cast<std::size_t>(room_bytes));

  const ByteSpan written(room, static_cast<std::size_t>(room_bytes));
  const std::uint64_t checked_head_end = clamp(pass.sealFirstChunk * kChunk);
  const std::uint64_t checked_tail_start = clamp(pass.sealEndChunk * kChunk);
  std::uint32_t crc = crc32c(written.subspan(checked_from, checked_head_end - checked_from));
  for (std::uint64_t w = 0; w < seal_windows; ++w) crc = crc32c_combine(crc, window_crc[w], window_checked[w]);
  const std::uint32_t tail = crc32c(written.subspan(checked_tail_start, checked_to - checked_tail_start));
  pass.checkedCrc = crc32c_combine(crc, tail, checked_to - checked_tail_start);
  return pass;
}

SealPass run_seal_pass(const SealPlan& plan, Bytes& file, Executor& executor, std::size_t parts) {
  return *run_seal_pass(PieceStream(), file, [&plan] { return &plan; }, executor, parts);
}

Blake3Digest finish_seal(ByteSpan file, std::uint64_t seal_to, const SealPass& pass) {
  Blake3Hasher seal;
  seal.update(file.first(static_cast<std::size_t>(pass.sealFirstChunk * kChunk)));
  for (const Blake3ChunkRun& run : pass.sealRuns) seal.join(run);
  const std::uint64_t tail = pass.sealEndChunk * kChunk;
  seal.update(file.subspan(static_cast<std::size_t>(tail), static_cast<std::size_t>(seal_to - tail)));
  return seal.finalize();
}

Blake3Digest finish_logical(const PieceStream& logical, const SealPass& pass) {
  Blake3Hasher digest;
  for (const Blake3ChunkRun& run : pass.logicalRuns) digest.join(run);
  logical.visit(pass.logicalEndChunk * kChunk, logical.size(), [&digest](ByteSpan s) { digest.update(s); });
  return digest.finalize();
}

}  // namespace bw::core
