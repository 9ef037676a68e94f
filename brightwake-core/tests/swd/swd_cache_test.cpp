// The suggested wind direction cache: budget, shared columns counted once, fingerprint equality.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "brightwake/core/swd/swd_cache.h"

namespace bw::core {
namespace {

// Each call makes a column with an identity of its own, even for equal contents. Tests that want
// sharing must pass the same pointer on.
std::shared_ptr<const TypedColumn> shared_column(TypedColumn c) {
  return std::make_shared<const TypedColumn>(std::move(c));
}

// Everything but the column is fixed, so two results built from one pointer are equal and count
// its data once.
SwdLogInput fingerprint(std::shared_ptr<const TypedColumn> ts) {
  SwdLogInput f;
  f.log_id = "log-1";
  f.resident_identity = "digest";
  f.length = 7;
  f.intervals = {{1, 2, 3}};
  SwdColumnSnapshot slot;
  slot.key = "sog";
  slot.buffers[0] = std::move(ts);
  f.columns[0] = slot;
  return f;
}

// An entry whose estimate is exactly `bytes`: the entry's fixed cost and a reserved text buffer.
SwdSourceEntry entry_of_size(std::uint64_t bytes) {
  SwdSourceEntry e;
  // Reserved capacity is counted, not text length, so no text has to be written. `bytes` must be
  // at least 120, or the unsigned subtraction wraps.
  e.fingerprint.reserve(bytes - 120);
  // Guards the helper itself: a reserve that rounded up would spoil the tests that sit exactly on
  // the budget.
  EXPECT_EQ(estimate_swd_source_bytes(e), bytes);
  return e;
}

TEST(SwdCache, estimate_counts_a_shared_column_once_by_identity) {
  auto ts = shared_column(std::vector<double>(1000));
  SwdSourceEntry e;
  e.log_inputs = {fingerprint(ts), fingerprint(ts)};
  // Spare vector capacity would otherwise enter the estimate and upset the exact sum below.
  e.log_inputs.shrink_to_fit();
  const std::uint64_t once = estimate_swd_source_bytes(e);
  // The entry, two log inputs of 400, one interval of three 8-byte numbers in each, then the
  // shared column once: 48 fixed plus 1000 doubles. That makes 9016.
  EXPECT_EQ(once, 120 + 2 * 400 + 2 * 24 + 48 + 8000);
  e.log_inputs[1].columns[0]->buffers[1] = shared_column(std::vector<std::uint8_t>(10));
  e.log_inputs[1].columns[0]->buffers[2] = shared_column(std::vector<float>(10));
  EXPECT_EQ(estimate_swd_source_bytes(e), once + 48 + 10 + 48 + 40);
  // An equal but separate column is another column.
  e.log_inputs[1].columns[0]->buffers[0] = shared_column(std::vector<double>(1000));
  // The old column still counts because the first log input holds it, so the new one adds its full
  // 8048.
  EXPECT_EQ(estimate_swd_source_bytes(e), once + 48 + 10 + 48 + 40 + 48 + 8000);
}

TEST(SwdCache, source_over_budget_or_not_cacheable_leaves_both_entries_empty) {
  SwdCache cache;
  // Exactly on the budget still fits; one byte more, further down, does not.
  store_swd_source(cache, entry_of_size(kSwdCacheBudgetBytes), true);
  EXPECT_TRUE(cache.source);
  // A result adds at least its fixed 440 bytes.
  store_swd_source(cache, entry_of_size(kSwdCacheBudgetBytes - 440), true);
  store_swd_result(cache, SwdRecommendation{});
  ASSERT_TRUE(cache.result);
  // A refused source also clears what was cached before it, and the result goes with it.
  store_swd_source(cache, entry_of_size(kSwdCacheBudgetBytes + 1), true);
  EXPECT_FALSE(cache.source);
  EXPECT_FALSE(cache.result);
  store_swd_source(cache, SwdSourceEntry{}, false);
  EXPECT_FALSE(cache.source);
}

TEST(SwdCache, result_must_fit_beside_the_cached_source) {
  SwdCache cache;
  // With no source cached, a result is not stored, however small.
  store_swd_result(cache, SwdRecommendation{});
  EXPECT_FALSE(cache.source);
  EXPECT_FALSE(cache.result);

  const std::uint64_t source_bytes = 1'000'000;
  store_swd_source(cache, entry_of_size(source_bytes), true);
  SwdRecommendation fits;
  // Fills the remaining budget to the last byte.
  fits.payload.reserve(kSwdCacheBudgetBytes - source_bytes - 440);
  store_swd_result(cache, std::move(fits));
  EXPECT_TRUE(cache.result);
  EXPECT_TRUE(cache.source);

  SwdRecommendation too_big;
  // Leaves 10 bytes free, which the 11 reserved for the filled series overrun by one. This shows
  // that both buffers are counted.
  too_big.payload.reserve(kSwdCacheBudgetBytes - source_bytes - 440 - 10);
  too_big.filled_series = Bytes();
  too_big.filled_series->reserve(11);
  store_swd_result(cache, std::move(too_big));
  EXPECT_FALSE(cache.result);
  // A result that does not fit takes the cached source down with it.
  EXPECT_FALSE(cache.source);
}

TEST(SwdCache, fingerprints_differ_in_any_field_or_column_identity) {
  auto ts = shared_column(std::vector<double>(3));
  const SwdLogInput base = fingerprint(ts);
  // Built separately but around the same column, so equality does not depend on sharing the whole
  // input.
  EXPECT_TRUE(swd_log_inputs_equal(std::vector{base}, std::vector{fingerprint(ts)}));
  std::vector<void (*)(SwdLogInput&)> changes = {
      [](SwdLogInput& f) { f.log_id += "x"; },
      [](SwdLogInput& f) { f.resident_identity.clear(); },
      [](SwdLogInput& f) { f.length++; },
      [](SwdLogInput& f) { f.sailing_class = "t"; },
      [](SwdLogInput& f) { f.heel_policy = 1; },
      [](SwdLogInput& f) { f.intervals[0][2] = 4; },
      [](SwdLogInput& f) {
        f.intervals.push_back({0, 0, 0});
      },
      [](SwdLogInput& f) { f.columns[0]->kinds[1] = 1; },
      [](SwdLogInput& f) { f.columns[0]->counts[0] = 9; },
      [](SwdLogInput& f) { f.columns[0]->key.reset(); },
      [](SwdLogInput& f) { f.columns[0]->buffers[0] = shared_column(std::vector<double>(3)); },
      [](SwdLogInput& f) { f.columns[0].reset(); },
      [](SwdLogInput& f) { f.columns[3] = SwdColumnSnapshot{}; },
  };
  for (std::size_t i = 0; i < changes.size(); ++i) {
    // A fresh copy for each change keeps the differences from adding up. Copying keeps the column
    // pointers, so untouched buffers still match the base.
    SwdLogInput changed = base;
    changes[i](changed);
    EXPECT_FALSE(swd_log_inputs_equal(std::vector{base}, std::vector{changed})) << i;
  }
}

}  // namespace
}  // namespace bw::core
