// Single mutations on a loaded session: what each command changes, what it refuses, and the
// revisions, keys and effects it reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "brightwake/core/session/mutation_apply.h"
#include "brightwake/core/snapshot/log_metadata.h"
#include "brightwake/json/reader.h"
#include "brightwake/json/writer.h"
#include "cpu_growth.h"
#include "mutation_fixtures.h"

namespace bw::core {
namespace {

using testing::FixtureColumn;
using testing::apply_ok;
using testing::fastest_cpu_ms;
using testing::kCpuTimesMeanSomething;
using testing::load_session;
using testing::mutation;
using testing::session_log;
using testing::thread_cpu_ms;

// The highest value a revision counter can hold, used to test what happens when one more step is
// asked of it.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// A mutation that cannot be applied is still a successful call: it returns a result with one
// warning, unchanged revisions and no effects. The size is asserted before the first diagnostic is
// read, since indexing an empty list would be undefined. An empty log id or key means that the
// refusal could not name one or had none to name.
void expect_not_applied(const BrightwakeMutationResult& result, const std::string& code, const std::string& log_id,
                        const std::string& key) {
  EXPECT_FALSE(result.changed);
  ASSERT_EQ(result.diagnostics.size(), 1u);
  EXPECT_EQ(result.diagnostics[0], (MutationDiagnostic{"warning", code, "Mutation was not applied", log_id, key}));
  EXPECT_EQ(result.revisions.before, result.revisions.after);
  EXPECT_TRUE(result.effects.empty());
}

// Log "a" gets handle 1 and has three rows, a sog column and a subset with values at rows 0 and 2
// only. Log "b" gets handle 2 and has four rows. The lengths differ so that a test can tell which
// log was changed.
ResidentSession two_logs() {
  return load_session({session_log("a", 3, {FixtureColumn{"sog", "value", "f32", {1, 2, 3}, {}},
                                            FixtureColumn{"sailgp_leg", "subset", "f32", {1, 2}, {0, 2}}}),
                       session_log("b", 4)});
}

TEST(MutationApply, closes_logs_and_names_closed_handles_in_later_refusals) {
  ResidentSession session = two_logs();
  const RevisionSnapshot before = session.revisions;
  const BrightwakeMutationResult closed = apply_ok(session, mutation("closeLog", 1));
  EXPECT_TRUE(closed.changed);
  EXPECT_EQ(closed.changed_log_ids, std::vector<std::string>{"a"});
  EXPECT_EQ(closed.changed_keys.values, std::vector<std::string>{"sog"});
  EXPECT_EQ(closed.changed_keys.subsets, std::vector<std::string>{"sailgp_leg"});
  // The list is compared exactly, order included, so a revision added to or dropped from the
  // command's set fails here.
  EXPECT_EQ(closed.revisions.changed,
            (std::vector<std::string>{"modelRevision", "metadataRevision", "valueRevision", "derivedRevision",
                                      "subsetRevision", "multiscaleRevision", "maneuverRevision"}));
  EXPECT_EQ(closed.revisions.after.model_revision, before.model_revision + 1);
  ASSERT_EQ(closed.effects.size(), 5u);
  EXPECT_EQ(closed.effects[0].type, "needsMetadataProjection");
  EXPECT_EQ(closed.effects[0].reason, "mutation:closeLog");
  // The remaining log keeps handle 2; closing a log does not renumber the others, so handles held
  // elsewhere stay usable.
  EXPECT_EQ(session.log_order, std::vector<std::uint64_t>{2});
  EXPECT_EQ(session.log_for_handle(2)->log_id, "b");
  EXPECT_FALSE(log_handle_for_id(session, "a"));

  // Handle 1 is closed, yet the refusal still names log "a". Handle 99 was never given out, so its
  // refusal has an empty log id. The key is reported in its normalized form, Boat Speed as
  // boat_speed, even though nothing was written.
  expect_not_applied(apply_ok(session, mutation("removeLog", 1)), "log_not_found", "a", "");
  auto unknown = mutation("setValueColumn", 99, "Boat Speed");
  unknown.values = testing::samples(3);
  expect_not_applied(apply_ok(session, unknown), "log_not_found", "", "boat_speed");
}

TEST(MutationApply, upserts_logs_in_place_or_under_the_next_handle) {
  ResidentSession session = two_logs();
  // An upsert is matched by log id. Log "b" already exists, so its contents are replaced under
  // handle 2, its length drops from 4 to 2, and the cursor for new handles stays at 3. The id "c"
  // is new, so it takes handle 3 and moves the cursor to 4.
  auto replace = mutation("upsertLog");
  replace.log_snapshot = testing::log_snapshot("b", 2);
  const BrightwakeMutationResult replaced = apply_ok(session, replace);
  EXPECT_TRUE(replaced.changed);
  EXPECT_EQ(session.log_order, (std::vector<std::uint64_t>{1, 2}));
  EXPECT_EQ(session.log_for_handle(2)->length, 2u);
  EXPECT_EQ(session.handle_cursor, 3u);
  ASSERT_EQ(replaced.effects.size(), 6u);
  EXPECT_EQ(replaced.effects[1].type, "needsMultiscaleRebuild");

  auto add = mutation("upsertLog");
  add.log_snapshot = testing::log_snapshot("c", 5);
  apply_ok(session, add);
  EXPECT_EQ(session.log_order, (std::vector<std::uint64_t>{1, 2, 3}));
  EXPECT_EQ(log_handle_for_id(session, "c"), 3u);
  EXPECT_EQ(session.handle_cursor, 4u);
}

// Clearing counts as a change even with no logs, because it also drops the common origin and moves
// the projection revision on. The result then lists no changed log ids.
TEST(MutationApply, clears_logs_even_when_none_are_open) {
  ResidentSession session = load_session({});
  session.common_origin = CommonOrigin{1, 2};
  const std::uint64_t projection = session.revisions.projection_revision;
  const BrightwakeMutationResult cleared = apply_ok(session, mutation("clearLogs"));
  EXPECT_TRUE(cleared.changed);
  EXPECT_TRUE(cleared.changed_log_ids.empty());
  EXPECT_EQ(session.revisions.projection_revision, projection + 1);
  EXPECT_FALSE(session.common_origin);
}

// Every log repeats the keys of the others, and the cleared session reports them all, gathered from
// each log in turn: the gathered list must grow geometrically, not by each log's keys.
TEST(MutationApply, clearing_open_logs_grows_linearly_in_the_logs) {
  // A growth check compares CPU times, so it is skipped in builds where those times are distorted,
  // instead of failing there.
  if (!kCpuTimesMeanSomething) GTEST_SKIP() << "the sanitized build's times tell nothing of growth";
  const auto open_logs = [](std::size_t n) {
    std::vector<std::string> logs;
    for (std::size_t i = 0; i < n; ++i) logs.push_back(session_log("l" + std::to_string(i), 1));
    return load_session(logs);
  };
  constexpr std::size_t kShort = 2'000, kLong = 10'000;
  const ResidentSession short_session = open_logs(kShort), long_session = open_logs(kLong);
  ASSERT_EQ(long_session.logs.size(), kLong);
  const auto run = [](const ResidentSession& session) {
    // The copy is made before the clock is read, so its cost, which also grows with the number of
    // logs, stays out of the measurement. Working on a copy also lets every run clear the same
    // full session.
    ResidentSession working = session;
    const double start = thread_cpu_ms();
    const BrightwakeMutationResult cleared = apply_ok(working, mutation("clearLogs"));
    const double took = thread_cpu_ms() - start;
    EXPECT_EQ(cleared.changed_log_ids.size(), session.logs.size());
    // Every log brings the same six core keys, and the merged list must hold each of them once,
    // sorted, however many logs were cleared.
    EXPECT_EQ(cleared.changed_keys.columns, (std::vector<std::string>{"lat", "lon", "seq", "ts", "x", "y"}));
    return took;
  };
  const auto [short_took, long_took] =
      fastest_cpu_ms(5, [&] { return run(short_session); }, [&] { return run(long_session); });
  // Five times the logs measure five to six times as long; a list grown by each log's keys, moved
  // whole at each log, measures over twenty.
  constexpr double kLinearGrowth = 8;
  // Only the ratio is limited, so the check does not depend on the speed of the machine: if 2,000
  // logs take 2 ms, 10,000 logs may take up to 16 ms.
  EXPECT_LE(long_took, short_took * kLinearGrowth)
      << kLong << " logs: " << long_took << " ms, " << kShort << ": " << short_took << " ms";
}

TEST(MutationApply, patches_metadata_but_never_the_log_id) {
  ResidentSession session = two_logs();
  auto patch = mutation("updateMeta", 1);
  // A patch may name logId as long as it repeats the log's own id. The member is then still listed
  // among the changed metadata keys.
  patch.metadata_patch = json::Value(json::make_object({{"logName", "Renamed"}, {"comments", "windy"}, {"logId", "a"}}));
  const BrightwakeMutationResult changed = apply_ok(session, patch);
  EXPECT_TRUE(changed.changed);
  EXPECT_EQ(changed.changed_keys.metadata, (std::vector<std::string>{"comments", "logId", "logName"}));
  EXPECT_EQ(changed.revisions.changed, (std::vector<std::string>{"modelRevision", "metadataRevision"}));
  EXPECT_EQ(session.log_for_handle(1)->metadata.log_name, "Renamed");

  // Values are read as loosely as a saved log's metadata, and the boat number is derived again.
  struct Case {
    json::Value patch;
    std::int32_t boat_number;
  };
  // The cases patch the same log one after another, so each must replace the number left by the
  // one before. A text with blanks around it reads as 12; a null number falls back to the digits
  // in the team name, giving 7; the last case gets 9 from the team name ITA with the SailGP flag
  // set.
  const std::vector<Case> cases = {
      {json::make_object({{"boatNumber", " 12 "}}), 12},
      {json::make_object({{"boatNumber", nullptr}, {"teamName", "Boat 7"}}), 7},
      {json::make_object({{"isSailGpCsv", true}, {"teamName", "ITA"}}), 9},
  };
  for (const Case& c : cases) {
    patch.metadata_patch = c.patch;
    EXPECT_TRUE(apply_ok(session, patch).changed) << json::to_compact(c.patch);
    EXPECT_EQ(session.log_for_handle(1)->metadata.boat_number, c.boat_number) << json::to_compact(c.patch);
  }

  // The log id index would point at an id the log no longer has.
  patch.metadata_patch = json::Value(json::make_object({{"logId", "z"}}));
  // The patch is refused as a whole, and both the metadata and the id lookup must still agree on
  // "a" afterwards.
  expect_not_applied(apply_ok(session, patch), "mutation_not_applied", "a", "");
  EXPECT_EQ(session.log_for_handle(1)->metadata.log_id, "a");
  EXPECT_EQ(log_handle_for_id(session, "a"), 1u);
}

TEST(MutationApply, shifts_log_time_with_change_times_and_multiscale_times) {
  ResidentSession session = two_logs();
  ResidentLog* log = session.mutable_log_for_handle(1);
  // A level whose two points stand for rows 0 and 2, with their times 0 and 2000. It carries its
  // own copy of the times, so a shift has to move it along with the ts column.
  MultiscaleLevelMutationPayload payload;
  payload.timestamps = {0, 2000};
  payload.values = {1.0f, 3.0f};
  payload.row_indexes = {0, 2};
  upsert_multiscale_level(*log, "sog", "x2", payload, 1);

  auto shift = mutation("shiftLogTime", 1);
  // Half a millisecond checks that shifted times end up whole: 0 + 1234.5 becomes 1235, and the
  // end time 2000.2 becomes 3235. The expected length must equal the log's three rows, or the
  // shift is refused as stale.
  shift.offset_ms = 1234.5;
  shift.expected_length = 3;
  shift.metadata_snapshot = ShiftLogTimeMetadataSnapshot{1000, std::nullopt, 2000.2};
  const RevisionSnapshot before = session.revisions;
  // Copied out as a number, because the shift changes the counter. The log itself is looked up
  // again afterwards instead of being read through the earlier pointer.
  const std::uint64_t log_projection = log->revisions.projection_revision;
  const BrightwakeMutationResult shifted = apply_ok(session, shift);
  EXPECT_TRUE(shifted.changed);
  EXPECT_EQ(testing::column_values(session, 1, ColumnKind::core, "ts"), (std::vector<double>{1235, 2235, 3235}));
  const ResidentLog& after = *session.log_for_handle(1);
  // The subset holds times for its own two rows, so it must show 1235 and 3235 and not the middle
  // row's 2235.
  const ResidentColumn* leg = find_column(after, ColumnKind::subset, "sailgp_leg");
  EXPECT_EQ(std::get<std::vector<double>>(*leg->timestamps), (std::vector<double>{1235, 3235}));
  EXPECT_EQ(std::get<std::vector<double>>(*after.multiscale[0].levels[0].timestamps), (std::vector<double>{1235, 3235}));
  EXPECT_EQ(after.metadata.race_start_time, 2235);
  EXPECT_EQ(after.metadata.end_ts, 3235);
  // The snapshot's second time was absent, so no third metadata key is reported.
  EXPECT_EQ(shifted.changed_keys.metadata, (std::vector<std::string>{"endTs", "raceStartTime"}));
  EXPECT_EQ(shifted.changed_keys.subsets, std::vector<std::string>{"sailgp_leg"});
  EXPECT_EQ(shifted.changed_keys.multiscale, std::vector<std::string>{"sog"});
  EXPECT_EQ(after.revisions.projection_revision, log_projection + 1);
  EXPECT_EQ(session.revisions.projection_revision, before.projection_revision + 1);
  EXPECT_EQ(session.revisions.subset_revision, before.subset_revision + 1);

  // An offset below half a millisecond would not move any whole time, and it is refused instead of
  // being reported as a change.
  shift.offset_ms = 0.4;
  expect_not_applied(apply_ok(session, shift), "invalid_time_offset", "a", "");
  // The offset is made valid again, so the wrong length is the only thing left to refuse.
  shift.offset_ms = 10;
  shift.expected_length = 4;
  expect_not_applied(apply_ok(session, shift), "stale_log_length", "a", "ts");

  // A shift may move the log's times to negative times a clock holds, never beyond its bounds.
  shift.expected_length = 3;
  shift.metadata_snapshot = ShiftLogTimeMetadataSnapshot{};
  // The last row stands at 3235, so this offset would put it at 8.64e15 + 1, one millisecond past
  // the upper bound. The first two rows would still fit, which is why the times are read back: a
  // refused shift must not leave some rows moved.
  shift.offset_ms = 8.64e15 - 3234;
  expect_not_applied(apply_ok(session, shift), "time_out_of_range", "a", "ts");
  EXPECT_EQ(testing::column_values(session, 1, ColumnKind::core, "ts"), (std::vector<double>{1235, 2235, 3235}));
  // The earliest time lands 1235 ms above the lower bound, so the same log can take the largest
  // backward shift. Doubles still hold whole milliseconds exactly at this size.
  shift.offset_ms = -8.64e15;
  EXPECT_TRUE(apply_ok(session, shift).changed);
  EXPECT_EQ(testing::column_values(session, 1, ColumnKind::core, "ts"),
            (std::vector<double>{-8.64e15 + 1235, -8.64e15 + 2235, -8.64e15 + 3235}));
}

TEST(MutationApply, writes_and_deletes_columns_after_checking_their_shape) {
  ResidentSession session = two_logs();
  auto set = mutation("setValueColumn", 1, "Boat Speed");
  // Two values for a log of three rows: a column must cover every row.
  set.values = testing::samples(2);
  expect_not_applied(apply_ok(session, set), "mutation_not_applied", "a", "boat_speed");

  // A missing value is accepted and stored as NaN, so the column keeps one entry per row.
  set.values = {1.5f, std::nullopt, 3.0f};
  const BrightwakeMutationResult written = apply_ok(session, set);
  EXPECT_EQ(written.changed_keys.values, std::vector<std::string>{"boat_speed"});
  const auto values = testing::column_values(session, 1, ColumnKind::value, "boat_speed");
  ASSERT_EQ(values.size(), 3u);
  EXPECT_TRUE(std::isnan(values[1]));
  // The list starts empty because the fixture does not declare sog there; only the newly written
  // key is added.
  EXPECT_EQ(session.log_for_handle(1)->value_keys, std::vector<std::string>{"boat_speed"});

  // Each attempt has one fault. First row 1 is named twice, then the indexes are right but one
  // time is NaN; only the third, with rising indexes and finite times, is stored.
  auto subset = mutation("setSubsetSeries", 1, "sailgp_race");
  subset.values = testing::samples(3);
  subset.timestamps = std::vector<double>{0, 1, 2};
  subset.indexes = std::vector<std::int32_t>{0, 1, 1};
  expect_not_applied(apply_ok(session, subset), "mutation_not_applied", "a", "sailgp_race");
  subset.indexes = std::vector<std::int32_t>{0, 1, 2};
  subset.timestamps = std::vector<double>{0, NAN, 2};
  expect_not_applied(apply_ok(session, subset), "mutation_not_applied", "a", "sailgp_race");
  subset.timestamps = std::vector<double>{0, 1, 2};
  EXPECT_TRUE(apply_ok(session, subset).changed);
  EXPECT_NE(find_column(*session.log_for_handle(1), ColumnKind::subset, "sailgp_race"), nullptr);

  // A delete looks only among columns of its own kind. The log's sog is a value column, so the
  // derived delete finds nothing and the value delete right after still succeeds.
  expect_not_applied(apply_ok(session, mutation("deleteDerivedColumn", 1, "sog")), "mutation_not_applied", "a", "sog");
  const BrightwakeMutationResult deleted = apply_ok(session, mutation("deleteValueColumn", 1, "sog"));
  EXPECT_EQ(deleted.changed_keys.values, std::vector<std::string>{"sog"});
  EXPECT_EQ(find_column(*session.log_for_handle(1), ColumnKind::value, "sog"), nullptr);
}

// Returns the keys in stored order, so that the tests can check the order itself and not just
// which columns exist.
std::vector<std::string> column_keys(const ResidentLog& log) {
  std::vector<std::string> keys;
  for (const ResidentColumn& column : log.columns) keys.push_back(column.key);
  return keys;
}

TEST(MutationApply, column_writes_leave_the_columns_and_value_keys_sorted) {
  // The snapshot lists the core columns in their own order, then the value columns it declares.
  std::string log = session_log("a", 3, {FixtureColumn{"a", "value", "f32", {1, 2, 3}, {}},
                                         FixtureColumn{"b", "value", "f32", {1, 2, 3}, {}},
                                         FixtureColumn{"v", "value", "f32", {1, 2, 3}, {}}});
  const std::string undeclared = R"("valueKeys":[])";
  // The fixture always writes an empty list of value keys, so the declared keys are patched into
  // its text. If that text were ever missing, replace would throw out_of_range and the test would
  // fail instead of running with the wrong input.
  log.replace(log.find(undeclared), undeclared.size(), R"("valueKeys":["a","b","v"])");
  ResidentSession session = load_session({log});
  // Checks the unsorted starting order, ts first, so that the sorted order seen after the write
  // must come from the write.
  ASSERT_EQ(column_keys(*session.log_for_handle(1)),
            (std::vector<std::string>{"ts", "lat", "lon", "x", "y", "seq", "a", "b", "v"}));
  ASSERT_EQ(session.log_for_handle(1)->value_keys, (std::vector<std::string>{"a", "b", "v"}));
  // Written in place, the column's list is sorted all the same.
  auto set = mutation("setValueColumn", 1, "v");
  set.values = testing::samples(3);
  EXPECT_TRUE(apply_ok(session, set).changed);
  // The order goes by kind first and by key within a kind: the core columns come before the value
  // columns, so x and y stay ahead of a.
  EXPECT_EQ(column_keys(*session.log_for_handle(1)),
            (std::vector<std::string>{"lat", "lon", "seq", "ts", "x", "y", "a", "b", "v"}));

  // Deleting the first value key leaves the others alone.
  EXPECT_TRUE(apply_ok(session, mutation("deleteValueColumn", 1, "a")).changed);
  EXPECT_EQ(session.log_for_handle(1)->value_keys, (std::vector<std::string>{"b", "v"}));
  EXPECT_EQ(column_keys(*session.log_for_handle(1)),
            (std::vector<std::string>{"lat", "lon", "seq", "ts", "x", "y", "b", "v"}));
}

TEST(MutationApply, keeps_multiscale_levels_by_key_and_level) {
  ResidentSession session = two_logs();
  auto set = mutation("setMultiscaleLevel", 1, "sog");
  set.level_id = " x2 ";
  set.updated_at_ms = 7;
  // Row index 3 lies outside a log of three rows, so the level is refused. Row 2 is the last valid
  // one, and the corrected payload passes with nothing else changed.
  set.multiscale_level = MultiscaleLevelMutationPayload{2, 2, "runtime", 1.0, {0, 2000}, {1.0f, 3.0f}, {0, 3}};
  expect_not_applied(apply_ok(session, set), "mutation_not_applied", "a", "sog");
  set.multiscale_level->row_indexes = {0, 2};
  EXPECT_EQ(apply_ok(session, set).changed_keys.multiscale, std::vector<std::string>{"sog"});
  ASSERT_EQ(session.log_for_handle(1)->multiscale.size(), 1u);
  // The level id is stored without its surrounding blanks, so a later delete by x2 finds it.
  EXPECT_EQ(session.log_for_handle(1)->multiscale[0].levels[0].level_id, "x2");

  auto remove = mutation("deleteMultiscaleLevel", 1, "sog");
  // The key exists but has no such level, and that is refused like any other delete that finds
  // nothing.
  remove.level_id = "x4";
  remove.updated_at_ms = 8;
  expect_not_applied(apply_ok(session, remove), "mutation_not_applied", "a", "sog");
  // Removing the key's last level adds and removes no column: the list keeps its loaded order.
  const auto column_keys = [&] {
    std::vector<std::string> keys;
    for (const ResidentColumn& c : session.log_for_handle(1)->columns) keys.push_back(c.key);
    return keys;
  };
  const std::vector<std::string> loaded = column_keys();
  // Without this check the comparison after the delete could pass on a list that happened to be
  // sorted already.
  ASSERT_FALSE(std::is_sorted(loaded.begin(), loaded.end()));
  remove.level_id = "x2";
  EXPECT_TRUE(apply_ok(session, remove).changed);
  // Once its last level is gone, the key's whole multiscale entry goes too; no entry with an empty
  // list of levels remains.
  EXPECT_TRUE(session.log_for_handle(1)->multiscale.empty());
  EXPECT_EQ(column_keys(), loaded);

  // A level sorted before the only one is added beside it, not written over it.
  for (const char* id : {"b", "a"}) {
    // The levels are inserted as b and then a, so the second insert belongs in front of the first.
    // A wrong position check would overwrite b or leave the list unsorted.
    set.level_id = id;
    EXPECT_TRUE(apply_ok(session, set).changed) << id;
  }
  std::vector<std::string> ids;
  for (const ResidentMultiscaleLevel& level : session.log_for_handle(1)->multiscale.at(0).levels) {
    ids.push_back(level.level_id);
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "b"}));
}

