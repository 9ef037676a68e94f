// The common origin, local x/y projection, the projection mutations and their finalisation before
// positions are read.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "brightwake/core/legs/leg_calculation.h"
#include "brightwake/core/numeric/geodesy.h"
#include "brightwake/core/session/maneuver_detection/detection_pipeline.h"
#include "brightwake/core/session/mutation_apply.h"
#include "brightwake/core/session/projection_mutation.h"
#include "brightwake/core/session/wind_recompute.h"
#include "mutation_fixtures.h"

namespace bw::core {
namespace {

using testing::apply_ok;
using testing::load_session;
using testing::mutation;
using testing::session_log;
using testing::set_core_values;

// The handles travel in the request's list field. An empty list is a valid thing to build here:
// the tests use it to see how a command answers when no log is addressed.
CoreSessionMutationRequest many(std::string command, std::vector<std::uint64_t> handles) {
  auto r = mutation(std::move(command));
  r.log_handles = std::move(handles);
  return r;
}

// Two logs of three rows whose first fixes are (10, 20) and (12, 22); later rows differ.
ResidentSession two_fleets() {
  ResidentSession session = load_session({session_log("a", 3), session_log("b", 3)});
  // Row 0 has a longitude but no latitude, so it is not a fix and row 1 supplies (10, 20).
  set_core_values(session, 1, "lat", {NAN, 10, 50});
  set_core_values(session, 1, "lon", {20, 20, 60});
  set_core_values(session, 2, "lat", {12, 13, 14});
  set_core_values(session, 2, "lon", {22, 23, 24});
  return session;
}

TEST(ProjectionMutation, takes_the_origin_from_each_logs_first_fix) {
  const ResidentSession session = two_fleets();
  // Handle 7 belongs to no log and is left out of the mean: (10 + 12) / 2 = 11 and (20 + 22) / 2 =
  // 21. Averaging every row instead would pull in the fix at (50, 60) and give another origin.
  const std::vector<std::uint64_t> handles = {1, 2, 7};
  EXPECT_EQ(first_fix_mean_origin(session, handles), (CommonOrigin{11, 21}));
  EXPECT_FALSE(first_fix_mean_origin(session, std::vector<std::uint64_t>{}));
}

TEST(ProjectionMutation, projects_in_metres_from_the_origin) {
  ResidentSession session = load_session({session_log("a", 2), session_log("b", 2)});
  // Row 0 lies one degree east of the origin and row 1 one degree north, so x[0] and y[1] each
  // test one axis alone.
  set_core_values(session, 1, "lat", {0, 1});
  set_core_values(session, 1, "lon", {1, 0});
  set_core_values(session, 2, "lat", {NAN, NAN});
  set_core_values(session, 2, "lon", {NAN, NAN});
  const std::vector<std::uint64_t> both = {1, 2};
  auto projected = project_logs_local_xy(session, both, CommonOrigin{0, 0});
  ASSERT_TRUE(projected && projected->size() == 2);
  const auto& x = std::get<std::vector<float>>(*(*projected)[0].x);
  const auto& y = std::get<std::vector<float>>(*(*projected)[0].y);
  // The projected arrays hold floats, so the expected metres are narrowed the same way before an
  // exact comparison.
  EXPECT_EQ(x[0], static_cast<float>(111301.967182595));
  EXPECT_EQ(y[1], static_cast<float>(110579.25662316));
  // A log without fixes projects to NaN even without an origin; one fix without an origin fails.
  const std::vector<std::uint64_t> only_nan = {2};
  auto without_origin = project_logs_local_xy(session, only_nan, std::nullopt);
  ASSERT_TRUE(without_origin && without_origin->size() == 1);
  EXPECT_TRUE(std::isnan(std::get<std::vector<float>>(*(*without_origin)[0].x)[0]));
  EXPECT_FALSE(project_logs_local_xy(session, both, std::nullopt));
  // An origin with a NaN coordinate is refused like a missing one as soon as a listed log has a
  // fix to project.
  EXPECT_FALSE(project_logs_local_xy(session, both, CommonOrigin{NAN, 0}));
}

// A batch projects the same logs many times over: a repeat from the same fixes and origin takes the
// coordinates made before, and a change of either makes them afresh.
TEST(ProjectionMutation, a_repeated_projection_takes_what_it_made_only_from_the_same_fixes_and_origin) {
  ResidentSession session = two_fleets();
  const std::vector<std::uint64_t> first = {1};
  ProjectionMemo memo;
  // The lambda holds the session and the memo by reference, so each call sees the fixes as they
  // stand and what earlier calls kept. It returns a value, which rules out ASSERT; a failed
  // projection is recorded and yields an empty buffer instead of an index into an empty result.
  const auto x_of = [&](const std::optional<CommonOrigin>& origin) {
    auto projected = project_logs_local_xy(session, first, origin, &memo);
    EXPECT_TRUE(projected && projected->size() == 1);
    return projected && !projected->empty() ? (*projected)[0].x : TypedBuffer();
  };
  const TypedBuffer made = x_of(CommonOrigin{10, 20});
  // The buffer handles are compared, not the floats behind them: the second call has to hand back
  // the very coordinates the first one made.
  EXPECT_EQ(x_of(CommonOrigin{10, 20}), made);
  const TypedBuffer moved = x_of(CommonOrigin{10, 19});
  EXPECT_NE(moved, made);
  // Row 1 is at longitude 20. Moving the origin from 20 to 19 takes its x from zero to the metres
  // of one degree of longitude at latitude 10.
  EXPECT_EQ(std::get<std::vector<float>>(*moved)[1],
            std::get<std::vector<float>>(*made)[1] + static_cast<float>(metres_per_degree(10).lon));
  // The origin stays at (10, 19) for the next call, so the new longitudes alone must stop the memo
  // from answering. Row 1 is now at 21, two degrees east of the origin.
  set_core_values(session, 1, "lon", {20, 21, 60});
  const TypedBuffer refixed = x_of(CommonOrigin{10, 19});
  EXPECT_NE(refixed, moved);
  EXPECT_EQ(std::get<std::vector<float>>(*refixed)[1], static_cast<float>(2 * metres_per_degree(10).lon));
}

TEST(ProjectionMutation, raises_the_projection_revision_when_the_origin_moves) {
  ResidentSession session = two_fleets();
  // The mean of the first fixes is (11, 21). A stored origin that differs from it by 1e-13 degrees
  // counts as unmoved, so no revision may rise.
  session.common_origin = CommonOrigin{11, 21 + 1e-13};
  const RevisionSnapshot before = session.revisions;
  EXPECT_FALSE(apply_ok(session, many("recomputeCommonOrigin", {1, 2})).changed);
  EXPECT_EQ(session.revisions, before);

  // The origin is taken from the listed logs only: with log 2 alone it becomes that log's first
  // fix, (12, 22), not the mean over the session.
  const BrightwakeMutationResult moved = apply_ok(session, many("recomputeCommonOrigin", {2}));
  EXPECT_TRUE(moved.changed);
  EXPECT_TRUE(moved.effects.empty());
  EXPECT_EQ(session.common_origin, (CommonOrigin{12, 22}));
  // Logs projected against the old origin are no longer current.
  EXPECT_EQ(moved.revisions.changed, (std::vector<std::string>{"modelRevision", "projectionRevision"}));
}

TEST(ProjectionMutation, reprojects_listed_logs_under_a_new_revision) {
  ResidentSession session = two_fleets();
  session.common_origin.reset();
  // An empty list and a listed log without an origin are refused with the same code.
  EXPECT_EQ(apply_ok(session, many("reprojectLogs", {})).diagnostics.at(0).code, "projection_not_available");
  EXPECT_EQ(apply_ok(session, many("reprojectLogs", {1})).diagnostics.at(0).code, "projection_not_available");
  session.common_origin = CommonOrigin{10, 20};
  // Taken before the command runs, so the checks below demand exactly one step, and demand it of
  // both the session and the projected log.
  const std::uint64_t revision = session.revisions.projection_revision + 1;
  const BrightwakeMutationResult reprojected = apply_ok(session, many("reprojectLogs", {1}));
  EXPECT_EQ(reprojected.changed_log_ids, std::vector<std::string>{"a"});
  EXPECT_EQ(reprojected.changed_keys.columns, (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(session.revisions.projection_revision, revision);
  EXPECT_EQ(session.log_for_handle(1)->revisions.projection_revision, revision);
  // Row 1 is the fix at (10, 20), which is the origin itself, so its x is exactly zero.
  EXPECT_EQ(testing::column_values(session, 1, ColumnKind::core, "x")[1], 0.0);
}

TEST(ProjectionMutation, reconciles_an_origin_move_without_projectable_logs) {
  ResidentSession session = two_fleets();
  for (std::uint64_t handle : {1u, 2u}) {
    ResidentLog* log = session.mutable_log_for_handle(handle);
    std::erase_if(log->columns, [](const ResidentColumn& c) { return c.key == "x" || c.key == "y"; });
    // The index maps a kind and key to a position in the column list. Erasing columns shifts those
    // positions, so lookups would reach the wrong column without a rebuild.
    rebuild_column_index(*log);
  }
  const RevisionSnapshot before = session.revisions;
  // The logs still have fixes, so an origin can be found, but there are no x/y columns to write.
  // The move therefore counts as a change and raises both revisions by one although no log is
  // reported as changed.
  const BrightwakeMutationResult result = apply_ok(session, many("reconcileProjection", {1, 2}));
  EXPECT_TRUE(result.changed);
  EXPECT_TRUE(result.changed_log_ids.empty());
  EXPECT_EQ(session.revisions.projection_revision, before.projection_revision + 1);
  EXPECT_EQ(session.revisions.model_revision, before.model_revision + 1);
}

TEST(ProjectionMutation, finalises_open_projection_against_a_current_baseline_only) {
  ResidentSession session = two_fleets();
  const RevisionSnapshot before = session.revisions;
  const BrightwakeMutationResult all = apply_ok(session, many("finalizeOpenProjection", {1, 2}));
  EXPECT_TRUE(all.changed);
  EXPECT_EQ(session.common_origin, (CommonOrigin{11, 21}));
  // Setting the origin and projecting both logs share one revision step; they do not take one
  // each.
  EXPECT_EQ(session.revisions.projection_revision, before.projection_revision + 1);
  EXPECT_EQ(all.changed_log_ids, (std::vector<std::string>{"a", "b"}));

  // One log behind the session's projection revision makes the baseline stale.
  session.mutable_log_for_handle(1)->revisions.projection_revision = 0;
  // Only log 2 is listed, yet log 1 being behind is enough to refuse: the baseline is judged over
  // the session's logs, not just the request's.
  EXPECT_EQ(apply_ok(session, many("finalizeOpenProjection", {2})).diagnostics.at(0).code,
            "projection_baseline_stale");
  // The session is still stale here, but the unknown handle 9 is what the first diagnostic
  // reports.
  EXPECT_EQ(apply_ok(session, many("finalizeOpenProjection", {2, 9})).diagnostics.at(0).code,
            "projection_not_available");
}

TEST(ProjectionMutation, finalises_before_position_reads_only_when_needed) {
  ResidentSession empty = load_session({});
  // The answer has two layers: ok() says that nothing failed, and the optional inside is empty
  // when no mutation had to be applied. Both must be checked before the mutation result is read.
  auto nothing = finalize_open_projection(empty);
  ASSERT_TRUE(nothing.ok());
  EXPECT_FALSE(*nothing);

  ResidentSession session = two_fleets();  // x = y = row number: already projected
  auto projected = finalize_open_projection(session);
  ASSERT_TRUE(projected.ok());
  EXPECT_FALSE(*projected);

  // A newly attached log with no local coordinates brings every open log into a fresh frame.
  set_core_values(session, 2, "x", {NAN, NAN, NAN});
  set_core_values(session, 2, "y", {NAN, NAN, NAN});
  const std::uint64_t revision = session.revisions.projection_revision;
  auto finalised = finalize_open_projection(session);
  ASSERT_TRUE(finalised.ok());
  ASSERT_TRUE(*finalised);
  EXPECT_EQ((*finalised)->changed_log_ids, (std::vector<std::string>{"a", "b"}));
  // Bringing both logs into the new frame costs a single revision step.
  EXPECT_EQ(session.revisions.projection_revision, revision + 1);

  // Current everywhere: nothing to do even though a log has no finite pair.
  set_core_values(session, 2, "x", {NAN, NAN, NAN});
  // The call above left log 2 at the session's projection revision, and that is now enough to
  // leave it alone. Otherwise a log without fixes, whose projection is NaN by nature, would be
  // projected again and raise the revision before every read.
  auto current = finalize_open_projection(session);
  ASSERT_TRUE(current.ok());
  EXPECT_FALSE(*current);
}

// A log attached from a saved file has NaN x/y until it is projected. The analyses that read them
// refuse it by name instead of answering zero maneuvers, NaN wind or one leg as a success.
TEST(ProjectionMutation, analyses_reading_positions_refuse_logs_not_yet_projected) {
  struct Analysis {
    std::string name;
    std::function<std::optional<CoreError>(ResidentSession&)> run;  // the error, none when it answered
  };
  // Generic because the three analyses return different result types. The result is a by-value
  // parameter, so its error is copied out into the optional before it goes away.
  const auto error_of = [](auto result) { return result ? std::nullopt : std::optional<CoreError>(result.error()); };
  // Every request addresses both logs with the wind from 220 degrees.
  const auto both_logs = [](auto request, const char* contract) {
    // The request arrives by value and is returned filled in. Any request type with these field
    // names can be passed, and each analysis then adds only the fields peculiar to it.
    request.contract_name = contract;
    request.contract_version = 1;
    request.log_handles = {1, 2};
    request.wind_deg = 220;
    return request;
  };
  const std::vector<Analysis> analyses = {
      {"wind recompute",
       [&](ResidentSession& s) {
         return error_of(recompute_wind(s, both_logs(WindRecomputeRequest{}, "BrightwakeWindRecomputeRequest")));
       }},
      {"maneuver recompute",
       [&](ResidentSession& s) {
         auto r = both_logs(ManeuverRecomputeRequest{}, "BrightwakeManeuverRecomputeRequest");
         r.dataset_key = "k";
         r.wind_key = "220";
         r.generation = 1;
         // Read from the session at each run, not fixed once: the second run follows a
         // finalisation, which may have moved the model revision.
         r.expected_model_revision = s.revisions.model_revision;
         return error_of(recompute_maneuvers_v1(s, r));
       }},
      {"leg calculation",
       [&](ResidentSession& s) {
         auto r = both_logs(LegCalculationRequest{}, "BrightwakeLegCalculationRequest");
         r.reason = "test";
         return error_of(calculate_legs(s, r));
       }},
  };
  for (const Analysis& analysis : analyses) {
    SCOPED_TRACE(analysis.name);
    // A fresh session for each analysis, since the finalisation at the end of a pass would leave
    // the next one with nothing to refuse.
    ResidentSession session = two_fleets();
    set_core_values(session, 2, "x", {NAN, NAN, NAN});
    set_core_values(session, 2, "y", {NAN, NAN, NAN});
    const RevisionSnapshot before = session.revisions;
    const std::optional<CoreError> refused = analysis.run(session);
    ASSERT_TRUE(refused.has_value());
    // Both logs are addressed but log a has its coordinates, so only log b may be named.
    ASSERT_EQ(refused->size(), 1u);
    EXPECT_EQ(refused->front().code, "log_not_projected");
    EXPECT_EQ(refused->front().message,
              "Log b has no local x/y projection: apply the mutation finalizeOpenProjection before the " +
                  analysis.name);
    EXPECT_EQ(session.revisions, before);

    ASSERT_TRUE(finalize_open_projection(session).ok());
    // The same request is run again. It may still fail for reasons of its own, as these fixtures
    // are not built to give each analysis a full answer; only the projection refusal has to be
    // gone.
    const std::optional<CoreError> after = analysis.run(session);
    if (after) {
      for (const SessionDiagnostic& d : *after) EXPECT_NE(d.code, "log_not_projected");
    }
  }
}

}  // namespace
}  // namespace bw::core
