// The session's cache of the suggested wind direction: the sources of the last estimate with the
// per-log inputs they came from (the cache key), and the last recommendation, kept together within a
// memory budget.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "brightwake/core/columns/typed_column.h"
#include "brightwake/core/swd/swd_estimation.h"
#include "brightwake/foundation/bytes.h"

namespace bw::core {

// Both entries together stay within this estimate of memory.
inline constexpr std::uint64_t kSwdCacheBudgetBytes = 16'777'216;

// A resident column the estimate reads, shared without copying its values and compared by identity.
struct SwdColumnSnapshot {
  std::optional<std::string> key;
  std::array<std::shared_ptr<const TypedColumn>, 3> buffers;  // values, change rows, change times
  std::array<std::uint64_t, 2> counts{};                      // rows, stored samples
  std::array<std::uint8_t, 2> kinds{};                        // column kind, storage mode
};
// ts, sog, course, heel.
using SwdColumnSnapshots = std::array<std::optional<SwdColumnSnapshot>, 4>;

// Snapshots at each position equal: both absent, or keys, kinds, counts and buffer identities equal.
bool swd_column_snapshots_equal(const SwdColumnSnapshots& a, const SwdColumnSnapshots& b);

// One selected log as the estimate sees it; the list of them is the key of the cached sources.
struct SwdLogInput {
  std::string log_id;
  std::string resident_identity;
  std::uint64_t length = 0;
  std::string sailing_class;
  std::uint8_t heel_policy = 0;
  std::vector<std::array<std::uint64_t, 3>> intervals;  // start row, end row (exclusive), count
  SwdColumnSnapshots columns;
};

struct SwdSourceEntry {
  std::vector<SwdLogInput> log_inputs;  // one per selected log, in the selection's order
  std::uint64_t revision = 0;           // the session's model revision when the entry was made
  std::vector<SwdSample> samples;
  std::vector<SwdHeelSample> heel_samples;
  std::string fingerprint;              // "fnv1a64:" and 16 hexadecimal digits
};

// The recommendation for one anchor direction, written as its JSON record.
struct SwdRecommendation {
  double anchor_deg = 0;
  Bytes payload;
  Bytes series;
  Bytes diagnostics;
  std::optional<Bytes> filled_series;
};

struct SwdCache {
  std::shared_ptr<const SwdSourceEntry> source;
  std::shared_ptr<const SwdRecommendation> result;
};

// Lists of the same length (the caller compares lengths).
bool swd_log_inputs_equal(std::span<const SwdLogInput> a, std::span<const SwdLogInput> b);
std::uint64_t estimate_swd_source_bytes(const SwdSourceEntry& entry);
// Empties both entries, then keeps the sources when cacheable and within the budget; the sources
// either way, for the caller's own use.
std::shared_ptr<const SwdSourceEntry> store_swd_source(SwdCache& cache, SwdSourceEntry entry, bool cacheable);
// Kept only beside cached sources and within the budget together with them; otherwise both entries empty.
void store_swd_result(SwdCache& cache, SwdRecommendation record);

}  // namespace bw::core
