// The open preflight: mismatches, confirmation and revalidation, the settlement plans, and the
// commands that keep the session's open logs in step.
#include "brightwake/host/host_application/open_preflight.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "brightwake/host/host_application/application_session_logs.h"
#include "brightwake/host/host_application/host_command.h"
#include "brightwake/json/reader.h"
#include "host_application_test_support.h"

namespace bw::host {
namespace {

using testing::ids;
using testing::dispatched_effects;
using testing::loaded_with_open_logs;
using testing::texts;

// Start and end are passed on unchecked, so a test can also build a reversed or NaN range. The
// title defaults to empty, which the presentation treats like a blank one.
OpenLogEvidence log_at(std::string id, double start, double end, std::string title = "") {
  return {std::move(id), std::move(title), LogCoverage{start, end}};
}
OpenLogEvidence log_without_coverage(std::string id) { return {std::move(id), "", std::nullopt}; }

// A pair counts as a mismatch when one range ends before the other starts. 10 to 20 misses 21 to
// 30, while 10 to 20 and 20 to 30 share the point 20 and overlap. A missing, reversed or NaN range
// counts as unknown coverage and gives no mismatch. The last row shows that pairs are counted, not
// logs: two incoming logs missing one existing log give 2.
TEST(OpenPreflight, mismatches_are_disjoint_pairs_with_known_coverage) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<OpenLogEvidence> incoming, existing;
    std::size_t mismatches;
  } cases[] = {
      {"touching ranges overlap", {log_at("a", 10, 20)}, {log_at("b", 20, 30)}, 0},
      {"one of two existing missed", {log_at("a", 10, 20)}, {log_at("b", 21, 30), log_at("c", 15, 25)}, 1},
      {"null coverage", {log_without_coverage("a")}, {log_at("b", 21, 30)}, 0},
      {"end before start", {log_at("a", 20, 10)}, {log_at("b", 21, 30)}, 0},
      {"not finite", {log_at("a", nan, 10)}, {log_at("b", 21, 30)}, 0},
      {"two incoming miss the same log", {log_at("a", 0, 1), log_at("d", 2, 3)}, {log_at("b", 21, 30)}, 2},
  };
  for (const Case& c : cases) {
    // A fresh state for each row keeps an opening left waiting by one row out of the next.
    OpenPreflightState state;
    auto plan = begin_open_preflight(state, "op", c.incoming, c.existing);
    ASSERT_TRUE(plan.ok()) << c.name;
    EXPECT_EQ(plan->mismatches.size(), c.mismatches) << c.name;
    // The phase follows from the count alone: without a mismatch there is nothing to ask, so the
    // plan is ready and carries no presentation.
    EXPECT_EQ(plan->phase, c.mismatches == 0 ? "ready" : "confirmation") << c.name;
    EXPECT_EQ(plan->presentation.has_value(), c.mismatches != 0) << c.name;
  }
}

TEST(OpenPreflight, confirmation_presents_counts_details_and_choices) {
  OpenPreflightState state;
  auto plan = begin_open_preflight(state, "op", std::vector{log_at("a", 10, 20, "Race 1"), log_at("d", 0, 5, " ")},
                                   std::vector{log_at("b", 21, 30), log_at("c", 15, 25)});
  ASSERT_TRUE(plan.ok());
  ASSERT_TRUE(plan->presentation);
  const OpenPreflightPresentation& p = *plan->presentation;
  // a misses b; d misses b and c: three pairs over two distinct existing logs.
  EXPECT_EQ(plan->mismatches.size(), 3u);
  // Three pairs but two existing logs: b is missed twice and counted once. The message uses this
  // count, not the number of pairs.
  EXPECT_EQ(p.mismatched_existing_count, 2u);
  EXPECT_EQ(p.message, "New logs do not overlap 2 out of 2 already-open logs.");
  EXPECT_EQ(p.title, "Different time ranges");
  EXPECT_EQ(p.cancel_choice_id, "cancel");
  ASSERT_EQ(p.choices.size(), 3u);
  EXPECT_EQ(p.choices[0].id, "replace");
  // There is one detail per pair, grouped by incoming log: the pair of a comes first, then the two
  // of d.
  ASSERT_EQ(p.details.size(), 3u);
  EXPECT_EQ(p.details[0].incoming_title, "Race 1");
  EXPECT_EQ(p.details[1].incoming_title, "d");  // a blank title shows the log id
  EXPECT_EQ(p.continuation.command_type, "resolve-open-preflight");
  // The answer has to bring this revision back, as resolving ignores other revisions.
  EXPECT_EQ(p.continuation.revision, plan->revision);
  EXPECT_TRUE(p.continuation.rollback_incoming_on_failure);
}

