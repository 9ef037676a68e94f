// The per-row result buffers the leg segmentation fills while it walks a log's rows.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

namespace bw::core {

// NaN in a per-row column: nothing assigned to that row yet. What the values and the list elements
// (of the segmentation's own type) mean is the leg segmentation's.
template <class Item>
struct LegSegmentationRows {
  std::vector<double> first;
  std::vector<double> second;
  std::vector<Item> list;
};

// Both columns n NaNs long, the list empty.
template <class Item>
LegSegmentationRows<Item> new_leg_segmentation_rows(std::uint64_t n) {
  const double none = std::numeric_limits<double>::quiet_NaN();
  return {std::vector<double>(n, none), std::vector<double>(n, none), {}};
}

}  // namespace bw::core
