// The application operation: each kind's steps, failures and cancels, and through dispatch the
// snapshot requests and the filters reset after the last log closed.
#include "brightwake/host/host_application/application_operations.h"

#include <gtest/gtest.h>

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
using O = ApplicationOperationOutcome;
using P = ApplicationOperationPhase;

// The effects as "type" or "type:action", one string.
std::string steps(const std::vector<HostTransitionEffect>& effects) {
  std::string out;
  for (const HostTransitionEffect& e : effects) {
    if (!out.empty()) out += ' ';
    out += json_names(e.type)[static_cast<std::size_t>(e.type)];
    if (e.action) out += ":" + *e.action;
  }
  return out;
}

std::string advance(ApplicationSessionState& s, O outcome, std::optional<std::string> log_id = std::nullopt,
                    std::vector<std::string> log_ids = {}) {
  auto effects = advance_application_operation(s, "op", std::nullopt, outcome, log_id, log_ids);
  return effects ? steps(*effects) : "refused: " + effects.error();
}

ApplicationSessionState session_with(std::vector<std::string> open) {
  ApplicationSessionState s;
  s.open_log_ids = std::move(open);
  return s;
}

TEST(ApplicationOperations, each_kind_walks_its_steps_to_completion) {
  ApplicationSessionState s = session_with({});
  auto begun = begin_application_operation(s, " op ", ApplicationOperationKind::import, ids({" x ", "x", ""}), true);
  ASSERT_TRUE(begun.ok());
  EXPECT_EQ(steps(*begun), "acquire-source");
  EXPECT_EQ(s.operation->operation_id, "op");
  EXPECT_EQ(s.operation->item_ids, ids({"x"}));
  EXPECT_EQ(s.operation->current_item_id, "x");
  EXPECT_EQ(advance(s, O::staged), "refused: application outcome Staged is invalid for phase Acquiring");
  EXPECT_EQ(s.operation->phase, P::acquiring);
  EXPECT_EQ(advance(s, O::source_acquired), "read-source");
  EXPECT_EQ(advance(s, O::source_read), "catalogue-transaction:stage");
  EXPECT_EQ(advance(s, O::staged), "catalogue-transaction:verify");
  EXPECT_EQ(advance(s, O::verified), "catalogue-transaction:commit");
  EXPECT_EQ(advance(s, O::committed), "core-attach");
  EXPECT_EQ(advance(s, O::attached, std::nullopt, ids({"y", " y ", "z"})), "initialize-analysis");
  EXPECT_EQ(s.open_log_ids, ids({"y", "z"}));
  EXPECT_EQ(s.active_log_id, "y");
  EXPECT_EQ(s.operation->successful_items.size(), 2u);
  EXPECT_EQ(advance(s, O::analysis_initialized), "persist-catalogue");
  EXPECT_EQ(advance(s, O::catalogue_persisted), "refresh-workspace");
  EXPECT_EQ(advance(s, O::workspace_refreshed), "");
  EXPECT_EQ(s.operation->phase, P::completed);
  // A finished operation ignores further steps.
  EXPECT_EQ(advance(s, O::workspace_refreshed), "");

  // Open goes from reading straight to attaching; restore starts reading, close detaching.
  ASSERT_TRUE(begin_application_operation(s, "op", ApplicationOperationKind::open, ids({"a"}), true).ok());
  advance(s, O::source_acquired);
  EXPECT_EQ(advance(s, O::source_read), "core-attach");
  EXPECT_EQ(steps(*begin_application_operation(s, "op", ApplicationOperationKind::restore, ids({"a"}), true)),
            "read-source");
  EXPECT_EQ(s.operation->phase, P::reading);
  EXPECT_EQ(steps(*begin_application_operation(s, "op", ApplicationOperationKind::close, ids({"y"}), true)),
            "core-detach");
  // A close never initialises analysis; detaching the active log moves it to the first open one.
  EXPECT_EQ(advance(s, O::detached), "persist-catalogue");
  EXPECT_EQ(s.open_log_ids, ids({"z"}));
  EXPECT_EQ(s.active_log_id, "z");
}

