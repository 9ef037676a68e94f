// Metric aggregates: the request checks in order, the statistics per query and the warnings that
// replace a value without failing the batch.
#include <gtest/gtest.h>

#include "../selection/selection_test_support.h"
#include "brightwake/core/selection/selection_resolution.h"
#include "brightwake/core/session/metric_aggregate.h"
#include "brightwake/core/session/snapshot_load.h"
#include "brightwake/core/windows/table_export/table_export_cells.h"
#include "brightwake/json/record.h"
#include "session_fixtures.h"

namespace bw::core {
namespace {

using testing::core_state;
using testing::session_log;
using testing::value_definition;
using testing::value_registry;

// Gives every test a fresh session with two logs. Log "a" is handle 1, with 20 rows of sog
// counting 0 to 19 and a cog switching between opposite directions; log "b" is handle 2, with 4
// rows of heel in both signs. The static helpers write requests as JSON, so the tests pass through
// the contract reader as well as the aggregate. Tests may change the session, since it is not
// shared between them.
class MetricAggregate : public ::testing::Test {
 protected:
  // A fatal assertion in here keeps the test body from running, so bodies can use the session
  // without checking it.
  void SetUp() override {
    auto cog = value_definition("cog").set("is360Degrees", "true");
    auto registry = value_registry().set("rows", "[" + cog.text() + "," + value_definition("sog").text() + "]");
    std::vector<double> sog, cog_values;
    for (int i = 0; i < 20; ++i) {
      sog.push_back(i);
      // An equal number of 0 and 180 has no mean direction, which the test for cancelled
      // directions relies on. The registry marks cog as circular; without that mark the same
      // values would simply average to 90.
      cog_values.push_back(i % 2 == 0 ? 0.0 : 180.0);
    }
    const std::string logs = "[" + session_log("a", 20, {{"sog", "value", "f64", sog, {}}, {"cog", "value", "f32", cog_values, {}}}) +
                             "," + session_log("b", 4, {{"heel", "value", "f32", {-1, -3, 5, 7}, {}}}) + "]";
    auto snapshot =
        deserialize_core_state_snapshot(core_state().set("logs", logs).set("valueRegistry", registry.text()).text());
    ASSERT_TRUE(snapshot.ok()) << snapshot.error();
    auto loaded = load_core_state_snapshot(std::move(snapshot).value());
    ASSERT_TRUE(loaded.ok());
    session = std::move(loaded).value();
  }

  // Takes the query texts already joined by commas. A tail adds members after the queries and must
  // begin with its own comma. Because this function returns a value it cannot use a fatal
  // assertion: a text that fails to read is recorded as a failure and an empty request is
  // returned.
  static MetricAggregateBatchRequest request(const std::string& queries, const std::string& tail = "") {
    auto r = json::read_contract_from_text<MetricAggregateBatchRequest>(
        R"({"contractName":"BrightwakeMetricAggregateBatchRequest","contractVersion":1,"queries":[)" + queries + "]" +
        tail + "}");
    EXPECT_TRUE(r.ok()) << (r ? "" : r.error());
    return r ? std::move(r).value() : MetricAggregateBatchRequest{};
  }

  // Ids and keys are pasted in without escaping, so they must hold no quotes or backslashes. Spans
  // are raw JSON, which lets a test choose between objects and [start, end] pairs. Extra members
  // begin with a comma, like the tail of a request.
  static std::string query(const std::string& id, int handle, const std::string& key, const std::string& mode,
                           const std::string& spans, const std::string& extra = "", bool absolute = false) {
    return R"({"queryId":")" + id + R"(","logHandle":)" + std::to_string(handle) + R"(,"requestedKey":")" + key +
           R"(","spans":)" + spans + R"(,"mode":")" + mode + R"(","useAbsolute":)" + (absolute ? "true" : "false") +
           extra + "}";
  }

  // An empty list means that the request was accepted. Warnings in an accepted result are not
  // included, so this only suits tests of refusals.
  std::vector<std::string> codes_of(const MetricAggregateBatchRequest& r) {
    auto result = aggregate_metrics(session, r);
    std::vector<std::string> codes;
    if (!result) {
      for (const auto& d : result.error()) codes.push_back(d.code);
    }
    return codes;
  }

