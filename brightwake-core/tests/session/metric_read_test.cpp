// The batch metric read: the whole request checked first, then rows read through the resolved
// columns.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brightwake/core/session/metric_read.h"
#include "brightwake/core/session/snapshot_load.h"
#include "brightwake/json/record.h"
#include "core_test_support.h"
#include "session_fixtures.h"

namespace bw::core {
namespace {

using testing::session_log;
using testing::session_snapshot;

// Every test starts from the same two logs: handle 1 is log "a" with five rows and sog values 1 to
// 5, and handle 2 is log "b" with two rows and no sog column. Row bounds and missing-column cases
// below all depend on these lengths and on the difference between the logs.
class MetricRead : public ::testing::Test {
 protected:
  // A fatal assertion here makes gtest skip the test body, so no test reads a session that failed
  // to load.
  void SetUp() override {
    auto snapshot = deserialize_core_state_snapshot(session_snapshot(
        {session_log("a", 5, {{"sog", "value", "f32", {1, 2, 3, 4, 5}, {}}}), session_log("b", 2)}));
    ASSERT_TRUE(snapshot.ok());
    auto loaded = load_core_state_snapshot(std::move(snapshot).value());
    ASSERT_TRUE(loaded.ok());
    session = std::move(loaded).value();
  }

  // Takes the query objects as comma-joined JSON text and parses them through the real contract
  // reader. A function that returns a value cannot use ASSERT, so a parse failure is recorded and
  // an empty request returned; the caller then goes on with no queries.
  static MetricBatchReadRequest request(const std::string& queries) {
    auto r = json::read_contract_from_text<MetricBatchReadRequest>(
        R"({"contractName":"BrightwakeMetricBatchReadRequest","contractVersion":1,"queries":[)" + queries + "]}");
    EXPECT_TRUE(r.ok()) << (r ? "" : r.error());
    return r ? std::move(r).value() : MetricBatchReadRequest{};
  }

  ResidentSession session;
};

// The two spans of q1 are half-open, so they take rows 0, 1, 3 and 4 and leave out row 2: values
// 1, 2, 4, 5. The id is echoed with its blanks, while the key SOG comes back as sog. A query that
// finds no column still succeeds: it gets one zero per requested row, each marked invalid, and a
// warning.
TEST_F(MetricRead, reads_rows_of_every_span_with_validity) {
  auto result = read_metrics(session, request(
      R"({"queryId":" q1 ","logHandle":1,"requestedKey":"SOG","resolvedKey":null,"spans":[{"startRow":0,"endRowExclusive":2},{"startRow":3,"endRowExclusive":5}]},)"
      R"({"queryId":"q2","logHandle":2,"requestedKey":"twa","resolvedKey":null,"spans":[{"startRow":0,"endRowExclusive":2}]})"));
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(json::write_contract_compact(*result),
            R"({"contractName":"BrightwakeMetricBatchReadResult","contractVersion":1,"results":[)"
            R"({"queryId":" q1 ","logHandle":1,"requestedKey":"sog","source":{"key":"sog","sourceKind":"value","storageMode":"dense"},"values":[1.0,2.0,4.0,5.0],"validity":[true,true,true,true]},)"
            R"({"queryId":"q2","logHandle":2,"requestedKey":"twa","source":null,"values":[0.0,0.0],"validity":[false,false]}],)"
            R"("diagnostics":[{"level":"warning","code":"metric_not_found","message":"Metric twa is unavailable for log handle 2","queryId":"q2"}]})");
}

// Queries that name one column many times, and queries that differ from them only in their log or
// resolved key, are answered as each one alone.
TEST_F(MetricRead, a_batch_answers_each_query_as_it_is_answered_alone) {
  // The resolved key is pasted in unquoted, so a caller passes either null or a text that carries
  // its own quotes.
  const auto query = [](const std::string& id, int handle, const std::string& key, const std::string& resolved,
                        const std::string& spans) {
    return R"({"queryId":")" + id + R"(","logHandle":)" + std::to_string(handle) + R"(,"requestedKey":")" + key +
           R"(","resolvedKey":)" + resolved + R"(,"spans":)" + spans + "}";
  };
  const std::string two = R"([{"startRow":0,"endRowExclusive":2}])";
  // Rows 1, 3 and 4, which need a log of at least five rows. Only queries on handle 1 use it; on
  // the two-row log they would be refused and take the whole batch with them.
  const std::string later = R"([{"startRow":1,"endRowExclusive":2},{"startRow":3,"endRowExclusive":5}])";
  // Neighbours differ in one respect at a time: a and c in their spans, a and h in their log, e
  // and f in their resolved key. An answer reused for the wrong query would therefore show up as a
  // difference from the query read alone.
  const std::vector<std::string> queries = {
      query("a", 1, "sog", "null", two),       query("b", 2, "sog", "null", two),
      query("c", 1, "sog", "null", later),     query("d", 1, "SOG", "null", two),
      query("e", 1, "boat", "\"sog\"", two),   query("f", 1, "boat", "null", two),
      query("g", 1, "boat", "\"sog\"", later), query("h", 2, "sog", "null", two),
      query("i", 1, "so", "\"gsog\"", two),     query("j", 1, "sog", "null", later),
  };
  std::string batch;
  for (const std::string& q : queries) batch += (batch.empty() ? "" : ",") + q;
  auto together = read_metrics(session, request(batch));
  ASSERT_TRUE(together.ok());
  ASSERT_EQ(together->results.size(), queries.size());
  for (std::size_t i = 0; i < queries.size(); ++i) {
    auto alone = read_metrics(session, request(queries[i]));
    ASSERT_TRUE(alone.ok());
    EXPECT_EQ(json::write_contract_compact(together->results[i]), json::write_contract_compact(alone->results[0]))
        << queries[i];
  }
  // Log "b" has no sog, which accounts for b and h; f asks for boat with nothing resolved, and i
  // resolves to gsog, which log "a" does not hold.
  EXPECT_EQ(together->diagnostics.size(), 4u);  // b, f, h and i find no column
}