TEST(MutationApply, stores_auxiliary_state) {
  ResidentSession session = two_logs();
  auto maneuvers = mutation("setManeuverData", 1);
  // An object with this type tag is accepted and counts as a change, but the log ends up holding
  // no maneuver data.
  maneuvers.maneuver_data = json::Value(json::make_object({{"$brightwakeType", "x"}}));
  const BrightwakeMutationResult cleared = apply_ok(session, maneuvers);
  EXPECT_TRUE(cleared.changed);
  EXPECT_EQ(cleared.changed_keys.maneuvers, std::vector<std::string>{"maneuverData"});
  EXPECT_EQ(session.log_for_handle(1)->maneuver_data, nullptr);
  // With this per-log counter at its highest value, the mutation is refused. The session's
  // revision counters behave differently and simply stay at their maximum.
  session.mutable_log_for_handle(1)->maneuver_revision = kMax;
  expect_not_applied(apply_ok(session, maneuvers), "auxiliary_maneuver_revision_overflow", "a", "");

  auto wind = mutation("setWindAnnotations", 1);
  // Given with gateDetection first, but stored with legList first, while the changed keys are
  // listed alphabetically. Both are written in one step, so the annotation revision rises by one
  // and not by two.
  wind.wind_annotations = std::vector<PortableAnnotation>{{"gateDetection", json::Value(json::Object())},
                                                          {"legList", json::Value(json::Array{})}};
  // Keys are normalized before they join the wind group: " TWS (kn) " loses its outer blanks, is
  // lowercased, and each run of other characters becomes one underscore, giving tws_kn_. The group
  // also holds atw and vmg, which this request does not send.
  wind.wind_derived_keys = std::vector<std::string>{" TWS (kn) ", "twa"};
  const BrightwakeMutationResult stored = apply_ok(session, wind);
  EXPECT_EQ(stored.changed_keys.derived,
            (std::vector<std::string>{"derivedGroups.wind", "gateDetection", "legList"}));
  const ResidentLog& log = *session.log_for_handle(1);
  ASSERT_EQ(log.annotations.size(), 2u);
  EXPECT_EQ(log.annotations[0].key, "legList");
  EXPECT_EQ(log.annotation_revision, 1u);
  const auto wind_group = std::find_if(log.derived_groups.begin(), log.derived_groups.end(),
                                       [](const DerivedGroup& g) { return g.group == "wind"; });
  ASSERT_NE(wind_group, log.derived_groups.end());
  EXPECT_EQ(wind_group->keys, (std::vector<std::string>{"atw", "twa", "tws_kn_", "vmg"}));

  auto again = mutation("setWindAnnotations", 1);
  // TWA normalizes to twa, which the group already holds. This is neither a change nor a refusal,
  // so the result is unchanged and carries no warning.
  again.wind_derived_keys = std::vector<std::string>{"TWA"};
  const BrightwakeMutationResult unchanged = apply_ok(session, again);
  EXPECT_FALSE(unchanged.changed);
  EXPECT_TRUE(unchanged.diagnostics.empty());
}