  ResidentSession session;
};

TEST_F(MetricAggregate, computes_each_statistic_over_the_spans) {
  // The spans leave a gap from row 4 to row 10, so a statistic that read straight through would
  // give different answers.
  const std::string spans = R"([{"startRow":0,"endRowExclusive":4},{"startRow":10,"endRowExclusive":12}])";
  auto result = aggregate_metrics(
      session, request(query("avg", 1, "SOG", "avg", spans) + "," + query("median", 1, "sog", "median", spans) + "," +
                       query("stdev", 1, "sog", "stdev", R"([{"startRow":0,"endRowExclusive":4}])") + "," +
                       query("abs", 2, "heel", "median", R"([{"startRow":0,"endRowExclusive":4}])", "", true) +
                       "," + query("mode", 2, "heel", "mode", R"([{"startRow":0,"endRowExclusive":4}])",
                                   R"(,"modeBucketSize":10)")));
  ASSERT_TRUE(result.ok()) << result.error()[0].message;
  // Results stand in the order of the queries, and the checks below pick them by position.
  ASSERT_EQ(result->results.size(), 5u);
  // Uniform 1 s steps: each row but a span's last counts once, so [0,4) and [10,12) give 0,1,2,10.
  EXPECT_DOUBLE_EQ(*result->results[0].value, 13.0 / 4.0);
  // The key was asked for as "SOG"; the answer carries it in lower case.
  EXPECT_EQ(result->results[0].requested_key, "sog");
  EXPECT_EQ(result->results[0].source, (MetricReadSource{"sog", "value", "dense"}));
  // Unlike the average, the median uses no time steps and takes every row, including the last of
  // each span. Six values give the middle of 2 and 3.
  EXPECT_DOUBLE_EQ(*result->results[1].value, 2.5);  // 0 1 2 3 10 11
  // This is the deviation of the whole set, divided by the count: 0, 1, 2, 3 have mean 1.5 and
  // squared distances adding up to 5, and 5 / 4 = 1.25.
  EXPECT_DOUBLE_EQ(*result->results[2].value, std::sqrt(1.25));
  // The absolute value is taken before the median. The signed values -3, -1, 5, 7 would give 2
  // instead.
  EXPECT_DOUBLE_EQ(*result->results[3].value, 4.0);  // 1 3 5 7
  // The mode answers with the value of a bucket, not of a row: none of the four rows holds 0.
  EXPECT_DOUBLE_EQ(*result->results[4].value, 0.0);
  EXPECT_TRUE(result->diagnostics.empty());
}

// Touching spans stay two: the last row of the first has no time step, so it does not count.
TEST(MetricAggregateSpans, touching_spans_are_averaged_apart) {
  // sog 0..7 dense, fused with the other averages of its log; "steps" held by its changes
  // (0 0 0 3 3 5 5 5), read row by row.
  ResidentSession session = testing::load_session(
      {session_log("a", 8, {{"sog", "value", "f64", {0, 1, 2, 3, 4, 5, 6, 7}, {}},
                            {"steps", "subset", "f32", {0, 3, 5}, {0, 3, 5}}})});
  // For sog the two spans add 0 + 1 and 3 + 4 + 5 + 6, which is 19 over 6 rows, and the single
  // span adds 0 to 6, which is 21 over 7. For steps the sum is 16 either way, but row 2 drops out
  // when the spans are split, so the divisor falls from 7 to 6. Merging touching spans would thus
  // change both columns' answers.
  const struct {
    const char* key;
    std::vector<MetricRowSpan> spans;
    double expected;
  } cases[] = {
      {"sog", {{0, 3}, {3, 8}}, 19.0 / 6.0},  // rows 0 1 and 3 to 6
      {"sog", {{0, 8}}, 3.0},
      {"steps", {{0, 3}, {3, 8}}, 16.0 / 6.0},
      {"steps", {{0, 8}}, 16.0 / 7.0},
  };
  for (const auto& c : cases) {
    MetricAggregateBatchRequest r;
    r.contract_name = "BrightwakeMetricAggregateBatchRequest";
    r.contract_version = 1;
    // The query is filled by position: id, handle, requested key, resolved key, spans, mode,
    // bucket size and absolute flag.
    r.queries.push_back({"q", session.log_order[0], c.key, std::nullopt, c.spans, MetricAggregateMode::avg,
                         std::nullopt, false});
    auto result = aggregate_metrics(session, r);
    ASSERT_TRUE(result.ok()) << result.error()[0].message;
    ASSERT_TRUE(result->results.at(0).value.has_value()) << c.key;
    // The span count is printed because each key appears twice in the table.
    EXPECT_DOUBLE_EQ(*result->results[0].value, c.expected) << c.key << " " << c.spans.size();
  }
}

