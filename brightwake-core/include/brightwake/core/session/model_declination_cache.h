// The geomagnetic model's declination at each row of a log, kept with the time and position buffers
// it was computed from: the model costs far more per row than turning a direction by its answer,
// and a window asks again for the same rows while the log's times and positions stay as they are.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "brightwake/core/columns/typed_column.h"

namespace bw::core {

struct ModelDeclinationCache {
  std::mutex mutex;
  // The ts, lat and lon columns' values, indexes and timestamps buffers, and their row counts.
  std::array<std::weak_ptr<const TypedColumn>, 9> made_from;
  std::array<std::uint64_t, 3> made_from_rows{};
  std::uint64_t rows = 0;
  std::vector<double> declinations;  // NaN where the model gives none
  std::vector<std::uint8_t> states;  // per row: not yet computed, resolved, or the refusal's code
  std::uint64_t blocks_computed = 0;  // for tests of the cache
};

}  // namespace bw::core
