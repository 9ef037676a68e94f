// The leg segmentation's row buffers start with every row unassigned.
#include <gtest/gtest.h>

#include <cmath>

#include "brightwake/core/kf2/leg_row_buffers.h"

namespace bw::core {
namespace {

TEST(LegRowBuffers, start_with_every_row_unassigned) {
  for (const std::uint64_t n : {0u, 1u, 7u}) {
    const auto rows = new_leg_segmentation_rows<int>(n);
    ASSERT_EQ(rows.first.size(), n);
    ASSERT_EQ(rows.second.size(), n);
    EXPECT_TRUE(rows.list.empty());
    for (std::uint64_t i = 0; i < n; ++i) EXPECT_TRUE(std::isnan(rows.first[i]) && std::isnan(rows.second[i]));
  }
}

}  // namespace
}  // namespace bw::core