// Averages of one log over the same spans share a sweep, and the same average asked twice (a tack
// split whose side is the whole selection) one series of it: each answer is still the one the
// query gets alone, an absolute average apart from the plain one.
TEST_F(MetricAggregate, repeated_averages_in_one_sweep_answer_as_each_alone) {
  const std::string spans = R"([{"startRow":0,"endRowExclusive":4},{"startRow":10,"endRowExclusive":12}])";
  const std::string first = R"([{"startRow":0,"endRowExclusive":4}])";
  // The list mixes what can be shared with what must stay apart: exact repeats, two columns over
  // the same spans, the same column over fewer spans, another log, and heel both plain and
  // absolute. Repeats are separated by other queries, so an answer put in the wrong place shows
  // up.
  const std::vector<std::string> queries = {
      query("sog", 1, "sog", "avg", spans),          query("cog", 1, "cog", "avg", spans),
      query("sog again", 1, "sog", "avg", spans),    query("sog first", 1, "sog", "avg", first),
      query("cog again", 1, "cog", "avg", spans),    query("heel", 2, "heel", "avg", first),
      query("heel abs", 2, "heel", "avg", first, "", true), query("heel again", 2, "heel", "avg", first),
  };
  std::string batch;
  for (const std::string& q : queries) batch += (batch.empty() ? "" : ",") + q;
  auto together = aggregate_metrics(session, request(batch));
  ASSERT_TRUE(together.ok()) << together.error()[0].message;
  ASSERT_EQ(together->results.size(), queries.size());
  for (std::size_t i = 0; i < queries.size(); ++i) {
    auto alone = aggregate_metrics(session, request(queries[i]));
    ASSERT_TRUE(alone.ok());
    // Two missing values would compare equal, so the check below proves something only once a
    // value is known to be there. The cog averages do have one: the counted rows 0, 1, 2 and 10
    // hold three times 0 and once 180, which does not cancel.
    ASSERT_TRUE(together->results[i].value.has_value()) << queries[i];
    // Exact equality, with no tolerance: sharing a sweep may not change even the last digit.
    EXPECT_EQ(together->results[i].value, alone->results[0].value) << queries[i];
  }
  EXPECT_DOUBLE_EQ(*together->results[5].value, 1.0 / 3.0);  // -1 -3 5, the last row carries no time
  // The same three rows as absolute values: (1 + 3 + 5) / 3.
  EXPECT_DOUBLE_EQ(*together->results[6].value, 3.0);
}

