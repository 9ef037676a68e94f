/*
 * Checks that new buffers hold only zeros at the requested length, and that a cursor over two
 * parallel lists hands out, one call at a time, the entries of the second list that differ from
 * the first.
 */
#include "brightwake/core/numeric/zeroed_buffer.h"

#include <gtest/gtest.h>

#include <cmath>

namespace bw::core {
namespace {

TEST(ZeroedBuffer, every_item_is_zero_and_the_length_is_the_count) {
  const auto bytes = zeroed_bytes(1 << 20);
  ASSERT_EQ(bytes.size(), std::size_t{1} << 20);
  for (std::uint8_t b : bytes.span()) ASSERT_EQ(b, 0);

  const auto floats = zeroed_f64s(1000);
  ASSERT_EQ(floats.size(), 1000u);
  // -0.0 also compares equal to 0.0, so the sign bit is tested as well to accept positive zero
  // only.
  for (double v : floats.span()) ASSERT_TRUE(v == 0.0 && !std::signbit(v));

  auto modes = zeroed_32bit_items<std::int32_t>(3);
  modes[1] = -7;
  EXPECT_EQ(modes[0], 0);
  EXPECT_EQ(modes[1], -7);
  EXPECT_EQ(zeroed_bytes(0).size(), 0u);
}

TEST(NextChangedEntry, yields_the_differing_entries_then_stays_at_the_end) {
  using Items = std::vector<std::uint64_t>;
  const std::vector<Items> first = {{1, 2}, {}, {3}, {4}, {5, 6}, {7}};
  const std::vector<std::optional<Items>> second = {
      Items{1, 2},      // equal
      std::nullopt,     // absent against empty: equal
      std::nullopt,     // absent against non-empty: differs
      Items{4, 4},      // longer
      Items{5, 9},      // same length, other item
      Items{7},         // equal
  };
  ChangedEntryCursor cursor{first, second, first.size(), 0};
  // One call passes over entries 0 and 1, because an absent entry equals an empty one, and stops
  // at 2.
  const auto* a = next_changed_entry(cursor);
  ASSERT_EQ(a, &second[2]);
  EXPECT_FALSE(a->has_value());
  EXPECT_EQ(next_changed_entry(cursor), &second[3]);
  EXPECT_EQ(next_changed_entry(cursor), &second[4]);
  EXPECT_EQ(next_changed_entry(cursor), nullptr);
  // The position rests at the entry count, 6, so a further call gives null again.
  EXPECT_EQ(cursor.cursor, first.size());
  EXPECT_EQ(next_changed_entry(cursor), nullptr);

  ChangedEntryCursor all_equal{std::span(first).first(2), std::span(second).first(2), 2, 0};
  EXPECT_EQ(next_changed_entry(all_equal), nullptr);
  EXPECT_EQ(all_equal.cursor, 2u);
}

}  // namespace
}  // namespace bw::core
