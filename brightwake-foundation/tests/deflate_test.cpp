// gzip and raw deflate: tool-made fixtures, round trips, the output ceiling and damaged input.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

#include "brightwake/foundation/deflate.h"

namespace bw {
namespace {

// Runs gzip and raw deflate through the same checks: decoding fixed streams, round trips at
// several levels, a ceiling on decoded size, and rejection of damaged input. The kCodecs table
// pairs each compressor with its decompressor, so the shared tests loop over it, while tests of
// format-specific behaviour name a decompressor directly. Decoding returns a Result, which is
// checked with ok() before its bytes or its error text are used. Error texts are compared exactly,
// so rewording a message in the library means changing it here too.
Bytes text_bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Takes the first argument by value, so appending changes a copy and the shared fixtures stay
// intact for other tests.
Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// `printf 'hello\n' | gzip -n` and `printf 'world\n' | gzip -n -9`.
const Bytes kGzipHello = {0x1f, 0x8b, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0xcb, 0x48, 0xcd,
                          0xc9, 0xc9, 0xe7, 0x02, 0x00, 0x20, 0x30, 0x3a, 0x36, 0x06, 0x00, 0x00, 0x00};
// A separate gzip member with its own header and trailer, so placing it after kGzipHello tests
// that decoding carries on into a second member.
const Bytes kGzipWorld = {0x1f, 0x8b, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x03, 0x2b, 0xcf, 0x2f,
                          0xca, 0x49, 0xe1, 0x02, 0x00, 0xa8, 0x61, 0x38, 0xdd, 0x06, 0x00, 0x00, 0x00};
// Python's zlib.compressobj(6, DEFLATED, -15) of "hello\n".
const Bytes kRawHello = {0xcb, 0x48, 0xcd, 0xc9, 0xc9, 0xe7, 0x02, 0x00};

using Decompress = std::function<Result<Bytes>(ByteSpan, std::size_t)>;
using Compress = std::function<Bytes(ByteSpan, int)>;

// The name is more than a label: the ceiling tests build the expected error text from it, so it
// must match the word the library puts at the front of its messages.
struct Codec {
  const char* name;
  Compress compress;
  Decompress decompress;
};

const Codec kCodecs[] = {
    {"gzip", gzip_compress, gzip_decompress},
    {"deflate", deflate_raw_compress, deflate_raw_decompress},
};

// The formats differ in what may follow the end: gzip goes on to decode another member, while raw
// deflate stops at its final block and ignores the extra bytes 1, 2, 3.
TEST(Deflate, decodes_streams_made_by_other_tools) {
  const struct {
    const char* name;
    Decompress decompress;
    Bytes input;
    std::string text;
  } cases[] = {
      {"gzip member", gzip_decompress, kGzipHello, "hello\n"},
      {"two gzip members", gzip_decompress, concat(kGzipHello, kGzipWorld), "hello\nworld\n"},
      {"raw deflate", deflate_raw_decompress, kRawHello, "hello\n"},
      {"raw deflate ignores what follows its final block", deflate_raw_decompress, concat(kRawHello, {1, 2, 3}),
       "hello\n"},
  };
  for (const auto& c : cases) {
    const auto out = c.decompress(c.input, 1000);
    // Must be an ASSERT, since the next line dereferences the result; the error text is evaluated
    // only when the assertion fails.
    ASSERT_TRUE(out.ok()) << c.name << ": " << out.error();
    EXPECT_EQ(*out, text_bytes(c.text)) << c.name;
  }
}

TEST(Deflate, round_trips_at_every_level) {
  std::mt19937 rng(9);
  Bytes data(200000);
  // Of every 100 bytes, 30 are random and 70 are 'a', giving the compressor both data that hardly
  // shrinks and long repeats.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = i % 100 < 30 ? static_cast<std::uint8_t>(rng()) : 'a';
  for (const auto& codec : kCodecs) {
    // Out-of-range levels behave as zlib's default (negative) or strongest (above 9).
    EXPECT_EQ(codec.compress(data, -1), codec.compress(data, 6)) << codec.name;
    EXPECT_EQ(codec.compress(data, 12), codec.compress(data, 9)) << codec.name;
    for (int level : {-1, 0, 1, 6, 9, 12}) {
      for (std::size_t size : {0, 1, 200000}) {
        const ByteSpan raw = ByteSpan(data).first(size);
        // The limit is the exact original size, so each round trip also runs at its ceiling,
        // including a limit of 0 for empty input.
        const auto out = codec.decompress(codec.compress(raw, level), size);
        ASSERT_TRUE(out.ok()) << codec.name << " level " << level << ": " << out.error();
        EXPECT_TRUE(std::equal(out->begin(), out->end(), raw.begin(), raw.end())) << codec.name << " " << size;
      }
    }
  }
}

TEST(Deflate, refuses_output_past_the_ceiling) {
  const Bytes data(100000, 'z');
  for (const auto& codec : kCodecs) {
    const Bytes packed = codec.compress(data, 6);
    EXPECT_TRUE(codec.decompress(packed, data.size()).ok()) << codec.name << " at the ceiling exactly";
    // One byte below the real size is enough to be refused: 100000 - 1 gives the 99999 in the
    // expected message.
    const auto over = codec.decompress(packed, data.size() - 1);
    ASSERT_FALSE(over.ok()) << codec.name;
    EXPECT_EQ(over.error(), std::string(codec.name) + " data inflates past the limit of 99999 bytes");
  }
}

// 100 MB of zeros packs into under 500 KB; decoding stops at the 1 MiB ceiling instead of allocating it.
TEST(Deflate, refuses_a_decompression_bomb) {
  const Bytes zeros(100'000'000, 0);
  for (const auto& codec : kCodecs) {
    const Bytes bomb = codec.compress(zeros, 1);
    // Confirms that the packed input is small, at least 200 times smaller than its output, so the
    // refusal below concerns the decoded size.
    ASSERT_LT(bomb.size(), 500'000u);
    // 1 << 20 is 1048576, the number the error message must quote.
    const auto out = codec.decompress(bomb, 1 << 20);
    ASSERT_FALSE(out.ok()) << codec.name;
    EXPECT_EQ(out.error(), std::string(codec.name) + " data inflates past the limit of 1048576 bytes");
  }
}

TEST(Deflate, refuses_truncated_and_corrupt_input) {
  Bytes bad_crc = kGzipHello;
  // The trailer is the last 8 bytes, a 4-byte checksum and then a 4-byte length. Six from the end
  // is therefore inside the checksum, and the length stays correct.
  bad_crc[bad_crc.size() - 6] ^= 0xFF;
  Bytes bad_magic = kGzipHello;
  bad_magic[0] = 0x1e;
  Bytes bad_block_type = kRawHello;
  // Deflate reads bits from the low end: 0x07 is binary 111, so the first bit marks the final
  // block and the next two give type 3.
  bad_block_type[0] = 0x07;  // final block of the reserved type 3
  const struct {
    const char* name;
    Decompress decompress;
    Bytes input;
    const char* message;
  } cases[] = {
      {"empty gzip", gzip_decompress, {}, "gzip data is truncated"},
      {"gzip cut in its trailer", gzip_decompress, Bytes(kGzipHello.begin(), kGzipHello.end() - 3),
       "gzip data is truncated"},
      {"gzip cut in its data", gzip_decompress, Bytes(kGzipHello.begin(), kGzipHello.begin() + 13),
       "gzip data is truncated"},
      {"gzip with a wrong checksum", gzip_decompress, bad_crc, "gzip data is corrupt: incorrect data check"},
      {"gzip with a wrong magic", gzip_decompress, bad_magic, "gzip data is corrupt: incorrect header check"},
      {"gzip with trailing bytes", gzip_decompress, concat(kGzipHello, {0, 0, 0}),
       "gzip data has 3 trailing bytes after its end"},
      {"empty raw deflate", deflate_raw_decompress, {}, "deflate data is truncated"},
      {"raw deflate cut short", deflate_raw_decompress, Bytes(kRawHello.begin(), kRawHello.end() - 2),
       "deflate data is truncated"},
      {"raw deflate with a reserved block type", deflate_raw_decompress, bad_block_type,
       "deflate data is corrupt: invalid block type"},
  };
  // Cutting 3 bytes leaves 5 of the 8 trailer bytes, and keeping 13 leaves the 10-byte header and
  // 3 bytes of data; both must report truncation, not corruption. The decoded text is 6 bytes, so
  // the limit of 1000 plays no part in these errors.
  for (const auto& c : cases) {
    const auto out = c.decompress(c.input, 1000);
    ASSERT_FALSE(out.ok()) << c.name;
    EXPECT_EQ(out.error(), c.message) << c.name;
  }
}

}  // namespace
}  // namespace bw