TEST_F(MetricAggregate, answers_missing_sources_and_cancelled_directions_with_warnings) {
  ResidentLog& b = *session.mutable_log_for_handle(2);
  // Takes the timestamps from log "b" only, so that its average has no time steps to weigh by
  // while its other columns stay readable.
  std::erase_if(b.columns, [](const ResidentColumn& c) { return c.kind == ColumnKind::core && c.key == "ts"; });
  // Erasing a column moves those behind it, so the index has to be rebuilt before the log is read
  // again.
  rebuild_column_index(b);
  const std::string rows = R"([{"startRow":0,"endRowExclusive":4}])";
  // Each query loses its value for a different reason, except q3: the median needs no timestamps
  // and still answers 2, the middle of -1 and 5.
  auto result = aggregate_metrics(
      session, request(query("q1", 1, "twa", "avg", rows) + "," + query("q2", 2, "heel", "avg", rows) + "," +
                       query("q3", 2, "heel", "median", rows) + "," + query("q4", 1, "cog", "stdev", rows) + "," +
                       query("q5", 1, "sog", "avg", "[]")));
  ASSERT_TRUE(result.ok());
  const auto& r = result->results;
  EXPECT_FALSE(r[0].source);
  EXPECT_FALSE(r[0].value);
  // The column was found, so the source is reported even though no value could be computed from
  // it. For q1 above, both are missing.
  EXPECT_TRUE(r[1].source);
  EXPECT_FALSE(r[1].value);
  EXPECT_DOUBLE_EQ(*r[2].value, 2.0);
  EXPECT_FALSE(r[3].value);
  EXPECT_FALSE(r[4].value);
  // Four values are missing but only three warnings are expected: q5 asks for no rows, and that is
  // an ordinary empty answer. The warnings follow the order of the queries, and each carries its
  // query's id.
  const std::vector<SessionDiagnostic> expected = {
      {"warning", "metric_aggregate_source_not_found", "Metric twa is unavailable for log handle 1", "q1"},
      {"warning", "metric_aggregate_timestamp_not_found", "Timestamp source is unavailable for log handle 2", "q2"},
      {"warning", "metric_aggregate_circular_undefined",
       "Circular aggregate for cog is undefined because the selected directions cancel out", "q4"},
  };
  EXPECT_EQ(result->diagnostics, expected);
}

TEST_F(MetricAggregate, checks_spans_buckets_and_handles) {
  // An empty code list marks a request that must be accepted. Ends are exclusive, so [0,10] and
  // [10,20] touch without overlapping, and 20 is the highest end a log of 20 rows allows. A
  // reversed span has no code of its own and counts as empty. A bucket size must be positive and
  // belongs to the mode statistic alone, which may also go without one. The ids "a" and " a" are
  // the same once trimmed, while a blank id is refused in its own right.
  const struct {
    const char* name;
    std::string queries;
    std::vector<std::string> codes;
  } cases[] = {
      {"touching spans", query("q", 1, "sog", "avg", R"([[0,10],[10,20]])"), {}},
      {"overlapping spans", query("q", 1, "sog", "avg", R"([[0,10],[9,20]])"), {"metric_aggregate_query_span_order"}},
      {"empty span", query("q", 1, "sog", "avg", R"([[5,5]])"), {"metric_aggregate_query_span_empty"}},
      {"end past the rows", query("q", 1, "sog", "avg", R"([[0,21]])"), {"metric_aggregate_query_span_bounds"}},
      {"reversed span", query("q", 1, "sog", "avg", R"([[8,2]])"), {"metric_aggregate_query_span_empty"}},
      {"zero bucket", query("q", 1, "sog", "mode", "[]", R"(,"modeBucketSize":0)"), {"metric_aggregate_query_mode_bucket"}},
      {"bucket with median", query("q", 1, "sog", "median", "[]", R"(,"modeBucketSize":1)"),
       {"metric_aggregate_query_mode_bucket"}},
      {"mode without bucket", query("q", 1, "sog", "mode", "[]"), {}},
      {"unknown handle skips the rest", query("q", 9, "--", "avg", R"([[5,5]])"), {"metric_aggregate_query_log_handle"}},
      {"blank resolved key", query("q", 1, "sog", "avg", "[]", R"(,"resolvedKey":" ")"),
       {"metric_aggregate_query_resolved_key"}},
      {"ids", query(" ", 1, "sog", "avg", "[]") + "," + query("a", 1, "sog", "avg", "[]") + "," + query(" a", 1, "sog", "avg", "[]"),
       {"metric_aggregate_query_id", "metric_aggregate_query_duplicate_id"}},
  };
  for (const auto& c : cases) EXPECT_EQ(codes_of(request(c.queries)), c.codes) << c.name;

  auto messages = aggregate_metrics(session, request(query("q", 1, "sog", "avg", R"([[0,21]])")));
  ASSERT_FALSE(messages.ok());
  // Compares the whole error, because the table above looks at codes only: the message names the
  // end asked for and the log's length, and the detail is the query id.
  EXPECT_EQ(messages.error()[0], core_error_with_detail("metric_aggregate_query_span_bounds",
                                                        "Metric aggregate span end 21 exceeds log length 20", "q"));

  // A batch without queries is valid and gives an empty result.
  auto empty = aggregate_metrics(session, request(""));
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->results.empty());
}

