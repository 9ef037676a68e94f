// The analysis control operation's SWD action: the direction an application picks, the key that
// tells two applications apart, and the probe that answers alone when there is no suggestion.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "../../../brightwake-core/tests/selection/selection_test_support.h"
#include "brightwake/host/session/selection_operations.h"
#include "brightwake/host/session/swd_action.h"
#include "brightwake/json/reader.h"

namespace bw::host {
namespace {

TEST(SwdAction, repeating_an_action_alternates_between_a_direction_and_its_opposite) {
  SwdActionMemory memory;
  const struct {
    std::string key;
    double current;
    double suggested;
    double expected;
  } steps[] = {
      {"k", 10, 359.6, 0},    // first application: the suggestion rounded, 360 folded to 0
      {"k", 0, 359.6, 180},   // same key, wind where the last one put it: the opposite
      {"k", -180, 359.6, 0},  // -180 is 180 in a turn: the opposite again
      {"k", 5, 42.5, 43},     // the wind moved: the suggestion again, halves away from zero
      {"other", 43, 42.5, 43},  // another key: the suggestion
  };
  for (const auto& s : steps) {
    EXPECT_EQ(choose_swd_action_direction(memory, s.key, s.current, s.suggested), s.expected) << s.key << " " << s.current;
    EXPECT_EQ(memory.last_direction_deg, s.expected);
    EXPECT_EQ(memory.action_key, s.key);
  }
}

TEST(SwdAction, the_key_ignores_the_maneuver_dataset_and_follows_time_logs_and_source) {
  core::AnalysisControlIntent intent;
  intent.filters = core::default_selection_filters("a");
  intent.from_ts_ms = 1000;
  intent.to_ts_ms = 2000;
  core::RevisionSnapshot revisions;
  revisions.metadata_revision = 3;
  revisions.value_revision = 4;
  const std::vector<std::uint64_t> logs = {2, 1};
  const std::string key = swd_action_key(intent, revisions, logs, std::string("fnv1a64:00"));
  EXPECT_NE(key.find(R"("from":1000)"), std::string::npos) << key;
  EXPECT_NE(key.find(R"("logs":[2,1],"metadata":3,"source":"fnv1a64:00","to":2000)"), std::string::npos) << key;
  EXPECT_EQ(key.find("datasetKey"), std::string::npos) << key;

  core::AnalysisControlIntent dataset = intent;
  dataset.filters->maneuver.dataset_key = "other";
  EXPECT_EQ(swd_action_key(dataset, revisions, logs, std::string("fnv1a64:00")), key);
  core::AnalysisControlIntent later = intent;
  later.to_ts_ms = 3000;
  EXPECT_NE(swd_action_key(later, revisions, logs, std::string("fnv1a64:00")), key);
  EXPECT_NE(swd_action_key(intent, revisions, logs, std::nullopt), key);
}

TEST(SwdAction, without_a_suggestion_the_probe_answers_and_the_memory_stays) {
  ResidentSlot slot;
  slot.emplace(ResidentSessionRecord{core::testing::load_session({core::testing::session_log("a", 10)}), SwdActionMemory{}, {}});
  slot->swd_action = {90.0, std::string("kept")};
  const std::uint64_t revision = slot->session.revisions.selection_revision;
  auto answer = apply_analysis_control_intent(
      slot, R"({"contractName":"BrightwakeAnalysisControlIntent","contractVersion":1,"reason":"wind:suggest",)"
            R"("windDeg":45,"applySwd":true,"resetSwdAction":true})");
  ASSERT_TRUE(answer.ok()) << answer.error().detail;
  auto result = json::parse(*answer);
  ASSERT_TRUE(result.ok());
  const json::Array& operations = result->find("operations")->as_array();
  ASSERT_EQ(operations.size(), 3u);
  EXPECT_EQ(operations[1].as_string(), "selection:evaluate");
  EXPECT_EQ(operations[2].as_string(), "swd:recommend");
  EXPECT_EQ(slot->session.revisions.selection_revision, revision);
  EXPECT_EQ(slot->swd_action, (SwdActionMemory{90.0, std::string("kept")}));

  // A wind set by hand forgets the last action.
  auto by_hand = apply_analysis_control_intent(
      slot, R"({"contractName":"BrightwakeAnalysisControlIntent","contractVersion":1,"reason":"wind:manual",)"
            R"("windDeg":45,"commitWind":true})");
  ASSERT_TRUE(by_hand.ok()) << by_hand.error().detail;
  EXPECT_EQ(slot->swd_action, SwdActionMemory{});

  auto refused = apply_analysis_control_intent(slot, R"({"contractName":"BrightwakeAnalysisControlIntent"})");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code, "invalid_json");
  EXPECT_EQ(refused.error().operation, "applyAnalysisControlIntent");
}

TEST(SwdAction, a_leg_change_with_apply_swd_still_probes_first) {
  // The leg change skips the suggestion, so the detached probe is the answer and nothing is committed.
  ResidentSlot slot;
  slot.emplace(ResidentSessionRecord{core::testing::load_session({core::testing::session_log("a", 10)}), SwdActionMemory{}, {}});
  slot->swd_action = {90.0, std::string("kept")};
  const std::uint64_t revision = slot->session.revisions.selection_revision;
  auto answer = apply_analysis_control_intent(
      slot, R"({"contractName":"BrightwakeAnalysisControlIntent","contractVersion":1,"reason":"leg",)"
            R"("windDeg":45,"previousSelectedLeg":"1","applySwd":true})");
  ASSERT_TRUE(answer.ok()) << answer.error().detail;
  auto result = json::parse(*answer);
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result->find("swdRecommendation"), nullptr) << *answer;
  EXPECT_EQ(slot->session.revisions.selection_revision, revision) << *answer;
  EXPECT_EQ(slot->swd_action, (SwdActionMemory{90.0, std::string("kept")}));
}

