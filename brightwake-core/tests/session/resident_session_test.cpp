// The resident session: loading from snapshots, handles and identities, column resolution and
// row values.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "brightwake/core/session/resident_session.h"
#include "brightwake/core/session/snapshot_load.h"
#include "session_fixtures.h"

namespace bw::core {
namespace {

using testing::FixtureColumn;
using testing::session_log;
using testing::session_snapshot;

// Loading has two stages: the text is parsed into a snapshot, then the snapshot is checked and
// turned into a session. A parse failure fails the test here and yields an empty error list, so
// cases that expect a refusal need text that parses and breaks only in the second stage.
Result<ResidentSession, CoreError> load_text(const std::string& text) {
  auto snapshot = deserialize_core_state_snapshot(text);
  EXPECT_TRUE(snapshot.ok()) << (snapshot ? "" : snapshot.error());
  if (!snapshot) return fail(CoreError{});
  return load_core_state_snapshot(std::move(snapshot).value());
}

// A failed load is reported and replaced by an empty session, so the calling test runs on and may
// report follow-up failures; the first message is the one to read.
ResidentSession load_ok(const std::string& text) {
  auto session = load_text(text);
  EXPECT_TRUE(session.ok()) << (session ? "" : session.error().front().message);
  return session ? std::move(session).value() : ResidentSession{};
}

// Handles count up from 1 in load order and both cursors name the next free number, so three logs
// leave them at 4 and an empty session leaves them at 1.
TEST(ResidentSession, loads_logs_under_fresh_handles_and_process_wide_identities) {
  const ResidentSession first = load_ok(session_snapshot({session_log("a", 2), session_log("b", 3), session_log("c", 1)}));
  EXPECT_EQ(first.log_order, (std::vector<std::uint64_t>{1, 2, 3}));
  EXPECT_EQ(first.handle_cursor, 4u);
  EXPECT_EQ(first.resident_identity_cursor, 4u);
  ASSERT_NE(first.log_for_handle(2), nullptr);
  EXPECT_EQ(first.log_for_handle(2)->log_id, "b");
  // The prefix is built from the session's own instance identity, because that number runs on
  // across the process and depends on which tests ran before.
  EXPECT_EQ(first.log_for_handle(2)->resident_identity,
            "session-" + std::to_string(first.instance_identity) + ":resident-2");
  EXPECT_EQ(first.revisions.projection_revision, 9u);

  const ResidentSession second = load_ok(session_snapshot({}));
  // The identity grows by one per loaded session, even one without logs, while handles start again
  // at 1. No other session may be loaded between these two, or the difference would no longer be
  // one.
  EXPECT_EQ(second.instance_identity, first.instance_identity + 1);
  EXPECT_TRUE(second.logs.empty());
  EXPECT_EQ(second.handle_cursor, 1u);
  EXPECT_EQ(second.resident_identity_cursor, 1u);
}

// Each case spoils one thing in a snapshot and looks for one exact message. The indexes in the
// messages follow the fixture's sorting: the six core sources come first, so the first added
// column is metricSources[6].
TEST(ResidentSession, refuses_broken_snapshots_with_every_problem) {
  const std::string good = session_log("a", 3);
  struct Case {
    std::string name;
    std::string text;
    std::string code;
    std::string message;
  };
  // Replaces the first occurrence only, and fails the test when the text is not found. Otherwise a
  // change in the fixtures could leave a snapshot intact and the case would no longer test what it
  // names.
  const auto replace = [](std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
  };
  // Buffers are sorted by id, giving lat, lon, seq, ts, x, y; seq is the only i32 column, hence
  // buffers[2]. The change rows {0, 5, 5} are in bounds for six rows, so only the repeat is wrong,
  // while {0, 3} increases properly but passes row 2, the last of three. The circular lock is
  // recognised despite the capitals in its name and the spaces around its value.
  const std::vector<Case> cases = {
      {"duplicate log id", session_snapshot({good, good}), "portable_state_invalid",
       "state.logs[1] duplicates log id a"},
      {"upper-case hex",
       session_snapshot({session_log("a", 1, {{"sog", "value", "f32", {-1.0}, {}}})}), "portable_state_invalid",
       "state.logs[0].buffers[6].dataHex is invalid"},
      {"unsupported scalar type", session_snapshot({replace(good, "\"scalarType\":\"i32\"", "\"scalarType\":\"i16\"")}),
       "portable_state_invalid", "state.logs[0].buffers[2].scalarType is unsupported"},
      {"missing seq column", session_snapshot({replace(good, "\"key\":\"seq\"", "\"key\":\"sequence\"")}),
       "portable_state_invalid", "state.logs[0] is missing core column seq"},
      {"subset stored dense",
       session_snapshot({session_log("a", 3, {{"leg", "subset", "f32", {1, 2, 3}, {}}})}), "portable_state_invalid",
       "state.logs[0].metricSources[6] subset source kind/storage mode mismatch"},
      {"repeated change row",
       session_snapshot({session_log("a", 6, {{"leg", "subset", "f32", {1, 2, 3}, {0, 5, 5}}})}),
       "portable_state_invalid",
       "state.logs[0].metricSources[6].buffers.indexes must be strictly increasing and in bounds"},
      {"change row past the end",
       session_snapshot({session_log("a", 3, {{"leg", "subset", "f32", {1, 2}, {0, 3}}})}), "portable_state_invalid",
       "state.logs[0].metricSources[6].buffers.indexes must be strictly increasing and in bounds"},
      {"circular lock without 360 degrees",
       replace(session_snapshot({good}), "{\"name\":\"issmoothable\",\"value\":\"TRUE\"}",
               "{\"name\":\"CircularLocked\",\"value\":\" TRUE \"}"),
       "value_registry_circular_lock_invalid",
       "state.valueRegistry.defaultDefinition.is360Degrees must be true when circularlocked is true"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = c.text;
    // The value -1.0 as f32 is packed as 000080bf, low byte first. Raising its letters leaves the
    // number and the length alone, so only the letter case can be refused.
    if (c.name == "upper-case hex") text = replace(text, "000080bf", "000080BF");
    auto session = load_text(text);
    ASSERT_FALSE(session.ok());
    const CoreError& error = session.error();
    // The loader may report several problems, so the expected one is searched for in the list
    // instead of being taken from the front.
    const auto it = std::find_if(error.begin(), error.end(), [&](const SessionDiagnostic& d) {
      return d.message == c.message;
    });
    ASSERT_NE(it, error.end()) << "first: " << error.front().message;
    EXPECT_EQ(it->code, c.code);
    EXPECT_EQ(it->level, "error");
  }
}

// Metadata that has a canonical form is checked, not repaired: a key in capitals or entries out of
// order are refused even though they could be normalised. The accepted cases show that the
// surrounding text is valid, so a refusal comes from the altered part.
TEST(ResidentSession, refuses_bearing_sources_and_race_lines_not_in_canonical_form) {
  struct Case {
    std::string name;
    std::string member;  // a metadata member added to an otherwise good log
    std::string message;  // empty: the snapshot loads
  };
  // This prefix stops after "values": so that each case supplies its own array and the closing
  // brace.
  const std::string bearing = R"("bearingSourceMetadata":{"contractName":"BrightwakeBearingSourceMetadata","contractVersion":1,"values":)";
  // The canonical order is by key, cog before hdg; the out-of-order case uses the same two entries
  // swapped.
  const std::string cog = R"({"key":"cog","reference":"true","declinationKey":null})";
  const std::string hdg = R"({"key":"hdg","reference":"magnetic","declinationKey":"decl"})";
  const std::string lines = R"("raceLines":{"contractName":"BrightwakeRaceLines","contractVersion":1,)";
  const std::string port_end =
      R"({"observationId":"o1","value":{"kind":"start_line_end","side":"port","tsMs":5,"lat":36.5,"lon":-6.25,"note":"","sourceMode":"ping"}})";
  // The starboard end stays null here. A case that adds the port end and then claims startComplete
  // therefore contradicts itself, since a complete start line needs both ends.
  const std::string line_tail = R"("startStarboard":null,"startTime":null,"finishPort":null,"finishStarboard":null,)";
  const std::string bearing_error = "state.logs[0].metadata.bearingSourceMetadata must be canonical BrightwakeBearingSourceMetadata/v1";
  const std::string lines_error = "state.logs[0].metadata.raceLines must be canonical BrightwakeRaceLines/v1";
  // The bearing cases break in turn the key order, the key's letter case, the reference's
  // spelling, the known references, the need for at least one entry and the contract version. The
  // race line cases break the completeness flag, the race start time and the time of a line end.
  const std::vector<Case> cases = {
      {"canonical bearing sources", bearing + "[" + cog + "," + hdg + "]}", ""},
      {"bearing keys out of order", bearing + "[" + hdg + "," + cog + "]}", bearing_error},
      {"bearing key not normalised", bearing + R"([{"key":"HDG","reference":"magnetic","declinationKey":null}]})", bearing_error},
      {"bearing reference not lower case", bearing + R"([{"key":"hdg","reference":" Magnetic","declinationKey":null}]})", bearing_error},
      {"bearing reference unknown to the check", bearing + R"([{"key":"hdg","reference":"grid","declinationKey":null}]})", bearing_error},
      {"no bearing entries", bearing + "[]}", bearing_error},
      {"bearing contract version 2",
       R"("bearingSourceMetadata":{"contractName":"BrightwakeBearingSourceMetadata","contractVersion":2,"values":[)" + cog + "]}",
       bearing_error},
      {"canonical race lines",
       lines + R"("raceStartTime":1700000000000,"startPort":)" + port_end + "," + line_tail +
           R"("startComplete":false,"finishComplete":false,"savedAtMs":1700000001000})",
       ""},
      {"start complete with one end",
       lines + R"("raceStartTime":1700000000000,"startPort":)" + port_end + "," + line_tail +
           R"("startComplete":true,"finishComplete":false,"savedAtMs":1700000001000})",
       lines_error},
      {"race start time null",
       lines + R"("raceStartTime":null,"startPort":null,)" + line_tail +
           R"("startComplete":false,"finishComplete":false,"savedAtMs":1700000001000})",
       lines_error},
      {"line end time null",
       lines + R"("raceStartTime":1700000000000,"startPort":{"observationId":"o1","value":{"kind":"start_line_end","tsMs":null}},)" +
           line_tail + R"("startComplete":false,"finishComplete":false,"savedAtMs":1700000001000})",
       lines_error},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string log = session_log("a", 3);
    const std::string signature = "\"kf2MetadataSignature\":\"\"";
    // The signature member serves as an anchor inside the log's metadata. The test stops if it is
    // missing, because an insert position worked out from npos would be meaningless.
    const auto at = log.find(signature);
    ASSERT_NE(at, std::string::npos);
    // The member goes in behind the anchor with a leading comma, which keeps the JSON well formed
    // whatever follows.
    log.insert(at + signature.size(), "," + c.member);
    auto session = load_text(session_snapshot({log}));
    if (c.message.empty()) {
      EXPECT_TRUE(session.ok()) << (session ? "" : session.error().front().message);
      continue;
    }
    ASSERT_FALSE(session.ok());
    // Exactly one problem is expected, so one bad member must not set off further messages about
    // the same log.
    ASSERT_EQ(session.error().size(), 1u) << session.error().front().message;
    EXPECT_EQ(session.error().front().message, c.message);
    EXPECT_EQ(session.error().front().code, "portable_state_invalid");
  }
}

// A piecewise column holds a value from its change row until the next change. With changes at rows
// 2 and 5, rows 2 to 4 read 10 and rows 5 and 6 read 20, while rows 0 and 1 come before the first
// change and have no value. In a dense column a NaN reads as no value.
TEST(ResidentSession, reads_piecewise_and_dense_rows) {
  const ResidentSession session = load_ok(session_snapshot({session_log(
      "a", 7,
      {{"leg", "subset", "f32", {10, 20}, {2, 5}},
       {"sog", "value", "f32", {1, 2, 3, std::numeric_limits<double>::quiet_NaN(), 5, 6, 7}, {}}})}));
  const ResidentLog& log = *session.log_for_handle(1);
  const ResidentColumn* leg = find_column(log, ColumnKind::subset, "leg");
  const ResidentColumn* sog = find_column(log, ColumnKind::value, "sog");
  ASSERT_TRUE(leg && sog);
  const std::vector<std::optional<double>> expected_leg = {std::nullopt, std::nullopt, 10, 10, 10, 20, 20, std::nullopt};
  const std::vector<std::optional<double>> expected_sog = {1, 2, 3, std::nullopt, 5, 6, 7, std::nullopt};
  // The loop runs one row past the seven in the log, since both storage modes must answer row 7
  // with no value instead of reading beyond the buffer or holding the last change.
  for (std::uint64_t row = 0; row < 8; ++row) {
    EXPECT_EQ(value_at(*leg, row), expected_leg[row]) << row;
    EXPECT_EQ(value_at(*sog, row), expected_sog[row]) << row;
  }
}

// Pins which column wins when several could answer a key. A subset column beats a value column of
// the same key, but for atw the derived column comes first.
TEST(ResidentSession, resolves_keys_by_kind_preference_and_aliases) {
  // The added columns hold the numbers 1 to 7, one each, so the value at row 0 tells which column
  // was chosen.
  const ResidentSession session = load_ok(session_snapshot({session_log(
      "a", 2,
      {{"tws", "value", "f32", {1, 1}, {}},
       {"tws", "subset", "f32", {2}, {0}},
       {"atw", "derived", "f32", {3, 3}, {}},
       {"atw", "subset", "f32", {4}, {0}},
       {"sailgp_leg", "subset", "f32", {5}, {0}},
       {"trk_leg_num_unk", "value", "f32", {6, 6}, {}},
       {"boat_speed", "value", "f32", {7, 7}, {}}})}));
  const ResidentLog& log = *session.log_for_handle(1);
  struct Case {
    std::string requested;
    std::optional<std::string> resolved;
    std::optional<double> value;  // row 0 of the column found
  };
  // Requested keys are normalised first: " Boat Speed " becomes boat_speed, and "---" leaves
  // nothing to look up. A resolved key is tried before the requested one, but "!!!" normalises to
  // nothing, so the requested key decides. For trk_leg_num_unk the alias leads to sailgp_leg, and
  // its subset value 5 beats the 6 of the column that really bears the name.
  const std::vector<Case> cases = {
      {"tws", std::nullopt, 2},                 // subset wins
      {"atw", std::nullopt, 3},                 // derived wins for atw
      {"Latitude", std::nullopt, 10},           // core lat through its alias
      {"LAT", std::nullopt, 10},
      {"trk_leg_num_unk", std::nullopt, 5},     // subset alias before the value column
      {" Boat Speed ", std::nullopt, 7},
      {"mystery", std::string("boat_speed"), 7},  // resolved key first
      {"boat_speed", std::string("!!!"), 7},    // empty resolved key ignored
      {"---", std::nullopt, std::nullopt},
      {"mystery", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.requested);
    // The view points into the case's own string, which outlives the call below.
    const std::optional<std::string_view> resolved =
        c.resolved ? std::optional<std::string_view>(*c.resolved) : std::nullopt;
    const ResidentColumn* column = resolve_value_column(log, c.requested, resolved);
    // Found and not found must agree with the table before the column is read; a case without a
    // value expects a null pointer.
    ASSERT_EQ(column != nullptr, c.value.has_value());
    if (column) {
      EXPECT_EQ(value_at(*column, 0), c.value);
    }
  }
}

// The SailGP team code comes first, so GBR gives 17 over a sent 9; otherwise a sent number of at
// least 1 is kept. After that the names are searched, the team name before the log name: "Boat 4"
// wins over "Race 3". In "Race 3 Boat 12" the earlier number, 3, is taken.
TEST(ResidentSession, build_derives_the_boat_number_and_keeps_the_other_metadata) {
  // The fixture's metadata: teamName "GBR", logName "Race 1", no boatNumber.
  struct Case {
    std::string team;
    std::string name;
    bool sailgp;
    std::optional<std::int32_t> sent;
    std::optional<std::int32_t> expected;
  };
  const std::vector<Case> cases = {
      {"GBR", "Race 1", false, std::nullopt, 1},  // no number anywhere: the fallback
      {"GBR", "Race 1", false, 9, 9},
      {"GBR", "Race 1", true, 9, 17},  // SailGP team code before the sent number
      {"", "Race 3 Boat 12", false, std::nullopt, 3},
      {"Boat 4", "Race 3", false, 0, 4},  // a number below 1 is passed over
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.team + "/" + c.name);
    // The log text is read directly as a log snapshot, without a session around it, so that
    // build_resident_log is tested on its own.
    auto snapshot = json::read_contract_from_text<LeanLogSnapshot>(session_log("a", 2));
    ASSERT_TRUE(snapshot.ok()) << snapshot.error();
    snapshot->metadata.team_name = c.team;
    snapshot->metadata.log_name = c.name;
    snapshot->metadata.is_sail_gp_csv = c.sailgp;
    snapshot->metadata.boat_number = c.sent;
    // The copy is taken after the case's edits and differs only in the boat number, so the
    // comparison also fails if the build changes any other metadata.
    LogMetadata expected = snapshot->metadata;
    expected.boat_number = c.expected;
    auto built = build_resident_log(*snapshot, 1, "session-1:resident-1");
    ASSERT_TRUE(built.ok()) << built.error();
    EXPECT_EQ(built->metadata, expected);
  }
}

// Log ids match character by character, so a leading space or a capital finds nothing. Registry
// keys are normalised before the lookup, so " SOG " finds its row.
TEST(ResidentSession, looks_up_ids_and_registry_rows_exactly) {
  ResidentSession session = load_ok(session_snapshot({session_log("a", 1)}));
  EXPECT_EQ(log_handle_for_id(session, "a"), 1u);
  EXPECT_EQ(log_handle_for_id(session, " a"), std::nullopt);
  EXPECT_EQ(log_handle_for_id(session, "A"), std::nullopt);
  EXPECT_TRUE(value_definition_for_key(session, " SOG ").has_value());
  EXPECT_FALSE(value_definition_for_key(session, "boat").has_value());
  // A name is trimmed for display, and one that is blank after trimming gets the placeholder.
  EXPECT_EQ(display_name_or_unnamed("  "), "Unnamed");
  EXPECT_EQ(display_name_or_unnamed(" Race 1 "), "Race 1");
}

// The line's ends ordered across the turned axis, the foot under the high end, in the log's frame.
TEST(ResidentSession, line_extent_orders_the_ends_across_the_turned_axis) {
  // At 0 degrees the extent is the difference in y: from (0, 0) to (10, 5) it is 5, and the foot
  // is the high end moved back by that much, (10, 0). At 90 degrees the difference in x counts, so
  // the extent is 10 and the foot (0, 5). An angle of 450 is 90 after a full turn, and its swapped
  // ends must give the same answer.
  const struct {
    double ax, ay, bx, by, angle_deg;
    LineExtentPoint low, high, foot;
    double extent;
  } cases[] = {
      {0, 0, 10, 5, 0, {0, 0}, {10, 5}, {10, 0}, 5},
      {0, 10, 0, 0, 0, {0, 0}, {0, 10}, {0, 0}, 10},
      {1, 2, 3, 2, 0, {1, 2}, {3, 2}, {3, 2}, 0},  // a tie: the first end is low
      {0, 0, 10, 5, 90, {0, 0}, {10, 5}, {0, 5}, 10},
      {10, 5, 0, 0, 450, {0, 0}, {10, 5}, {0, 5}, 10},
  };
  for (const auto& c : cases) {
    const LineExtent e = line_extent_across_axis(c.ax, c.ay, c.bx, c.by, c.angle_deg);
    // The two ends are compared exactly because they must be the given points, not points turned
    // and turned back. The foot and the extent come out of the rotation and may carry rounding.
    EXPECT_EQ(e.low, c.low) << c.angle_deg;
    EXPECT_EQ(e.high, c.high) << c.angle_deg;
    EXPECT_NEAR(e.foot.x, c.foot.x, 1e-9) << c.angle_deg;
    EXPECT_NEAR(e.foot.y, c.foot.y, 1e-9) << c.angle_deg;
    EXPECT_NEAR(e.extent, c.extent, 1e-9) << c.angle_deg;
  }
}

// A commit under an open handle replaces that log and keeps its place in the order; a new handle
// is appended. In both cases a session copied earlier must go on seeing its old logs.
TEST(ResidentSession, commit_replaces_open_handles_in_place_and_appends_new_ones) {
  ResidentSession session = load_ok(session_snapshot({session_log("a", 1), session_log("b", 1)}));
  // Copying the session shares its logs instead of duplicating them, which is what makes the later
  // checks on this copy meaningful.
  const ResidentSession shared = session;  // a second holder of every log

  // The replacement is a copy with the same handle. Editing the open log directly would change it
  // for the other holder as well.
  auto replacement = std::make_shared<ResidentLog>(*session.log_for_handle(1));
  replacement->length = 42;
  // No next cursor is passed since the handle is already in use, so the handle cursor stays at 3.
  // The resident identity cursor still moves from 3 to 4, because a replaced log uses up an
  // identity too.
  commit_resident_log(session, replacement, std::nullopt);
  EXPECT_EQ(session.log_order, (std::vector<std::uint64_t>{1, 2}));
  EXPECT_EQ(session.handle_cursor, 3u);
  EXPECT_EQ(session.resident_identity_cursor, 4u);
  EXPECT_EQ(session.log_for_handle(1)->length, 42u);
  EXPECT_EQ(shared.log_for_handle(1)->length, 1u);

  // Id "c" is not open, so the answer is a free handle together with the cursor that follows it.
  // The session itself moves on only when that cursor is passed to the commit.
  const auto choice = handle_for_log_id_or_next(session, "c");
  ASSERT_TRUE(std::holds_alternative<NewHandle>(choice));
  auto added = std::make_shared<ResidentLog>(*session.log_for_handle(2));
  // Handle and id must both be changed before the commit; with the copied handle 2 it would
  // replace log "b" instead of adding a log.
  added->handle = std::get<NewHandle>(choice).handle;
  added->log_id = "c";
  commit_resident_log(session, added, std::get<NewHandle>(choice).next_cursor);
  EXPECT_EQ(session.log_order, (std::vector<std::uint64_t>{1, 2, 3}));
  EXPECT_EQ(log_handle_for_id(session, "c"), 3u);
  EXPECT_EQ(session.handle_cursor, 4u);

  // Changing a log shared with another copy copies that log only.
  ResidentLog* changed = session.mutable_log_for_handle(2);
  changed->length = 7;
  EXPECT_EQ(shared.log_for_handle(2)->length, 1u);
  EXPECT_EQ(session.logs[0].get(), session.log_for_handle(1));
  // Copying a log for a change does not copy its column data: both versions still point to the
  // same values buffer.
  EXPECT_EQ(changed->columns.front().values.get(), shared.log_for_handle(2)->columns.front().values.get());

  // A revision at its maximum stays there, since wrapping to 0 would make a newer state look
  // older.
  session.revisions.model_revision = std::numeric_limits<std::uint64_t>::max();
  bump_revisions_on_attach(session);
  EXPECT_EQ(session.revisions.model_revision, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(session.revisions.metadata_revision, 3u);
  EXPECT_EQ(session.revisions.selection_revision, 8u);
}

}  // namespace
}  // namespace bw::core
