// The session's cache of the suggested wind direction: one prepared source and the last result, kept
// together within a memory budget, and the fingerprint check that decides whether the source still fits.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "brightwake/core/session/typed_column.h"
#include "brightwake/core/swd/swd_estimation.h"
#include "brightwake/foundation/bytes.h"

namespace bw::core {

// Both slots together stay within this estimate of memory.
inline constexpr std::uint64_t kSwdCacheBudgetBytes = 16'777'216;

// One input of a log's estimate: present or absent; the columns are shared and compared by identity.
struct SwdInputSlot {
  std::optional<std::string> name;
  std::array<std::shared_ptr<const TypedColumn>, 3> columns;
  std::array<std::uint64_t, 2> words{};
  std::array<std::uint8_t, 2> flags{};
};
using SwdInputSlots = std::array<std::optional<SwdInputSlot>, 4>;

// Slots at each position equal: both absent, or names, flags, words and column identities equal.
bool swd_input_slots_equal(const SwdInputSlots& a, const SwdInputSlots& b);

struct SwdSourceFingerprint {
  std::string firstIdentity;
  std::string secondIdentity;
  std::uint64_t stamp = 0;
  std::string thirdText;
  std::uint8_t flag = 0;
  std::vector<std::array<std::uint64_t, 3>> triples;
  SwdInputSlots slots;
};

struct SwdSourceEntry {
  std::vector<SwdSourceFingerprint> fingerprints;  // one per log, in the session's log order
  std::uint64_t revision = 0;
  std::vector<SwdSample> inputs;
  std::vector<SwdHeelSample> heelInputs;
  std::string text;
};

// The recommendation for one wind angle.
struct SwdRecommendation {
  double windAngleDeg = 0;
  Bytes payload;
  Bytes series;
  Bytes diagnostics;
  std::optional<Bytes> filledSeries;
};

struct SwdCache {
  std::shared_ptr<const SwdSourceEntry> source;
  std::shared_ptr<const SwdRecommendation> result;
};

// Lists of the same length (the caller compares lengths).
bool swd_fingerprints_equal(std::span<const SwdSourceFingerprint> a, std::span<const SwdSourceFingerprint> b);
std::uint64_t estimate_swd_source_bytes(const SwdSourceEntry& entry);
// Empties both slots, then keeps the entry when cacheable and within the budget.
void store_swd_source(SwdCache& cache, SwdSourceEntry entry, bool cacheable);
// Kept only beside a cached source and within the budget together with it; otherwise both slots empty.
void store_swd_result(SwdCache& cache, SwdRecommendation record);

}  // namespace bw::core