TEST_F(MetricAggregate, refuses_a_selection_that_is_not_the_committed_one) {
  // Revisions, identity and length are all copied from the live session, so the refusals cannot
  // come from outdated values in the request.
  const std::string revisions = json::write_contract_compact(session.revisions);
  const ResidentLog& a = *session.log_for_handle(1);
  const std::string entry = R"({"logId":"a","logHandle":1,"residentIdentity":")" + a.resident_identity +
                            R"(","derivedRevision":)" + std::to_string(a.revisions.derived_revision) + R"(,"length":20})";
  const std::string selection =
      R"(,"selection":{"selectedKey":"race","revisions":)" + revisions + R"(,"logs":[)" + entry + "," + entry + "]}";
  // No Selection is committed, so even current revisions are stale; the repeated log is stale
  // on its own, and a query with spans is out of the Selection's scope.
  EXPECT_EQ(codes_of(request(query("q", 1, "sog", "avg", R"([[0,2]])") + "," + query("r", 2, "sog", "avg", "[]"),
                             selection)),
            (std::vector<std::string>{"metric_aggregate_selection_stale", "metric_aggregate_selection_log_stale",
                                      "metric_aggregate_selection_scope", "metric_aggregate_selection_scope"}));
}

TEST_F(MetricAggregate, aggregates_over_the_committed_selection) {
  // Both ends of the time range count: with rows one second apart, 2000 to 4000 takes in rows 2, 3
  // and 4.
  SelectionRequest selection = testing::neutral_selection_request(session);
  selection.time_range = {2000.0, 4000.0, "2000.000:4000.000"};
  // This commits the Selection in the session and has to come first, since a request can only
  // refer to one that is already committed.
  auto committed = resolve_selection(session, selection);
  ASSERT_TRUE(committed.ok());
  const ResidentLog& a = *session.log_for_handle(1);
  // Reads the revisions each time it is called, so a request built after the commit declares those
  // then in force. Only the selected key varies between the two calls.
  const auto declared = [&](const std::string& selected_key) {
    return R"(,"selection":{"selectedKey":")" + selected_key + R"(","revisions":)" +
           json::write_contract_compact(session.revisions) + R"(,"logs":[{"logId":"a","logHandle":1,"residentIdentity":")" +
           a.resident_identity + R"(","derivedRevision":)" + std::to_string(a.revisions.derived_revision) +
           R"(,"length":20}]})";
  };
  // Under a Selection the spans stay empty and the rows come from its committed intervals. Without
  // one, empty spans would give no value at all.
  auto result = aggregate_metrics(session, request(query("q", 1, "sog", "median", "[]"), declared(committed->selected_key)));
  ASSERT_TRUE(result.ok()) << result.error().front().message;
  ASSERT_EQ(result->results.size(), 1u);
  EXPECT_EQ(result->results[0].value, 3.0);  // rows 2 to 4
  // Everything but the key matches the committed Selection, so the key alone is enough to make the
  // request stale.
  EXPECT_EQ(codes_of(request(query("q", 1, "sog", "median", "[]"), declared("all|other"))),
            std::vector<std::string>{"metric_aggregate_selection_stale"});
}

