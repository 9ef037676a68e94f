// The recompute answers are written in their declared key order with the stated omissions.
#include "brightwake/core/session/recompute_results.h"

#include <gtest/gtest.h>

#include "brightwake/core/swd/swd_estimation.h"

namespace bw::core {
namespace {

// Whether the keys appear in this order in the text.
bool keys_in_order(const std::string& text, std::initializer_list<std::string_view> keys) {
  // Each search starts at the previous match, so a key that occurs only earlier in the text counts
  // as missing. The keys need not be adjacent, and they match at any nesting depth.
  std::size_t at = 0;
  for (std::string_view key : keys) {
    // The quotes and the colon keep a key from matching inside a longer key or a plain string
    // value.
    at = text.find("\"" + std::string(key) + "\":", at);
    if (at == std::string::npos) return false;
  }
  return true;
}

TEST(RecomputeResults, auto_derived_result_leaves_out_an_absent_batch) {
  BrightwakeAutoDerivedResult result;
  result.scope = AutoDerivedScope::wind_dependent;
  const std::string text = json::write_contract_compact(result);
  EXPECT_TRUE(keys_in_order(text, {"contractName", "contractVersion", "scope", "reason", "outputs"})) << text;
  // Looking for the two neighbours as one piece of text shows that nothing is written between them
  // when the batch is absent; the same gap takes the batch once it is set below.
  EXPECT_NE(text.find("\"registryKeysAdded\":[],\"revisions\":"), std::string::npos) << text;
  EXPECT_EQ(text.find("mutationBatch"), std::string::npos);
  EXPECT_NE(text.find("\"scope\":\"wind_dependent\""), std::string::npos);
  result.mutation_batch = AtomicMutationBatchResult{};
  EXPECT_NE(json::write_contract_compact(result).find("\"registryKeysAdded\":[],\"mutationBatch\":{"),
            std::string::npos);
}

// Writing, reading back and comparing the whole struct catches a member that is written but not
// read, which the key order check alone would miss.
TEST(RecomputeResults, wind_result_round_trips_in_declared_order) {
  BrightwakeWindRecomputeResult result;
  result.wind_deg = 330;
  result.logs.push_back({7, "a", {"updistabs", "atw"}});
  result.diagnostics.push_back(core_warning_with_detail("wind_optional_source_missing", "m"));
  const std::string text = json::write_contract_compact(result);
  EXPECT_TRUE(keys_in_order(text, {"contractName", "contractVersion", "windDeg", "mutation", "logs", "diagnostics"}));
  auto back = json::read_contract_from_text<BrightwakeWindRecomputeResult>(text);
  // The test must stop here on failure, since the next line dereferences the result.
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, result);
}

// Two conventions meet here: absent numbers are written as null, while the fingerprint is looked
// for once it has been set.
TEST(RecomputeResults, swd_recommendation_without_direction_writes_nulls_and_no_fingerprint) {
  BrightwakeSwdRecommendation rec;
  const std::string text = json::write_contract_compact(rec);
  EXPECT_NE(text.find("\"swdDeg\":null,\"axisDeg\":null"), std::string::npos) << text;
  // A plain number at its default is written as 0.0, so zero and null stay distinct for a reader.
  EXPECT_NE(text.find("\"heelAgreement\":0.0,\"orientationFirstMedianKn\":null"), std::string::npos) << text;
  rec.diagnostics.source_fingerprint = "fnv1a64:0000000000000000";
  EXPECT_NE(json::write_contract_compact(rec).find("\"sourceFingerprint\":\"fnv1a64:"), std::string::npos);
}

// A default summary has no events, and its counts must still come out as an object, {}, rather
// than null or an array.
TEST(RecomputeResults, maneuver_summary_without_events_has_an_empty_count_object) {
  BrightwakeManeuverRecomputeCommitReceipt receipt;
  receipt.summaries.push_back(ManeuverDetectionSummary{});
  const std::string text = json::write_contract_compact(receipt);
  EXPECT_NE(text.find("\"eventCounts\":{},\"typeSpecs\":{}"), std::string::npos) << text;
  BrightwakeManeuverDetectionResult detection;
  // One default entry makes the writer go through a log's counts as well as the outer members.
  detection.logs.push_back(ManeuverDetectionLogCounts{});
  EXPECT_TRUE(keys_in_order(json::write_contract_compact(detection),
                            {"windDeg", "mutation", "logs", "candidateRejectionCounts", "diagnostics", "summaries"}));
}

}  // namespace
}  // namespace bw::core
