// The host application commands through the shell and through `brightwake batch`: the slot
// refuses until a load succeeds, a failed load keeps what was loaded, and a refused command leaves
// the snapshot byte for byte as it was.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "../../brightwake-session-host/tests/host_application/host_application_fixtures.h"
#include "app/lib/startup.h"
#include "brightwake/host/host_application/host_application.h"
#include "brightwake/json/reader.h"
#include "brightwake/json/writer.h"
#include "test_support.h"

namespace bw::app {
namespace {

using host::testing::command;
using host::testing::test_registry;
using host::testing::texts;

// The snapshotJson key is sent even when no snapshot is given. It then holds a default-constructed
// value, and the load in the first test that omits it still succeeds, with no open logs.
json::Value load_args(std::string registry, json::Value snapshot = json::Value()) {
  return json::make_object({{"registryJson", std::move(registry)}, {"snapshotJson", std::move(snapshot)}});
}

// command() from the host fixtures turns the bare kind into the command text. A test that needs a
// wrong contract has to skip this helper and write commandJson by hand, as the contractVersion 3
// step below does.
json::Value dispatch_args(json::Object kind) { return json::make_object({{"commandJson", command(std::move(kind))}}); }

// The default snapshot of the test registry with two logs open.
std::string snapshot_with_two_open_logs() {
  // With nullopt for the saved snapshot, the state comes from the registry alone, so the two logs
  // set below are its only open ones.
  auto loaded = host::load_host_application_state(test_registry(), std::nullopt);
  // EXPECT is used because the ASSERT macros return without a value, which does not compile in a
  // function that returns a string.
  EXPECT_TRUE(loaded.ok());
  // The ids are written straight into the session and no open command runs. The tests below rely
  // on exactly these two names, and use log-c as one that is not open.
  loaded->state.snapshot.application_session.open_log_ids = {"log-a", "log-b"};
  return host::serialize_host_snapshot(loaded->state.snapshot);
}

// All steps run on one runtime, so each sees what the earlier ones left. Three commands are
// refused before any load, a good load then opens log-a and log-b, and a bad load must not disturb
// them. The role dispatch raises the revision to 1, and the last load must bring it back to 0 with
// no assignments.
TEST(HostApplicationCommands, slot_refuses_until_loaded_and_keeps_the_last_good_load) {
  auto runtime = make_runtime();
  ASSERT_TRUE(runtime.ok());
  struct Step {
    std::string command;
    json::Value args;
    // The table tells two kinds of failure apart: a load without its registryJson argument answers
    // with plain error text naming that argument, while a refusal carries an operation, a code and
    // a detail in an error contract.
    Reply::Form form;
    // Matched as a substring of the raw reply. A successful reply is JSON text inside a JSON
    // string, so its fragments are written with backslashed quotes, while the error contracts are
    // matched with plain ones.
    std::string contains;
  };
  // The order matters: moving the dispatch of set-fleet-role before the good load, or the last
  // load before the runtime state that shows log-a, would change the expected answers.
  const std::vector<Step> steps = {
      {"host_application_dispatch", dispatch_args(json::make_object({{"type", "reset-fleet-roles"}})),
       Reply::Form::error_contract,
       R"("operation":"dispatchHostApplication","code":"session_unavailable","detail":"The host application is not loaded.")"},
      {"host_application_snapshot", json::Object{}, Reply::Form::error_contract,
       R"("operation":"hostApplicationSnapshot","code":"session_unavailable")"},
      {"host_application_runtime_state", json::Object{}, Reply::Form::error_contract,
       R"("operation":"hostApplicationRuntimeState","code":"session_unavailable")"},
      {"host_application_load", json::Object{}, Reply::Form::error_text, "registryJson"},
      {"host_application_load", load_args(test_registry(), json::Value(snapshot_with_two_open_logs())),
       Reply::Form::json, R"(\"openLogIds\":[\"log-a\",\"log-b\"])"},
      {"host_application_load", load_args("{}"), Reply::Form::error_contract,
       R"("operation":"loadHostApplication","code":"session_unavailable","detail":"workspace registry is invalid: missing field `contractName` at line 1 column 2")"},
      // The refused load left the earlier host application in place.
      {"host_application_snapshot", json::Object{}, Reply::Form::json, R"(\"openLogIds\":[\"log-a\",\"log-b\"])"},
      {"host_application_dispatch",
       json::make_object({{"commandJson", R"({"contractName":"BrightwakeHostCommand","contractVersion":3,"type":"reset-fleet-roles"})"}}),
       Reply::Form::error_contract, R"("code":"session_unavailable","detail":"host command contract is incompatible")"},
      {"host_application_dispatch",
       dispatch_args(json::make_object({{"type", "set-fleet-role"}, {"logId", "log-a"}, {"role", "watch"}})),
       Reply::Form::json, R"(\"type\":\"fleet-roles-committed\",\"revision\":1)"},
      {"host_application_runtime_state", json::Object{}, Reply::Form::json, R"(\"watchOrder\":[\"log-a\"])"},
      // A second load replaces the whole state, the runtime state too.
      {"host_application_load", load_args(test_registry()), Reply::Form::json, R"(\"openLogIds\":[])"},
      {"host_application_runtime_state", json::Object{}, Reply::Form::json, R"(\"revision\":0,\"assignments\":[])"},
  };
  for (const Step& step : steps) {
    // The same command appears in several steps, so the trace adds the expected fragment to show
    // which one failed.
    SCOPED_TRACE(step.command + " " + step.contains);
    const Reply reply = (*runtime)->shell.call(make_call(step.command, step.args));
    EXPECT_EQ(reply.form(), step.form);
    EXPECT_NE(reply.text().find(step.contains), std::string::npos) << reply.text();
  }
}

// An import under way, with a recoverable failure of its first item, is saved in the snapshot; a
// new process loads that snapshot and carries the import on to its end.
TEST(HostApplicationCommands, an_operation_saved_mid_way_continues_after_a_load) {
  // The answers are JSON texts inside a JSON string.
  const auto answer = [](const Reply& reply) {
    // Takes off the outer JSON string, so the fragments in this test are compared with plain
    // quotes, unlike those in the step table above.
    EXPECT_EQ(reply.form(), Reply::Form::json) << reply.text();
    auto text = json::parse(reply.text());
    // A reply that does not parse, or is not a string, becomes an empty text. Every fragment
    // looked for in it is then reported as missing, and the test goes on without reading a value
    // that is not there.
    return text && text->is_string() ? text->as_string() : std::string();
  };
  // Sends one command and checks that each part occurs somewhere in the transition it answers
  // with. With an empty list only the JSON form of the reply is checked, through answer.
  const auto step = [&](Shell& shell, json::Object kind, const std::vector<std::string>& parts) {
    const std::string transition =
        answer(shell.call(make_call("host_application_dispatch", dispatch_args(std::move(kind)))));
    for (const std::string& part : parts) EXPECT_NE(transition.find(part), std::string::npos) << transition;
  };
  // Reports the outcome of the effect the host asked for last; the host answers with the next
  // effect. The operation id is fixed, so this serves only the import begun as imp-1.
  const auto advance = [](std::string_view outcome, std::optional<std::string> log_id = std::nullopt) {
    json::Object kind =
        json::make_object({{"type", "advance-application-operation"}, {"operationId", "imp-1"}, {"outcome", outcome}});
    // The key is left out altogether when there is no log id. In this test only the attached
    // outcome names one.
    if (log_id) kind.insert("logId", json::Value(*log_id));
    return kind;
  };
  const auto saved_snapshot = [&](Shell& shell) {
    return answer(shell.call(make_call("host_application_snapshot", json::Object{})));
  };

  // Declared outside the block so that the text outlives the first runtime. Nothing else is handed
  // to the second one, so whatever the import needs to go on must be in this string.
  std::string saved;
  {
    auto runtime = make_runtime();
    ASSERT_TRUE(runtime.ok());
    Shell& shell = (*runtime)->shell;
    ASSERT_EQ(shell.call(make_call("host_application_load", load_args(test_registry()))).form(), Reply::Form::json);
    // Items are worked through in the order given: the first effect asks for f1, and f2 waits its
    // turn.
    step(shell,
         json::make_object({{"type", "begin-application-operation"},
                            {"operationId", "imp-1"},
                            {"operationType", "import"},
                            {"itemIds", texts({"f1", "f2"})}}),
         {R"({"type":"acquire-source","operationId":"imp-1","itemId":"f1")"});
    step(shell, advance("source-acquired"), {R"("type":"read-source")"});
    // The failure arrives while f1 is being read. Because it is marked recoverable, the operation
    // does not stop but goes on to the next item, which shows as an acquire-source for f2.
    step(shell,
         json::make_object({{"type", "fail-application-operation"},
                            {"operationId", "imp-1"},
                            {"failure", json::Value(json::make_object({{"itemId", "f1"},
                                                                       {"code", "unreadable"},
                                                                       {"message", "f1 cannot be read"},
                                                                       {"recoverable", true}}))}}),
         {R"({"type":"acquire-source","operationId":"imp-1","itemId":"f2")"});
    step(shell, advance("source-acquired"), {R"("type":"read-source")"});
    step(shell, advance("source-read"), {R"("action":"stage")"});
    // Saved right after f2 was read and its staging asked for, so the snapshot holds both an item
    // half done and the recorded failure of the item before it.
    saved = saved_snapshot(shell);
  }
  // These are the three things the import needs to carry on: the phase, the item it is at, and the
  // failure of f1 that must still be reported at the end.
  for (const char* part : {R"("phase":"staging")", R"("currentItemId":"f2")",
                           R"("recoverableDiagnostic":{"code":"unreadable","message":"f1 cannot be read")"}) {
    EXPECT_NE(saved.find(part), std::string::npos) << saved;
  }

  auto runtime = make_runtime();
  ASSERT_TRUE(runtime.ok());
  Shell& shell = (*runtime)->shell;
  ASSERT_EQ(shell.call(make_call("host_application_load", load_args(test_registry(), json::Value(saved)))).form(),
            Reply::Form::json);
  // Compared as whole texts before any further step, so a field lost, changed or reordered by
  // loading and saving again shows up here and not as a puzzling failure later on.
  EXPECT_EQ(saved_snapshot(shell), saved);
  // The first outcome sent to the new runtime answers the stage effect that the old one asked for.
  // An import passes through stage, verify and commit before core-attach, whereas the opening
  // tested further down goes from source-read straight to core-attach.
  step(shell, advance("staged"), {R"("action":"verify")"});
  step(shell, advance("verified"), {R"("action":"commit")"});
  step(shell, advance("committed"), {R"({"type":"core-attach","operationId":"imp-1","itemId":"f2"})"});
  // The caller supplies the id of the log that came out of item f2, and the host uses it from here
  // on. As f2 is the last item, analysis starts at once, and for log-f2 alone because f1 never
  // became a log.
  step(shell, advance("attached", "log-f2"), {R"("type":"initialize-analysis","operationId":"imp-1","logIds":["log-f2"])"});
  step(shell, advance("analysis-initialized"), {R"("type":"persist-catalogue")"});
  step(shell, advance("catalogue-persisted"), {R"("type":"refresh-workspace")"});
  // No effect is expected by name here; the outcome is judged by the snapshot taken next.
  step(shell, advance("workspace-refreshed"), {});
  const std::string finished = saved_snapshot(shell);
  // An import with a recoverable failure still ends as completed: f2 is listed as successful with
  // its log open, and f1 stays among the failures.
  for (const char* part : {R"("openLogIds":["log-f2"])", R"("phase":"completed")",
                           R"("successfulItems":[{"itemId":"f2","logId":"log-f2"}])",
                           R"("failures":[{"itemId":"f1","code":"unreadable")"}) {
    EXPECT_NE(finished.find(part), std::string::npos) << finished;
  }
}

// A snapshot written before the session carried its operation loads with none.
TEST(HostApplicationCommands, a_snapshot_without_an_operation_still_loads) {
  auto runtime = make_runtime();
  ASSERT_TRUE(runtime.ok());
  std::string saved = snapshot_with_two_open_logs();
  // Guards the premise of the test. If the fixture began to write an operation, the load below
  // would succeed without showing anything about snapshots that lack one.
  ASSERT_EQ(saved.find(R"("operation")"), std::string::npos) << saved;
  const Reply loaded = (*runtime)->shell.call(make_call("host_application_load", load_args(test_registry(), json::Value(saved))));
  ASSERT_EQ(loaded.form(), Reply::Form::json) << loaded.text();
  // The reply is searched as it came, without unwrapping the outer JSON string, hence the
  // backslashed quotes.
  EXPECT_NE(loaded.text().find(R"(\"openLogIds\":[\"log-a\",\"log-b\"])"), std::string::npos) << loaded.text();
  // The import test above finds this key in a snapshot with an operation under way, so its absence
  // here shows that the load made up no such diagnostic.
  EXPECT_EQ(loaded.text().find("recoverableDiagnostic"), std::string::npos) << loaded.text();
}

// Points the data and runtime directories of the batch at temporary ones. GoogleTest builds a new
// fixture object for each test, so the tests of this class do not share a directory.
class HostApplicationBatch : public ::testing::Test {
 protected:
  // The directories must be declared before the variables below: members are initialised in
  // declaration order and the variables take their values from these paths. Destruction runs in
  // reverse, so the variables go before the directories.
  testing::TempDir data_, runtime_;
  testing::ScopedEnv data_env_{"BRIGHTWAKE_DATA_DIR", data_.path().string()};
  testing::ScopedEnv runtime_env_{"XDG_RUNTIME_DIR", runtime_.path().string()};
};

// Two logs opened by the saved snapshot, the active log and the fleet roles chosen, a window moved,
// the active profile changed and a command refused on purpose, all in one process.
TEST_F(HostApplicationBatch, walks_commands_and_a_refusal_leaves_the_snapshot_byte_identical) {
  const json::Value no_args = json::Object{};
  // The flag says whether the command is to be accepted, and the list holds the fragments its
  // answer must contain. Both logs get the focus role, yet the primary focus is log-b, the active
  // log, and not log-a, the first one listed. The only refusal, choosing log-c, which is not open,
  // stands between the two snapshot steps.
  const std::vector<testing::BatchStep> steps = {
      {"host_application_load", load_args(test_registry(), json::Value(snapshot_with_two_open_logs())), true,
       {R"("openLogIds":["log-a","log-b"])"}},
      {"host_application_dispatch", dispatch_args(json::make_object({{"type", "set-active-log"}, {"logId", "log-b"}})),
       true, {R"("activeLogId":"log-b")", R"("effects":[{"type":"persist-snapshot"}])"}},
      {"host_application_dispatch",
       dispatch_args(json::make_object({{"type", "set-fleet-roles"}, {"logIds", texts({"log-a", "log-b"})}, {"role", "focus"}})),
       true,
       {R"("changedSurfaceIds":["track","table"])", R"({"type":"cancel-surface","surfaceId":"track"},{"type":"refresh-surface","surfaceId":"track"})",
        R"({"type":"recompute-analysis-control","primaryFocusLogId":"log-b","fleetRoleRevision":1})"}},
      {"host_application_dispatch",
       dispatch_args(json::make_object({{"type", "move"}, {"surfaceId", "track"}, {"frame", host::testing::frame(0.2, 0.2, 0.3, 0.3)},
                                        {"commit", true}})),
       true, {R"("changedSurfaceIds":["track"])", R"("effects":[{"type":"persist-snapshot"}])"}},
      {"host_application_dispatch",
       dispatch_args(json::make_object({{"type", "activate-profile"}, {"profile", "desktop-freeform"}})), true,
       {R"("activeProfile":"desktop-freeform")"}},
      {"host_application_snapshot", no_args, true, {R"("activeLogId":"log-b")", R"("activeProfile":"desktop-freeform")"}},
      {"host_application_dispatch", dispatch_args(json::make_object({{"type", "set-active-log"}, {"logId", "log-c"}})),
       false, {R"("detail":"active log must be open")"}},
      {"host_application_snapshot", no_args, true, {R"("activeLogId":"log-b")"}},
      {"host_application_runtime_state", no_args, true, {R"("primaryFocusLogId":"log-b")"}},
  };
  const std::vector<std::string> answers = testing::run_batch_steps(steps);
  // Must stop the test on a mismatch, since the loop below uses one index for both the steps and
  // their answers.
  ASSERT_EQ(answers.size(), steps.size());
  std::vector<std::string> snapshots;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    // Picked by command name and not by position, so steps can be added without renumbering, as
    // long as there are still exactly two snapshots.
    if (steps[i].command == "host_application_snapshot") snapshots.push_back(answers[i]);
  }
  ASSERT_EQ(snapshots.size(), 2u);
  // Only the refused set-active-log ran between the two, so any difference in the bytes would come
  // from a command that was meant to change nothing.
  EXPECT_EQ(snapshots[0], snapshots[1]);
}

}  // namespace
}  // namespace bw::app