TEST(ApplicationOperations, refusals_and_stale_commands_change_nothing) {
  ApplicationSessionState s = session_with({"a"});
  ASSERT_TRUE(begin_application_operation(s, "op", ApplicationOperationKind::import, ids({"x", "w"}), false).ok());
  const ApplicationSessionState before = s;
  struct Case {
    const char* name;
    Result<std::vector<HostTransitionEffect>> result;
    const char* refusal;
  } cases[] = {
      {"blank id", begin_application_operation(s, "  ", ApplicationOperationKind::open, ids({"a"}), true),
       "application operation ID must not be empty"},
      {"blank items", begin_application_operation(s, "n", ApplicationOperationKind::open, ids({" ", ""}), true),
       "application operation requires at least one item"},
      {"padded id", advance_application_operation(s, " op", std::nullopt, O::source_acquired, std::nullopt, {}), ""},
      {"other item", advance_application_operation(s, "op", "w", O::source_acquired, std::nullopt, {}), ""},
      {"blank failure", fail_application_operation(s, "op", std::nullopt, {"", " ", "m", true}),
       "application failure requires code and message"},
      {"failure of another item", fail_application_operation(s, "op", "w", {"", "c", "m", true}), ""},
  };
  for (const Case& c : cases) {
    if (*c.refusal != '\0') {
      ASSERT_FALSE(c.result.ok()) << c.name;
      EXPECT_EQ(c.result.error(), c.refusal) << c.name;
    } else {
      ASSERT_TRUE(c.result.ok()) << c.name;
      EXPECT_TRUE(c.result->empty()) << c.name;
    }
    EXPECT_EQ(s, before) << c.name;
  }
  // A blank item id and no log id leave no log to record.
  s.operation->current_item_id = " ";
  s.operation->phase = P::committing;
  EXPECT_EQ(advance(s, O::committed), "refused: application result requires at least one log ID");
}

TEST(ApplicationOperations, failures_roll_back_or_skip_to_the_next_step) {
  ApplicationSessionState s = session_with({});
  ASSERT_TRUE(begin_application_operation(s, "op", ApplicationOperationKind::import, ids({"x", "w"}), false).ok());
  advance(s, O::source_acquired);
  advance(s, O::source_read);
  advance(s, O::staged);
  advance(s, O::verified);
  auto failed = fail_application_operation(s, "op", std::nullopt, {"", "disk", "full", true});
  EXPECT_EQ(steps(*failed), "user-facing-diagnostic catalogue-transaction:rollback");
  EXPECT_EQ(s.operation->failures[0].item_id, "x");
  EXPECT_EQ(s.recoverable_diagnostic->code, "disk");
  // Again for the same item: shown again, recorded once; not recoverable clears the diagnostic.
  EXPECT_EQ(steps(*fail_application_operation(s, "op", "x", {"", "disk", "again", false})),
            "user-facing-diagnostic acquire-source");
  EXPECT_EQ(s.operation->failures.size(), 1u);
  EXPECT_FALSE(s.recoverable_diagnostic);
  // The second item fails too: no successful log, so no analysis to initialise.
  EXPECT_EQ(steps(*fail_application_operation(s, "op", std::nullopt, {"", "c", "m", false})),
            "user-facing-diagnostic persist-catalogue");
  EXPECT_EQ(s.operation->phase, P::persisting);
  advance(s, O::catalogue_persisted);
  EXPECT_EQ(steps(*fail_application_operation(s, "op", std::nullopt, {"", "c", "m", false})),
            "user-facing-diagnostic");
  EXPECT_EQ(s.operation->phase, P::failed);

  // Without attaching, a commit records the item itself as the log and moves on.
  ASSERT_TRUE(begin_application_operation(s, "op", ApplicationOperationKind::import, ids({"x", "w"}), false).ok());
  s.operation->phase = P::committing;
  EXPECT_EQ(advance(s, O::committed), "acquire-source");
  EXPECT_EQ(s.operation->successful_items, (std::vector<ApplicationItemSuccess>{{"x", "x"}}));
  EXPECT_TRUE(s.open_log_ids.empty());
}

TEST(ApplicationOperations, cancel_rolls_back_only_an_import_being_committed) {
  struct Case {
    ApplicationOperationKind kind;
    P phase;
    const char* effects;
  } cases[] = {
      {ApplicationOperationKind::import, P::committing,
       "catalogue-transaction:rollback persist-catalogue refresh-workspace user-facing-diagnostic"},
      {ApplicationOperationKind::open, P::reading, "persist-catalogue refresh-workspace user-facing-diagnostic"},
      {ApplicationOperationKind::open, P::completed, ""},
  };
  for (const Case& c : cases) {
    ApplicationSessionState s = session_with({});
    ASSERT_TRUE(begin_application_operation(s, "op", c.kind, ids({"x"}), true).ok());
    s.operation->phase = c.phase;
    EXPECT_EQ(steps(cancel_application_operation(s, "op")), c.effects);
    if (c.phase != P::completed) {
      EXPECT_EQ(s.operation->phase, P::cancelled);
      EXPECT_EQ(s.recoverable_diagnostic->code, "operation-cancelled");
    }
  }
}