// The rows of all queries of a request from outside are counted over the whole aggregate: the bound
// is taken, one row more is refused before any is read, naming the bound; on a Selection each query
// counts its log's intervals. A window's own batch, as aggregate_metrics takes it, is not refused.
TEST(MetricAggregateBound, reads_up_to_the_bound_of_rows_over_all_queries) {
  // A long log reaches the bound with few queries. The bound is 10,000,000 rows, as the refusal
  // text below says, so 100 whole reads of this log fill it.
  constexpr std::uint64_t kRows = 100'000;
  auto snapshot = deserialize_core_state_snapshot(
      testing::session_snapshot({session_log("long", kRows), session_log("short", 2)}));
  ASSERT_TRUE(snapshot.ok());
  auto loaded = load_core_state_snapshot(std::move(snapshot).value());
  ASSERT_TRUE(loaded.ok());
  ResidentSession session = std::move(loaded).value();
  constexpr std::uint64_t kWhole = kMaxRowsPerRead / kRows;
  // The cases at the bound need a whole number of reads. With a remainder they would stay under it
  // and no longer test the limit itself.
  static_assert(kWhole * kRows == kMaxRowsPerRead);
  // `whole` median queries of the long log, the last `split` of them in two spans, and `extra` rows
  // of the short log.
  const auto queries = [&](std::uint64_t whole, std::uint64_t split, std::uint64_t extra) {
    MetricAggregateBatchRequest r{"BrightwakeMetricAggregateBatchRequest", 1, {}, std::nullopt};
    for (std::uint64_t i = 0; i < whole; ++i) {
      std::vector<MetricRowSpan> spans = {{0, kRows}};
      // With 100 queries and a split of 1, only query 99 is cut into two halves. They add up to
      // the same 100,000 rows, so splitting must not change the count. A split of 0 never applies,
      // because the index stays below the number of queries.
      if (i + split >= whole) spans = {{0, kRows / 2}, {kRows / 2, kRows}};
      r.queries.push_back({"q" + std::to_string(i), 1, "x", std::nullopt, std::move(spans), MetricAggregateMode::median, std::nullopt, false});
    }
    // The short log has 2 rows, so at most 2 extra rows can be asked for.
    if (extra > 0) r.queries.push_back({"extra", 2, "x", std::nullopt, {{0, extra}}, MetricAggregateMode::median, std::nullopt, false});
    return r;
  };
  // The whole long log as the committed Selection, declared by `r`.
  const auto on_selection = [&](MetricAggregateBatchRequest r) {
    session.selection_cache.selection_key = "all|intervals_only";
    session.selection_cache.intervals_by_log[1] = {SelectionInterval{0, kRows / 2, kRows / 2}, SelectionInterval{kRows / 2, kRows, kRows / 2}};
    const ResidentLog& log = *session.log_for_handle(1);
    r.selection = MetricAggregateSelection{"all", session.revisions,
                                           {{log.log_id, 1, log.resident_identity, log.revisions.derived_revision, kRows}}};
    for (MetricAggregateQuery& q : r.queries) q.spans.clear();
    return r;
  };
  // All requests are built here, before the loop runs, so the Selection is already in the session
  // for every case. The first three declare none and keep their own spans. The last asks for 101
  // reads of 100,000 rows, one whole query too many.
  const struct {
    std::string name;
    MetricAggregateBatchRequest request;
    std::uint64_t asked;
  } cases[] = {
      {"at the bound", queries(kWhole, 0, 0), kMaxRowsPerRead},
      {"at the bound, spans counted together", queries(kWhole, 1, 0), kMaxRowsPerRead},
      {"one row past it", queries(kWhole, 1, 1), kMaxRowsPerRead + 1},
      {"on the Selection, at the bound", on_selection(queries(kWhole, 0, 0)), kMaxRowsPerRead},
      {"on the Selection, a query past it", on_selection(queries(kWhole + 1, 0, 0)), kMaxRowsPerRead + kRows},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // This entry applies the bound. The refused requests are given again below to
    // aggregate_metrics, which must answer them in full.
    auto result = aggregate_requested_metrics(session, c.request);
    if (c.asked <= kMaxRowsPerRead) {
      ASSERT_TRUE(result.ok()) << result.error().front().message;
      EXPECT_EQ(result->results.size(), c.request.queries.size());
      continue;
    }
    ASSERT_FALSE(result.ok());
    // The bound is reported once for the whole batch, not for each query, with the total number of
    // rows asked for.
    ASSERT_EQ(result.error().size(), 1u);
    EXPECT_EQ(result.error()[0].code, "metric_aggregate_row_bound");
    EXPECT_EQ(result.error()[0].message, "A metric aggregate reads at most 10000000 rows over all its queries; this "
                                         "one asks for " + std::to_string(c.asked) + ".");
    auto own = aggregate_metrics(session, c.request);
    ASSERT_TRUE(own.ok()) << own.error().front().message;
    EXPECT_EQ(own->results.size(), c.request.queries.size());
  }
}

