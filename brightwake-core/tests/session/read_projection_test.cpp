// The read projection: one descriptor per open log copied from the log, with the time coverage of
// its core "ts" column and the residency of each column.
#include "brightwake/core/session/read_projection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "brightwake/json/record.h"
#include "brightwake/json/writer.h"
#include "projection_fixtures.h"

namespace bw::core {
namespace {

using testing::add_multiscale_level;
using testing::column_of;
using testing::load_session;
using testing::session_log;

// The loaded fixture carries revisions of its own, so the test drops the origin and zeroes the
// revisions by hand before writing. Without that the expected text would depend on the fixture's
// numbers.
TEST(ReadProjection, describes_an_empty_session_with_its_revisions) {
  ResidentSession session = load_session({});
  session.common_origin.reset();
  session.revisions = RevisionSnapshot{};
  // One counter differs from the rest, so a revision written under the wrong name would show in
  // the text.
  session.revisions.model_revision = 7;
  const json::Value value = session_read_projection_to_value(read_session_projection(session));
  // The whole text is compared, which pins the member order, the null written for an absent origin
  // and the empty array for no logs.
  EXPECT_EQ(json::to_compact(value),
            R"({"commonOrigin":null,"contractName":"BrightwakeCoreSessionReadProjection","contractVersion":1,"logs":[],)"
            R"("revisions":{"derivedRevision":0,"maneuverRevision":0,"metadataRevision":0,"modelRevision":7,)"
            R"("multiscaleRevision":0,"projectionRevision":0,"selectionRevision":0,"subsetRevision":0,"valueRevision":0}})");
}

// The logs are given as "b" then "a", so they get handles 1 and 2 in that order. A projection
// sorted by id would put "a" first and fail.
TEST(ReadProjection, describes_each_open_log_in_open_order) {
  ResidentSession session = load_session({session_log("b", 3, {{"sog", "value", "f32", {1, 2, 3}, {}}}),
                                          session_log("a", 2, {{"tack", "subset", "f32", {1, 0}, {0, 1}}})});
  // Dropping only the buffer leaves the column and its row count in the log. The descriptor must
  // still list it, and tell by the missing buffer that it is deferred.
  column_of(session, 1, ColumnKind::value, "sog").values.reset();  // deferred: no buffers yet
  session.mutable_log_for_handle(2)->annotations = {{"note", json::Value("x")}};
  session.mutable_log_for_handle(2)->maneuver_data.reset();

  const BrightwakeCoreSessionReadProjection projection = read_session_projection(session);
  ASSERT_EQ(projection.logs.size(), 2u);
  const LogReadDescriptor& b = projection.logs[0];
  EXPECT_EQ(b.log_id, "b");
  EXPECT_EQ(b.log_handle, 1u);
  EXPECT_EQ(b.length, 3u);
  // Three fixture rows have the times 0, 1000 and 2000, hence this coverage.
  EXPECT_EQ(b.coverage, (LogCoverage{0, 2000}));
  // Six core columns plus sog. The fixture puts core columns first with ts at their head, so sog
  // is the last source and ts the first.
  ASSERT_EQ(b.metric_sources.size(), 7u);
  const MetricSourceReadDescriptor& sog = b.metric_sources.back();
  EXPECT_EQ(sog.key, "sog");
  EXPECT_EQ(sog.source_kind, "value");
  EXPECT_EQ(sog.residency, "deferred");
  EXPECT_EQ(b.metric_sources.front().key, "ts");
  EXPECT_EQ(b.metric_sources.front().residency, "resident");

  const LogReadDescriptor& a = projection.logs[1];
  EXPECT_EQ(a.log_id, "a");
  // The change rows {0, 1} make the fixture store tack as piecewise constant. Its row count is the
  // log length, while its sample count is the number of stored changes; both are 2 here.
  const MetricSourceReadDescriptor& tack = a.metric_sources.back();
  EXPECT_EQ(tack.storage_mode, "piecewise_constant");
  EXPECT_EQ(tack.row_count, 2u);
  EXPECT_EQ(tack.sample_count, 2u);
  ASSERT_EQ(a.auxiliary_state.annotations.size(), 1u);
  EXPECT_FALSE(a.auxiliary_state.maneuver_data.has_value());
}

// Coverage is the least and greatest finite time, not the first and last row: {30, -inf, 10, inf,
// 20} gives 10 to 30. With no finite time there is no coverage at all.
TEST(ReadProjection, coverage_spans_the_finite_times_of_the_core_ts_column) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::string name;
    std::vector<double> ts;
    std::optional<LogCoverage> coverage;
  };
  const std::vector<Case> cases = {
      {"all NaN", {nan, nan, nan}, std::nullopt},
      {"one finite time", {nan, 5, nan}, LogCoverage{5, 5}},
      {"unordered with infinities", {30, -inf, 10, inf, 20}, LogCoverage{10, 30}},
      {"no rows", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    ResidentSession session = load_session({session_log("a", 1)});
    ResidentColumn& ts = column_of(session, 1, ColumnKind::core, "ts");
    // Only the buffer is swapped; the log still has length 1. The case {NaN, 5, NaN} must find the
    // 5 in its second element, so coverage has to go by the buffer and not by the log length.
    ts.values = make_typed_buffer(c.ts);
    EXPECT_EQ(log_coverage(*session.log_for_handle(1)), c.coverage) << c.name;
  }
  // A ts column without a buffer is answered like one without finite times, and must not be
  // dereferenced.
  ResidentSession deferred = load_session({session_log("a", 2)});
  column_of(deferred, 1, ColumnKind::core, "ts").values.reset();
  EXPECT_EQ(log_coverage(*deferred.log_for_handle(1)), std::nullopt) << "deferred ts";
}

TEST(ReadProjection, writes_a_descriptor_with_its_members_in_key_order) {
  ResidentSession session = load_session({session_log("a", 2)});
  // Both numbers are exact in binary, so the expected text has no rounding digits.
  session.common_origin = CommonOrigin{10.5, 20.25};
  add_multiscale_level(session, 1, "sog", "L1", {0}, {1.5f}, {0});
  session.mutable_log_for_handle(1)->annotations.clear();
  session.mutable_log_for_handle(1)->maneuver_data = std::make_shared<const json::Value>(json::make_object({{"tacks", json::Array{}}}));
  const json::Value value = session_read_projection_to_value(read_session_projection(session));
  EXPECT_EQ(json::to_compact(*value.find("commonOrigin")), R"({"lat":10.5,"lon":20.25})");
  const json::Value& log = value.find("logs")->as_array().at(0);
  std::vector<std::string> keys;
  // The keys are gathered in the order the object yields them and compared as a list, so a moved
  // key fails as surely as a missing one.
  for (const auto& [key, member] : log.as_object()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"auxiliaryState", "contractName", "contractVersion", "coverage",
                                            "createdAtMs", "derivedGroups", "length", "logHandle", "logId",
                                            "metadata", "metricSources", "multiscale", "revisions", "valueKeys"}));
  // Times are written as doubles and keep their ".0", unlike integer members such as the level's
  // length.
  EXPECT_EQ(json::to_compact(*log.find("coverage")), R"({"endTs":1000.0,"startTs":0.0})");
  EXPECT_EQ(json::to_compact(*log.find("multiscale")),
            R"([{"key":"sog","levels":[{"createdAtMs":null,"length":1,"levelId":"L1","source":"stride","stride":2}],"updatedAtMs":null}])");
  // Empty annotations are written as an empty array, not left out.
  EXPECT_EQ(json::to_compact(*log.find("auxiliaryState")), R"({"annotations":[],"maneuverData":{"tacks":[]}})");
}

}  // namespace
}  // namespace bw::core
