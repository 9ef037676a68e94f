// The Lines request on a session: context, selection, hiding and restoring, and refusals.
#include "brightwake/core/session/lines/lines_request.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "brightwake/core/session/resident_session.h"
#include "brightwake/json/record.h"
#include "lines/line_fixtures.h"

namespace bw::core {
namespace {

using namespace line_fixtures;

// Fills in a request that passes the contract check, so each test changes just the field it is
// about. Every request built here names the context "page:day-1" and, unless a list is passed,
// carries no observations.
LinesRequest request(std::string action, std::vector<LineObservation> observations = {}) {
  LinesRequest r;
  r.contract_name = "BrightwakeLinesRequest";
  r.contract_version = 1;
  r.action = std::move(action);
  r.context_id = "page:day-1";
  r.observations = std::move(observations);
  return r;
}

// Turns a result into one comparable string: empty on success, otherwise the code of the first
// error. Comparing with "" therefore asserts success, and later errors in the list go unseen. It
// relies on a failed result holding at least one error.
std::string code_of(const Result<LinesResultRecord, CoreError>& result) {
  return result ? std::string() : result.error().front().code;
}

TEST(LinesRequest, refuses_bad_contracts_and_actions) {
  ResidentSession session;
  LinesRequest wrong = request("project");
  wrong.contract_version = 2;
  EXPECT_EQ(code_of(apply_lines_request(session, wrong)), "lines_request_contract");
  // The refusal quotes the action as it was sent, with its capitals and space, not the normalised
  // form it was looked up by.
  auto unknown = apply_lines_request(session, request("Fly Away"));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().front().message, "Unsupported Lines action Fly Away");
  // Action names are normalised before they are matched: outer spaces go, letters are lowered and
  // a run of spaces becomes one underscore. " Inspect  Events CSV " thus becomes
  // "inspect_events_csv", which is also the form the result reports.
  auto inspect = apply_lines_request(session, request(" Inspect  Events CSV "));
  ASSERT_TRUE(inspect);
  EXPECT_EQ(inspect->action, "inspect_events_csv");
  // With no CSV in the request the action still succeeds and answers a summary, marked
  // unrecognised and with zero counts.
  EXPECT_EQ(inspect->events_csv, (EventsCsvSummary{false, 0, 0, 0}));
  // The result writes eventsCsv only when present, migration and raceLines as null.
  const std::string text = json::write_contract_compact(*inspect);
  EXPECT_NE(text.find(R"("eventsCsv":{"recognized":false)"), std::string::npos);
  EXPECT_NE(text.find(R"("migration":null)"), std::string::npos);

