// The suggested-wind action alternates between a direction and its reciprocal while it repeats.
#include "brightwake/host/host_application/analysis_action_helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "brightwake/json/record.h"

namespace bw::host {
namespace {

// Drives the direction choice through a sequence of steps that share one memory, then checks a
// fixed error record. Each step starts from what the one before it left, so the order of the table
// matters.
TEST(AnalysisActionHelpers, swd_action_alternates_while_it_repeats) {
  SwdActionMemory memory;
  struct Step {
    std::string key;
    double current, suggested, expected;
  };
  // Step four folds 408 to the remembered 48 and turns to 228, and step five folds -132 to 228 and
  // turns back to 48. A current direction of 10 or a new key starts again from the suggestion.
  const Step steps[] = {
      {"k", 123, 47.5, 48},   {"k", 48, 47.5, 228},   {"k", 228, 47.5, 48},  {"k", 408, 47.5, 228},
      {"k", -132, 47.5, 48},  {"k", 10, 47.5, 48},    {"other", 48, 47.5, 48}, {"othe", 48, 359.6, 0},
      {"othe", 0, 1, 180},    {"x", 0, -10.6, 349},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.key + " " + std::to_string(s.current));
    EXPECT_EQ(choose_swd_action_direction(memory, s.key, s.current, s.suggested), s.expected);
    // The memory must hold the applied direction, not the suggested one, or the next repeat would
    // not be recognised.
    EXPECT_EQ(memory, (SwdActionMemory{s.expected, s.key}));
  }
  // A current direction that is not finite never repeats; a NaN recommendation is remembered as is.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(choose_swd_action_direction(memory, "x", nan, 10), 10);
  EXPECT_TRUE(std::isnan(choose_swd_action_direction(memory, "x", 11, nan)));
  // The memory holds NaN after the previous call, and even a NaN current direction does not match
  // it, so the suggestion is applied.
  EXPECT_EQ(choose_swd_action_direction(memory, "x", nan, 20), 20);
}

// The record is compared as complete text, fixing the operation name, code and detail together.
TEST(AnalysisActionHelpers, crosslog_directory_error) {
  EXPECT_EQ(json::write_contract_compact(crosslog_directory_too_large_error()),
            R"({"contractName":"BrightwakeCoreSessionHostError","contractVersion":1,)"
            R"("operation":"computeCrosslogDetachedPacked","code":"serialization_failed",)"
            R"("detail":"crosslog result directory too large","diagnostics":[]})");
}

}  // namespace
}  // namespace bw::host
