// Large buffers filled past their end and then taken in.
#include <gtest/gtest.h>

#include "brightwake/foundation/large_buffers.h"

namespace bw {
namespace {

TEST(LargeBuffers, take_written_spare_keeps_the_bytes_written_past_the_end) {
  struct Case {
    const char* name;
    std::size_t before;
    std::size_t written;
  };
  const Case cases[] = {{"into an empty buffer", 0, 5000}, {"after bytes already held", 3, 70000}, {"nothing", 4, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes(c.before, 0xAB);
    bytes.reserve(c.before + c.written);
    for (std::size_t i = 0; i < c.written; ++i) bytes.data()[c.before + i] = static_cast<std::uint8_t>(i * 7 + 1);
    take_written_spare(bytes, c.written);
    ASSERT_EQ(bytes.size(), c.before + c.written);
    for (std::size_t i = 0; i < c.before; ++i) EXPECT_EQ(bytes[i], 0xAB);
    for (std::size_t i = 0; i < c.written; ++i) ASSERT_EQ(bytes[c.before + i], static_cast<std::uint8_t>(i * 7 + 1)) << i;
  }
}

}  // namespace
}  // namespace bw
