// Every revision counter a mutation must raise, session-wide and on the log, for each command.
#include <gtest/gtest.h>

#include <functional>

#include "brightwake/core/session/mutation_apply.h"
#include "mutation_fixtures.h"

namespace bw::core {
namespace {

using testing::FixtureColumn;
using testing::load_session;
using testing::mutation;
using testing::session_log;

// Log "a" (handle 1) has "sog" with a multiscale level and the subset "sailgp_leg"; log "b" (handle
// 2) has only its core columns.
ResidentSession prepared_session() {
  // The cases rely on these contents: sog needs a level for the multiscale counter to move, the
  // subset must exist to be deleted, and the lengths 3 and 4 are what the shift requests state as
  // expected.
  ResidentSession session =
      load_session({session_log("a", 3, {FixtureColumn{"sog", "value", "f32", {1, 2, 3}, {}},
                                         FixtureColumn{"sailgp_leg", "subset", "f32", {1, 2}, {0, 2}}}),
                    session_log("b", 4)});
  // The level goes straight into the log without a request, so no request check runs on it. Its
  // two entries point at rows 0 and 2 of the three in log a.
  MultiscaleLevelMutationPayload payload;
  payload.timestamps = {0, 2000};
  payload.values = {1.0f, 3.0f};
  payload.row_indexes = {0, 2};
  upsert_multiscale_level(*session.mutable_log_for_handle(1), "sog", "x2", payload, 1);
  return session;
}

// The length has to be the log's own row count, 3 for handle 1 and 4 for handle 2. The offset is
// fixed at 1000 ms; the cases differ in which metadata times they carry.
CoreSessionMutationRequest shift(std::uint64_t handle, std::uint64_t length, ShiftLogTimeMetadataSnapshot snapshot) {
  auto r = mutation("shiftLogTime", handle);
  r.offset_ms = 1000;
  r.expected_length = length;
  r.metadata_snapshot = snapshot;
  return r;
}

// Each case starts from a fresh session, so the counters it compares are moved by one mutation
// alone.
TEST(MutationRevisions, each_command_raises_exactly_its_counters) {
  // The order counts, because the reported names are compared as a list and not as a set.
  const std::vector<std::string> bump7 = {"modelRevision",    "metadataRevision",   "valueRevision",
                                          "derivedRevision",  "subsetRevision",     "multiscaleRevision",
                                          "maneuverRevision"};
  struct Case {
    std::string name;
    // Built when the case runs; the request is then handed over to apply_mutation.
    std::function<CoreSessionMutationRequest()> request;
    std::vector<std::string> changed;
    std::uint64_t handle;        // the log whose own counters are checked; 0: none
    std::uint64_t log_derived;   // rise of the log's derived revision
    std::uint64_t log_projection;  // rise of the log's projection revision
  };
  // In the shift cases metadataRevision depends on the snapshot: one time or all three raise it
  // once, none leaves it out. Log a also raises the subset and multiscale counters, since it holds
  // times of both kinds.
  const Case cases[] = {
      {"updateMeta",
       [] {
         auto r = mutation("updateMeta", 2);
         r.metadata_patch = json::Value(json::make_object({{"logName", "x"}}));
         return r;
       },
       {"modelRevision", "metadataRevision"}, 2, 0, 0},
      {"shiftLogTime moving metadata times", [] { return shift(2, 4, {1000, std::nullopt, std::nullopt}); },
       {"modelRevision", "metadataRevision", "projectionRevision"}, 2, 0, 1},
      {"shiftLogTime moving every metadata time", [] { return shift(2, 4, {1000, 500, 9000}); },
       {"modelRevision", "metadataRevision", "projectionRevision"}, 2, 0, 1},
      {"shiftLogTime without metadata times", [] { return shift(2, 4, {std::nullopt, std::nullopt, std::nullopt}); },
       {"modelRevision", "projectionRevision"}, 2, 0, 1},
      {"shiftLogTime of a log with a subset and multiscale times",
       [] { return shift(1, 3, {1000, std::nullopt, std::nullopt}); },
       {"modelRevision", "metadataRevision", "subsetRevision", "multiscaleRevision", "projectionRevision"}, 1, 0, 1},
      {"setValueColumn",
       [] {
         // A new column on log b, which has no level for it, so only the value counter joins
         // modelRevision.
         auto r = mutation("setValueColumn", 2, "tws");
         r.values = testing::samples(4);
         return r;
       },
       {"modelRevision", "valueRevision"}, 2, 1, 0},
      {"setValueColumn over a multiscale value",
       [] {
         // Log a has a level under this same key, so replacing the column raises
         // multiscaleRevision too. Deleting the column in the next case does the same.
         auto r = mutation("setValueColumn", 1, "sog");
         r.values = testing::samples(3);
         return r;
       },
       {"modelRevision", "valueRevision", "multiscaleRevision"}, 1, 1, 0},
      {"deleteValueColumn with its multiscale value", [] { return mutation("deleteValueColumn", 1, "sog"); },
       {"modelRevision", "valueRevision", "multiscaleRevision"}, 1, 1, 0},
      {"setDerivedColumn",
       [] {
         auto r = mutation("setDerivedColumn", 2, "vmg");
         r.values = testing::samples(4);
         return r;
       },
       {"modelRevision", "derivedRevision"}, 2, 1, 0},
      {"setSubsetSeries",
       [] {
         // Two samples sit on rows 0 and 3, with one timestamp for each. The log's derived
         // revision rises although the session-wide derivedRevision isn't in the list.
         auto r = mutation("setSubsetSeries", 2, "sailgp_race");
         r.values = testing::samples(2);
         r.indexes = std::vector<std::int32_t>{0, 3};
         r.timestamps = std::vector<double>{0, 3000};
         return r;
       },
       {"modelRevision", "subsetRevision"}, 2, 1, 0},
      {"deleteSubsetSeries", [] { return mutation("deleteSubsetSeries", 1, "sailgp_leg"); },
       {"modelRevision", "subsetRevision"}, 1, 1, 0},
      {"setMultiscaleLevel",
       [] {
         // The request check wants length, timestamps, values and rows to agree, here two of each.
         // Neither of the log's own two counters moves.
         auto r = mutation("setMultiscaleLevel", 2, "sog");
         r.level_id = "x4";
         r.updated_at_ms = 7;
         r.multiscale_level = MultiscaleLevelMutationPayload{2, 2, "runtime", 1.0, {0, 2000}, {1.0f, 3.0f}, {0, 3}};
         return r;
       },
       {"modelRevision", "multiscaleRevision"}, 2, 0, 0},
      {"deleteMultiscaleLevel",
       [] {
         // Names the level that prepared_session stored; the case needs an existing one, because
         // it expects an actual change.
         auto r = mutation("deleteMultiscaleLevel", 1, "sog");
         r.level_id = "x2";
         r.updated_at_ms = 8;
         return r;
       },
       {"modelRevision", "multiscaleRevision"}, 1, 0, 0},
      {"setManeuverData",
       [] {
         // As with subsets, the log's derived revision rises while the session reports
         // maneuverRevision and not derivedRevision.
         auto r = mutation("setManeuverData", 2);
         r.maneuver_data = json::Value(json::make_object({{"tacks", 1}}));
         return r;
       },
       {"modelRevision", "maneuverRevision"}, 2, 1, 0},
      {"setWindAnnotations",
       [] {
         auto r = mutation("setWindAnnotations", 2);
         r.wind_annotations = std::vector<PortableAnnotation>{{"legList", json::Value(json::Array{})}};
         return r;
       },
       {"modelRevision", "derivedRevision"}, 2, 1, 0},
      {"closeLog", [] { return mutation("closeLog", 2); }, bump7, 0, 0, 0},
      {"upsertLog",
       [] {
         // Log c is new and has no counters from before to compare, so the handle is 0. Closing
         // log b uses 0 as well, as that log can't be looked up afterwards.
         auto r = mutation("upsertLog");
         r.log_snapshot = testing::log_snapshot("c", 2);
         return r;
       },
       bump7, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResidentSession session = prepared_session();
    // Both snapshots are copies taken before the call, as the mutation changes the counters inside
    // the session. They also come after the preparation, so whatever that raised is not counted.
    const RevisionSnapshot before = session.revisions;
    const LeanLogRevisions log_before =
        c.handle != 0 ? session.log_for_handle(c.handle)->revisions : LeanLogRevisions{};
    auto result = apply_mutation(session, c.request());
    ASSERT_TRUE(result.ok()) << result.error().front().message;
    ASSERT_TRUE(result->changed);
    // Comparing the full list catches a counter reported in excess as well as one left out. The
    // loop below then checks that every listed counter rose by exactly one.
    EXPECT_EQ(result->revisions.changed, c.changed);
    EXPECT_EQ(result->revisions.before, before);
    EXPECT_EQ(result->revisions.after, session.revisions);
    for (const std::string& name : c.changed) {
      EXPECT_EQ(revision_by_name(session.revisions, name), revision_by_name(before, name) + 1) << name;
    }
    if (c.handle == 0) continue;
    // Looked up again after the mutation, so that it shows the log's present state. A rise of 0 in
    // the table means the counter must stay as it was.
    const LeanLogRevisions& log_after = session.log_for_handle(c.handle)->revisions;
    EXPECT_EQ(log_after.derived_revision, log_before.derived_revision + c.log_derived);
    EXPECT_EQ(log_after.projection_revision, log_before.projection_revision + c.log_projection);
  }

  // Clearing raises the seven and the projection revision.
  ResidentSession session = prepared_session();
  auto cleared = apply_mutation(session, mutation("clearLogs"));
  ASSERT_TRUE(cleared.ok());
  std::vector<std::string> expected = bump7;
  // The projection counter comes last in the reported order, so it's appended to the seven.
  expected.push_back("projectionRevision");
  EXPECT_EQ(cleared->revisions.changed, expected);
}

}  // namespace
}  // namespace bw::core