TEST(OpenPreflight, plans_the_documents_choices_only_when_one_cancels) {
  auto built_in = plan_open_preflight(load_open_preflight_document());
  ASSERT_TRUE(built_in.ok()) << built_in.error();
  ASSERT_EQ(built_in->size(), 3u);
  EXPECT_EQ((*built_in)[1].id, "keep");
  EXPECT_EQ((*built_in)[1].label, "Keep existing and open");
  EXPECT_EQ((*built_in)[2].role, "cancel");

  // A choice may be written as an object or as an array of id, label and role. The first two rows
  // show that a choice with the id "cancel" passes whatever its role, while the role "cancel"
  // under another id does not.
  struct Row {
    const char* document;
    const char* error;  // empty: planned
  };
  const Row rows[] = {
      {R"({"choices":[["cancel","Cancel","dismiss"]]})", ""},  // the id decides, not the role
      {R"({"choices":[{"id":"stop","label":"Stop","role":"cancel"}]})", "open preflight choices offer no \"cancel\""},
      {R"({"choices":[]})", "open preflight choices offer no \"cancel\""},
      {R"({"choices":[["cancel","Cancel"]]})", "struct OpenPreflightChoice with 3 elements"},
      {R"({"choices":{"id":"cancel"}})", "a sequence"},
      {R"({})", "open preflight document has no \"choices\""},
  };
  for (const Row& row : rows) {
    auto document = json::parse(row.document);
    ASSERT_TRUE(document.ok()) << row.document;
    auto planned = plan_open_preflight(*document);
    // Tests the first character, so an empty error text marks a row that has to be planned.
    if (*row.error == 0) {
      EXPECT_TRUE(planned.ok()) << row.document;
    } else {
      ASSERT_FALSE(planned.ok()) << row.document;
      // Only a part of the message is looked for, since the reader may put more words around the
      // reason.
      EXPECT_NE(planned.error().find(row.error), std::string::npos) << row.document << ": " << planned.error();
    }
  }
}

TEST(OpenPreflight, evidence_is_trimmed_deduplicated_and_already_open_logs_dropped) {
  OpenPreflightState state;
  // " a " and "a" are one log once trimmed, and the first entry wins with its range as well as its
  // title. "b" is already open and the blank id names no log, so both drop out.
  auto plan = begin_open_preflight(state, "op",
                                   std::vector{log_at(" a ", 10, 20, "first"), log_at("a", 50, 60, "second"),
                                               log_at("b", 0, 1), log_at("  ", 0, 1)},
                                   std::vector{log_at("b", 10, 20)});
  ASSERT_TRUE(plan.ok());
  EXPECT_EQ(plan->incoming_log_ids, ids({"a"}));
  EXPECT_EQ(state.pending->incoming[0].title, "first");
  // Depends on the first entry's range: 10 to 20 overlaps b, while the 50 to 60 of the dropped
  // repeat would have asked for confirmation.
  EXPECT_EQ(plan->phase, "ready");
}

TEST(OpenPreflight, resolution_answers_only_the_current_revision) {
  OpenPreflightState state;
  // 10 to 20 misses 21 to 30, so the opening waits for an answer.
  const std::vector existing{log_at("b", 21, 30, "B")};
  auto begun = begin_open_preflight(state, "op", std::vector{log_at("a", 10, 20)}, existing);
  ASSERT_TRUE(begun.ok());
  const std::uint64_t r = begun->revision;

  // An answer to another revision or another operation is a success without a plan, not an error,
  // so a late click does no harm to the current opening.
  EXPECT_FALSE(resolve_open_preflight(state, "op", r + 1, "keep", existing)->has_value());
  EXPECT_FALSE(resolve_open_preflight(state, "other", r, "keep", existing)->has_value());
  // With operation and revision right, an unknown choice is an error. The opening stays pending
  // and unready, so a valid answer can still follow, as it does below.
  auto invalid = resolve_open_preflight(state, "op", r, "maybe", existing);
  ASSERT_FALSE(invalid.ok());
  EXPECT_EQ(invalid.error(), "invalid opening choice");
  EXPECT_FALSE(state.pending->ready);

  // A new title alone is no new evidence: same revision, ready.
  auto kept = resolve_open_preflight(state, "op", r, "keep", std::vector{log_at("b", 21, 30, "renamed")});
  ASSERT_TRUE(kept.ok() && kept->has_value());
  EXPECT_EQ((*kept)->phase, "ready");
  EXPECT_EQ((*kept)->revision, r);
  EXPECT_FALSE(state.pending->replace);
}

