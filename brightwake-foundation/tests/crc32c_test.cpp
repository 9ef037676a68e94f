// CRC-32C against published vectors, and the hardware path against the portable tables.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "brightwake/foundation/crc32c.h"

namespace bw {
namespace {

// Checks CRC-32C from four sides: known answers, a checksum carried across a split, the default
// function against the portable one, and checksums of separate parts combined afterwards.
// Extending passes the earlier checksum as the seed for the next bytes, whereas combining takes
// two independently computed checksums and the length of the second part. Random inputs come from
// fixed generator seeds, and failure messages name the size, offset or cut involved.
Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Fills n bytes from their indexes. The plain function pointer accepts the lambdas below only
// because they capture nothing.
Bytes pattern(std::size_t n, std::uint8_t (*at)(std::size_t)) {
  Bytes out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = at(i);
  return out;
}

TEST(Crc32c, matches_published_vectors) {
  // iSCSI SCSI Read (10) command PDU from the iSCSI standard's CRC examples.
  const Bytes iscsi_read = {0x01, 0xc0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                            0x14, 0, 0, 0, 0, 0, 0x04, 0, 0, 0, 0, 0x14, 0, 0, 0, 0x18,
                            0x28, 0, 0, 0, 0, 0, 0, 0, 0x02, 0, 0, 0, 0, 0, 0, 0};
  const struct {
    const char* name;
    Bytes data;
    std::uint32_t crc;
  } cases[] = {
      {"empty", {}, 0x00000000},
      {"check string", bytes_of("123456789"), 0xE3069283},
      {"32 zeros", Bytes(32, 0x00), 0x8A9136AA},
      {"32 x 0xFF", Bytes(32, 0xFF), 0x62A8AB43},
      {"32 ascending", pattern(32, [](std::size_t i) { return static_cast<std::uint8_t>(i); }), 0x46DD794E},
      {"32 descending", pattern(32, [](std::size_t i) { return static_cast<std::uint8_t>(31 - i); }), 0x113FDB5C},
      {"iscsi read pdu", iscsi_read, 0xD9963A56},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(crc32c(c.data), c.crc) << c.name;
    EXPECT_EQ(crc32c_portable(c.data), c.crc) << c.name;
  }
}

TEST(Crc32c, extends_a_running_checksum) {
  const Bytes all = bytes_of("123456789");
  // Both ends are included, so one side is empty at cut 0 and at cut 9. At cut 4 the checksum of
  // "1234" seeds the run over "56789", and the result must still be that of the whole string.
  for (std::size_t cut = 0; cut <= all.size(); ++cut) {
    const ByteSpan s(all);
    EXPECT_EQ(crc32c(s.subspan(cut), crc32c(s.first(cut))), 0xE3069283u) << cut;
    EXPECT_EQ(crc32c_portable(s.subspan(cut), crc32c_portable(s.first(cut))), 0xE3069283u) << cut;
  }
}

// Sizes around the interleaved stream lengths (3 x 256 and 3 x 8192 bytes) and odd offsets exercise
// every joining and tail path of the hardware code.
TEST(Crc32c, hardware_path_agrees_with_portable_tables) {
  if (!crc32c_has_hardware()) GTEST_SKIP() << "no SSE4.2 on this processor; only the portable path runs";
  std::mt19937_64 rng(42);
  Bytes data(200000);
  for (auto& b : data) b = static_cast<std::uint8_t>(rng());
  // 49152 + 771 is two rounds of 3 x 8192, one of 3 x 256 and 3 bytes over, so one input spans
  // both stream lengths and a tail.
  std::vector<std::size_t> sizes = {0, 1, 7, 8, 9, 255, 767, 768, 769, 1536, 24575, 24576, 24577, 49152 + 771};
  // The largest size plus the largest offset, 150008, stays inside the 200000-byte buffer; subspan
  // needs that, so raise these limits together.
  std::uniform_int_distribution<std::size_t> any_size(0, 150000);
  for (int i = 0; i < 40; ++i) sizes.push_back(any_size(rng));
  for (std::size_t size : sizes) {
    for (std::size_t offset : {0, 1, 3, 5, 8}) {
      const ByteSpan s = ByteSpan(data).subspan(offset, size);
      // A random seed makes both paths start from an arbitrary running checksum as well as from
      // varied data.
      const std::uint32_t seed = static_cast<std::uint32_t>(rng());
      ASSERT_EQ(crc32c(s, seed), crc32c_portable(s, seed)) << "size " << size << " offset " << offset;
    }
  }
}

TEST(Crc32c, combined_parts_equal_the_whole) {
  std::mt19937_64 rng(7);
  Bytes data(100000);
  for (auto& b : data) b = static_cast<std::uint8_t>(rng());
  const struct {
    std::size_t size;
    std::size_t cut;
  } cases[] = {{0, 0}, {1, 0}, {1, 1}, {9, 4}, {64, 63}, {8192, 1}, {24577, 24576}, {100000, 33333}, {100000, 99999}};
  for (const auto& c : cases) {
    const ByteSpan all = ByteSpan(data).first(c.size);
    // The last argument is the length of the second part, not of the whole: for size 24577 cut at
    // 24576 it is 1. The cases {0, 0} and {1, 1} cover a second part of length 0.
    EXPECT_EQ(crc32c_combine(crc32c(all.first(c.cut)), crc32c(all.subspan(c.cut)), c.size - c.cut), crc32c(all))
        << c.size << " cut at " << c.cut;
  }
  // Eight parts joined one after another, as a long section is checked.
  std::uint32_t joined = 0;
  // 12500 divides 100000 exactly, so the final part is full length. Starting from 0, the checksum
  // of no bytes, lets the first part go through the same combine call as the rest.
  for (std::size_t at = 0; at < data.size(); at += 12500) {
    const ByteSpan part = ByteSpan(data).subspan(at, 12500);
    joined = crc32c_combine(joined, crc32c(part), part.size());
  }
  EXPECT_EQ(joined, crc32c(data));
}

}  // namespace
}  // namespace bw