namespace bw::app {
namespace {

// The id serves as the title too, and the coverage is the time span from start to end. In the
// opening below, log-a covers 0 to 100 and log-b 50 to 150, while the incoming n3 covers 500 to
// 600 and so overlaps neither.
json::Value evidence(std::string_view id, double start, double end) {
  return json::Value(json::make_object({{"logId", id},
                                        {"title", id},
                                        {"coverage", json::Value(json::make_object({{"startTs", start}, {"endTs", end}}))}}));
}

// Repeating one character 64 times gives a text as long as a SHA-256 digest in hex. The other two
// fields are fixed, so two identities are equal exactly when their source characters are: 'a'
// matches the record of log-a below, 'c' matches nothing.
json::Value import_identity(char source) {
  return json::Value(json::make_object({{"sourceSha256", std::string(64, source)},
                                        {"interpretationSha256", std::string(64, 'b')},
                                        {"outputKey", "track"}}));
}

// An opening of three logs beside two open ones, confirmed once, carried out step by step and
// settled; then an import of a saved file and of a new one, and a plan to archive two logs.
// Refused steps change no snapshot.
TEST_F(HostApplicationBatch, opening_three_logs_and_admitting_imports) {
  const json::Value no_args = json::Object{};
  // The same evidence goes into both the begin and the resolve step, so the open logs do not
  // change between the question and the answer to it.
  const json::Value existing = json::Value(json::Array{evidence("log-a", 0, 100), evidence("log-b", 50, 150)});
  // Not const, because the steps for each log are appended below. The preflight waits for a
  // confirmation, is resolved with revision 1, and only then does the application operation begin,
  // under the same id open-1.
  std::vector<testing::BatchStep> steps = {
      {"host_application_load", load_args(test_registry(), json::Value(snapshot_with_two_open_logs())), true, {}},
      {"host_application_dispatch",
       dispatch_args(json::make_object({{"type", "begin-open-preflight"},
                                        {"operationId", "open-1"},
                                        {"incoming", json::Value(json::Array{evidence("n1", 0, 50), evidence("n2", 10, 60),
                                                                             evidence("n3", 500, 600)})},
                                        {"existing", existing}})),
       true, {R"("phase":"confirmation")", R"("mismatchedExistingCount":2,"existingCount":2)"}},
      {"host_application_dispatch",
       dispatch_args(json::make_object({{"type", "resolve-open-preflight"},
                                        {"operationId", "open-1"},
                                        {"revision", std::uint64_t{1}},
                                        {"choice", "keep"},
                                        {"existing", existing}})),
       true, {R"("phase":"ready","incomingLogIds":["n1","n2","n3"])"}},
      {"host_application_dispatch",
       dispatch_args(json::make_object({{"type", "begin-application-operation"},
                                        {"operationId", "open-1"},
                                        {"operationType", "open"},
                                        {"itemIds", texts({"n1", "n2", "n3"})}})),
       true, {R"({"type":"acquire-source","operationId":"open-1","itemId":"n1")"}},
  };
  // Unlike the helper of the same name in the import test, this one returns finished dispatch
  // arguments and is tied to the operation open-1.
  auto advance = [](std::string_view outcome, std::optional<std::string> log_id = std::nullopt) {
    json::Object kind = json::make_object({{"type", "advance-application-operation"}, {"operationId", "open-1"}, {"outcome", outcome}});
    if (log_id) kind.insert("logId", json::Value(*log_id));
    return dispatch_args(std::move(kind));
  };
  // Each log takes three steps: its source is acquired, read, and attached. With the four steps
  // above that makes 4 + 3 * 3 = 13.
  for (const char* item : {"n1", "n2", "n3"}) {
    const std::string id(item);
    steps.push_back({"host_application_dispatch", advance("source-acquired"), true, {R"("type":"read-source")"}});
    steps.push_back({"host_application_dispatch", advance("source-read"), true,
                     {R"({"type":"core-attach","operationId":"open-1","itemId":")" + id + R"("})"}});
    // The item id is passed as the log id too, which is why the snapshot afterwards lists n1, n2
    // and n3 as open.
    steps.push_back({"host_application_dispatch", advance("attached", id), true, {R"("type":"persist-snapshot")"}});
  }
  // Analysis is asked for once, for all three logs together, when the last one is attached. The
  // loop gives every item the same expectations, so this one is added to the final step
  // afterwards.
  steps.back().contains.push_back(R"({"type":"initialize-analysis","operationId":"open-1","logIds":["n1","n2","n3"])");
  // Index of the next step to be appended, the snapshot taken before the refusals: 13 with the
  // steps above.
  const std::size_t refused_at = steps.size();
  // The first five steps belong together: a snapshot, a refused outcome, a settle with a blank id
  // that has no effects, a refused begin, and a snapshot again. Later, the archive plan is asked
  // for n1, log-c and n1 again: the repeated id counts once, only n1 is to be closed because log-c
  // is not open, and log-d is left out because nobody asked for it.
  steps.insert(steps.end(), {
      {"host_application_snapshot", no_args, true, {R"("openLogIds":["log-a","log-b","n1","n2","n3"])"}},
      {"host_application_dispatch", advance("staged"), false,
       {R"("detail":"application outcome Staged is invalid for phase InitializingAnalysis")"}},
      {"host_application_dispatch",
       dispatch_args(json::make_object({{"type", "settle-open-preflight"}, {"operationId", " "}, {"detachedLogIds", texts({})}})),
       true, {R"("effects":[])"}},
      // A refused begin still adopts the page's open logs: here the ones open already.
      {"host_application_dispatch",
       dispatch_args(json::make_object({{"type", "begin-open-preflight"},
                                        {"operationId", " "},
                                        {"incoming", json::Value(json::Array{})},
                                        {"existing", json::Value(json::Array{evidence("log-a", 0, 100), evidence("log-b", 50, 150),
                                                                             evidence("n1", 0, 50), evidence("n2", 10, 60),
                                                                             evidence("n3", 500, 600)})}})),
       false, {R"("detail":"opening operation ID is required")"}},
      {"host_application_snapshot", no_args, true, {}},
      {"host_application_dispatch", advance("analysis-initialized"), true, {R"("type":"persist-catalogue")"}},
      {"host_application_dispatch",
       dispatch_args(json::make_object({{"type", "finish-open-preflight"},
                                        {"operationId", "open-1"},
                                        {"successfulLogIds", texts({"n1", "n2", "n3"})},
                                        {"currentLogIds", texts({"log-a", "log-b", "n1", "n2", "n3"})}})),
       true, {R"("phase":"completed","incomingLogIds":["n1","n2","n3"])", R"("detachLogIds":[])"}},
      {"host_application_dispatch",
       dispatch_args(json::make_object({{"type", "settle-open-preflight"}, {"operationId", "open-1"}, {"detachedLogIds", texts({})}})),
       true, {}},
      {"host_application_dispatch", advance("catalogue-persisted"), true, {R"("type":"refresh-workspace")"}},
      {"host_application_dispatch", advance("workspace-refreshed"), true, {R"("effects":[{"type":"persist-snapshot"}])"}},
      {"host_application_dispatch",
       dispatch_args(json::make_object({{"type", "reserve-import-output"},
                                        {"operationId", "import-1"},
                                        {"itemId", "saved.gpx"},
                                        {"identity", import_identity('a')},
                                        {"existing", json::Value(json::Array{json::Value(json::make_object(
                                                         {{"logId", "log-a"},
                                                          {"identity", import_identity('a')},
                                                          {"payloadState", "valid"},
                                                          {"archived", false}}))})}})),
       true, {R"("action":"reuse")", R"("logId":"log-a","matchingLogIds":["log-a"])"}},
      {"host_application_dispatch",
       dispatch_args(json::make_object({{"type", "reserve-import-output"},
                                        {"operationId", "import-1"},
                                        {"itemId", "new.gpx"},
                                        {"identity", import_identity('c')}})),
       true, {R"("action":"import")"}},
      {"host_application_dispatch",
       dispatch_args(json::make_object({{"type", "plan-library-management"},
                                        {"action", "archive"},
                                        {"itemIds", texts({"n1", "log-c", "n1"})},
                                        {"records", json::Value(json::Array{
                                                        json::Value(json::make_object({{"logId", "n1"}, {"archived", false}, {"isOpen", true}})),
                                                        json::Value(json::make_object({{"logId", "log-c"}, {"archived", false}, {"isOpen", false}})),
                                                        json::Value(json::make_object({{"logId", "log-d"}, {"archived", false}, {"isOpen", false}}))})}})),
       true, {R"("logIds":["n1","log-c"],"closeLogIds":["n1"])"}},
  });
  const std::vector<std::string> answers = testing::run_batch_steps(steps);
  ASSERT_EQ(answers.size(), steps.size());
  // The offset 4 leads from the first snapshot to the second, index 13 to 17 here. A step added or
  // removed between them must change it, or another answer would be compared.
  EXPECT_EQ(answers[refused_at], answers[refused_at + 4]);
}

}  // namespace
}  // namespace bw::app