TEST(MutationApply, refuses_requests_that_fail_their_checks_without_touching_the_session) {
  ResidentSession session = two_logs();
  const RevisionSnapshot before = session.revisions;
  // A request without a required field is an error, not a result with a warning. That is why
  // apply_mutation is called directly here and the error's own message is checked.
  auto result = apply_mutation(session, mutation("closeLog"));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().front().message, "closeLog requires a logHandle");
  EXPECT_EQ(session.revisions, before);
  EXPECT_EQ(session.logs.size(), 2u);
}

TEST(MutationApply, runs_location_cleanup_on_a_copy) {
  ResidentSession session = two_logs();
  auto cleanup = mutation("applyLocationCleanup", 2);
  cleanup.expected_length = 4;
  cleanup.removed_indexes = std::vector<std::int32_t>{1};
  MutationServices services;
  services.apply_location_cleanup = [](ResidentLog& log, std::uint64_t, std::span<const std::int32_t>) {
    log.length = 3;
    // The outcome holds either a refusal code, as here, or the changed keys of a cleanup that
    // succeeded, as in the second service below.
    return LocationCleanupOutcome(std::string("stale_log_length"));
  };
  // Held like a reader would hold it, so the log it points to outlives the mutation.
  const ResidentLogPtr live = session.logs[session.handle_index.at(2)];
  auto refused = apply_mutation(session, cleanup, services);
  ASSERT_TRUE(refused.ok());
  expect_not_applied(*refused, "stale_log_length", "b", "");
  // The session must hold the very same log object as before, not an equal copy, and its length
  // must still be 4.
  EXPECT_EQ(session.log_for_handle(2), live.get());
  EXPECT_EQ(live->length, 4u);

  services.apply_location_cleanup = [](ResidentLog& log, std::uint64_t, std::span<const std::int32_t>) {
    log.length = 3;
    return LocationCleanupOutcome(log_changed_keys(log));
  };
  // The cleanup itself would now succeed, so the failure can only come from loading the deferred
  // logs. Unlike a refused cleanup, it makes the whole call fail with an error.
  services.hydrate_deferred_logs = [](ResidentSession&, std::span<const std::uint64_t>) -> Status {
    return fail(std::string("KF2 v4 block is corrupt."));
  };
  auto hydration = apply_mutation(session, cleanup, services);
  ASSERT_FALSE(hydration.ok());
  EXPECT_EQ(hydration.error().front().code, "kf2_v4_hydration_failed");
  // With no hydration service set, that step is passed over and the cleanup goes ahead.
  services.hydrate_deferred_logs = nullptr;
  auto applied = apply_mutation(session, cleanup, services);
  ASSERT_TRUE(applied.ok());
  EXPECT_TRUE(applied->changed);
  EXPECT_EQ(session.log_for_handle(2)->length, 3u);
  // The session now points to the shortened copy, while whoever still holds the old log keeps
  // seeing all four rows.
  EXPECT_EQ(live->length, 4u);
}

