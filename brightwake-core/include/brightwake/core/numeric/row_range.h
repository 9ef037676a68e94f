// A half-open range of row indices of one log.
#pragma once

#include <cstdint>
#include <vector>

namespace bw::core {

// [start, end); lists of them are ascending by start and never overlap unless said otherwise.
struct RowRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;  // excluded
  bool operator==(const RowRange&) const = default;
};
using RowRanges = std::vector<RowRange>;

}  // namespace bw::core
