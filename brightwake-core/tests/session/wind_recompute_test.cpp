// The wind recompute on resident sessions: request refusals, the common reference, source
// fallbacks and warnings, the all-or-nothing commit, and columns that match a generated track.
#include "brightwake/core/session/wind_recompute.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "core_test_support.h"
#include "mutation_fixtures.h"
#include "session_fixtures.h"

namespace bw::core {
namespace {

using test::diagnostic_codes;

using testing::column_values;
using testing::FixtureColumn;
using testing::load_session;
using testing::session_log;

// Fills in what a valid request needs and leaves the rest at its default. No up_ref_y is set, so
// the reference comes from the logs unless a test gives one.
WindRecomputeRequest wind_request(std::vector<std::uint64_t> handles, double wind) {
  WindRecomputeRequest r;
  r.contract_name = std::string(kWindRecomputeContractName);
  r.contract_version = kWindRecomputeContractVersion;
  r.log_handles = std::move(handles);
  r.wind_deg = wind;
  return r;
}

// A full column needs no row indexes, so the last member stays empty. Callers give one value for
// each row of their log.
FixtureColumn value(std::string key, std::vector<double> values) {
  return FixtureColumn{std::move(key), "value", "f32", std::move(values), {}};
}

// Makes a log that lacks a core column, which the tests use to provoke a refusal. The key must be
// present. Erasing shifts the later columns down by one, so the index has to be rebuilt or its
// stored positions would point at the wrong columns.
void remove_core_column(ResidentSession& session, std::uint64_t handle, const std::string& key) {
  ResidentLog* log = session.mutable_log_for_handle(handle);
  log->columns.erase(log->columns.begin() + static_cast<std::ptrdiff_t>(log->column_index.at({ColumnKind::core, key})));
  rebuild_column_index(*log);
}

TEST(WindRecompute, a_pair_loads_its_sides_when_either_output_key_is_wanted) {
  // The windward list holds "Rudder Angle"; a pair's output keys are compared normalised.
  struct Case {
    const char* ww;
    const char* lw;
    bool loaded;
  };
  // length_rh_lw_mm loads its pair although the request does not list it, so that key is wanted by
  // itself. rudder_angle is wanted through the request. The last case has neither, and its sides
  // must not be loaded for nothing.
  const Case cases[] = {
      {"length_rh_lw_mm", "zz_lw", true},
      {"zz_ww", "Length RH LW mm", true},
      {"rudder_angle", "zz_lw", true},
      {"zz_ww", "rudder_angle", true},
      {"zz_ww", "zz_lw", false},
  };
  for (const Case& c : cases) {
    WindRecomputeRequest r = wind_request({1}, 0);
    r.point_mode_windward_keys = {"Rudder Angle"};
    r.portstarboard_pairs = {{"altitude", "atemp", c.ww, c.lw}};
    // The keys are worked out from the request alone, with no session involved.
    const std::vector<std::string> keys = wind_recompute_hydration_keys(r);
    const bool loaded = std::find(keys.begin(), keys.end(), "altitude") != keys.end() &&
                        std::find(keys.begin(), keys.end(), "atemp") != keys.end();
    EXPECT_EQ(loaded, c.loaded) << c.ww << " " << c.lw;
  }
}

TEST(WindRecompute, reports_every_request_problem_in_order) {
  ResidentSession session = load_session({session_log("a", 3)});
  const std::uint64_t open = session.log_order.front();
  // Three independent faults in one request: no handles, a NaN angle and a wrong version. All are
  // reported, with the version first and the handles last.
  WindRecomputeRequest bad = wind_request({}, NAN);
  bad.contract_version = 2;
  auto r = recompute_wind(session, bad);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(diagnostic_codes(r.error()), (std::vector<std::string>{"wind_recompute_contract_version",
                                                                   "wind_recompute_angle", "wind_recompute_handles"}));
  EXPECT_EQ(r.error()[0].message, "Expected wind recompute version 1, got 2");
  // The first 99 is unknown, and the second is reported as a duplicate, not as unknown again. The
  // diagnostics thus follow the handles one by one.
  r = recompute_wind(session, wind_request({open, open, 99, 99}, 0));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(diagnostic_codes(r.error()),
            (std::vector<std::string>{"wind_recompute_duplicate_handle", "wind_recompute_unknown_handle",
                                      "wind_recompute_duplicate_handle"}));
  EXPECT_EQ(r.error()[1].message, "Unknown wind recompute log handle 99");
}

TEST(WindRecompute, commits_every_log_with_one_reference_and_warns_of_missing_sources) {
  ResidentSession session =
      load_session({session_log("a", 3, {value("heading", {0, 0, 0}), value("heel_deg", {5, 5, 5})}),
                    session_log("b", 3, {value("cog", {90, 90, 90}), value("sog", {4, 4, 4}), value("heel", {1, 2, 3})})});
  const std::uint64_t a = session.log_order[0], b = session.log_order[1];
  const RevisionSnapshot before = session.revisions;
  // The angle is brought into the range of a full circle: -30 becomes 330, and the transaction id
  // is made from that value with six decimals.
  auto r = recompute_wind(session, wind_request({a, b}, -30));
  ASSERT_TRUE(r.ok()) << r.error().front().message;
  EXPECT_EQ(r->wind_deg, 330);
  EXPECT_EQ(r->mutation.transaction_id, "wind:330.000000");
  EXPECT_TRUE(r->mutation.committed);
  EXPECT_GT(session.revisions.derived_revision, before.derived_revision);
  // Log a has no sog and no heel (heel_deg serves both heel outputs), log b has everything.
  std::vector<std::string> warnings;
  // The list also holds an entry for the calculation profile, so just the warnings are picked out.
  // Missing optional sources warn but do not stop the commit.
  for (const auto& d : r->diagnostics) {
    if (d.level == "warning") warnings.push_back(d.message);
  }
  EXPECT_EQ(warnings, (std::vector<std::string>{"Metric sog is unavailable for wind recompute on log handle " +
                                                     std::to_string(a),
                                                 "Metric heel is unavailable for wind recompute on log handle " +
                                                     std::to_string(a)}));
  EXPECT_EQ(r->diagnostics.back().code, "wind_calculation_profile");
  ASSERT_EQ(r->logs.size(), 2u);
  EXPECT_EQ(r->logs[0].output_keys.front(), "updistabs");
  // The first position of the first log is the zero of both logs' distance up the wind.
  const auto up_a = column_values(session, a, ColumnKind::derived, "updistabs");
  const auto up_b = column_values(session, b, ColumnKind::derived, "updistabs");
  ASSERT_EQ(up_a.size(), 3u);
  EXPECT_FLOAT_EQ(up_a[0], 0.0f);
  EXPECT_EQ(up_a, up_b);  // both fixture tracks run through the same points
  const auto heel_a = column_values(session, a, ColumnKind::derived, "heel_windward");
  EXPECT_EQ(heel_a[0], 5);  // course 0 in a 330 wind: port tack keeps the sign
  // The wind at 330 less the course of 0 is taken the short way round, giving -30 instead of 330.
  EXPECT_EQ(column_values(session, a, ColumnKind::derived, "atw")[0], -30);
  // Without sog there is no speed to project, so the column exists but holds NaN.
  EXPECT_TRUE(std::isnan(column_values(session, a, ColumnKind::derived, "vmg")[0]));
  // Log b sails course 90 in a 330 wind, an angle of 120 degrees. With a speed of 4 this gives 4 *
  // cos(120) = -2, negative because it moves away from the wind.
  EXPECT_NEAR(column_values(session, b, ColumnKind::derived, "vmg")[0], 4 * std::cos(120 * M_PI / 180), 1e-5);
}

TEST(WindRecompute, a_given_reference_and_windward_keys_per_log) {
  ResidentSession session = load_session({session_log("a", 2, {value("cog", {0, 0}), value("rudder", {2, 2})}),
                                          session_log("b", 2, {value("cog", {0, 0})})});
  const std::uint64_t a = session.log_order[0], b = session.log_order[1];
  WindRecomputeRequest request = wind_request({a, b}, 0);
  request.up_ref_y = 12.5;
  request.point_mode_windward_keys = {"Rudder"};
  auto r = recompute_wind(session, request);
  ASSERT_TRUE(r.ok());
  // With the wind at 0 the distance runs along y. The rows lie at 0 and 1, so taking away the
  // given 12.5 leaves -12.5 and -11.5, and log b uses the same reference as log a.
  EXPECT_EQ(column_values(session, b, ColumnKind::derived, "updistabs"), (std::vector<double>{-12.5, -11.5}));
  EXPECT_EQ(column_values(session, a, ColumnKind::derived, "rudder_windward").size(), 2u);
  // Log b has no rudder column. It gets no output for that key, and the recompute still succeeds
  // for both logs.
  EXPECT_TRUE(column_values(session, b, ColumnKind::derived, "rudder_windward").empty());
}

TEST(WindRecompute, repeated_keys_and_pairs_are_derived_again_in_request_order) {
  ResidentSession session =
      load_session({session_log("a", 2, {value("cog", {0, 0}), value("rudder", {2, 2}), value("port", {1, 1})})});
  const std::uint64_t a = session.log_order.front();
  WindRecomputeRequest request = wind_request({a}, 0);
  // The second spelling normalises to the first, and the second pair below repeats the first in
  // other letter case, so each output name is derived twice.
  request.point_mode_windward_keys = {"rudder", " Rudder "};
  request.point_mode_legwise_keys = {"rudder", "rudder"};
  request.portstarboard_pairs = {{"port", "", "pw", "pl"}, {"Port", "", "PW", "PL"}};
  auto r = recompute_wind(session, request);
  ASSERT_TRUE(r.ok()) << r.error().front().message;
  ASSERT_EQ(r->logs.size(), 1u);
  // The list has an entry for each derivation, which is why a repeated key is counted twice.
  const auto& keys = r->logs[0].output_keys;
  for (const std::string name : {"rudder_windward", "rudder_legwise", "pw", "pl"}) {
    EXPECT_EQ(std::count(keys.begin(), keys.end(), name), 2) << name;
  }
  // Storing the output again replaces the column: it has one value for each of the 2 rows, not 4.
  EXPECT_EQ(column_values(session, a, ColumnKind::derived, "rudder_windward").size(), 2u);
}

TEST(WindRecompute, bounds_the_columns_of_a_log_counting_two_for_each_pair) {
  struct Case {
    std::size_t pairs;
    std::vector<std::string> windward_keys;
    bool refused;
  };
  // 500 pairs make exactly 1000 columns and pass, while 501 make 1002. With 499 pairs there are
  // 998, so atw and rudder fill the bound, and port as a third counted key makes 1001.
  const Case cases[] = {
      {500, {}, false},
      {501, {}, true},
      {499, {"atw", "rudder"}, false},
      {499, {"atw", "rudder", "heel_deg", "port"}, true},  // heel_deg derives nothing of its own
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.pairs) + " pairs, " + std::to_string(c.windward_keys.size()) + " keys");
    ResidentSession session =
        load_session({session_log("a", 3, {value("port", {1, 2, 3}), value("rudder", {2, 2, 2})})});
    const std::uint64_t log = session.log_order.front();
    WindRecomputeRequest request = wind_request({log}, 0);
    request.point_mode_windward_keys = c.windward_keys;
    // Pairs that differ only in their outputs: each derives two columns of its own.
    for (std::size_t i = 0; i < c.pairs; ++i) {
      // The outputs have distinct names, so no pair replaces another's columns. The blank
      // starboard key is allowed because the port side resolves.
      request.portstarboard_pairs.push_back({"port", "", "w" + std::to_string(i), "l" + std::to_string(i)});
    }
    auto r = recompute_wind(session, request);
    if (!c.refused) {
      ASSERT_TRUE(r.ok()) << r.error().front().message;
      // The last pair's leeward column has all 3 rows, which shows that the work reached the end
      // of the list at the bound.
      EXPECT_EQ(column_values(session, log, ColumnKind::derived, "l" + std::to_string(c.pairs - 1)).size(), 3u);
      continue;
    }
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(diagnostic_codes(r.error()), (std::vector<std::string>{"wind_recompute_column_bound"}));
    EXPECT_EQ(r.error()[0].message, "Wind recompute derives at most 1000 columns of a log from its keys and pairs");
  }
}