TEST(OpenPreflight, changed_evidence_asks_again_and_drops_the_choice) {
  OpenPreflightState state;
  auto begun = begin_open_preflight(state, "op", std::vector{log_at("a", 10, 20)}, std::vector{log_at("b", 21, 30)});
  const std::uint64_t r = begun->revision;
  // Another log was opened meanwhile: still a mismatch, so a fresh confirmation at r + 1.
  auto revised = resolve_open_preflight(state, "op", r, "replace", std::vector{log_at("b", 21, 30), log_at("c", 40, 50)});
  ASSERT_TRUE(revised.ok() && revised->has_value());
  EXPECT_EQ((*revised)->phase, "confirmation");
  EXPECT_EQ((*revised)->revision, r + 1);
  EXPECT_FALSE(state.pending->replace);
  // The question at r was overtaken by the one at r + 1, so an answer to r finds nothing, even
  // with the original evidence.
  EXPECT_FALSE(resolve_open_preflight(state, "op", r, "replace", std::vector{log_at("b", 21, 30)})->has_value());

  // The mismatching log closed: ready, replace false, so a finish detaches nothing.
  auto ready = resolve_open_preflight(state, "op", r + 1, "replace", std::vector{log_at("c", 15, 25)});
  EXPECT_EQ((*ready)->phase, "ready");
  EXPECT_EQ((*ready)->revision, r + 2);
  // The lists are the logs that opened successfully and the logs open now; the flag reports a
  // failed opening.
  auto finished = finish_open_preflight(state, "op", ids({"a"}), ids({"c", "a"}), false);
  ASSERT_TRUE(finished);
  EXPECT_EQ(finished->phase, "completed");
  EXPECT_TRUE(finished->detach_log_ids.empty());
}