TEST(MutationApply, drops_caches_by_command_and_key) {
  struct Case {
    std::string command;
    std::string key;
    MutationCacheDrops drops;
  };
  // What is dropped depends on the key as well as on the command: writing ts drops one cache more
  // than writing sog. Closing or clearing logs are the only cases here that list a fourth drop.
  const std::vector<Case> cases = {
      {"closeLog", "", {true, true, true, true}},       {"clearLogs", "", {true, true, true, true}},
      {"shiftLogTime", "", {true, true, true}},        {"setValueColumn", "sog", {true, true, false}},
      {"setValueColumn", "ts", {true, true, true}},    {"deleteDerivedColumn", "twa", {true, false, false}},
      {"setSubsetSeries", "heel", {true, true, false}}, {"setManeuverData", "", {true, false, false}},
  };
  for (const Case& c : cases) EXPECT_EQ(mutation_cache_drops(c.command, c.key), c.drops) << c.command << " " << c.key;
}

TEST(MutationResults, sort_keys_saturate_counters_and_write_in_field_order) {
  RevisionSnapshot before;
  before.model_revision = kMax;
  RevisionSnapshot after = before;
  // The model counter is already at its maximum and stays there instead of wrapping to 0. An
  // unknown name is skipped without an error and reads back as 0.
  bump_revisions(after, {"modelRevision", "valueRevision", "nonsense"});
  EXPECT_EQ(after.model_revision, kMax);
  EXPECT_EQ(revision_by_name(after, "valueRevision"), 1u);
  EXPECT_EQ(revision_by_name(after, "nonsense"), 0u);
  EXPECT_EQ(revision_by_name(after, "ValueRevision"), 0u);  // names are matched byte for byte
  ChangedKeys keys;
  keys.values = {"b", "a", "b"};
  const BrightwakeMutationResult result = build_mutation_result_for_log("setValueColumn", before, after, "l", keys);
  // Changed revisions are found by comparing before with after, so the model revision, stuck at
  // its maximum on both sides, is not listed although a bump was asked for.
  EXPECT_EQ(result.revisions.changed, std::vector<std::string>{"valueRevision"});
  ASSERT_EQ(result.effects.size(), 5u);
  // The keys b, a, b reach the effects sorted and without the repeat.
  EXPECT_EQ(result.effects[4].keys, (std::vector<std::string>{"a", "b"}));

  const std::string text = json::write_contract_compact(unchanged_mutation_result("setMultiscaleLevel", RevisionSnapshot{}));
  // Comparing the start of the raw text fixes the field order, which a comparison of parsed values
  // would not notice.
  EXPECT_TRUE(text.starts_with(
      R"({"contractName":"BrightwakeMutationResult","contractVersion":1,"command":"setMultiscaleLevel","changed":false,"changedLogIds":[],)"))
      << text;
  EXPECT_NE(text.find(R"("diagnostics":[],"effects":[]})"), std::string::npos);
}

