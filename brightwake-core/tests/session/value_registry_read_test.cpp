// The value registry batch read: request checks in order, active rows and relabelled defaults.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brightwake/core/session/snapshot_load.h"
#include "brightwake/core/session/value_registry_read.h"
#include "brightwake/json/record.h"
#include "core_test_support.h"
#include "session_fixtures.h"

namespace bw::core {
namespace {

using testing::core_state;
using testing::session_log;
using testing::value_definition;
using testing::value_registry;

// Each test gets its own session, loaded through the full path from snapshot text. The registry
// holds two rows, boat_speed and sog, so a key such as mystery has no row and must be answered
// from the default definition.
class ValueRegistryRead : public ::testing::Test {
 protected:
  // The fatal assertions guard each stage, since the next one moves the value out of the result.
  // If one fails here, googletest skips the test body, so no test runs on a half-loaded session.
  void SetUp() override {
    auto boat_speed = value_definition("boat_speed");
    // The fixture setter takes raw JSON text, which is why the string carries its own quotes. The
    // show name differs from the key, so a test can tell a stored row from a relabelled default.
    boat_speed.set("showName", "\"Boat speed\"");
    auto registry = value_registry().set("rows", "[" + boat_speed.text() + "," + value_definition("sog").text() + "]");
    auto snapshot = deserialize_core_state_snapshot(
        core_state().set("logs", "[" + session_log("a", 2) + "]").set("valueRegistry", registry.text()).text());
    ASSERT_TRUE(snapshot.ok()) << snapshot.error();
    auto loaded = load_core_state_snapshot(std::move(snapshot).value());
    ASSERT_TRUE(loaded.ok());
    session = std::move(loaded).value();
  }

  // Splices both arguments into the text unquoted, so a caller can pass no query, one or several,
  // in object or array form, and a version other than 1. A text that does not read is recorded as
  // a failure and gives an empty request, because a fatal assertion cannot be used in a function
  // that returns a value.
  static ValueRegistryBatchReadRequest request(const std::string& queries, const std::string& version = "1") {
    auto r = json::read_contract_from_text<ValueRegistryBatchReadRequest>(
        R"({"contractName":"BrightwakeValueRegistryBatchReadRequest","contractVersion":)" + version +
        R"(,"queries":[)" + queries + "]}");
    EXPECT_TRUE(r.ok()) << (r ? "" : r.error());
    return r ? std::move(r).value() : ValueRegistryBatchReadRequest{};
  }