TEST(OpenPreflight, settlement_plans_detach_the_replaced_or_the_new_logs) {
  const std::vector incoming{log_at("a", 10, 20)};
  const std::vector existing{log_at("b", 21, 30), log_at("c", 40, 50)};
  // Gives each scenario its own state in which the user has chosen to replace b and c, since
  // finishing and settling use the state up.
  auto replaced = [&] {
    OpenPreflightState state;
    auto begun = begin_open_preflight(state, "op", incoming, existing);
    EXPECT_TRUE(resolve_open_preflight(state, "op", begun->revision, "replace", existing).ok());
    return state;
  };

  OpenPreflightState state = replaced();
  // A finish for another operation answers nothing and leaves the opening in place, which the
  // successful finish right after relies on.
  EXPECT_FALSE(finish_open_preflight(state, "other", ids({"a"}), ids({"b", "c", "a"}), false));
  auto completed = finish_open_preflight(state, "op", ids({"a"}), ids({"b", "c", "a"}), false);
  ASSERT_TRUE(completed);
  EXPECT_EQ(completed->phase, "completed");
  EXPECT_EQ(completed->detach_log_ids, ids({"b", "c"}));
  // The detach left b and c open: the new log is rolled back instead.
  auto rollback = abort_open_preflight(state, "op", ids({"b", "c", "a"}));
  EXPECT_EQ(rollback->phase, "rollback");
  EXPECT_EQ(rollback->detach_log_ids, ids({"a"}));
  // The plan in force is now the rollback of a, so b is not part of it. The refusal keeps the
  // settlement, and the correct list can still be settled next.
  auto unplanned = settle_open_preflight(state, "op", ids({"b"}));
  ASSERT_FALSE(unplanned.ok());
  EXPECT_EQ(unplanned.error(), "unplanned opening detach");
  // Settling answers with the ids that were detached and ends the settlement.
  EXPECT_EQ(*settle_open_preflight(state, "op", ids({"a"})), ids({"a"}));
  EXPECT_FALSE(state.settlement);

  // Part of the detach went through: the plan keeps the rest.
  state = replaced();
  finish_open_preflight(state, "op", ids({"a"}), ids({"b", "c", "a"}), false);
  // b is no longer open, so the replacement has begun and is carried on rather than rolled back.
  // From the planned b, c only c remains.
  auto partial = abort_open_preflight(state, "op", ids({"c", "a"}));
  EXPECT_EQ(partial->phase, "completed");
  EXPECT_EQ(partial->detach_log_ids, ids({"c"}));
  // Reporting that nothing was detached is accepted too, and also ends the settlement.
  EXPECT_TRUE(settle_open_preflight(state, "op", {})->empty());
  EXPECT_FALSE(state.settlement);

  state = replaced();
  // With the failure flag set, the choice to replace no longer counts: the existing logs stay and
  // the newly opened one is detached.
  auto failed = finish_open_preflight(state, "op", ids({"a"}), ids({"b", "c", "a"}), true);
  EXPECT_EQ(failed->phase, "rollback");
  EXPECT_EQ(failed->detach_log_ids, ids({"a"}));

  // Still waiting for the user: nothing, and the opening survives.
  OpenPreflightState waiting;
  ASSERT_TRUE(begin_open_preflight(waiting, "op", incoming, existing).ok());
  // The incoming range misses both existing ones and no choice has been made, so there is no plan
  // to finish.
  EXPECT_FALSE(finish_open_preflight(waiting, "op", ids({"a"}), ids({"b", "c", "a"}), false));
  EXPECT_TRUE(waiting.pending);
}

// Writes the evidence in the JSON form the commands take, with an empty title, so tests can give
// just id, start and end.
json::Value evidence(std::initializer_list<std::tuple<const char*, double, double>> logs) {
  json::Array out;
  for (const auto& [id, start, end] : logs) {
    out.push_back(json::Value(json::make_object(
        {{"logId", std::string(id)},
         {"title", std::string()},
         {"coverage", json::Value(json::make_object({{"startTs", start}, {"endTs", end}}))}})));
  }
  return json::Value(std::move(out));
}

TEST(OpenPreflightCommands, a_refused_command_leaves_the_state_as_it_was) {
  HostApplication host = loaded_with_open_logs({"x", "y"});
  // Not const, because the expected state is built from this copy further down.
  HostApplicationState before = host.state;
  // A refused begin has already adopted the page's open logs, and nothing else.
  EXPECT_EQ(dispatched_effects(host, {{"type", "begin-open-preflight"},
                            {"operationId", " "},
                            {"incoming", evidence({{"a", 0, 1}})},
                            {"existing", evidence({{" z ", 0, 1}, {"z", 0, 1}})}}),
            "refused: opening operation ID is required");
  EXPECT_EQ(host.state.snapshot.application_session.open_log_ids, ids({"z"}));
  // Applies the one change the refused begin is allowed to make to the copy as well. If the states
  // are then equal, nothing else was touched.
  replace_open_logs(before.snapshot.application_session, ids({"z"}));
  EXPECT_EQ(host.state, before);

  // rfind with position 0 tests the start of the text alone, so a result other than 0 means the
  // command was not refused.
  ASSERT_NE(dispatched_effects(host, {{"type", "begin-open-preflight"},
                            {"operationId", "op"},
                            {"incoming", evidence({{"a", 0, 10}})},
                            {"existing", evidence({{" x ", 20, 30}, {"x", 0, 1}, {"y", 20, 30}})}})
                .rfind("refused", 0),
            0u);
  EXPECT_EQ(host.state.snapshot.application_session.open_log_ids, ids({"x", "y"}));
  // Holds the waiting opening at revision 1. Both commands below have to leave it untouched.
  const HostApplicationState pending = host.state;
  EXPECT_EQ(dispatched_effects(host, {{"type", "resolve-open-preflight"},
                            {"operationId", "op"},
                            {"revision", std::uint64_t{1}},
                            {"choice", "later"},
                            {"existing", evidence({{"y", 20, 30}})}}),
            "refused: invalid opening choice");
  // The refused answer listed y alone as existing, yet x is still among the session's open logs: a
  // refused resolve does not adopt the list it brings.
  EXPECT_EQ(host.state, pending);
  // A stale revision is no error, and changes nothing either.
  EXPECT_EQ(dispatched_effects(host, {{"type", "resolve-open-preflight"},
                            {"operationId", "op"},
                            {"revision", std::uint64_t{7}},
                            {"choice", "keep"},
                            {"existing", evidence({{"y", 20, 30}})}}),
            "[]");
  EXPECT_EQ(host.state, pending);
}