TEST_F(MetricRead, refuses_bad_queries_with_every_diagnostic) {
  struct Case {
    std::string name;
    std::string queries;
    std::vector<std::string> codes;
  };
  const auto query = [](const std::string& id, int handle, const std::string& key, const std::string& spans) {
    return R"({"queryId":")" + id + R"(","logHandle":)" + std::to_string(handle) + R"(,"requestedKey":")" + key +
           R"(","resolvedKey":null,"spans":[)" + spans + "]}";
  };
  const std::string s03 = R"({"startRow":0,"endRowExclusive":3})";
  // The expected codes are compared as a whole list, so an extra or reordered diagnostic fails
  // too. Ids are compared without their surrounding blanks, which makes " a " a duplicate of "a".
  // With an unknown handle, only the handle is reported, although that query also has a bad key
  // and an empty span.
  const std::vector<Case> cases = {
      {"overlapping spans", query("a", 1, "sog", s03 + R"(,{"startRow":2,"endRowExclusive":5})"), {"metric_query_span_order"}},
      {"empty span", query("a", 1, "sog", R"({"startRow":4,"endRowExclusive":4})"), {"metric_query_span_empty"}},
      {"span past the end", query("a", 1, "sog", R"({"startRow":0,"endRowExclusive":6})"), {"metric_query_span_bounds"}},
      {"blank id and duplicate", query("  ", 1, "sog", s03) + "," + query("a", 1, "sog", s03) + "," + query(" a ", 1, "sog", s03),
       {"metric_query_id", "metric_query_duplicate_id"}},
      {"unknown handle hides the rest", query("a", 9, "!!", R"({"startRow":4,"endRowExclusive":4})"), {"metric_query_log_handle"}},
      {"key without letters", query("a", 1, "--", s03), {"metric_query_key"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = read_metrics(session, request(c.queries));
    ASSERT_FALSE(result.ok());
    std::vector<std::string> codes;
    for (const auto& d : result.error()) codes.push_back(d.code);
    EXPECT_EQ(codes, c.codes);
  }
  // An end of 5 is accepted for this five-row log because ends are exclusive; 6 is the first one
  // refused.
  auto bounds = read_metrics(session, request(query("a", 1, "sog", R"({"startRow":0,"endRowExclusive":6})")));
  ASSERT_FALSE(bounds.ok());
  EXPECT_EQ(bounds.error().front().message, "Metric span end 6 exceeds log length 5");
  EXPECT_EQ(bounds.error().front().query_id, "a");
}

// Row indexes are sizes: their refusals name "usize", not "u64".
TEST(MetricReadRequest, row_indexes_are_read_as_sizes) {
  auto r = json::read_contract_from_text<MetricRowSpan>(R"({"startRow":-1,"endRowExclusive":2})");
  ASSERT_FALSE(r.ok());
  // Finding the text at position 0 makes this a prefix check, so whatever follows in the error
  // message is left open.
  EXPECT_EQ(r.error().rfind("invalid value: integer `-1`, expected usize", 0), 0u) << r.error();
}

// A batch long enough to be read in parts side by side answers as it does read in order, its
// warnings in query order.
TEST_F(MetricRead, a_long_batch_read_in_parts_is_the_batch_read_in_order) {
  std::string batch;
  for (int i = 0; i < 40'000; ++i) {
    // Every seventh query names a key no log holds, every fifth reads the other log.
    const std::string key = i % 7 == 0 ? "twa" : "sog";
    // The other log has no sog either, so a query warns when its number divides by 5 or by 7.
    // Spans start at row 0 or 1 in turn, giving two values or one, so a misplaced result would
    // also have the wrong size.
    const int handle = i % 5 == 0 ? 2 : 1;
    batch += (i == 0 ? "" : ",") + std::string(R"({"queryId":"q)") + std::to_string(i) + R"(","logHandle":)" +
             std::to_string(handle) + R"(,"requestedKey":")" + key + R"(","resolvedKey":null,"spans":[{"startRow":)" +
             std::to_string(i % 2) + R"(,"endRowExclusive":2}]})";
  }
  const MetricBatchReadRequest long_request = request(batch);
  auto in_order = read_metrics(session, long_request);
  ASSERT_TRUE(in_order.ok());
  // Without any warnings the comparison below would say nothing about their order.
  ASSERT_FALSE(in_order->diagnostics.empty());
  test::ThreadPerPart threads(6);
  auto in_parts = read_metrics(session, long_request, threads);
  ASSERT_TRUE(in_parts.ok());
  // Comparing inside EXPECT_TRUE keeps a failure from printing both very long texts.
  EXPECT_TRUE(json::write_contract_compact(*in_parts) == json::write_contract_compact(*in_order));
}

// The rows of all spans are counted over the whole read: the bound is taken, one row more is refused
// before any is read, naming the bound.
TEST(MetricReadBound, answers_up_to_the_bound_of_values_over_all_queries) {
  constexpr std::uint64_t kRows = 100'000;
  auto snapshot =
      deserialize_core_state_snapshot(session_snapshot({session_log("long", kRows), session_log("short", 2)}));
  ASSERT_TRUE(snapshot.ok());
  auto loaded = load_core_state_snapshot(std::move(snapshot).value());
  ASSERT_TRUE(loaded.ok());
  ResidentSession session = std::move(loaded).value();
  // `whole` queries of the long log in one span, `split` in two, and `extra` rows of the short log.
  const auto queries = [&](std::uint64_t whole, std::uint64_t split, std::uint64_t extra) {
    MetricBatchReadRequest r{"BrightwakeMetricBatchReadRequest", 1, {}};
    for (std::uint64_t i = 0; i < whole + split; ++i) {
      // A split query covers the same rows as a whole one, 0 to 50,000 and 50,000 to 100,000, so
      // only the number of spans changes and not the total.
      std::vector<MetricRowSpan> spans = {{0, kRows}};
      if (i >= whole) spans = {{0, kRows / 2}, {kRows / 2, kRows}};
      r.queries.push_back({"q" + std::to_string(i), 1, "x", std::nullopt, std::move(spans)});
    }
    if (extra > 0) r.queries.push_back({"extra", 2, "x", std::nullopt, {{0, extra}}});
    return r;
  };
  constexpr std::uint64_t kWhole = kMaxRowsPerRead / kRows;
  // If the bound were not a multiple of the log length, the cases at the bound would ask for fewer
  // rows than they claim.
  static_assert(kWhole * kRows == kMaxRowsPerRead);
  // With a bound of 10,000,000 and 100,000 rows per query, kWhole is 100. The third case asks for
  // 99 whole queries, one split one and one extra row: 10,000,001.
  const struct {
    std::string name;
    MetricBatchReadRequest request;
    std::uint64_t asked;
  } cases[] = {
      {"at the bound", queries(kWhole, 0, 0), kMaxRowsPerRead},
      {"at the bound, spans counted together", queries(kWhole - 1, 1, 0), kMaxRowsPerRead},
      {"one row past it", queries(kWhole - 1, 1, 1), kMaxRowsPerRead + 1},
      {"two rows past it", queries(kWhole, 0, 2), kMaxRowsPerRead + 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = read_metrics(session, c.request);
    if (c.asked <= kMaxRowsPerRead) {
      ASSERT_TRUE(result.ok());
      std::uint64_t values = 0;
      for (const MetricReadResult& r : result->results) values += r.values.size();
      EXPECT_EQ(values, c.asked);
      continue;
    }
    ASSERT_FALSE(result.ok());
    ASSERT_EQ(result.error().size(), 1u);
    EXPECT_EQ(result.error()[0].code, "metric_read_value_bound");
    // The message gives the full total asked for, not the count at which the bound was passed: two
    // rows over reads 10000002.
    EXPECT_EQ(result.error()[0].message, "A metric read answers at most 10000000 values over all its queries; this one "
                                         "asks for " + std::to_string(c.asked) + ".");
  }
}

}  // namespace
}  // namespace bw::core