// The effects share one list of keys and write the text made for it once: each effect lists the keys
// as a list of its own would, in a record's text and escaped whole as the inside of a JSON string.
TEST(MutationResults, effects_sharing_their_keys_write_them_as_lists_of_their_own) {
  // A sink that only joins the pieces it receives, so that the streamed text can be compared whole
  // however it was divided.
  struct Joined : json::TextSink {
    std::string text;
    void write(std::string_view piece) override { text += piece; }
  };
  ChangedKeys few, many;
  few.values = {"b", "a"};
  // Long enough to go straight to an escaping sink, with texts to escape.
  for (int i = 0; i < 40; ++i) many.metadata.push_back("key \"" + std::to_string(i) + "\"\n\x01");
  for (const ChangedKeys& keys : {few, many, ChangedKeys{}}) {
    std::vector<BrightwakeMutationResult> results;
    // The two commands report different numbers of effects, six and five, so the list must be
    // written correctly across more than one result.
    for (const std::string_view command : {"upsertLog", "setValueColumn"}) {
      results.push_back(build_mutation_result_for_log(command, RevisionSnapshot{}, RevisionSnapshot{}, "l", keys));
    }
    std::string list = "[";
    // The expected text is built key by key with the plain string writer, independent of the text
    // the effects share. For an empty list it is just [].
    for (const std::string& key : results[0].effects.front().keys) {
      if (list.size() > 1) list += ',';
      json::write_string(key, list);
    }
    list += ']';
    std::string whole;
    json::TextWriter writer(whole);
    json::Codec<std::vector<BrightwakeMutationResult>>::write_text(results, writer);
    std::size_t listed = 0;
    const std::string member = "\"keys\":" + list + ",";
    // Searching on from one character past each match counts every occurrence. The pattern
    // includes the member name and the comma after the list, so a list that is cut short or runs
    // on does not match.
    for (std::size_t at = whole.find(member); at != std::string::npos; at = whole.find(member, at + 1)) ++listed;
    EXPECT_EQ(listed, 6u + 5u) << whole;  // the upsert's effects and the column's
    const auto parsed = json::parse(whole);
    ASSERT_TRUE(parsed.ok()) << whole;
    // The expected text is the complete record escaped in a single pass; the streamed version must
    // equal it byte for byte, with nothing escaped twice or missed.
    std::string escaped;
    json::append_escaped(whole, escaped);
    Joined out;
    json::EscapingSink sink(out);
    std::string piece;
    json::TextWriter streamed(piece, sink);
    json::Codec<std::vector<BrightwakeMutationResult>>::write_text(results, streamed);
    // The writer has to finish before the sink's text is read, or the comparison might miss what
    // it has not yet passed on.
    streamed.finish();
    EXPECT_EQ(out.text, escaped);
  }
}