TEST(OpenPreflightCommands, settling_drops_the_detached_logs_from_the_session) {
  HostApplication host = loaded_with_open_logs({"x", "y"});
  // Both logs are put into the selection and x is made active, so that detaching them later has
  // something to clear in each place.
  host.state.snapshot.application_session.active_log_id = "x";
  host.state.snapshot.application_session.selected_log_ids = {"x", "y"};
  // The same evidence serves for asking and answering. As nothing changes in between, the answer
  // goes straight to ready instead of asking again.
  const json::Value existing = evidence({{"x", 20, 30}, {"y", 20, 30}});
  EXPECT_NE(dispatched_effects(host, {{"type", "begin-open-preflight"},
                            {"operationId", "op"},
                            {"incoming", evidence({{"a", 0, 10}})},
                            {"existing", existing}})
                .find("\"phase\":\"confirmation\""),
            std::string::npos);
  EXPECT_NE(dispatched_effects(host, {{"type", "resolve-open-preflight"},
                            {"operationId", "op"},
                            {"revision", std::uint64_t{1}},
                            {"choice", "replace"},
                            {"existing", existing}})
                .find("\"phase\":\"ready\""),
            std::string::npos);
  // Adds the incoming log to the open logs by hand, as no command in this test does so.
  host.state.snapshot.application_session.open_log_ids = {"x", "y", "a"};
  // The finish answers with the logs to detach. The session gives them up only when the settle
  // command reports them as detached.
  EXPECT_NE(dispatched_effects(host, {{"type", "finish-open-preflight"},
                            {"operationId", "op"},
                            {"successfulLogIds", texts({"a"})},
                            {"currentLogIds", texts({"x", "y", "a"})}})
                .find("\"detachLogIds\":[\"x\",\"y\"]"),
            std::string::npos);
  const HostApplicationState settled_before = host.state;
  // The plan names x and y, so reporting a is refused. The plan has to outlive this for the settle
  // command after it to succeed.
  EXPECT_EQ(dispatched_effects(host, {{"type", "settle-open-preflight"}, {"operationId", "op"}, {"detachedLogIds", texts({"a"})}}),
            "refused: unplanned opening detach");
  EXPECT_EQ(host.state, settled_before);
  EXPECT_EQ(dispatched_effects(host, {{"type", "settle-open-preflight"},
                            {"operationId", "op"},
                            {"detachedLogIds", texts({"x", "y"})}}),
            "[]");
  // A reference into the host, not a copy, so the check after the next command reads the state as
  // it is by then.
  const ApplicationSessionState& session = host.state.snapshot.application_session;
  EXPECT_EQ(session.open_log_ids, ids({"a"}));
  EXPECT_TRUE(session.selected_log_ids.empty());
  // The active x was detached, so the active log falls back to the first one still open. The
  // selection has no such fallback and ends up empty.
  EXPECT_EQ(session.active_log_id, "a");
  // Nothing left to settle: success, nothing removed.
  EXPECT_EQ(dispatched_effects(host, {{"type", "settle-open-preflight"}, {"operationId", "op"}, {"detachedLogIds", texts({"a"})}}),
            "[]");
  EXPECT_EQ(session.open_log_ids, ids({"a"}));
  // Neither an opening nor a settlement is left, so the abort is a success without effects.
  EXPECT_EQ(dispatched_effects(host, {{"type", "abort-open-preflight"}, {"operationId", "op"}, {"currentLogIds", texts({"a"})}}),
            "[]");
}

}  // namespace
}  // namespace bw::host