  LinesRequest bad_selection = request("project");
  // The new context id is taken before the persisted selection is checked, so a request refused
  // for its selection still moves the session to "page:day-2". Swapping those two steps would fail
  // the last expectation of this test.
  bad_selection.context_id = "page:day-2";
  bad_selection.persisted_selection = empty_line_selection();
  bad_selection.persisted_selection->contract_name = "Other";
  EXPECT_EQ(code_of(apply_lines_request(session, bad_selection)), "lines_selection_contract");
  EXPECT_EQ(session.lines.context_id, "page:day-2");
}

// Every action the request's field table names is carried out (refused, if at all, for what it
// lacks), so the list the description prints is the list the request takes.
TEST(LinesRequest, takes_every_action_its_field_table_names) {
  const auto& fields = LinesRequest::json_record().fields();
  // The field is looked up by key, so reordering the table does not disturb this test.
  const auto action = std::find_if(fields.begin(), fields.end(), [](const json::Field& f) { return f.key == "action"; });
  ASSERT_NE(action, fields.end());
  ASSERT_FALSE(action->choices.empty());
  for (std::string_view name : action->choices) {
    SCOPED_TRACE(name);
    ResidentSession session;
    // The request carries little besides the action, so other refusals are expected and accepted
    // here. A name added to the table that the dispatch does not know fails on this line.
    EXPECT_NE(code_of(apply_lines_request(session, request(std::string(name)))), "lines_action_invalid");
  }
}

TEST(LinesRequest, selects_hides_and_restores_observations) {
  ResidentSession session;
  // The three cover the ways a selection can go: a port end that fits the startPort slot, a start
  // signal that does not, and a port end that is hidden by its tombstone.
  LineObservation port = port_end(kUuidA, 1'000'000);
  LineObservation signal = manual(kUuidB, "start_signal", std::nullopt, 1'000'000);
  LineObservation gone = port_end(kUuidC, 1'000'000, 51, -1);
  gone.tombstone = true;
  const std::vector<LineObservation> held = {port, signal, gone};

  LinesRequest select = request("select", held);
  select.selection_slot = "startPort";
  // A hidden observation is in the list but counts as missing when it is selected.
  select.observation_id = kUuidC;
  EXPECT_EQ(code_of(apply_lines_request(session, select)), "lines_select_missing");
  // This one exists and is visible, so the refusal is about its type not fitting the slot.
  select.observation_id = kUuidB;
  EXPECT_EQ(code_of(apply_lines_request(session, select)), "lines_select_slot");
  select.observation_id = kUuidA;
  auto selected = apply_lines_request(session, select);
  ASSERT_TRUE(selected) << selected.error().front().message;
  EXPECT_EQ(selected->persisted_selection.start_port->observation_id, kUuidA);
  // The two refusals above left no trace: the first accepted selection takes the revision from 0
  // to 1.
  EXPECT_EQ(selected->persisted_selection.revision, 1u);
  EXPECT_EQ(selected->persisted_selection.saved_at_ms, 0);  // no nowMs
  EXPECT_EQ(selected->projection.effective_selection.start_port->observation_id, kUuidA);

  LinesRequest unselect = request("select");
  // Clearing a slot checks the slot name as well, and does so although the request names no
  // observation.
  unselect.active = false;
  unselect.selection_slot = "nowhere";
  EXPECT_EQ(code_of(apply_lines_request(session, unselect)), "lines_selection_slot_invalid");

  // Hiding an observation no slot uses leaves the selection as it was.
  LinesRequest hide_signal = request("hide_observation");
  // This request carries no observation list, yet the id is found: the session keeps the list that
  // came with the select request.
  hide_signal.observation_id = kUuidB;
  hide_signal.now_ms = 5;
  ASSERT_TRUE(apply_lines_request(session, hide_signal));
  EXPECT_EQ(session.lines.persisted_selection.revision, 1u);

  LinesRequest hide = request("hide_observation");
  // The leading space is trimmed before the id is matched against the list and the slots.
  hide.observation_id = std::string(" ") + kUuidA;
  hide.now_ms = 7;
  auto hidden = apply_lines_request(session, hide);
  ASSERT_TRUE(hidden);
  ASSERT_EQ(hidden->upserts.size(), 1u);
  EXPECT_TRUE(hidden->upserts[0].tombstone);
  // An observation's revision rises by one with each change: 2 after this hide, 3 after the
  // restore below. It is a separate counter from the selection's revision, which also happens to
  // reach 2 here.
  EXPECT_EQ(hidden->upserts[0].revision, 2u);
  EXPECT_EQ(hidden->upserts[0].updated_at_ms, 7);
  // The hidden port end filled startPort, so hiding it empties the slot and counts as a change of
  // the selection, from revision 1 to 2.
  EXPECT_FALSE(hidden->persisted_selection.start_port);
  EXPECT_EQ(hidden->persisted_selection.revision, 2u);

  LinesRequest restore = request("restore_observation");
  // Restoring works from the copy the page sends back. Its id must agree with the request's id, so
  // a copy of A sent under the id of B is refused.
  restore.observation = hidden->upserts[0];
  restore.observation_id = kUuidB;
  EXPECT_EQ(code_of(apply_lines_request(session, restore)), "lines_restore_identity");
  restore.observation_id = kUuidA;
  auto restored = apply_lines_request(session, restore);
  ASSERT_TRUE(restored);
  EXPECT_FALSE(restored->upserts[0].tombstone);
  EXPECT_EQ(restored->upserts[0].revision, 3u);
}

// The projection takes the session's observations as they are: after pages' copies join the list by
// hiding and restoring, it is still what normalising it gives, and the rows show every one.
TEST(LinesRequest, the_session_list_stays_normalised_as_copies_join_it) {
  ResidentSession session;
  ASSERT_TRUE(apply_lines_request(session, request("project", {port_end(kUuidB, 1'000'000), port_end(kUuidC, 2'000'000)})));
  // The id has a leading space and the session does not hold it yet, so hiding must both clean the
  // copy and put it in its sorted place. Appending it as sent would leave a list that normalising
  // changes.
  LineObservation copy = port_end(std::string(" ") + kUuidA, 3'000'000, 52, -1);  // sorts before both
  LinesRequest hide = request("hide_observation");
  hide.observation = copy;
  hide.observation_id = kUuidA;
  auto hidden = apply_lines_request(session, hide);
  ASSERT_TRUE(hidden) << hidden.error().front().message;
  LinesRequest restore = request("restore_observation");
  restore.observation = hidden->upserts[0];
  restore.observation_id = kUuidA;
  auto restored = apply_lines_request(session, restore);
  ASSERT_TRUE(restored) << restored.error().front().message;
  // Normalising a list that is already normal must return it unchanged; the dereference relies on
  // the session's entries all being acceptable.
  EXPECT_EQ(*normalize_line_observations(session.lines.observations), session.lines.observations);
  // Hiding and then restoring the same id updates one entry. The count is the two projected
  // observations plus the copy, not four.
  ASSERT_EQ(session.lines.observations.size(), 3u);
  EXPECT_EQ(restored->projection.rows.size(), 3u);
  EXPECT_EQ(restored->projection.candidate_count, 3u);
}

// A page's copy of an observation is checked before it joins the session's list, so one malformed
// entry cannot break every later projection; restoring refuses a copy of another observation.
TEST(LinesRequest, hide_and_restore_refuse_malformed_or_foreign_copies) {
  ResidentSession session;
  LinesRequest hide = request("hide_observation");
  hide.observation = port_end("not-a-uuid", 1000);
  // The request's id equals the copy's, so the refusal can come from the malformed id alone and
  // not from a mismatch between the two.
  hide.observation_id = "not-a-uuid";
  EXPECT_EQ(code_of(apply_lines_request(session, hide)), "lines_manual_uuid");

  LinesRequest restore = request("restore_observation");
  // Id and tombstone are in order here, which leaves the position, with its 95, as the one thing
  // to refuse.
  restore.observation = port_end(kUuidA, 1000, 95, 0);
  restore.observation->tombstone = true;
  restore.observation_id = kUuidA;
  EXPECT_EQ(code_of(apply_lines_request(session, restore)), "lines_observation_location");
  // Neither refused copy reached the session, so the plain projection that follows still succeeds.
  EXPECT_TRUE(session.lines.observations.empty());
  EXPECT_TRUE(apply_lines_request(session, request("project")));
}

// Hiding takes the page's copy when it sends one, and clears the slots that name the request's id,
// even when the copy is of another observation.
TEST(LinesRequest, hide_takes_the_page_copy_and_clears_the_slots_of_the_named_id) {
  ResidentSession session;
  LinesRequest select = request("select", {port_end(kUuidA, 1'000'000), port_end(kUuidC, 2'000'000, 51, -1)});
  select.selection_slot = "startPort";
  select.observation_id = kUuidA;
  ASSERT_TRUE(apply_lines_request(session, select));

  LinesRequest hide = request("hide_observation");
  // The copy is of C while the request names A, which fills startPort. The two effects can then be
  // told apart: the upsert follows the copy, the cleared slot follows the id.
  hide.observation = port_end(kUuidC, 2'000'000, 51, -1);
  // The trailing space must be trimmed before the slots are compared, or startPort would keep A.
  hide.observation_id = std::string(kUuidA) + " ";
  hide.now_ms = 9;
  auto hidden = apply_lines_request(session, hide);
  ASSERT_TRUE(hidden) << hidden.error().front().message;
  ASSERT_EQ(hidden->upserts.size(), 1u);
  EXPECT_EQ(hidden->upserts[0].id, kUuidC);
  EXPECT_TRUE(hidden->upserts[0].tombstone);
  EXPECT_EQ(hidden->upserts[0].updated_at_ms, 9);
  EXPECT_FALSE(hidden->persisted_selection.start_port);
  EXPECT_EQ(hidden->persisted_selection.revision, 2u);
  // One nowMs stamps both the hidden observation and the changed selection.
  EXPECT_EQ(hidden->persisted_selection.saved_at_ms, 9);
}

TEST(LinesRequest, snapshots_the_race_and_takes_the_nearest_start) {
  ResidentSession session;
  LinesRequest snapshot = request("race_snapshot");
  EXPECT_EQ(code_of(apply_lines_request(session, snapshot)), "lines_race_start_missing");
  snapshot.race_start_time = 1234.5;
  auto race = apply_lines_request(session, snapshot);
  ASSERT_TRUE(race && race->race_lines);
  // The start time is rounded to a whole number with the half going up: 1234.5 gives 1235, where
  // truncating would give 1234.
  EXPECT_EQ(race->race_lines->race_start_time, 1235);

  // The action is spelled as a label and normalised like the others. Without an anchor time there
  // is nothing to measure "nearest" from, so the request is refused even though a candidate is in
  // the list.
  LinesRequest nearest = request("Use Nearest Start", {port_end(kUuidA, 1'000'000)});
  EXPECT_EQ(code_of(apply_lines_request(session, nearest)), "lines_nearest_anchor_missing");
  nearest.anchor_ts_ms = 1'000'100;
  auto picked = apply_lines_request(session, nearest);
  ASSERT_TRUE(picked);
  EXPECT_EQ(picked->persisted_selection.start_port->observation_id, kUuidA);
  EXPECT_EQ(picked->summary.size(), 2u);
}

// An observation's time is any finite number, one past what a clock holds included: each action
// answers as it would for any other time.
TEST(LinesRequest, observation_times_past_a_clock_are_taken_as_they_are) {
  // The value is below 2^53, so a double holds it exactly and the equality check on ts_ms further
  // down is meaningful.
  constexpr double kPastClock = 8640000000000001;
  LineObservation late = port_end(kUuidA, kPastClock);
  LineObservation hidden = late;
  hidden.tombstone = true;
  // Each row says where the observation travels, in the request's single observation field or in
  // its list, and which code is expected, with "" for success.
  struct Case {
    const char* action;
    bool as_observation;  // else in the observation list
    const LineObservation* observation;
    const char* code;
  };
  // The hidden projection is refused for the query it lacks, which shows that the time itself was
  // accepted.
  const Case cases[] = {
      {"project", false, &late, ""},
      {"normalize_observation", true, &late, ""},
      {"restore_observation", true, &hidden, ""},
      {"project_hidden", false, &late, "lines_hidden_query_missing"},
  };
  for (const Case& c : cases) {
    ResidentSession session;
    LinesRequest r = c.as_observation ? request(c.action) : request(c.action, {*c.observation});
    if (c.as_observation) r.observation = *c.observation;
    r.observation_id = kUuidA;
    const auto answer = apply_lines_request(session, r);
    EXPECT_EQ(code_of(answer), c.code) << c.action;
    // Only the two actions that take a single observation are expected to hand it back as an
    // upsert, with its time unrounded.
    if (answer && c.as_observation) {
      ASSERT_EQ(answer->upserts.size(), 1u) << c.action;
      EXPECT_EQ(answer->upserts[0].ts_ms, kPastClock) << c.action;
    }
  }
}

TEST(LinesRequest, reads_the_object_and_array_forms) {
  auto bare = json::read_contract_from_text<LinesRequest>(
      R"({"contractName":"BrightwakeLinesRequest","contractVersion":1,"action":"race_snapshot","raceStartTime":null,"legacyState":{"a":1}})");
  ASSERT_TRUE(bare) << bare.error();
  // A key left out reads as the field's default, here an empty context id, while raceStartTime
  // accepts an explicit null as "none". The unknown key inside legacyState is ignored.
  EXPECT_TRUE(bare->context_id.empty());
  EXPECT_FALSE(bare->race_start_time);
  ASSERT_TRUE(bare->legacy_state);
  EXPECT_FALSE(bare->legacy_state->events);
  // The array form may stop after the action, the last required element; the two-element form on
  // the next line is refused.
  EXPECT_TRUE(json::read_contract_from_text<LinesRequest>(R"(["BrightwakeLinesRequest",1,"select"])"));
  EXPECT_FALSE(json::read_contract_from_text<LinesRequest>(R"(["BrightwakeLinesRequest",1])"));
  // contextId may be left out but may not be null: having a default does not make a field
  // nullable.
  EXPECT_FALSE(json::read_contract_from_text<LinesRequest>(
      R"({"contractName":"BrightwakeLinesRequest","contractVersion":1,"action":"x","contextId":null})"));
  // The array form follows the declared order: element 5 holds the observations.
  auto listed = json::read_contract_from_text<LinesRequest>(R"(["BrightwakeLinesRequest",1,"project","c",null,[]])");
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ(listed->context_id, "c");
}

}  // namespace
}  // namespace bw::core
