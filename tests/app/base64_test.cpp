// Base64 of batch bodies: what the encoder writes reads back, and a text the encoder cannot have
// written is refused.
#include "app/front/base64.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace bw::app {
namespace {

TEST(Base64, reads_back_what_it_writes_and_refuses_what_it_cannot_write) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t n = 0; n < 70; ++n) {
    const std::string text = encode_base64(bytes);
    const auto decoded = decode_base64(text);
    ASSERT_TRUE(decoded.ok()) << text;
    EXPECT_EQ(*decoded, bytes) << text;
    bytes.push_back(static_cast<std::uint8_t>(n * 37 + 251));
  }
  EXPECT_EQ(*decode_base64("+/+/"), (std::vector<std::uint8_t>{0xfb, 0xff, 0xbf}));
  for (const char* refused : {"QQ", "QQ=", "Q===", "====", "QQ==QUJD", "QR==", "QUJ=AAAA", "QUI\n", "QU I", "QUJ-", "QUJ_"}) {
    EXPECT_FALSE(decode_base64(refused).ok()) << refused;
  }
}

// Written in slices, the text is the one encoded whole, for every length around a slice's end.
TEST(Base64, written_in_slices_is_the_text_encoded_whole) {
  std::vector<std::uint8_t> bytes;
  // Past 36 bytes a slice the long runs of groups are encoded 24 bytes at a time.
  for (std::size_t n = 0; n < 160; ++n) {
    for (const std::size_t slice : {3u, 6u, 7u, 12u, 36u, 37u, 99u, 3u << 20}) {
      std::ostringstream out;
      write_base64(bytes, out, slice);
      EXPECT_EQ(out.str(), encode_base64(bytes)) << n << " bytes, slices of " << slice;
    }
    bytes.push_back(static_cast<std::uint8_t>(n * 53 + 7));
  }
  // Every byte value in each of the three places of a group, in the default slices.
  bytes.clear();
  for (std::size_t i = 0; i < 3 * 256 + 2; ++i) bytes.push_back(static_cast<std::uint8_t>(i / 3 + 89 * (i % 3)));
  std::ostringstream out;
  write_base64(bytes, out);
  EXPECT_EQ(out.str(), encode_base64(bytes));
}

}  // namespace
}  // namespace bw::app