TEST(MetricAggregateRequest, reads_array_forms_and_enumeration) {
  // The outer array ends after the queries, which leaves the Selection unset. The mode is given in
  // its other form, an object whose single key is the mode's name.
  auto short_request = json::read_contract_from_text<MetricAggregateBatchRequest>(
      R"(["BrightwakeMetricAggregateBatchRequest",1,[["q",1,"sog",null,[[0,1]],{"median":null},null,false]]])");
  ASSERT_TRUE(short_request.ok()) << short_request.error();
  EXPECT_FALSE(short_request->selection);
  EXPECT_EQ(short_request->queries[0].mode, MetricAggregateMode::median);

  // Leaves out the absolute flag at the end. A query array has no optional tail, unlike the
  // request around it.
  auto seven = json::read_contract_from_text<MetricAggregateBatchRequest>(R"(["n",1,[["q",1,"sog",null,[],"avg",null]]])");
  ASSERT_FALSE(seven.ok());
  EXPECT_NE(seven.error().find("struct MetricAggregateQuery with 8 elements"), std::string::npos);
  auto upper = json::read_contract_from_text<MetricAggregateBatchRequest>(R"(["n",1,[["q",1,"sog",null,[],"AVG",null,false]]])");
  ASSERT_FALSE(upper.ok());
  EXPECT_NE(upper.error().find("unknown variant `AVG`"), std::string::npos);
  // The last place of the log entry is its length, here -1. The text is refused while being read,
  // before any log is looked up.
  auto negative = json::read_contract_from_text<MetricAggregateBatchRequest>(
      R"(["n",1,[],{"selectedKey":"k","revisions":[0,0,0,0,0,0,0,0,0],"logs":[["a",1,"r",0,-1]]}])");
  ASSERT_FALSE(negative.ok());
}