TEST(ApplicationOperationCommands, persist_only_what_changed) {
  HostApplication host = loaded_with_open_logs({});
  EXPECT_EQ(dispatched_effects(host, {{"type", "begin-application-operation"},
                            {"operationId", "op"},
                            {"operationType", "open"},
                            {"itemIds", texts({"a"})}}),
            R"([{"type":"acquire-source","operationId":"op","itemId":"a","operationType":"open"},)"
            R"({"type":"persist-snapshot"}])");
  EXPECT_EQ(dispatched_effects(host, {{"type", "advance-application-operation"}, {"operationId", "other"}, {"outcome", "source-acquired"}}),
            "[]");
  EXPECT_EQ(dispatched_effects(host, {{"type", "complete-application-operation"}, {"operationId", "op"}}),
            R"([{"type":"persist-snapshot"}])");
  EXPECT_EQ(dispatched_effects(host, {{"type", "complete-application-operation"}, {"operationId", "op"}}), "[]");
  EXPECT_EQ(dispatched_effects(host, {{"type", "cancel-application-operation"}, {"operationId", "op"}}), "[]");
}

json::Value applied_filters_settings() {
  return *json::parse(R"({"contractName":"BrightwakeFeatureSettingsState","contractVersion":1,"entries":{)"
                      R"("filters":{"settingsContractName":"BrightwakeAnalysisFiltersFeatureSettings",)"
                      R"("settingsContractVersion":2,"revision":4,"applied":true,)"
                      R"("value":{"polar":{"filters":[{"field":"tws"}]},"commonPolar":{"enabled":true,"sliderPct":60}}}}})");
}

TEST(ApplicationOperationCommands, closing_the_last_log_clears_the_filters_or_changes_nothing) {
  HostApplication host = loaded_with_open_logs({"a"});
  host.state.snapshot.application_session.active_log_id = "a";
  ASSERT_NE(dispatched_effects(host, {{"type", "begin-application-operation"},
                            {"operationId", "op"},
                            {"operationType", "close"},
                            {"itemIds", texts({"a"})}})
                .rfind("refused", 0),
            0u);
  // Settings that cannot be read refuse the step before it is taken, so the page can report it again.
  // Read by the state's own reader: entries that are not a map are refused by it.
  json::Value listed_entries = applied_filters_settings();
  listed_entries.as_object().insert("entries", json::Value(json::Array{}));
  const std::pair<json::Value, std::string> unreadable[] = {
      {json::Value("broken"), ""},
      {listed_entries, "invalid type: sequence, expected a map"},
  };
  for (const auto& [settings, reason] : unreadable) {
    host.state.snapshot.feature_settings = settings;
    const HostApplicationState before = host.state;
    const std::string detach = R"(refused: feature settings state is invalid: )" + reason;
    const std::string got =
        dispatched_effects(host, {{"type", "advance-application-operation"}, {"operationId", "op"}, {"outcome", "detached"}});
    EXPECT_EQ(got.rfind(detach, 0), 0u) << got;
    EXPECT_EQ(host.state, before);
  }

  host.state.snapshot.feature_settings = applied_filters_settings();
  EXPECT_EQ(dispatched_effects(host, {{"type", "advance-application-operation"}, {"operationId", "op"}, {"outcome", "detached"}}),
            R"([{"type":"persist-catalogue","operationId":"op"},)"
            R"({"type":"feature-settings-committed","featureId":"filters","revision":5,"restored":false,"refreshSurfaceIds":[]},)"
            R"({"type":"persist-snapshot"}])");
  EXPECT_TRUE(host.state.snapshot.application_session.open_log_ids.empty());
  const json::Value& value = *host.state.snapshot.feature_settings.find("entries")->find("filters")->find("value");
  // Committed through the filters family: its full shape, the kept mode and grouping mirrored.
  EXPECT_EQ(json::to_compact(value),
            R"({"commonPolar":{"enabled":false,"grouping":"boat","mode":"top_percentage","sliderPct":25.0},)"
            R"("commonPolarDefaults":{"grouping":"boat","mode":"top_percentage"},)"
            R"("contractName":"BrightwakeAnalysisFiltersFeatureSettings","contractVersion":2,"polar":{"filters":[]}})");
}

}  // namespace
}  // namespace bw::host
