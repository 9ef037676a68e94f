// The large-file sealing pass against plain serial checksums and digests of the same bytes.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "../../src/kf2_v4/sealing.h"
#include "brightwake/foundation/blake3.h"
#include "brightwake/foundation/crc32c.h"
#include "core_test_support.h"

namespace bw::core {
namespace {

// Pieces of a stream: a positive size is that many random bytes kept by address, a negative one that
// many copied in, and kPad pads with zeros to the next multiple of 4096.
constexpr long kPad = 0;

// Each case with its parts on threads of their own, then run in order on this thread.
template <class Case, std::size_t N>
std::vector<std::pair<const Case&, Executor*>> every_executor(const Case (&cases)[N], Executor& threads) {
  // Each pair refers into the caller's array instead of holding a copy, so the cases must outlive
  // the returned list. The threaded runs come first, then the same cases again on the sequential
  // executor.
  std::vector<std::pair<const Case&, Executor*>> out;
  for (Executor* executor : {&threads, &sequential_executor()}) {
    for (const Case& c : cases) out.emplace_back(c, executor);
  }
  return out;
}

// The stream keeps some pieces by address, so the bytes in backing must stay alive and unchanged
// for as long as the stream is read.
struct Built {
  std::vector<Bytes> backing;
  PieceStream stream;
};

// One random draw is used per byte and none for padding, so two layouts that begin with the same
// pieces and share a seed begin with the same bytes. The planned pass test relies on this.
void build(Built& out, const std::vector<long>& pieces, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  out.backing.reserve(pieces.size());
  for (long p : pieces) {
    if (p == kPad) {
      // Rounds up to a multiple of 4096 and leaves a size that is already one alone: 1029 becomes
      // 4096, and 4096 stays 4096.
      out.stream.pad_to((out.stream.size() + 4095) / 4096 * 4096);
      continue;
    }
    Bytes& b = out.backing.emplace_back(static_cast<std::size_t>(p < 0 ? -p : p));
    for (auto& v : b) v = static_cast<std::uint8_t>(rng());
    if (p > 0) out.stream.append(b);
    else out.stream.append_copy(b);
  }
}

Bytes gathered(const PieceStream& s) {
  Bytes out;
  s.visit(0, s.size(), [&out](ByteSpan b) { out.insert(out.end(), b.begin(), b.end()); });
  return out;
}

// The first three pieces make 1029 bytes, padded to 4096. The next three bring the size to 9144,
// padded to 12288, which is twelve chunks of 1024. Chunk 0 joins the 8 copied bytes to the 1016
// kept by address, and chunk 1 holds 5 piece bytes followed by padding.
TEST(Kf2V4Sealing, piece_stream_reads_chunks_across_pieces_and_padding) {
  Built b;
  build(b, {-8, 1016, 5, kPad, 3000, -1, 2047, kPad}, 1);
  const Bytes all = gathered(b.stream);
  ASSERT_EQ(all.size(), b.stream.size());
  ASSERT_EQ(all.size(), 12288u);
  std::vector<const std::uint8_t*> chunks;
  Bytes scratch;
  b.stream.chunk_addresses(0, all.size() / 1024, chunks, scratch);
  ASSERT_EQ(chunks.size(), 12u);
  for (std::size_t c = 0; c < chunks.size(); ++c) {
    EXPECT_TRUE(std::equal(chunks[c], chunks[c] + 1024, all.begin() + static_cast<std::ptrdiff_t>(c * 1024))) << c;
  }
}

TEST(Kf2V4Sealing, pass_gives_the_serial_checksum_and_digests) {
  struct Case {
    const char* name;
    std::vector<long> layout;
    std::uint64_t seal_from;
    std::uint64_t checked_from, checked_to;
    std::vector<long> logical;
    std::size_t parts;
  };
  // A window is 262144 bytes here, and the layouts place the start of the seal before, on and
  // inside such boundaries. checked_to is an offset in the file that leaves out final padding: in
  // the third case 1234 + 400000 + 77 + 3 + 250001 gives 651315.
  const Case cases[] = {
      {"too small for any run", {-300, 1700}, 1500, 300, 2000, {-8, 900}, 3},
      {"start on a chunk boundary", {-4096, 700000, kPad}, 4096, 4096, 704096, {-8, 700000, -20}, 2},
      {"pieces off every boundary", {-1234, 400000, 77, -3, 250001, kPad, 64, 1, kPad},
       1234, 1234, 651315, {-8, 400000, 77, -3, 250001, -18, 100000}, 4},
      {"checked range up to the end", {-2000, 300000, 5000}, 2000, 2000, 307000, {-8, 300000, 5000}, 3},
      {"one part runs every window", {-1234, 600000, kPad}, 1234, 1234, 601234, {-8, 600000, -1}, 1},
      {"more parts than windows", {-100, 200000}, 100, 100, 200100, {-8, 200000}, 8},
      {"nothing checked", {-100, 300000, kPad}, 100, 100, 100, {-8, 1023}, 4},
      {"whole chunks up to the end", {-1024, 1024 * 600}, 1024, 1024, 1024 * 601, {-1024, 1024 * 600}, 5},
      {"seal starts on a window boundary", {-262144, 400000}, 262144, 262144, 662144, {-8, 400000}, 3},
      {"seal inside one window", {-5000, 100000}, 5000, 5000, 105000, {-8, 100000}, 2},
  };
  test::ThreadPerPart threads;
  for (const auto& [c, executor] : every_executor(cases, threads)) {
    SCOPED_TRACE(c.name);
    Built layout, logical;
    build(layout, c.layout, 2);
    build(logical, c.logical, 3);
    Bytes file;
    // The plan points at both streams, so layout and logical have to live until the pass and both
    // finish calls are done.
    const SealPlan plan{&layout.stream, c.seal_from, layout.stream.size(),
                        c.checked_from, c.checked_to, &logical.stream};
    const SealPass pass = run_seal_pass(plan, file, *executor, c.parts);
    ASSERT_EQ(file, gathered(layout.stream));
    const ByteSpan all(file);
    EXPECT_EQ(pass.checkedCrc, crc32c(all.subspan(c.checked_from, c.checked_to - c.checked_from)));
    // The bytes before the seal's runs are written after the pass, as the header is.
    for (std::size_t i = 0; i < c.seal_from; i += 7) file[i] = static_cast<std::uint8_t>(i * 31 + 5);
    // The head bytes have just changed, so this digest matches only if finish_seal takes the bytes
    // before seal_from from the file as it is now and not as the pass saw them.
    EXPECT_EQ(finish_seal(file, file.size(), pass), blake3_256(file));
    EXPECT_EQ(finish_logical(logical.stream, pass), blake3_256(gathered(logical.stream)));
  }
}

TEST(Kf2V4Sealing, planned_pass_hashes_the_logical_head_meanwhile) {
  struct Case {
    const char* name;
    std::vector<long> head;
    std::vector<long> rest;
    std::size_t parts;
  };
  const Case cases[] = {
      {"head of many windows", {-8, 900000}, {-30, 5000}, 4},
      {"head shorter than a window", {-8, 1000}, {70000}, 3},
      {"head ending on a window boundary", {-8, 262136}, {-5, 100}, 2},
      {"head one byte past two windows", {-8, 524281}, {-1}, 3},
      {"one part", {-8, 600000}, {-9, 40000}, 1},
  };
  test::ThreadPerPart threads;
  for (const auto& [c, executor] : every_executor(cases, threads)) {
    SCOPED_TRACE(c.name);
    Built layout, head, logical;
    // The checked range ends at 703000, where the random piece ends. Padding then runs to 704512
    // and 1234 more bytes follow, so the sealed range reaches beyond the checked one.
    build(layout, {-3000, 700000, kPad, 1234}, 2);
    build(head, c.head, 3);
    // The logical stream repeats the head's pieces first and uses the same seed, so its opening
    // bytes equal those of the separate head stream. Without that, work done on the head could not
    // count towards the digest of the whole.
    std::vector<long> all = c.head;
    all.insert(all.end(), c.rest.begin(), c.rest.end());
    build(logical, all, 3);
    const SealPlan plan{&layout.stream, 3000, layout.stream.size(), 3000, 703000, &logical.stream};
    Bytes file;
    const std::optional<SealPass> pass = run_seal_pass(head.stream, file, [&plan] { return &plan; }, *executor, c.parts);
    ASSERT_TRUE(pass.has_value());
    ASSERT_EQ(file, gathered(layout.stream));
    EXPECT_EQ(pass->checkedCrc, crc32c(ByteSpan(file).subspan(3000, 700000)));
    EXPECT_EQ(finish_seal(file, file.size(), *pass), blake3_256(file));
    EXPECT_EQ(finish_logical(logical.stream, *pass), blake3_256(gathered(logical.stream)));
  }
}

TEST(Kf2V4Sealing, planned_pass_stops_when_the_file_cannot_be_planned) {
  Built head;
  build(head, {-8, 600000}, 3);
  Bytes file;
  test::ThreadPerPart threads;
  // The head is 600008 bytes, more than two windows, so there is real hashing to do when the
  // callback returns null. The result is then empty and nothing has been put in the file.
  EXPECT_FALSE(run_seal_pass(head.stream, file, [] { return static_cast<const SealPlan*>(nullptr); }, threads, 4));
  EXPECT_TRUE(file.empty());
}

}  // namespace
}  // namespace bw::core