TEST(WindRecompute, a_log_without_position_refuses_the_whole_recompute) {
  ResidentSession session = load_session({session_log("a", 3, {value("cog", {0, 0, 0})}),
                                          session_log("b", 3, {value("cog", {0, 0, 0})})});
  const std::uint64_t a = session.log_order[0], b = session.log_order[1];
  // Log a is complete and comes first, so a commit made log by log would already have changed it
  // before log b fails.
  remove_core_column(session, b, "x");
  const RevisionSnapshot before = session.revisions;
  auto r = recompute_wind(session, wind_request({a, b}, 220));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(diagnostic_codes(r.error()), (std::vector<std::string>{"wind_required_source_missing"}));
  EXPECT_EQ(r.error()[0].message, "Metric x is required for wind recompute");
  // Unchanged revisions and the missing atw column on log a together show that nothing was
  // written.
  EXPECT_EQ(session.revisions, before);
  EXPECT_TRUE(column_values(session, a, ColumnKind::derived, "atw").empty());
}

TEST(WindRecompute, a_stale_batch_is_not_committed) {
  // The same result is filled step by step to show which text wins: the fixed message when nothing
  // is known, then the failed operation with its code, and finally a diagnostic's message,
  // although the failure is still set.
  AtomicMutationBatchResult result;
  EXPECT_EQ(not_committed_message(result), "unknown mutation failure");
  result.failure = MutationFailure{0, "setDerivedColumn", "mutation_not_applied"};
  EXPECT_EQ(not_committed_message(result), "setDerivedColumn (mutation_not_applied)");
  result.diagnostics.push_back({"warning", "stale_model_revision", "Expected model revision 1, current revision is 2", "", ""});
  EXPECT_EQ(not_committed_message(result), "Expected model revision 1, current revision is 2");
}

TEST(WindRecompute, output_checks_refuse_bad_ranges_and_shapes) {
  PackedWindResult response;
  // Two floats take 8 bytes, which matches the column's length, its count of 2 and the payload.
  // The infinity is not a shape error and must come out as NaN.
  response.buffers = {{1.0f, INFINITY}};
  response.columns = {WindOutputColumn{"atw", "float32", 0, 8, 2}};
  response.payload_length = 8;
  // Each copy breaks one rule, so each error has a single cause: a type other than float32, and a
  // payload of 4 bytes that ends before the column's 8.
  PackedWindResult wrong_type = response, short_payload = response;
  wrong_type.columns[0].scalar_type = "f64";
  short_payload.payload_length = 4;
  EXPECT_EQ(check_wind_outputs(wrong_type, 0).error().code, "wind_output_shape");
  EXPECT_EQ(check_wind_outputs(short_payload, 0).error().message, "Wind output atw has an invalid byte range");
  auto values = check_wind_outputs(response, 0);
  ASSERT_TRUE(values.ok());
  EXPECT_TRUE(std::isnan((*values)[1]));
}

}  // namespace
}  // namespace bw::core