// The request reader tests structure and types only: an array form may stop after `queries`, a
// query array needs all eight places, the mode is a case-sensitive text or a one-key object with
// null, and bucket sizes the aggregate later refuses are read unchanged.
TEST(MetricAggregateRequest, reads_structure_and_types_only) {
  const std::string name = R"("BrightwakeMetricAggregateBatchRequest")";
  const auto object = [&](const std::string& queries, const std::string& tail = "") {
    return R"({"contractName":)" + name + R"(,"contractVersion":1,"queries":[)" + queries + "]" + tail + "}";
  };
  // Mode and bucket are raw JSON, so a text must bring its own quotes. That makes it possible to
  // try numbers, booleans and objects in their place.
  const auto query = [](const std::string& mode, const std::string& bucket = "null") {
    return R"(["q",1,"sog",null,[],)" + mode + "," + bucket + ",false]";
  };
  // Leaves out the mode and the absolute flag, so that a case can add one and show that the other
  // is reported missing. With both added it reads, although the resolved key and the bucket size
  // are still absent.
  const std::string fields = R"("queryId":"q","logHandle":1,"requestedKey":"sog","spans":[])";
  // Accepted cases state only what differs from an average without bucket size or Selection. The
  // bucket sizes 0 and -1 come back as written, even for an average: whether they make sense is
  // for the aggregate to decide.
  const struct {
    std::string text;
    std::string error;  // empty when the text is read
    MetricAggregateMode mode = MetricAggregateMode::avg;
    std::optional<double> bucket = std::nullopt;
    bool selection = false;
  } cases[] = {
      {object(query(R"("avg")")), ""},
      {object(query(R"("avg")"), R"(,"selection":null)"), ""},
      {"[" + name + ",1,[" + query(R"("stdev")") + "]]", "", MetricAggregateMode::stdev},
      {"[" + name + ",1,[" + query(R"("mode")") + "],null]", "", MetricAggregateMode::mode},
      {"[" + name + ",1]", "invalid length 2, expected struct MetricAggregateBatchRequest with 4 elements"},
      {object(R"(["q",1,"sog",null,[],"avg",null])"),
       "invalid length 7, expected struct MetricAggregateQuery with 8 elements"},
      {object("{" + fields + R"(,"useAbsolute":false})"), "missing field `mode`"},
      {object("{" + fields + R"(,"mode":"avg"})"), "missing field `useAbsolute`"},
      {object("{" + fields + R"(,"mode":"median","useAbsolute":true})"), "", MetricAggregateMode::median},
      {object(query(R"("AVG")")), "unknown variant `AVG`, expected one of `avg`, `median`, `mode`, `stdev`"},
      {object(query(R"("mean")")), "unknown variant `mean`, expected one of `avg`, `median`, `mode`, `stdev`"},
      {object(query("0")), "expected value"},
      {object(query("true")), "expected value"},
      {object(query(R"({"median":null})")), "", MetricAggregateMode::median},
      {object(query(R"("avg")", "0")), "", MetricAggregateMode::avg, 0.0},
      {object(query(R"("avg")", "-1")), "", MetricAggregateMode::avg, -1.0},
      {object(query(R"("avg")", R"("1")")), "invalid type: string \"1\", expected f64"},
      {object(R"(["q",1,"sog",null,[{"startRow":0,"endRowExclusive":2}],"avg",null,false])",
              R"(,"selection":["all",[0,0,0,0,0,0,0,0,0],[]])"),
       "", MetricAggregateMode::avg, std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto read = deserialize_metric_aggregate_batch_request(c.text);
    if (!c.error.empty()) {
      ASSERT_FALSE(read.ok());
      // Only the beginning is compared, so a case fixes the reason and leaves open whatever the
      // reader adds after it.
      EXPECT_EQ(read.error().substr(0, c.error.size()), c.error);
      continue;
    }
    ASSERT_TRUE(read.ok()) << read.error();
    // Every accepted case holds exactly one query, which the checks below read by index.
    ASSERT_EQ(read.value().queries.size(), 1u);
    EXPECT_EQ(read.value().queries[0].mode, c.mode);
    EXPECT_EQ(read.value().queries[0].mode_bucket_size, c.bucket);
    EXPECT_EQ(read.value().selection.has_value(), c.selection);
  }
}

// Each mode's text gives its position; any other text (another case, white space around, the empty
// text, a word of another list) is refused with the words both request readers use for that member.
TEST(MetricAggregateRequest, aggregate_mode_texts_give_positions_or_the_readers_refusal) {
  // Listed in the order of the enumeration, since the loop compares each index with the number
  // behind the mode. Adding or moving a mode in the middle therefore fails here.
  const std::pair<std::string_view, MetricAggregateMode> modes[] = {{"avg", MetricAggregateMode::avg},
                                                                    {"median", MetricAggregateMode::median},
                                                                    {"mode", MetricAggregateMode::mode},
                                                                    {"stdev", MetricAggregateMode::stdev}};
  for (std::size_t i = 0; i < std::size(modes); ++i) {
    const auto read = aggregate_mode_from_str(modes[i].first);
    ASSERT_TRUE(read.ok()) << modes[i].first;
    EXPECT_EQ(*read, modes[i].second);
    EXPECT_EQ(static_cast<std::size_t>(*read), i);
  }
  // Each text goes three ways: through the conversion itself, through the batch request and
  // through the table request. The refusal from the conversion is the reference for the other two,
  // so the wording cannot drift apart between them.
  for (std::string_view text : {"Mode", "AVG", " avg", "stdev ", "", "mean", "max"}) {
    SCOPED_TRACE(text);
    const auto read = aggregate_mode_from_str(text);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error(),
              "unknown variant `" + std::string(text) + "`, expected one of `avg`, `median`, `mode`, `stdev`");
    // The text is placed between JSON quotes unescaped, which works because none of these contains
    // a quote or backslash. Spaces reach the reader as they are and are not trimmed, so " avg" is
    // refused.
    const auto query = deserialize_metric_aggregate_batch_request(
        R"(["BrightwakeMetricAggregateBatchRequest",1,[["q",1,"sog",null,[],")" + std::string(text) +
        R"(",null,false]]])");
    ASSERT_FALSE(query.ok());
    EXPECT_EQ(query.error().substr(0, read.error().size()), read.error());
    const auto table = json::read_contract_from_text<table_export::TableWindowRequest>(
        R"({"contractName":"BrightwakeTableWindowRequest","contractVersion":2,"metricKeys":[],"aggregateMode":")" +
        std::string(text) + R"("})");
    ASSERT_FALSE(table.ok());
    // The table request may add more after the shared words, so only that opening part is
    // compared.
    EXPECT_EQ(table.error().substr(0, read.error().size()), read.error());
  }
}

}  // namespace
}  // namespace bw::core