// A log's changed metadata keys are the members its metadata is written with, whichever of the
// members left out when absent it holds.
TEST(MutationResults, a_logs_metadata_keys_are_the_members_its_metadata_is_written_with) {
  // Both optional members are tried absent and present, four combinations in all, so a key
  // reported for a member that is not written, or the reverse, is caught.
  for (const bool provenance : {false, true}) {
    for (const bool boundary : {false, true}) {
      ResidentLog log;
      if (provenance) log.metadata.wind_provenance = json::Value("manual");
      if (boundary) log.metadata.race_cut_finish_boundary = RaceCutFinishGap{};
      const json::Value metadata = log_metadata_to_value(log.metadata);
      std::vector<std::string> written;
      for (const auto& member : metadata.as_object()) written.push_back(member.key);
      // The members are written in the record's own order, while changed keys are sorted, so the
      // expected names are sorted before comparing.
      std::sort(written.begin(), written.end());
      EXPECT_EQ(log_changed_keys(log).metadata, written) << "provenance " << provenance << ", boundary " << boundary;
    }
  }
}

TEST(MutationResults, json_array_items_keeps_the_first_48_items_of_an_array_only) {
  json::Array items;
  // The items are numbered from 0 to 49, so a last kept value of 47 shows that the two dropped
  // items came from the end. An object or an empty array gives an empty list.
  for (int i = 0; i < 50; ++i) items.emplace_back(static_cast<std::uint64_t>(i));
  const std::vector<json::Value> kept = json_array_items(json::Value(std::move(items)));
  ASSERT_EQ(kept.size(), 48u);
  EXPECT_EQ(kept.front().as_unsigned(), 0u);
  EXPECT_EQ(kept.back().as_unsigned(), 47u);
  EXPECT_TRUE(json_array_items(json::Value(json::Object{})).empty());
  EXPECT_TRUE(json_array_items(json::Value(json::Array{})).empty());
}

}  // namespace
}  // namespace bw::core