  ResidentSession session;
};

TEST_F(ValueRegistryRead, answers_rows_and_relabelled_defaults_in_query_order) {
  // One query is in object form and the other in array form. The padding around q1 and Boat Speed
  // must be gone from the answer, with the key normalised to boat_speed.
  auto result = read_value_registry(
      session, request(R"({"queryId":" q1 ","key":"  Boat Speed "},["q2","mystery"])"));
  ASSERT_TRUE(result.ok());
  ASSERT_EQ(result->results.size(), 2u);
  const ValueRegistryReadResult& active = result->results[0];
  EXPECT_EQ(active.query_id, "q1");
  EXPECT_EQ(active.requested_key, "boat_speed");
  EXPECT_EQ(active.source, ValueRegistrySource::active);
  EXPECT_EQ(active.definition.show_name, "Boat speed");

  const ValueRegistryReadResult& fallback = result->results[1];
  // Copying the session's own default and changing just the key and show name means that a change
  // to any other field of the fallback fails the comparison.
  ValueDefinition expected = session.value_registry->default_definition;
  expected.key = "mystery";
  expected.show_name = "mystery";
  EXPECT_EQ(fallback.source, ValueRegistrySource::default_definition);
  EXPECT_EQ(fallback.definition, expected);
  EXPECT_TRUE(result->diagnostics.empty());

  const std::string text = json::write_contract_compact(*result);
  // Searching backwards from position 0 can match at the start alone, so a result of 0 proves the
  // text begins with this prefix and fixes the order of the written members.
  EXPECT_EQ(text.rfind(R"({"contractName":"BrightwakeValueRegistryBatchReadResult","contractVersion":1,"results":[)"
                       R"({"queryId":"q1","requestedKey":"boat_speed","source":"active","definition":{"key":"boat_speed",)",
                       0),
            0u);
  // The written form of the default_definition source is the shorter word default.
  EXPECT_NE(text.find(R"("source":"default","definition":{"key":"mystery","showName":"mystery")"), std::string::npos);
}

// Queries that repeat a key (the same text, texts that normalise alike, an unknown key relabelled)
// are answered as each one alone.
TEST_F(ValueRegistryRead, a_batch_answers_each_query_as_it_is_answered_alone) {
  // The unknown key mystery sits between repeats of Boat Speed, so an answer kept for one key and
  // given to another would show up as a difference.
  const std::vector<std::string> queries = {
      R"(["a","Boat Speed"])", R"(["b","mystery"])", R"(["c","Boat Speed"])", R"(["d","boat_speed"])",
      R"(["e","mystery"])",    R"(["f","Mystery!"])", R"(["g","sog"])",       R"(["h","Boat Speed"])",
  };
  std::string batch;
  for (const std::string& q : queries) batch += (batch.empty() ? "" : ",") + q;
  auto together = read_value_registry(session, request(batch));
  ASSERT_TRUE(together.ok());
  ASSERT_EQ(together->results.size(), queries.size());
  for (std::size_t i = 0; i < queries.size(); ++i) {
    // A batch of one has its answer at index 0. The query id is part of the compared result, so a
    // reused answer must still carry the id of the query it serves.
    auto alone = read_value_registry(session, request(queries[i]));
    ASSERT_TRUE(alone.ok());
    EXPECT_EQ(together->results[i], alone->results[0]) << queries[i];
  }
  // The answers filled in parts side by side, each key's first answer read by later parts, are
  // those made in order.
  test::ThreadPerPart threads(4);
  // Comparing the whole vectors checks the order of the answers as well as their content.
  auto in_parts = read_value_registry(session, request(batch), threads);
  ASSERT_TRUE(in_parts.ok());
  EXPECT_EQ(in_parts->results, together->results);
}

TEST_F(ValueRegistryRead, refuses_with_every_diagnostic_in_order) {
  struct Expected {
    std::string code;
    std::string message;
    // Empty when the problem concerns the whole request, or when the query's id is blank after
    // trimming and so cannot name it.
    std::optional<std::string> query_id;
  };
  // The cases with two diagnostics show that checking goes on after the first problem: a wrong
  // version does not hide the empty query list, and a blank id does not hide the bad key.
  const struct {
    const char* name;
    ValueRegistryBatchReadRequest request;
    std::vector<Expected> diagnostics;
  } cases[] = {
      {"no queries", request(""), {{"registry_read_queries", "At least one value registry query is required", {}}}},
      {"version and no queries",
       request("", "2"),
       {{"registry_read_contract_version", "Expected registry batch read version 1, got 2", {}},
        {"registry_read_queries", "At least one value registry query is required", {}}}},
      {"duplicate after trimming",
       request(R"({"queryId":"q1","key":"sog"},{"queryId":" q1","key":"sog"})"),
       {{"registry_read_query_id_duplicate", "Duplicate registry query id q1", "q1"}}},
      {"key of punctuation",
       request(R"({"queryId":"q1","key":"!!!"})"),
       {{"registry_read_key", "Registry query key must normalize to a non-empty value", "q1"}}},
      {"blank id and blank key",
       request(R"({"queryId":"  ","key":"--"})"),
       {{"registry_read_query_id", "Registry query id is required", {}},
        {"registry_read_key", "Registry query key must normalize to a non-empty value", {}}}},
  };
  for (const auto& c : cases) {
    auto result = read_value_registry(session, c.request);
    ASSERT_FALSE(result.ok()) << c.name;
    // The sizes must agree before the loop indexes both lists; this also catches a surplus
    // diagnostic.
    ASSERT_EQ(result.error().size(), c.diagnostics.size()) << c.name;
    for (std::size_t i = 0; i < c.diagnostics.size(); ++i) {
      EXPECT_EQ(result.error()[i], core_error_with_detail(c.diagnostics[i].code, c.diagnostics[i].message,
                                                          c.diagnostics[i].query_id))
          << c.name << " #" << i;
    }
  }

  // The name is changed after reading because the helper always writes the right one. The reader
  // accepts other names, so it is the registry read that must refuse this request.
  ValueRegistryBatchReadRequest renamed = request(R"({"queryId":"q","key":"sog"})");
  renamed.contract_name = "BrightwakeValueRegistryReadRequest";
  auto refused = read_value_registry(session, renamed);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error()[0].message,
            "Expected BrightwakeValueRegistryBatchReadRequest, got BrightwakeValueRegistryReadRequest");
}

// The array form gives the members by position: name, version, queries, and within a query its id
// and key. Both forms must read to equal requests, with the unknown label member ignored.
TEST(ValueRegistryReadRequest, reads_both_forms_and_refuses_short_arrays) {
  auto object = json::read_contract_from_text<ValueRegistryBatchReadRequest>(
      R"({"contractName":"n","contractVersion":1,"queries":[{"queryId":"q","key":"k","label":"x"}]})");
  auto array = json::read_contract_from_text<ValueRegistryBatchReadRequest>(R"(["n",1,[["q","k"]]])");
  ASSERT_TRUE(object.ok());
  ASSERT_TRUE(array.ok());
  EXPECT_EQ(*object, *array);

  auto missing = json::read_contract_from_text<ValueRegistryBatchReadRequest>(R"({"contractName":"n","contractVersion":1})");
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("missing field `queries`"), std::string::npos);
  // The inner array has an id but no key. The error must name the query type and its length of 2,
  // not the enclosing request.
  auto short_query = json::read_contract_from_text<ValueRegistryBatchReadRequest>(R"(["n",1,[["q"]]])");
  ASSERT_FALSE(short_query.ok());
  EXPECT_NE(short_query.error().find("struct ValueRegistryReadQuery with 2 elements"), std::string::npos);
}

TEST(ValueRegistryReadRequest, bounds_the_nesting_of_unknown_keys_like_read_values) {
  // The request is level 1 and a query level 3: 124 levels under a query's unknown key reach 127.
  auto with_unknown = [](std::size_t levels) {
    // Builds arrays nested inside each other, so 2 levels give [[]]. The closing brackets match
    // the opening ones, which leaves depth as the sole reason to refuse the text.
    return R"({"contractName":"n","contractVersion":1,"queries":[{"queryId":"q","key":"k","note":)" +
           std::string(levels, '[') + std::string(levels, ']') + "}]}";
  };
  EXPECT_TRUE(json::read_contract_from_text<ValueRegistryBatchReadRequest>(with_unknown(124)).ok());
  // Even a value that would be skipped counts towards the limit, so this depth must end in an
  // ordinary error instead of using up the stack.
  auto deep = json::read_contract_from_text<ValueRegistryBatchReadRequest>(with_unknown(100'000));
  ASSERT_FALSE(deep.ok());
  // The expected text is 24 characters long; whatever follows it in the message is left out of the
  // comparison.
  EXPECT_EQ(deep.error().substr(0, 24), "recursion limit exceeded");
}

}  // namespace
}  // namespace bw::core