TEST(SelectionOperations, a_request_is_parsed_as_json_before_its_reader_reads_it) {
  // Every member, unknown ones included, is read as JSON first: nested too deep, a number out of
  // range or a lone surrogate is told before the record reader runs, and a text that is JSON but no
  // request gets the reader's own message. The flags are seen beside any member the parse accepts.
  ResidentSlot slot;
  slot.emplace(ResidentSessionRecord{core::testing::load_session({core::testing::session_log("a", 10)}), SwdActionMemory{}, {}});
  const std::string selection = json::write_contract_compact(core::testing::neutral_selection_request(slot->session));
  const std::string intent =
      R"({"contractName":"BrightwakeAnalysisControlIntent","contractVersion":1,"reason":"wind:suggest","windDeg":45})";
  const auto with = [](const std::string& text, const std::string& members) {
    return text.substr(0, text.size() - 1) + members + "}";
  };
  const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  using Operation = std::function<HostResult<std::string>(std::string_view)>;
  const Operation select = [&](std::string_view text) { return get_selection_result(slot, text); };
  const Operation control = [&](std::string_view text) { return apply_analysis_control_intent(slot, text); };
  struct Case {
    const Operation* operation;
    std::string text;
    std::string detail;  // empty: answered; without a position: the message before it
  };
  const Case cases[] = {
      {&select, with(selection, R"(,"zz":)" + nested(126)), ""},
      {&select, with(selection, R"(,"zz":)" + nested(126) + R"(,"detached":true)"), ""},
      {&select, with(selection, R"(,"zz":)" + nested(127)), "recursion limit exceeded"},
      {&select, with(selection, R"(,"zz":1e400)"), "number out of range"},
      {&select, with(selection, R"(,"zz":"\ud800")"), "unexpected end of hex escape"},
      {&select, R"({"contractName":"x"}  x)", "trailing characters at line 1 column 23"},
      {&select, R"({"contractName":"x"})", "missing field `contractVersion` at line 1 column 20"},
      {&select, selection + " x", "trailing characters at line 1 column " + std::to_string(selection.size() + 2)},
      {&control, with(intent, R"(,"zz":)" + nested(126) + R"(,"applySwd":true)"), ""},
      {&control, with(intent, R"(,"zz":)" + nested(200) + R"(,"applySwd":true)"), "recursion limit exceeded"},
      {&control, with(intent, R"(,"zz":1e400)"), "number out of range"},
      {&control, with(intent, R"(,"zz":"\ud800")"), "unexpected end of hex escape"},
      {&control, R"({"contractName":"x"}  x)", "trailing characters at line 1 column 23"},
      {&control, R"({"contractName":"x"})", "missing field `contractVersion` at line 1 column 20"},
  };
  for (const Case& c : cases) {
    const std::uint64_t revision = slot->session.revisions.selection_revision;
    auto answer = (*c.operation)(c.text);
    if (c.detail.empty()) {
      EXPECT_TRUE(answer.ok()) << c.text.substr(0, 120) << ": " << answer.error().detail;
      // The detached flag beside the deep member is still seen: the session keeps its selection.
      const bool detached = c.text.find("detached") != std::string::npos;
      if (c.operation == &select) {
        EXPECT_EQ(slot->session.revisions.selection_revision == revision, detached);
      }
    } else {
      ASSERT_FALSE(answer.ok()) << c.text;
      EXPECT_EQ(answer.error().code, "invalid_json");
      const std::string& detail = answer.error().detail;
      const bool positioned = c.detail.find(" at line ") != std::string::npos;
      EXPECT_EQ(positioned ? detail : detail.substr(0, detail.find(" at line ")), c.detail) << c.text.substr(0, 120);
    }
  }
}

}  // namespace
}  // namespace bw::host
