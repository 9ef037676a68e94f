// Reading and dispatching host commands: refusals in their order, a refused command changes
// nothing, and the transition carries the whole state.
#include "brightwake/host/host_application/host_command.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include "brightwake/core/legs/leg_calculation_request.h"
#include "brightwake/core/polar/polar_filter_entry.h"
#include "brightwake/core/race_cut/race_cut_plan_request.h"
#include "brightwake/core/race_cut/race_cut_records.h"
#include "brightwake/core/session/metric_aggregate.h"
#include "brightwake/core/session/wind_recompute_request.h"
#include "brightwake/core/snapshot/race_cut_finish_gap.h"
#include "brightwake/core/windows/polar/polar_filter_reducer.h"
#include "brightwake/host/host_application/analysis_shortcut.h"
#include "brightwake/host/host_application/application_operation_commands.h"
#include "brightwake/host/host_application/feature_settings_commands.h"
#include "brightwake/host/host_application/import_admission_commands.h"
#include "brightwake/host/host_application/library_management.h"
#include "brightwake/host/host_application/log_selection_commands.h"
#include "brightwake/host/host_application/open_preflight_commands.h"
#include "brightwake/host/host_application/phone_two_view_commands.h"
#include "brightwake/host/host_application/workspace_surface_commands.h"
#include "brightwake/json/reader.h"
#include "brightwake/json/record.h"
#include "host_application_test_support.h"

namespace bw::host {
namespace {

using testing::command;
using testing::loaded_with_open_logs;
using testing::test_registry;
using testing::texts;

// Follows a host command from JSON text to its transition: the envelope is read, "type" picks a
// row of the kind table, the row's reader turns the held members into a typed record, and the
// row's handler changes the host state and queues effects. The earlier tests stop after reading
// and compare exact refusals; the kind reader tables skip the text and hand members straight to a
// reader, so their messages carry no position. The closing tests run handlers on a loaded host and
// compare its state. Kind positions follow the tag list's order, so moving a kind changes numbers
// in several tests.
const std::string kEnvelope = R"("contractName":"BrightwakeHostCommand","contractVersion":4)";

// Each text must be refused with one exact message, position included. The position tells which
// stage refused: faults of the envelope are placed where they were met, faults in "type" or in a
// kind's members at the command's closing brace, because those members are held until the whole
// object has been read.
TEST(HostCommand, refuses_malformed_commands_in_the_order_they_are_met) {
  // The tags stand in table order, which is also the order of the numeric positions 0 to 43. A new
  // kind has to be added here at its place, and the count 44 in the expected messages has to
  // follow.
  const std::string all_tags =
      "`commit-mobile-feature-settings`, `plan-analysis-shortcut`, `plan-library-management`, `activate-profile`, "
      "`set-visible`, `focus`, `move`, `resize`, `fit-on-screen`, `commit-final-workspace-frame`, `set-mode`, "
      "`apply-workspace-profile`, `restore-workspace-layout`, `close-all-surfaces`, `set-control-dock-expanded`, "
      "`phone-views-draft`, `enter-phone-split`, `leave-phone-split`, `replace-phone-pane`, `swap-phone-panes`, "
      "`focus-phone-pane`, `commit-phone-split-ratio`, `set-phone-split-viewport`, `commit-feature-settings`, "
      "`restore-feature-settings-defaults`, `reserve-import-output`, `finish-import-output`, `begin-open-preflight`, "
      "`resolve-open-preflight`, `abort-open-preflight`, `settle-open-preflight`, `finish-open-preflight`, "
      "`begin-application-operation`, `advance-application-operation`, `cancel-application-operation`, "
      "`complete-application-operation`, `fail-application-operation`, `set-active-log`, `set-selected-logs`, "
      "`set-fleet-role`, `set-fleet-roles`, `make-primary-focus`, `reset-fleet-roles`, `reset-profile`";
  struct Case {
    std::string text, error;
  };
  // The columns can be checked by counting. The shared envelope text is 58 characters, so with two
  // braces the missing `type` is reported at column 60. A repeated `contractName` is refused at
  // column 34, the end of the second key, while a repeated `type` is refused at column 114, the
  // closing brace. Trailing text is refused at its own first character, column 89.
  const Case cases[] = {
      // Object form only: an array is refused as any other value is, where reading stopped.
      {"[]", "invalid type: sequence, expected struct HostApplicationCommand at line 1 column 1"},
      {" [" + std::string("{") + kEnvelope + R"(,"type":"reset-profile"}])",
       "invalid type: sequence, expected struct HostApplicationCommand at line 1 column 2"},
      {"\n[1,2]", "invalid type: sequence, expected struct HostApplicationCommand at line 2 column 1"},
      {"5", "invalid type: integer `5`, expected struct HostApplicationCommand at line 1 column 1"},
      {R"("x")", R"(invalid type: string "x", expected struct HostApplicationCommand at line 1 column 3)"},
      {"null", "invalid type: null, expected struct HostApplicationCommand at line 1 column 4"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {R"({"contractName":"BrightwakeHostCommand","type":"reset-fleet-roles"})",
       "missing field `contractVersion` at line 1 column 67"},
      {R"({"type":"reset-fleet-roles"})", "missing field `contractName` at line 1 column 28"},
      {R"({"contractName":"a","contractName":"a","contractVersion":4})",
       "duplicate field `contractName` at line 1 column 34"},
      {R"({"contractName":"a","contractVersion":4.0,"type":"focus"})",
       "invalid type: floating point `4.0`, expected u32 at line 1 column 41"},
      {"{" + kEnvelope + "}", "missing field `type` at line 1 column 60"},
      {"{" + kEnvelope + R"(,"type":"reset-fleet-roles","type":"reset-fleet-roles"})",
       "duplicate field `type` at line 1 column 114"},
      {"{" + kEnvelope + R"(,"type":"Focus"})", "unknown variant `Focus`, expected one of " + all_tags + " at line 1 column 75"},
      {"{" + kEnvelope + R"(,"type":44})", "invalid value: integer `44`, expected variant index 0 <= i < 44 at line 1 column 70"},
      {"{" + kEnvelope + R"(,"type":true})", "invalid type: boolean `true`, expected variant identifier at line 1 column 72"},
      {"{" + kEnvelope + R"(,"type":"set-selected-logs","logIds":"a"})",
       R"(invalid type: string "a", expected a sequence at line 1 column 100)"},
      {"{" + kEnvelope + R"(,"type":"set-selected-logs","logIds":["a",7]})",
       "invalid type: integer `7`, expected a string at line 1 column 104"},
      {"{" + kEnvelope + R"(,"type":"set-active-log","logId":7})",
       "invalid type: integer `7`, expected a string at line 1 column 94"},
      {"{" + kEnvelope + R"(,"type":"set-fleet-role","logId":"a","role":"Focus"})",
       "unknown variant `Focus`, expected one of `normal`, `watch`, `focus`, `hidden` at line 1 column 111"},
      {"{" + kEnvelope + R"(,"type":"set-fleet-role","logId":"a","role":{}})",
       "invalid value: map, expected map with a single key at line 1 column 106"},
      {"{" + kEnvelope + R"(,"type":"set-fleet-role","role":null})",
       "invalid type: unit value, expected string or map at line 1 column 96"},
      // Inside a command a null found is a "unit value", and a record's array form that runs long
      // names the record's length.
      {"{" + kEnvelope + R"(,"type":"set-fleet-role","logId":null,"role":"watch"})",
       "invalid type: unit value, expected a string at line 1 column 112"},
      {"{" + kEnvelope + R"(,"type":"set-selected-logs","logIds":null})",
       "invalid type: unit value, expected a sequence at line 1 column 101"},
      {"{" + kEnvelope + R"(,"type":"begin-open-preflight","operationId":"o","existing":[],"incoming":[["a","t",[5,9,1]]]})",
       "invalid length 3, expected 2 elements in sequence at line 1 column 153"},
      {"{" + kEnvelope + R"(,"type":"reserve-import-output","operationId":"o","itemId":"i","identity":["a","b"],)" +
           R"("existing":[["y"]]})",
       "invalid length 1, expected struct ImportCatalogEvidence with 4 elements at line 1 column 162"},
      {"{" + kEnvelope + R"(,"type":"plan-library-management","action":"a","itemIds":[],"records":[["a",false,true,1,2]]})",
       "invalid length 5, expected 3 elements in sequence at line 1 column 152"},
      {"{" + kEnvelope + R"(,"type":"plan-library-management","action":"a","itemIds":[],"records":[{"logId":"a","archived":null}]})",
       "invalid type: unit value, expected a boolean at line 1 column 161"},
      // A panel patch's members are optional without defaults: its array form needs all four.
      {"{" + kEnvelope + R"(,"type":"apply-workspace-profile","profile":"p","panels":{"track":[true]}})",
       "invalid length 1, expected struct WorkspacePanelPatch with 4 elements at line 1 column 133"},
      // Failures met while walking come before the first absent required member.
      {"{" + kEnvelope + R"(,"type":"set-fleet-role","role":"watch","role":"watch"})",
       "duplicate field `role` at line 1 column 114"},
      {"{" + kEnvelope + R"(,"type":"make-primary-focus","logId":"a","logId":"a"})",
       "duplicate field `logId` at line 1 column 112"},
      {"{" + kEnvelope + R"(,"type":"reset-fleet-roles"} {})", "trailing characters at line 1 column 89"},
  };
  // The trace names the failing text, since the loop shares its assertions among the cases. A
  // failed ASSERT leaves the whole test, so cases after it are not run.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto read = deserialize_host_application_command(c.text);
    // The error may only be looked at once the read is known to have failed, so this has to be an
    // ASSERT and not an EXPECT.
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error(), c.error);
  }
}

// A key given twice reaches the reader of the record that names it, at any depth, and is refused
// there; like every fault in a kind's fields, after the envelope's closing brace.
TEST(HostCommand, refuses_a_named_key_given_twice_at_any_depth) {
  const std::string workspace = R"("workspace":{"contractName":"BrightwakeWorkspaceState","contractVersion":5)";
  // The workspace object is left open here. Each case that starts with this text adds further
  // members and then closes the workspace itself; the command's own brace comes later.
  const std::string restore = R"("type":"restore-workspace-layout",)" + workspace;
  // The panel members other than the frames, so that a case can put its repeated key in front and
  // still have an otherwise complete panel.
  const std::string panel = R"("isVisible":true,"zIndex":1,"mode":"floating")";
  // The rest of a frame after `x`. The cases write `x` themselves, once or twice, and close the
  // frame themselves.
  const std::string frame = R"("y":0,"width":1,"height":1)";
  struct Case {
    std::string kind, error;
  };
  // The expected messages leave out the position, which the loop adds. The cases go from the
  // command's own members down through workspace, profile, panel and frame, so a reader that
  // checks repeats at the top level alone would fail on the deeper ones. The last rows tell a
  // record from a map: `track` given twice in a map is no fault in itself, but the bad `zIndex` of
  // the replaced value still is.
  const Case cases[] = {
      {R"("type":"set-visible","surfaceId":"track","surfaceId":"track","visible":true)", "duplicate field `surfaceId`"},
      {restore + R"(,"contractName":"BrightwakeWorkspaceState","profiles":{}})", "duplicate field `contractName`"},
      {restore + R"(,"profiles":{},"analysisControlDock":{"isExpanded":true,"isExpanded":true}})",
       "duplicate field `isExpanded`"},
      {restore + R"(,"profiles":{"p":{"panels":{},"panels":{}}}})", "duplicate field `panels`"},
      {restore + R"(,"profiles":{"p":{"panels":{"track":{"frame":{"x":0,"x":0,)" + frame + "}," + panel + "}}}}}",
       "duplicate field `x`"},
      {restore + R"(,"profiles":{"p":{"panels":{"track":{"frame":[0,0,1,1],"restoreFrame":null,"restoreFrame":null,)" +
           panel + "}}}}}",
       "duplicate field `restoreFrame`"},
      {R"("type":"begin-open-preflight","operationId":"o","existing":[],"incoming":[{"logId":"a","logId":"b"}])",
       "duplicate field `logId`"},
      {R"("type":"begin-open-preflight","operationId":"o","incoming":[],)"
       R"("existing":[{"logId":"a","coverage":{"startTs":1,"endTs":2,"startTs":1}}])",
       "duplicate field `startTs`"},
      {R"("type":"plan-library-management","action":"a","itemIds":[],"records":[{"logId":"a","isOpen":true,"isOpen":false}])",
       "duplicate field `isOpen`"},
      {R"("type":"reserve-import-output","operationId":"o","itemId":"i","existing":[],)"
       R"("identity":{"sourceSha256":"a","interpretationSha256":"b","sourceSha256":"a"})",
       "duplicate field `sourceSha256`"},
      {R"("type":"move","surfaceId":"track","frame":{"x":0.1,"x":0.2,)" + frame + "}", "duplicate field `x`"},
      // Members are walked in document order: a fault met before the repeat, or before a key that
      // sorts ahead of it, is the one reported.
      {R"("type":"move","surfaceId":"track","frame":{"x":"a","x":0.2,)" + frame + "}",
       R"(invalid type: string "a", expected f64)"},
      {R"("type":"move","surfaceId":"track","frame":{"y":"a","x":"b","width":1,"height":1})",
       R"(invalid type: string "a", expected f64)"},
      // An enumeration's map form holds one pair; a key given twice is two pairs.
      {R"("type":"set-fleet-role","logId":"a","role":{"watch":null,"watch":null})",
       "invalid value: map, expected map with a single key"},
      // A map keeps the last value of a repeated key, but reads every value it is given.
      {R"("type":"apply-workspace-profile","profile":"p","panels":{"track":{"zIndex":-1},"track":{}})",
       "invalid value: integer `-1`, expected u32"},
  };
  for (const Case& c : cases) {
    // The braces added here belong to the command, so the last character of the text is the
    // closing brace at which a kind's faults are reported.
    const std::string text = "{" + kEnvelope + "," + c.kind + "}";
    SCOPED_TRACE(text);
    auto read = deserialize_host_application_command(text);
    ASSERT_FALSE(read.ok());
    // The text is one line, so its length is the column of that closing brace, however deep the
    // repeated key lies.
    EXPECT_EQ(read.error(), c.error + " at line 1 column " + std::to_string(text.size()));
  }
}

// Keys a record does not name are skipped however often they come; a map and a free JSON value
// keep the last value of a repeated key.
TEST(HostCommand, keeps_the_last_of_a_repeated_map_key_and_skips_unnamed_repeats) {
  // Returns the kind's record in a std::any, or an empty one after a failed read. Callers test for
  // a value before casting, because casting an empty std::any to a reference throws. They also
  // keep the result in a named variable, since the cast gives a reference into it.
  const auto read = [](const std::string& kind) {
    auto command = deserialize_host_application_command("{" + kEnvelope + "," + kind + "}");
    EXPECT_TRUE(command.ok()) << kind << ": " << command.error();
    return command.ok() ? std::move(command->command.members) : std::any();
  };
  // `z` is no member of a frame, so its two values, a number and an array, are both skipped. The
  // four named members around it still land in their fields.
  const std::any move = read(R"("type":"move","surfaceId":"t","frame":{"z":1,"x":0.1,"z":[],"y":0.2,"width":0.3,"height":0.4})");
  ASSERT_TRUE(move.has_value());
  EXPECT_EQ(std::any_cast<const MoveCommand&>(move).frame, (NormalizedFrame{0.1, 0.2, 0.3, 0.4}));

  // `track` comes twice with `graph` between, so the map must end with two entries and not three.
  // `graph` uses the array form with four nulls, which is long enough for a panel patch.
  const std::any apply = read(R"("type":"apply-workspace-profile","profile":"p",)"
                              R"("panels":{"track":{"zIndex":3},"graph":[null,null,null,null],"track":{"zIndex":5}})");
  ASSERT_TRUE(apply.has_value());
  const auto& panels = std::any_cast<const ApplyWorkspaceProfileCommand&>(apply).panels;
  ASSERT_EQ(panels.size(), 2u);
  // The map is ordered by key and not by the order of the text, where `track` came first.
  EXPECT_EQ(panels.begin()->first, "graph");
  // The second value replaces the first: 3 was read and dropped, 5 stays.
  EXPECT_EQ(panels.at("track").z_index, 5u);

  // The setting's value is free JSON, so the repeats inside it, `b` at the top and `y` within the
  // array, are no faults.
  const std::any commit = read(R"("type":"commit-feature-settings","featureId":"f","settingsContractName":"n",)"
                               R"("settingsContractVersion":1,"value":{"b":1,"a":[{"y":1,"y":2}],"b":3})");
  ASSERT_TRUE(commit.has_value());
  const json::Value& value = std::any_cast<const CommitFeatureSettingsCommand&>(commit).value;
  EXPECT_EQ(value, testing::parsed(R"({"a":[{"y":2}],"b":3})"));
  // Comparing the written text as well fixes the member order: `a` comes before `b` although the
  // command gave `b` first.
  EXPECT_EQ(json::to_compact(value), R"({"a":[{"y":2}],"b":3})");
}

// A workspace given to "restore-workspace-layout" and the same workspace in a saved snapshot are
// read alike: the same record, or the same refusal (the command's placed after its closing brace).
TEST(HostCommand, restore_reads_a_workspace_as_the_snapshot_reader_does) {
  // The members that open each workspace below. They are shared so that the cases differ in the
  // part under test and not in the contract.
  const std::string head = R"("contractName":"BrightwakeWorkspaceState","contractVersion":5)";
  const std::string panel = R"({"isVisible":true,"frame":[0,0,1,1],"zIndex":1,"mode":"floating"})";
  // Differs from the other panel in visibility, frame and stacking index, so the two values given
  // for one repeated key are really different and keeping the wrong one changes the record.
  const std::string hidden = R"({"isVisible":false,"frame":[0,0,0.5,0.5],"zIndex":2,"mode":"floating"})";
  // A phone split without its `landscapeRatio`. The case that uses it repeats `mode` before giving
  // that last member, so the repeat is met during the walk.
  const std::string two_view = R"("mode":"two","panes":["track"],"focusedPane":"track","portraitRatio":0.5)";
  struct Case {
    std::string document;
    std::string_view error;  // empty: read
  };
  // An empty error means that both readers accept the document. A repeated key is accepted where
  // it names a profile or a panel, which are map entries, or where the record does not know it,
  // such as `note`. It is refused where it names a record's member, such as `panels` or
  // `isExpanded`.
  const Case cases[] = {
      {"{" + head + R"(,"profiles":{}})", ""},
      {"{" + head + R"(,"profiles":{"p":{"panels":{"track":)" + panel + R"(}},"p":{"panels":{"track":)" + hidden + "}}}}",
       ""},
      {"{" + head + R"(,"profiles":{"p":{"panels":{"track":)" + panel + R"(,"graph":)" + panel + R"(,"track":)" + hidden +
           "}}}}",
       ""},
      {"{" + head + R"(,"note":1,"profiles":{},"note":[],"analysisControlDock":{"x":1,"isExpanded":false,"x":2}})", ""},
      {"{" + head + R"(,"contractName":"BrightwakeWorkspaceState","profiles":{}})", "duplicate field `contractName`"},
      {"{" + head + R"(,"profiles":{},"analysisControlDock":{"isExpanded":true,"isExpanded":false}})",
       "duplicate field `isExpanded`"},
      {"{" + head + R"(,"profiles":{},"phoneTwoView":{)" + two_view + R"(,"mode":"two","landscapeRatio":0.5}})",
       "duplicate field `mode`"},
      {"{" + head + R"(,"profiles":{"p":{"panels":{},"panels":{}}}})", "duplicate field `panels`"},
      {"{" + head + R"(,"profiles":{"p":{"panels":{"track":{"isVisible":true,"isVisible":true}}}}})",
       "duplicate field `isVisible`"},
      {"{" + head + R"(,"profiles":{"p":{"panels":{"track":{"frame":{"x":0,"y":0,"x":0}}}}}})", "duplicate field `x`"},
      {"{" + head + R"(,"profiles":{"p":{"panels":{"track":{"restoreFrame":null,"restoreFrame":null}}}}})",
       "duplicate field `restoreFrame`"},
      // A map reads every value given, the replaced ones too.
      {"{" + head + R"(,"profiles":{"p":{"panels":[]},"p":{"panels":{}}}})", "invalid type: sequence, expected a map"},
      // The first fault in document order, though a later key sorts ahead of it.
      {"{" + head + R"(,"profiles":{},"phoneTwoView":{"panes":7,"mode":1}})",
       "invalid type: integer `7`, expected a sequence"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document);
    // The document alone, read by the reader used for saved state. Its result is the yardstick for
    // the command below.
    auto saved = json::read_contract_from_text<WorkspaceStateSnapshot>(c.document);
    // One table holds both outcomes, so success has to agree with an empty expected error. The
    // message shows the refusal when a read was expected.
    ASSERT_EQ(saved.ok(), c.error.empty()) << (saved.ok() ? "read" : saved.error());
    // The same document, character for character, now as the command's `workspace` member.
    const std::string text = "{" + kEnvelope + R"(,"type":"restore-workspace-layout","workspace":)" + c.document + "}";
    auto restored = deserialize_host_application_command(text);
    ASSERT_EQ(restored.ok(), saved.ok()) << (saved.ok() ? restored.error() : saved.error());
    if (saved.ok()) {
      // Both paths must give equal records, which also covers the choice between repeated map
      // entries and the defaults for members left out.
      EXPECT_EQ(std::any_cast<const RestoreWorkspaceLayoutCommand&>(restored->command.members).workspace, *saved);
      // Neither result holds an error after a successful read, so the comparisons below must not
      // be reached.
      continue;
    }
    // The column of the saved document's fault is left open here, because this reader reports
    // where it stopped and that differs from case to case.
    EXPECT_TRUE(saved.error().starts_with(std::string(c.error) + " at line 1 column ")) << saved.error();
    // For the command the column is known: the closing brace, which is the text's last character.
    EXPECT_EQ(restored.error(), std::string(c.error) + " at line 1 column " + std::to_string(text.size()));
  }
}

TEST(HostCommand, reads_kinds_whatever_the_member_order_and_extra_members) {
  // Both texts are the same command in different shapes. The first puts the envelope last, names
  // the kind by tag and adds an unknown `note`. The second puts `type` last, gives it as the
  // number 39, uses the map form of the role and ends with a space. Neither order nor shape may
  // matter, because members are held until the kind is known.
  const std::string texts[] = {
      R"({"type":"set-fleet-role","role":"watch","logId":"a","note":[{"x":null}],)" + kEnvelope + "}",
      "{" + kEnvelope + R"(,"logId":"a","role":{"watch":null},"type":39} )",
  };
  for (const std::string& text : texts) {
    auto read = deserialize_host_application_command(text);
    ASSERT_TRUE(read.ok()) << read.error();
    // 39 is the place of `set-fleet-role` in the tag list, counted from 0.
    EXPECT_EQ(read->command.position, 39u);
  }
  // A unit kind ignores every other member, whatever it holds.
  for (const auto& [tag, position] : {std::pair<std::string, std::size_t>{"reset-fleet-roles", 42},
                                      std::pair<std::string, std::size_t>{"swap-phone-panes", 19}}) {
    // `logId` as an array and a negative `paneIndex` would be refused by kinds that read those
    // members. A unit kind has no reader, so they pass untouched.
    auto unit = deserialize_host_application_command("{" + kEnvelope + R"(,"type":")" + tag +
                                                     R"(","logId":[1,{}],"paneIndex":-1})");
    ASSERT_TRUE(unit.ok()) << tag << ": " << unit.error();
    EXPECT_EQ(unit->command.position, position);
  }
}

// "type" as a tag (exact, after the escapes are decoded) or as a position; anything else refused.
TEST(HostCommand, the_kind_comes_from_its_tag_or_its_position) {
  struct Case {
    std::string value;
    std::size_t position;
    std::string error;  // empty: read
  };
  const Case cases[] = {
      {R"("focus")", 5, ""},
      {R"("\u0066ocus")", 5, ""},
      {"5", 5, ""},
      {"-0", 0, ""},
      {R"("reset-profile")", 43, ""},
      {"43", 43, ""},
      {"44", 0, "invalid value: integer `44`, expected variant index 0 <= i < 44"},
      {"true", 0, "invalid type: boolean `true`, expected variant identifier"},
      {"null", 0, "invalid type: unit value, expected variant identifier"},
      {"-1", 0, "invalid type: integer `-1`, expected variant identifier"},
      {"5.0", 0, "invalid type: floating point `5.0`, expected variant identifier"},
      {"[5]", 0, "invalid type: sequence, expected variant identifier"},
      {R"("Focus")", 0, "unknown variant `Focus`, expected one of `commit-mobile-feature-settings`"},
      {R"(" focus")", 0, "unknown variant ` focus`, expected one of `commit-mobile-feature-settings`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // The function is called on the value alone, so its messages carry no line or column.
    auto position = host_command_kind_from_tag(testing::parsed(c.value));
    ASSERT_EQ(position.ok(), c.error.empty()) << (position.ok() ? "read" : position.error());
    if (position.ok()) {
      EXPECT_EQ(*position, c.position);
    } else {
      // Compares the beginning only, so the unknown-tag cases need not repeat the list of 44 tags.
      EXPECT_TRUE(position.error().starts_with(c.error)) << position.error();
    }
  }
  // The kind reader takes "type" from the held members and reads the row's record from the rest.
  std::vector<json::Member> held;
  held.push_back({"surfaceId", json::Value("track")});
  held.push_back({"type", json::Value("focus")});
  auto kind = deserialize_host_application_command_kind(held);
  ASSERT_TRUE(kind.ok()) << kind.error();
  EXPECT_EQ(kind->position, 5u);
  // `surfaceId` must survive the removal of `type` and reach the record that belongs to position
  // 5.
  EXPECT_EQ(std::any_cast<const FocusCommand&>(kind->members).surface_id, "track");
}

// A member name gives its position in declaration order (the array form's order and the order of
// the missing-member test), compared byte for byte; any other name is ignored.
TEST(HostCommand, member_names_give_their_declaration_positions) {
  struct Case {
    const json::RecordSpec& record;
    std::vector<std::string_view> members;
  };
  // The lists are in declaration order, and the index in the list is the expected position.
  // Reordering a record's fields therefore fails here, and it would also change the meaning of
  // values given in array form.
  const Case cases[] = {
      {WorkspacePanelState::json_record(), {"isVisible", "frame", "zIndex", "mode", "restoreFrame"}},
      {WorkspaceStateSnapshot::json_record(),
       {"contractName", "contractVersion", "profiles", "analysisControlDock", "phoneTwoView"}},
      {PhoneTwoViewState::json_record(), {"mode", "panes", "focusedPane", "portraitRatio", "landscapeRatio"}},
      {ImportOutputIdentity::json_record(),
       {"sourceSha256", "interpretationSha256", "outputKey", "canonicalSourceSha256"}},
      {CommitFeatureSettingsCommand::json_record(),
       {"featureId", "settingsContractName", "settingsContractVersion", "value"}},
      {PlanAnalysisShortcut::json_record(),
       {"key", "hasOpenLogs", "filtersForeground", "trackVisible", "percentileColoringEnabled"}},
      {ReserveImportOutput::json_record(), {"operationId", "itemId", "identity", "existing", "allowDistinct"}},
      {FinishImportOutput::json_record(), {"operationId", "itemId", "reservationKey", "logId"}},
      {FinishOpenPreflight::json_record(), {"operationId", "successfulLogIds", "currentLogIds", "failed"}},
      {BeginApplicationOperation::json_record(), {"operationId", "operationType", "itemIds", "attachAfterCommit"}},
      {AdvanceApplicationOperation::json_record(), {"operationId", "itemId", "outcome", "logId", "logIds"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record.name());
    // The sizes are compared first, so a member added to a record but not to its list is noticed.
    // Without this the loop would check just the members listed here.
    ASSERT_EQ(c.record.fields().size(), c.members.size());
    for (std::size_t i = 0; i < c.members.size(); ++i) EXPECT_EQ(c.record.find(c.members[i], 0), int(i)) << c.members[i];
    // -1 stands for a name the record does not have, which is why the index is compared as a
    // signed number.
    EXPECT_EQ(c.record.find("", 0), -1);
  }
  // The same name has its own position in each record: `gapDecisions` is 18 in the first and 7 in
  // the second, `finishLine` 16 and 3. A position must not be carried from one record to another.
  EXPECT_EQ(core::RaceCutPlanRequest::json_record().find("gapDecisions", 0), 18);
  EXPECT_EQ(core::RaceCutPlanRequest::json_record().find("finishLine", 0), 16);
  EXPECT_EQ(core::ExperimentalRaceCutOptions::json_record().find("gapDecisions", 0), 7);
  EXPECT_EQ(core::ExperimentalRaceCutOptions::json_record().find("finishLine", 0), 3);
  // Names that differ from `upRefY` in the case of one letter or in the last letter, and the empty
  // name, must not match it.
  for (std::string_view ignored : {"UpRefY", "upRefX", ""}) {
    EXPECT_EQ(core::WindRecomputeRequest::json_record().find(ignored, 0), -1) << ignored;
  }
  EXPECT_GE(core::WindRecomputeRequest::json_record().find("upRefY", 0), 0);
  // `Mode` is ignored while `mode` has position 5, so a wrongly cased member is skipped and not
  // refused as unknown.
  EXPECT_EQ(core::MetricAggregateQuery::json_record().find("Mode", 0), -1);
  EXPECT_EQ(core::MetricAggregateQuery::json_record().find("mode", 0), 5);
}

// The request matchers by name: each member's declaration position, and the member count for any
// other name, a near miss or the empty name included.
TEST(HostCommand, request_matchers_give_positions_or_the_member_count) {
  struct Case {
    // A plain function pointer, so the matchers of different requests can share one table.
    std::size_t (*match)(std::string_view);
    std::vector<std::string_view> members;
    std::vector<std::string_view> ignored;
  };
  // The near misses differ from a real name in case, by a trailing blank or by a shortened ending.
  // Some are real names elsewhere: `laps` belongs to the race cut options and is ignored by the
  // plan request, and `reason` the other way round.
  const Case cases[] = {
      {&core::gate_options_field_from_key,
       {"preWindowMs", "postWindowMs", "clusterWindowMs", "minTurnDeg", "minVectorDistanceM", "defaultBoatLengthM",
        "minGateSpacingM", "metadataByLog"},
       {"prewindowMs", "preWindowMs "}},
      {&core::race_cut_finish_gap_field_from_key,
       {"key", "beforeTs", "afterTs", "estimatedTs", "beforePoint", "afterPoint", "estimatedPoint", "route",
        "recommendation", "choice", "requiresDecision"},
       {"Key", "keys"}},
      {&core::wind_recompute_request_field_from_key,
       {"contractName", "contractVersion", "logHandles", "windDeg", "upRefY", "pointModeWindwardKeys",
        "pointModeLegwiseKeys", "portstarboardPairs", "sailGpPortStarboardSource", "updistabsChangesMinPeak",
        "updistabsChangesMinTimeMs", "updistabsChangesFrequency"},
       {"UpRefY", "upRefX"}},
      {&core::metric_aggregate_query_field_from_key,
       {"queryId", "logHandle", "requestedKey", "resolvedKey", "spans", "mode", "modeBucketSize", "useAbsolute"},
       {"Mode", "aggregateMode"}},
      {&core::polar_filter_entry_field_from_key,
       {"type", "mode", "thresholdKn", "thresholdAbsDeg", "centerAbsAtwDeg", "centerSogKn", "radiusKn"},
       {"Type", "radius"}},
      {&core::polar_filter_action_field_from_key,
       {"contractName", "contractVersion", "actionId", "sogKn", "atwDeg", "radiusKn", "speedUnit"},
       {"actionID", "sog"}},
      {&core::race_cut_plan_request_field_from_key,
       {"contractName", "contractVersion", "logHandles", "sliderStartTs", "sliderEndTs", "nowMs", "startSource",
        "startEventWindowMs", "previewStartSelection", "prestartMinutes", "finishMethod", "lineMode", "lineDirection",
        "lineGeometryMode", "referenceLogHandle", "startLine", "finishLine", "reason", "gapDecisions"},
       {"laps", "FinishLine"}},
      {&core::experimental_race_cut_options_field_from_key,
       {"laps", "windward", "leeward", "finishLine", "postFinishSeconds", "reviewedPlanId", "selectedCutIds",
        "gapDecisions"},
       {"lap", "reason"}},
  };
  for (const Case& c : cases) {
    for (std::size_t i = 0; i < c.members.size(); ++i) EXPECT_EQ(c.match(c.members[i]), i) << c.members[i];
    // Here "no such member" is the number of members, one past the last position, and not the -1
    // that a record's `find` gives. For the 8 gate options it is 8. Adding a member moves this
    // value, so callers must not keep it as a fixed number.
    for (std::string_view name : c.ignored) EXPECT_EQ(c.match(name), c.members.size()) << name;
    EXPECT_EQ(c.match(""), c.members.size()) << c.members[0];
  }
}

// The record a row names is the one its reader reads: a kind given without members is refused for
// the row record's first required field, or read when it has none; a unit kind names no record.
TEST(HostCommand, each_kind_row_names_the_record_it_reads) {
  // Goes through the table itself, so a kind added later is covered without a change here.
  for (const HostCommandKindRow& row : host_command_kind_table()) {
    SCOPED_TRACE(row.tag);
    // The command holds the envelope and the tag but none of the kind's members, so the reader has
    // nothing to read and either succeeds with defaults or names what is absent.
    auto read = deserialize_host_application_command("{" + kEnvelope + R"(,"type":")" + std::string(row.tag) + "\"}");
    // A row without a reader is a unit kind. It must not name a record either, and it reads with
    // nothing but its tag.
    if (row.read == nullptr) {
      EXPECT_EQ(row.record, nullptr);
      EXPECT_TRUE(read.ok());
      continue;
    }
    ASSERT_NE(row.record, nullptr);
    const auto& fields = row.record().fields();
    // Fields are kept in declaration order, so the first required one found here is the one the
    // reader has to name. For `focus` that is `surfaceId`.
    const auto required = std::find_if(fields.begin(), fields.end(),
                                       [](const json::Field& f) { return f.presence == json::Presence::required; });
    // A record whose members may all be left out reads from the bare tag, as `set-active-log` does
    // with its optional `logId`.
    if (required == fields.end()) {
      EXPECT_TRUE(read.ok()) << read.error();
    } else {
      ASSERT_FALSE(read.ok());
      // Only the start is compared, because the position behind it depends on the length of the
      // tag.
      EXPECT_TRUE(read.error().starts_with("missing field `" + std::string(required->key) + "`")) << read.error();
    }
  }
}

// The declared order of a kind's members names the first absent required one and is the order
// `describe` lists them in.
TEST(HostCommand, layout_settings_log_import_and_operation_kinds_declare_their_members_in_order) {
  struct Case {
    std::string_view tag;
    std::vector<std::string_view> members;
  };
  // These lists are written out by hand, so unlike a check against the record itself they notice a
  // changed order. `commit-phone-split-ratio` without members, for example, must name `profile`
  // and not `ratio`.
  const Case cases[] = {
      {"restore-workspace-layout", {"workspace"}},
      {"set-control-dock-expanded", {"expanded"}},
      {"phone-views-draft", {"action", "surfaceId", "mode"}},
      {"enter-phone-split", {"firstSurfaceId", "secondSurfaceId"}},
      {"leave-phone-split", {"focusedSurfaceId"}},
      {"replace-phone-pane", {"paneIndex", "surfaceId"}},
      {"focus-phone-pane", {"surfaceId"}},
      {"commit-phone-split-ratio", {"profile", "ratio"}},
      {"set-phone-split-viewport", {"profile", "usableExtent"}},
      {"commit-feature-settings", {"featureId", "settingsContractName", "settingsContractVersion", "value"}},
      {"restore-feature-settings-defaults", {"featureId"}},
      {"commit-mobile-feature-settings", {"pickerState", "featureSettings"}},
      {"plan-analysis-shortcut", {"key", "hasOpenLogs", "filtersForeground", "trackVisible", "percentileColoringEnabled"}},
      {"plan-library-management", {"action", "itemIds", "records", "fields"}},
      {"set-active-log", {"logId"}},
      {"set-selected-logs", {"logIds"}},
      {"set-fleet-role", {"logId", "role"}},
      {"set-fleet-roles", {"logIds", "role"}},
      {"make-primary-focus", {"logId"}},
      {"reserve-import-output", {"operationId", "itemId", "identity", "existing", "allowDistinct"}},
      {"finish-import-output", {"operationId", "itemId", "reservationKey", "logId"}},
      {"begin-open-preflight", {"operationId", "incoming", "existing"}},
      {"resolve-open-preflight", {"operationId", "revision", "choice", "existing"}},
      {"abort-open-preflight", {"operationId", "currentLogIds"}},
      {"settle-open-preflight", {"operationId", "detachedLogIds"}},
      {"finish-open-preflight", {"operationId", "successfulLogIds", "currentLogIds", "failed"}},
      {"begin-application-operation", {"operationId", "operationType", "itemIds", "attachAfterCommit"}},
      {"advance-application-operation", {"operationId", "itemId", "outcome", "logId", "logIds"}},
      {"cancel-application-operation", {"operationId"}},
      {"complete-application-operation", {"operationId"}},
      {"fail-application-operation", {"operationId", "itemId", "failure"}},
  };
  const auto table = host_command_kind_table();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    const auto row = std::find_if(table.begin(), table.end(), [&](const HostCommandKindRow& r) { return r.tag == c.tag; });
    // An unknown tag would leave the iterator at the end of the table, and following it there is
    // undefined, so the test has to stop here.
    ASSERT_NE(row, table.end());
    ASSERT_NE(row->record, nullptr);
    std::vector<std::string_view> declared;
    for (const json::Field& f : row->record().fields()) declared.push_back(f.key);
    // Comparing the whole vectors checks names, order and count together.
    EXPECT_EQ(declared, c.members);
  }
}

// A kind's reader read as the dispatch reads it: the command's members as written (empty: read).
template <auto Read>
Result<std::string> read_kind_as_text(std::span<json::Member> members) {
  // The reader is a template argument, so every instance has the same plain signature although the
  // readers return different record types. That is what lets them share one case table.
  auto read = Read(members);
  // The refusal is passed on as it is. No text was parsed for the command as a whole, so it
  // carries no position.
  if (!read) return read.failure();
  // Writing the record back makes defaults visible: a member that was left out shows up with the
  // value the reader gave it, as in `"commit":false`.
  return json::write_contract_compact(*read);
}

// One row of a kind reader table: the reader, the kind's members and the kind as written back or
// the refusal.
using KindTextReader = Result<std::string> (*)(std::span<json::Member>);
// The expected text is either the record as written back or the refusal. The two need no flag to
// tell them apart, since a record starts with a brace and a message does not.
struct KindReaderCase {
  KindTextReader read;
  // A vector of pairs and not a map, because the order of the members and their repeats are what
  // many cases test.
  std::vector<std::pair<std::string, std::string>> members;  // name, JSON value
  std::string expected;
};

// Hands the members of each case to its reader and compares whichever text comes back. Differences
// are reported with EXPECT, so one failing case does not hide those after it.
void expect_kind_reader_cases(std::span<const KindReaderCase> cases) {
  for (const KindReaderCase& c : cases) {
    // Built anew for each case, because the reader gets a span it may change and could move the
    // values out.
    std::vector<json::Member> members;
    std::string trace;
    for (const auto& [name, value] : c.members) {
      // Each value is parsed from its JSON text and not built in C++, so 1, 1.0 and "1" arrive as
      // the different types that the readers have to tell apart.
      members.push_back({name, testing::parsed(value)});
      trace += name + ":" + value + " ";
    }
    SCOPED_TRACE(trace);
    // The vector turns into the span the reader takes. It holds the kind's members alone, without
    // the envelope or `type`.
    auto read = c.read(members);
    EXPECT_EQ(read.ok() ? *read : read.error(), c.expected);
  }
}

// Each layout and phone split kind's reader, given the kind's members: the kind as read, or the
// first fault in text order, then the first absent required member in declaration order.
TEST(HostCommand, layout_and_phone_split_readers_read_their_members_or_name_the_first_fault) {
  using Reader = KindTextReader;
  using Case = KindReaderCase;
  // One short name for each reader keeps the case rows readable. Taking the address of the
  // template instance also fixes at compile time which reader a row uses.
  const Reader restore = &read_kind_as_text<&deserialize_restore_workspace_layout_command>;
  const Reader dock = &read_kind_as_text<&deserialize_set_control_dock_expanded_command>;
  const Reader draft = &read_kind_as_text<&deserialize_phone_views_draft_command>;
  const Reader enter = &read_kind_as_text<&deserialize_enter_phone_split_command>;
  const Reader leave = &read_kind_as_text<&deserialize_leave_phone_split_command>;
  const Reader replace = &read_kind_as_text<&deserialize_replace_phone_pane_command>;
  const Reader focus = &read_kind_as_text<&deserialize_focus_phone_pane_command>;
  const Reader ratio = &read_kind_as_text<&deserialize_commit_phone_split_ratio_command>;
  const Reader viewport = &read_kind_as_text<&deserialize_set_phone_split_viewport_command>;
  // A workspace of another contract version reads; the host refuses it when carrying it out.
  const std::string workspace = R"({"contractName":"BrightwakeWorkspaceState","contractVersion":4,"profiles":{}})";
  // The first case shows the defaults of a workspace that gives neither dock nor split: the dock
  // expanded, and two panes with `track` focused at ratio 0.5. For `paneIndex`,
  // 18446744073709551616 is one more than 64 bits hold, so it arrives as a floating point number
  // and is refused by type, while -1 is an integer and is refused by value. A ratio of 1 is
  // accepted and written back as 1.0.
  const Case cases[] = {
      {restore, {{"workspace", workspace}},
       R"({"workspace":{"contractName":"BrightwakeWorkspaceState","contractVersion":4,"profiles":{},)"
       R"("analysisControlDock":{"isExpanded":true},"phoneTwoView":{"mode":"two","panes":["track","table"],)"
       R"("focusedPane":"track","portraitRatio":0.5,"landscapeRatio":0.5}}})"},
      {restore, {{"workspace", R"("w")"}}, R"(invalid type: string "w", expected struct WorkspaceStateSnapshot)"},
      {restore, {{"workspace", "null"}}, "invalid type: unit value, expected struct WorkspaceStateSnapshot"},
      {restore, {{"workspace", R"(["BrightwakeWorkspaceState",5,{},[true],["two",["track"],"track",0.5,0.5],1])"}},
       "invalid length 6, expected 5 elements in sequence"},
      {restore, {{"workspace", R"(["BrightwakeWorkspaceState"])"}},
       "invalid length 1, expected struct WorkspaceStateSnapshot with 5 elements"},
      {restore, {{"layout", workspace}}, "missing field `workspace`"},
      {dock, {{"expanded", "false"}}, R"({"expanded":false})"},
      {dock, {{"expanded", "1"}}, "invalid type: integer `1`, expected a boolean"},
      {dock, {{"expanded", R"("true")"}}, R"(invalid type: string "true", expected a boolean)"},
      {dock, {}, "missing field `expanded`"},
      {draft, {{"action", R"("begin")"}}, R"({"action":"begin","surfaceId":null,"mode":null})"},
      {draft, {{"mode", R"("two")"}, {"surfaceId", "null"}, {"action", R"(" select ")"}},
       R"({"action":" select ","surfaceId":null,"mode":"two"})"},
      {draft, {{"action", "null"}}, "invalid type: unit value, expected a string"},
      {draft, {{"surfaceId", "7"}}, "invalid type: integer `7`, expected a string"},
      {draft, {{"surfaceId", R"("track")"}}, "missing field `action`"},
      // The same window twice reads; the host refuses it.
      {enter, {{"secondSurfaceId", R"("track")"}, {"firstSurfaceId", R"("track")"}},
       R"({"firstSurfaceId":"track","secondSurfaceId":"track"})"},
      {enter, {{"firstSurfaceId", R"("track")"}, {"secondSurfaceId", "[]"}}, "invalid type: sequence, expected a string"},
      {enter, {{"pane", "1"}}, "missing field `firstSurfaceId`"},
      {leave, {{"focusedSurfaceId", R"("graph")"}, {"pane", R"({"x":[1]})"}}, R"({"focusedSurfaceId":"graph"})"},
      {leave, {{"focusedSurfaceId", "true"}}, "invalid type: boolean `true`, expected a string"},
      {leave, {}, "missing field `focusedSurfaceId`"},
      {replace, {{"paneIndex", "1"}, {"surfaceId", R"("table")"}}, R"({"paneIndex":1,"surfaceId":"table"})"},
      {replace, {{"paneIndex", "1.0"}, {"surfaceId", R"("table")"}}, "invalid type: floating point `1.0`, expected usize"},
      {replace, {{"paneIndex", "1e0"}}, "invalid type: floating point `1.0`, expected usize"},
      {replace, {{"paneIndex", "-1"}}, "invalid value: integer `-1`, expected usize"},
      {replace, {{"paneIndex", "18446744073709551616"}},
       "invalid type: floating point `1.8446744073709552e+19`, expected usize"},
      {replace, {{"paneIndex", "0"}}, "missing field `surfaceId`"},
      {focus, {{"surfaceId", R"("track")"}}, R"({"surfaceId":"track"})"},
      {focus, {{"surfaceId", R"("track")"}, {"surfaceId", R"("track")"}}, "duplicate field `surfaceId`"},
      {focus, {{"surfaceId", "null"}}, "invalid type: unit value, expected a string"},
      {focus, {{"surfaceID", R"("track")"}}, "missing field `surfaceId`"},
      {ratio, {{"profile", R"("phone-portrait")"}, {"ratio", "1"}}, R"({"profile":"phone-portrait","ratio":1.0})"},
      {ratio, {{"ratio", R"("0.5")"}}, R"(invalid type: string "0.5", expected f64)"},
      {ratio, {{"ratio", "0.5"}}, "missing field `profile`"},
      // Faults met in the walk come before the absent members, whatever the declaration order.
      {ratio, {{"ratio", "0.5"}, {"ratio", "0.5"}}, "duplicate field `ratio`"},
      {viewport, {{"usableExtent", "-120.5"}, {"profile", R"("phone-landscape")"}},
       R"({"profile":"phone-landscape","usableExtent":-120.5})"},
      {viewport, {{"profile", R"("phone-landscape")"}, {"usableExtent", "null"}},
       "invalid type: unit value, expected f64"},
      {viewport, {{"profile", R"("phone-landscape")"}}, "missing field `usableExtent`"},
  };
  expect_kind_reader_cases(cases);
}

// Each surface and profile kind's reader, given the kind's members.
TEST(HostCommand, surface_and_profile_readers_read_their_members_or_name_the_first_fault) {
  using Case = KindReaderCase;
  // `move` and `resize` have the same members, but each has a reader of its own, so both are tried
  // here.
  const KindTextReader activate = &read_kind_as_text<&deserialize_activate_profile_command>;
  const KindTextReader visible = &read_kind_as_text<&deserialize_set_visible_command>;
  const KindTextReader focus = &read_kind_as_text<&deserialize_focus_command>;
  const KindTextReader move = &read_kind_as_text<&deserialize_move_command>;
  const KindTextReader resize = &read_kind_as_text<&deserialize_resize_command>;
  const KindTextReader fit = &read_kind_as_text<&deserialize_fit_on_screen_command>;
  const KindTextReader final_frame = &read_kind_as_text<&deserialize_commit_final_workspace_frame_command>;
  const KindTextReader mode = &read_kind_as_text<&deserialize_set_mode_command>;
  const KindTextReader apply = &read_kind_as_text<&deserialize_apply_workspace_profile_command>;
  // The object form of a frame. Some cases give the array form instead, in the order x, y, width,
  // height, and must read the same.
  const std::string frame = R"({"x":0.1,"y":0.2,"width":0.5,"height":0.25})";
  // The six members that must be given for a final frame. The chrome height is left out on
  // purpose, so this list alone shows its default of 0.
  const std::vector<std::pair<std::string, std::string>> final_members = {
      {"surfaceId", R"("track")"},
      {"profile", R"("desktop-freeform")"},
      {"operationType", R"("fit-on-screen")"},
      {"proposedNormalizedFrame", frame},
      {"hostMeasuredNormalizedSafeBounds", "[0,0,1,1]"},
      {"hostMeasuredViewportSize", R"({"width":1280,"height":800})"},
  };
  // Copies the complete list and appends one member at the end. With the chrome height that fills
  // the optional member; with a name already in the list it makes a repeat.
  const auto final_with = [&](std::string name, std::string value) {
    auto members = final_members;
    members.emplace_back(std::move(name), std::move(value));
    return members;
  };
  // Ends right after the name of the chrome height, so each case adds the value and the closing
  // brace. The safe bounds were given as an array and are expected here in object form.
  const std::string final_read =
      R"({"surfaceId":"track","profile":"desktop-freeform","operationType":"fit-on-screen",)"
      R"("proposedNormalizedFrame":{"x":0.1,"y":0.2,"width":0.5,"height":0.25},)"
      R"("hostMeasuredNormalizedSafeBounds":{"x":0.0,"y":0.0,"width":1.0,"height":1.0},)"
      R"("hostMeasuredViewportSize":{"width":1280.0,"height":800.0},"hostMeasuredChromeHeight":)";
  // A final frame with a second `operationType` of `Move` is refused as a duplicate and not as an
  // unknown variant, which shows that the repeat is noticed before its value is read. A frame
  // without `height` is reported by that inner name, although the command itself has its `frame`.
  // In a panel patch, members left out stay null, so "not given" can be told from a given value
  // such as `false`.
  const Case cases[] = {
      {activate, {{"profile", R"("phone-portrait")"}}, R"({"profile":"phone-portrait"})"},
      {activate, {{"profile", "3"}}, "invalid type: integer `3`, expected a string"},
      {activate, {{"Profile", R"("phone-portrait")"}}, "missing field `profile`"},
      {visible, {{"visible", "false"}, {"surfaceId", R"("track")"}}, R"({"surfaceId":"track","visible":false})"},
      {visible, {{"surfaceId", R"("track")"}, {"visible", R"("true")"}},
       R"(invalid type: string "true", expected a boolean)"},
      {visible, {{"surfaceId", R"("track")"}, {"visible", "1"}}, "invalid type: integer `1`, expected a boolean"},
      {visible, {{"surfaceId", R"("track")"}}, "missing field `visible`"},
      {focus, {{"surfaceId", R"(" track ")"}}, R"({"surfaceId":" track "})"},
      {focus, {{"surfaceId", R"(["track"])"}}, "invalid type: sequence, expected a string"},
      {focus, {}, "missing field `surfaceId`"},
      {move, {{"surfaceId", R"("track")"}, {"frame", "[0.1,0.2,0.5,0.25]"}},
       R"({"surfaceId":"track","frame":{"x":0.1,"y":0.2,"width":0.5,"height":0.25},"commit":false})"},
      {move, {{"surfaceId", R"("track")"}, {"frame", frame}, {"commit", "null"}},
       "invalid type: unit value, expected a boolean"},
      {move, {{"surfaceId", R"("track")"}, {"frame", R"({"x":0,"y":0,"width":1})"}}, "missing field `height`"},
      {move, {{"surfaceId", R"("track")"}, {"frame", R"("f")"}},
       R"(invalid type: string "f", expected struct NormalizedFrame)"},
      {resize, {{"commit", "true"}, {"frame", frame}, {"surfaceId", R"("track")"}},
       R"({"surfaceId":"track","frame":{"x":0.1,"y":0.2,"width":0.5,"height":0.25},"commit":true})"},
      {resize, {{"surfaceId", R"("track")"}, {"commit", "true"}}, "missing field `frame`"},
      {fit, {{"surfaceId", R"("track")"}, {"frame", frame}},
       R"({"surfaceId":"track","frame":{"x":0.1,"y":0.2,"width":0.5,"height":0.25}})"},
      {fit, {{"surfaceId", R"("track")"}, {"frame", "7"}}, "invalid type: integer `7`, expected struct NormalizedFrame"},
      {fit, {{"frame", frame}}, "missing field `surfaceId`"},
      {final_frame, final_members, final_read + "0.0}"},
      {final_frame, final_with("hostMeasuredChromeHeight", "32"), final_read + "32.0}"},
      {final_frame, final_with("hostMeasuredChromeHeight", R"("32")"), R"(invalid type: string "32", expected f64)"},
      // A repeat is refused before its value is read.
      {final_frame, final_with("operationType", R"("Move")"), "duplicate field `operationType`"},
      {final_frame, {{"operationType", R"("Move")"}},
       "unknown variant `Move`, expected one of `move`, `resize`, `fit-on-screen`, `restore`, `rotation`"},
      {final_frame, {{"operationType", "1"}}, "invalid type: integer `1`, expected string or map"},
      {final_frame, {{"operationType", "null"}}, "invalid type: unit value, expected string or map"},
      {final_frame, {{"operationType", R"(["move"])"}}, "invalid type: sequence, expected string or map"},
      {final_frame, {{"operationType", R"({"move":null})"}, {"hostMeasuredChromeHeight", "null"}},
       "invalid type: unit value, expected f64"},
      {final_frame, {{"hostMeasuredViewportSize", R"("v")"}},
       R"(invalid type: string "v", expected struct WorkspacePixelSize)"},
      {final_frame, {{"hostMeasuredNormalizedSafeBounds", "true"}},
       "invalid type: boolean `true`, expected struct NormalizedFrame"},
      {final_frame, {}, "missing field `surfaceId`"},
      {final_frame, {{"surfaceId", R"("track")"}, {"profile", R"("desktop-freeform")"}}, "missing field `operationType`"},
      // A mode the surface does not allow reads; the host refuses it.
      {mode, {{"surfaceId", R"("track")"}, {"mode", R"("docked")"}}, R"({"surfaceId":"track","mode":"docked"})"},
      {mode, {{"surfaceId", R"("track")"}, {"mode", "null"}}, "invalid type: unit value, expected a string"},
      {mode, {{"surfaceId", R"("track")"}}, "missing field `mode`"},
      {apply, {{"profile", R"("phone-portrait")"}, {"panels", "{}"}}, R"({"profile":"phone-portrait","panels":{}})"},
      {apply, {{"profile", R"("phone-portrait")"}, {"panels", R"({"track":{"zIndex":3},"graph":{"isVisible":false}})"}},
       R"({"profile":"phone-portrait","panels":{"graph":{"isVisible":false,"frame":null,"zIndex":null,"mode":null},)"
       R"("track":{"isVisible":null,"frame":null,"zIndex":3,"mode":null}}})"},
      {apply, {{"profile", R"("phone-portrait")"}, {"panels", "[]"}}, "invalid type: sequence, expected a map"},
      {apply, {{"panels", R"({"track":{"mode":1}})"}}, "invalid type: integer `1`, expected a string"},
      {apply, {{"profile", R"("phone-portrait")"}}, "missing field `panels`"},
  };
  expect_kind_reader_cases(cases);
}

// Each settings, shortcut and library kind's reader, given the kind's members.
TEST(HostCommand, settings_shortcut_and_library_readers_read_their_members_or_name_the_first_fault) {
  using Case = KindReaderCase;
  const KindTextReader commit = &read_kind_as_text<&deserialize_commit_feature_settings_command>;
  const KindTextReader restore = &read_kind_as_text<&deserialize_restore_feature_settings_defaults_command>;
  const KindTextReader mobile = &read_kind_as_text<&deserialize_commit_mobile_feature_settings_command>;
  const KindTextReader shortcut = &read_kind_as_text<&deserialize_plan_analysis_shortcut_command>;
  const KindTextReader library = &read_kind_as_text<&deserialize_plan_library_management_command>;
  // The two members that come before the version. One case takes them singly by index to build a
  // command that lacks just its `value`.
  const std::vector<std::pair<std::string, std::string>> commit_head = {
      {"featureId", R"("display")"}, {"settingsContractName", R"("BrightwakeDisplaySettings")"}};
  // Adds version and value as JSON texts, so a case can give a version that is no valid integer.
  const auto commit_with = [&](std::string version, std::string value) {
    auto members = commit_head;
    members.emplace_back("settingsContractVersion", std::move(version));
    members.emplace_back("value", std::move(value));
    return members;
  };
  // Stops after the name of the version, so a case continues with the number, the value and the
  // closing brace.
  const std::string commit_read =
      R"({"featureId":"display","settingsContractName":"BrightwakeDisplaySettings","settingsContractVersion":)";
  // Four of the five members, all of them required. Used alone, the list must be refused for the
  // missing `percentileColoringEnabled`.
  const std::vector<std::pair<std::string, std::string>> flags = {
      {"key", R"("c")"}, {"hasOpenLogs", "true"}, {"filtersForeground", "false"}, {"trackVisible", "true"}};
  auto all_flags = flags;
  all_flags.emplace_back("percentileColoringEnabled", "false");
  // Index 1 is `hasOpenLogs`. Its value becomes the string "true", which must not pass for a
  // boolean.
  auto text_flag = all_flags;
  text_flag[1].second = R"("true")";
  // 4294967295 is the largest version that 32 bits hold and reads; one more is refused by value.
  // 1.0 and 1e0 are refused by type although they equal 1. In the library cases the array
  // `["a",true]` fills `logId` and `archived` and leaves `isOpen` false. The ids stay in the order
  // given, b before a, while `fields` is a map: it comes out sorted and keeps the later title U.
  const Case cases[] = {
      // Objects inside a value of any JSON type are kept ordered by name, the last repeat winning.
      {commit, commit_with("4294967295", R"({"b":[1,{"z":null,"a":"x"}],"a":2,"b":3})"),
       commit_read + R"(4294967295,"value":{"a":2,"b":3}})"},
      {commit, commit_with("0", "null"), commit_read + R"(0,"value":null})"},
      {commit, commit_with("1", R"([{"z":1,"a":{"y":true,"b":false}}])"),
       commit_read + R"(1,"value":[{"a":{"b":false,"y":true},"z":1}]})"},
      {commit, commit_with("4294967296", "{}"), "invalid value: integer `4294967296`, expected u32"},
      {commit, commit_with("-1", "{}"), "invalid value: integer `-1`, expected u32"},
      {commit, commit_with("1.0", "{}"), "invalid type: floating point `1.0`, expected u32"},
      {commit, commit_with("1e0", "{}"), "invalid type: floating point `1.0`, expected u32"},
      {commit, {{"featureId", "false"}}, "invalid type: boolean `false`, expected a string"},
      {commit, {commit_head[0], commit_head[1], {"settingsContractVersion", "1"}}, "missing field `value`"},
      {commit, {{"note", "1"}}, "missing field `featureId`"},
      {restore, {{"featureId", R"("track")"}}, R"({"featureId":"track"})"},
      {restore, {{"featureId", "{}"}}, "invalid type: map, expected a string"},
      {restore, {}, "missing field `featureId`"},
      // Any JSON value reads, null and a string where an object is meant included.
      {mobile, {{"pickerState", "null"}, {"featureSettings", "{}"}}, R"({"pickerState":null,"featureSettings":{}})"},
      {mobile, {{"featureSettings", R"({"displayPreferences":"x","screenshotAppearance":{}})"}, {"pickerState", "7"}},
       R"({"pickerState":7,"featureSettings":{"displayPreferences":"x","screenshotAppearance":{}}})"},
      {mobile, {{"pickerState", "null"}, {"pickerState", "null"}}, "duplicate field `pickerState`"},
      {mobile, {{"pickerState", "null"}}, "missing field `featureSettings`"},
      {shortcut, all_flags,
       R"({"key":"c","hasOpenLogs":true,"filtersForeground":false,"trackVisible":true,"percentileColoringEnabled":false})"},
      {shortcut, text_flag, R"(invalid type: string "true", expected a boolean)"},
      {shortcut, flags, "missing field `percentileColoringEnabled`"},
      {library, {{"action", R"("archive")"}, {"itemIds", "[]"}, {"records", "[]"}},
       R"({"action":"archive","itemIds":[],"records":[],"fields":{}})"},
      {library,
       {{"action", R"("edit")"}, {"itemIds", R"(["b","a"])"}, {"records", R"([["a",true],{"logId":"b","isOpen":true}])"},
        {"fields", R"({"title":"T","boat":"B","title":"U"})"}},
       R"({"action":"edit","itemIds":["b","a"],"records":[{"logId":"a","archived":true,"isOpen":false},)"
       R"({"logId":"b","archived":false,"isOpen":true}],"fields":{"boat":"B","title":"U"}})"},
      {library, {{"fields", "null"}}, "invalid type: unit value, expected a map"},
      {library, {{"fields", R"({"title":12})"}}, "invalid type: integer `12`, expected a string"},
      {library, {{"itemIds", "[null]"}}, "invalid type: unit value, expected a string"},
      {library, {{"itemIds", R"("a")"}}, R"(invalid type: string "a", expected a sequence)"},
      {library, {{"records", "[7]"}}, "invalid type: integer `7`, expected struct LibraryRecordEvidence"},
      {library, {{"action", R"("edit")"}, {"itemIds", "[]"}}, "missing field `records`"},
  };
  expect_kind_reader_cases(cases);
}

// Each log selection and fleet role kind's reader, given the kind's members.
TEST(HostCommand, log_selection_and_fleet_role_readers_read_their_members_or_name_the_first_fault) {
  using Case = KindReaderCase;
  const KindTextReader active = &read_kind_as_text<&deserialize_set_active_log_command>;
  const KindTextReader selected = &read_kind_as_text<&deserialize_set_selected_logs_command>;
  const KindTextReader role = &read_kind_as_text<&deserialize_set_fleet_role_command>;
  const KindTextReader roles = &read_kind_as_text<&deserialize_set_fleet_roles_command>;
  const KindTextReader primary = &read_kind_as_text<&deserialize_make_primary_focus_command>;
  // For `set-active-log` an absent `logId` and a null one mean the same and read as null. For
  // `make-primary-focus` the member is required, so null is a wrong type and absence a missing
  // field. Blanks, repeated ids and empty ids pass through the readers unchanged; trimming or
  // refusing them is left to the command's execution.
  const Case cases[] = {
      {active, {}, R"({"logId":null})"},
      {active, {{"logId", "null"}}, R"({"logId":null})"},
      {active, {{"logId", R"(" a ")"}}, R"({"logId":" a "})"},
      {active, {{"logId", "7"}}, "invalid type: integer `7`, expected a string"},
      {selected, {{"logIds", R"(["a","a",""])"}}, R"({"logIds":["a","a",""]})"},
      {selected, {{"logIds", "[]"}}, R"({"logIds":[]})"},
      {selected, {{"logIds", "null"}}, "invalid type: unit value, expected a sequence"},
      {selected, {{"logIds", R"("a")"}}, R"(invalid type: string "a", expected a sequence)"},
      {selected, {{"logIds", R"(["a",null])"}}, "invalid type: unit value, expected a string"},
      {selected, {{"logId", R"("a")"}}, "missing field `logIds`"},
      {role, {{"role", R"("hidden")"}, {"logId", R"("a")"}}, R"({"logId":"a","role":"hidden"})"},
      {role, {{"logId", R"("a")"}, {"role", R"({"watch":null})"}}, R"({"logId":"a","role":"watch"})"},
      {role, {{"role", R"("Focus")"}}, "unknown variant `Focus`, expected one of `normal`, `watch`, `focus`, `hidden`"},
      {role, {{"role", "{}"}}, "invalid value: map, expected map with a single key"},
      {role, {{"role", "1"}}, "invalid type: integer `1`, expected string or map"},
      {role, {{"role", "null"}}, "invalid type: unit value, expected string or map"},
      {role, {{"logId", R"("a")"}}, "missing field `role`"},
      {roles, {{"logIds", "[]"}, {"role", R"("focus")"}}, R"({"logIds":[],"role":"focus"})"},
      {roles, {{"logIds", "[1]"}}, "invalid type: integer `1`, expected a string"},
      {roles, {{"role", R"("normal")"}}, "missing field `logIds`"},
      {primary, {{"logId", R"("a")"}}, R"({"logId":"a"})"},
      {primary, {{"logId", R"("a")"}, {"logId", R"("a")"}}, "duplicate field `logId`"},
      {primary, {{"logId", "null"}}, "invalid type: unit value, expected a string"},
      {primary, {}, "missing field `logId`"},
  };
  expect_kind_reader_cases(cases);
}

// Each import output and open preflight kind's reader, given the kind's members.
TEST(HostCommand, import_output_and_open_preflight_readers_read_their_members_or_name_the_first_fault) {
  using Case = KindReaderCase;
  const KindTextReader reserve = &read_kind_as_text<&deserialize_reserve_import_output_command>;
  const KindTextReader finish_output = &read_kind_as_text<&deserialize_finish_import_output_command>;
  const KindTextReader begin = &read_kind_as_text<&deserialize_begin_open_preflight_command>;
  const KindTextReader resolve = &read_kind_as_text<&deserialize_resolve_open_preflight_command>;
  const KindTextReader abort = &read_kind_as_text<&deserialize_abort_open_preflight_command>;
  const KindTextReader settle = &read_kind_as_text<&deserialize_settle_open_preflight_command>;
  const KindTextReader finish_open = &read_kind_as_text<&deserialize_finish_open_preflight_command>;
  // The reader takes any strings; the host refuses bad hashes.
  const std::string identity = R"({"sourceSha256":"S","interpretationSha256":"I","outputKey":"k"})";
  // Written back, the identity has no `canonicalSourceSha256`, since it was not given. This
  // differs from members such as `logId` below, which are written as null when absent.
  const std::string identity_read = R"({"sourceSha256":"S","interpretationSha256":"I","outputKey":"k"})";
  // `existing` and `allowDistinct` are left out, and the command still reads: the first becomes an
  // empty list and the second false.
  const std::vector<std::pair<std::string, std::string>> reserved = {
      {"operationId", R"("o")"}, {"itemId", R"("i")"}, {"identity", identity}};
  // Leaving out `allowDistinct` gives false, but an explicit null is not the same as leaving it
  // out and is refused.
  auto reserved_null = reserved;
  reserved_null.emplace_back("allowDistinct", "null");
  // Holds everything but the revision, so used as it stands it must be refused for that member,
  // although `choice` and `existing`, declared after it, are present.
  const std::vector<std::pair<std::string, std::string>> resolving = {
      {"operationId", R"("o")"}, {"choice", R"("maybe")"}, {"existing", "[]"}};
  // Appends the revision as JSON text. It comes last, behind members declared after it, which must
  // make no difference.
  const auto resolve_with = [&](std::string revision) {
    auto members = resolving;
    members.emplace_back("revision", std::move(revision));
    return members;
  };
  // 18446744073709551615 is the largest 64-bit value and must come back digit for digit, which it
  // would not if it passed through a double. The choice `maybe` reads as well, because the reader
  // checks that it is a string and not what it says. An empty `operationId` passes in the same
  // way.
  const Case cases[] = {
      {reserve, reserved,
       R"({"operationId":"o","itemId":"i","identity":)" + identity_read + R"(,"existing":[],"allowDistinct":false})"},
      {reserve, reserved_null, "invalid type: unit value, expected a boolean"},
      {reserve, {{"existing", "null"}}, "invalid type: unit value, expected a sequence"},
      {reserve, {{"identity", "1"}}, "invalid type: integer `1`, expected struct ImportOutputIdentity"},
      {reserve, {{"operationId", R"("o")"}, {"itemId", R"("i")"}}, "missing field `identity`"},
      {finish_output, {{"operationId", R"("o")"}, {"itemId", R"("i")"}, {"reservationKey", R"("r")"}},
       R"({"operationId":"o","itemId":"i","reservationKey":"r","logId":null})"},
      {finish_output, {{"logId", "null"}, {"operationId", R"("o")"}, {"itemId", R"("i")"}, {"reservationKey", R"("r")"}},
       R"({"operationId":"o","itemId":"i","reservationKey":"r","logId":null})"},
      // A wrong type anywhere comes before any missing member.
      {finish_output, {{"operationId", R"("o")"}, {"logId", "5"}}, "invalid type: integer `5`, expected a string"},
      {finish_output, {{"operationId", R"("o")"}, {"logId", R"("l")"}}, "missing field `itemId`"},
      {begin, {{"operationId", R"("o")"}, {"incoming", R"([["a","A"]])"}, {"existing", "[]"}},
       R"({"operationId":"o","incoming":[{"logId":"a","title":"A","coverage":null}],"existing":[]})"},
      {begin, {{"incoming", R"(["a"])"}}, R"(invalid type: string "a", expected struct OpenLogEvidence)"},
      {begin, {{"operationId", R"("o")"}, {"incoming", "[]"}}, "missing field `existing`"},
      {resolve, resolve_with("0"), R"({"operationId":"o","revision":0,"choice":"maybe","existing":[]})"},
      {resolve, resolve_with("18446744073709551615"),
       R"({"operationId":"o","revision":18446744073709551615,"choice":"maybe","existing":[]})"},
      {resolve, resolve_with("3.0"), "invalid type: floating point `3.0`, expected u64"},
      {resolve, resolve_with("-1"), "invalid value: integer `-1`, expected u64"},
      {resolve, resolving, "missing field `revision`"},
      {abort, {{"operationId", R"("o")"}, {"currentLogIds", R"(["a"])"}}, R"({"operationId":"o","currentLogIds":["a"]})"},
      {abort, {{"currentLogIds", "null"}}, "invalid type: unit value, expected a sequence"},
      {abort, {{"operationId", R"("o")"}}, "missing field `currentLogIds`"},
      {settle, {{"note", R"("n")"}, {"detachedLogIds", "[]"}, {"operationId", R"("")"}},
       R"({"operationId":"","detachedLogIds":[]})"},
      {settle, {{"detachedLogIds", "{}"}}, "invalid type: map, expected a sequence"},
      {settle, {{"operationId", R"("o")"}}, "missing field `detachedLogIds`"},
      {finish_open, {{"operationId", R"("o")"}, {"successfulLogIds", R"(["a"])"}, {"currentLogIds", R"(["a","b"])"}},
       R"({"operationId":"o","successfulLogIds":["a"],"currentLogIds":["a","b"],"failed":false})"},
      {finish_open, {{"failed", "null"}}, "invalid type: unit value, expected a boolean"},
      {finish_open, {{"operationId", R"("o")"}, {"currentLogIds", "[]"}}, "missing field `successfulLogIds`"},
  };
  expect_kind_reader_cases(cases);
}

// Each application operation kind's reader, given the kind's members.
TEST(HostCommand, application_operation_readers_read_their_members_or_name_the_first_fault) {
  using Case = KindReaderCase;
  const KindTextReader begin = &read_kind_as_text<&deserialize_begin_application_operation_command>;
  const KindTextReader advance = &read_kind_as_text<&deserialize_advance_application_operation_command>;
  const KindTextReader cancel = &read_kind_as_text<&deserialize_cancel_application_operation_command>;
  const KindTextReader complete = &read_kind_as_text<&deserialize_complete_application_operation_command>;
  const KindTextReader fail_kind = &read_kind_as_text<&deserialize_fail_application_operation_command>;
  // The ids " a " and "a" differ by blanks alone. Both must come back as given, so the reader
  // neither trims nor merges them.
  const std::vector<std::pair<std::string, std::string>> begun = {
      {"operationId", R"("o")"}, {"operationType", R"("restore")"}, {"itemIds", R"([" a ","a"])"}};
  // Gives `false` explicitly, because leaving the member out means true. A reader that ignored the
  // member would go unnoticed with any other value.
  auto begun_detached = begun;
  begun_detached.emplace_back("attachAfterCommit", "false");
  // Null must not fall back to the default true; it is refused as a wrong type.
  auto begun_null = begun;
  begun_null.emplace_back("attachAfterCommit", "null");
  // `attachAfterCommit` defaults to true, whereas `recoverable` of a failure defaults to false.
  // When advancing, `itemId` may be null but `logIds` may not: left out it is an empty list, given
  // it must be a sequence. `cancel` skips an `itemId` of 7 because its record has no such member,
  // and `operationID` does not count as `operationId`.
  const Case cases[] = {
      {begin, begun, R"({"operationId":"o","operationType":"restore","itemIds":[" a ","a"],"attachAfterCommit":true})"},
      {begin, begun_detached,
       R"({"operationId":"o","operationType":"restore","itemIds":[" a ","a"],"attachAfterCommit":false})"},
      {begin, begun_null, "invalid type: unit value, expected a boolean"},
      {begin, {{"operationType", R"("Open")"}}, "unknown variant `Open`, expected one of `open`, `close`, `import`, `restore`"},
      {begin, {{"itemIds", "null"}}, "invalid type: unit value, expected a sequence"},
      {begin, {{"operationId", R"("o")"}}, "missing field `operationType`"},
      {advance, {{"outcome", R"("staged")"}, {"operationId", R"("o")"}},
       R"({"operationId":"o","itemId":null,"outcome":"staged","logId":null,"logIds":[]})"},
      {advance,
       {{"operationId", R"("o")"}, {"itemId", "null"}, {"outcome", R"("workspace-refreshed")"}, {"logId", R"("l")"},
        {"logIds", R"(["l","m"])"}},
       R"({"operationId":"o","itemId":null,"outcome":"workspace-refreshed","logId":"l","logIds":["l","m"]})"},
      {advance, {{"outcome", R"("done")"}},
       "unknown variant `done`, expected one of `source-acquired`, `source-read`, `staged`, `verified`, `committed`, "
       "`attached`, `detached`, `rollback-completed`, `analysis-initialized`, `catalogue-persisted`, "
       "`workspace-refreshed`"},
      {advance, {{"logIds", "null"}}, "invalid type: unit value, expected a sequence"},
      {advance, {{"operationId", R"("o")"}, {"itemId", R"("i")"}}, "missing field `outcome`"},
      {cancel, {{"itemId", "7"}, {"operationId", R"("o")"}}, R"({"operationId":"o"})"},
      {cancel, {{"operationId", "7"}}, "invalid type: integer `7`, expected a string"},
      {cancel, {{"operationID", R"("o")"}}, "missing field `operationId`"},
      {complete, {{"operationId", R"("")"}, {"outcome", "null"}}, R"({"operationId":""})"},
      {complete, {{"operationId", "[]"}}, "invalid type: sequence, expected a string"},
      {complete, {}, "missing field `operationId`"},
      {fail_kind, {{"operationId", R"("o")"}, {"failure", R"({"itemId":"i","code":"c","message":"m"})"}},
       R"({"operationId":"o","itemId":null,"failure":{"itemId":"i","code":"c","message":"m","recoverable":false}})"},
      {fail_kind, {{"failure", R"("c")"}}, R"(invalid type: string "c", expected struct ApplicationItemFailure)"},
      {fail_kind, {{"operationId", R"("o")"}, {"itemId", R"("i")"}}, "missing field `failure`"},
  };
  expect_kind_reader_cases(cases);
}

TEST(HostCommand, enumerations_take_the_one_member_map_form) {
  // The map form names the variant by its key. The value beside it must carry nothing, and both
  // null and an empty object count as nothing.
  for (const char* role : {R"({"watch":null})", R"({"watch":{}})"}) {
    auto read = deserialize_host_application_command("{" + kEnvelope + R"(,"type":"set-fleet-role","logId":"a","role":)" +
                                                     role + "}");
    ASSERT_TRUE(read.ok()) << role << ": " << read.error();
    EXPECT_EQ(std::any_cast<const SetFleetRoleCommand&>(read->command.members).role, FleetRole::watch) << role;
  }
  // An object with a member in it is content that the variant `watch` cannot hold, so it is
  // refused instead of being dropped.
  auto filled = deserialize_host_application_command("{" + kEnvelope +
                                                     R"(,"type":"set-fleet-role","logId":"a","role":{"watch":{"x":1}}})");
  ASSERT_FALSE(filled.ok());
  // Compares the first 34 characters, which end after "unit a"; the rest of the message is not
  // fixed by this test.
  EXPECT_EQ(filled.error().substr(0, 34), "invalid type: map, expected unit a");
}

TEST(HostCommand, evidence_members_left_out_take_their_defaults) {
  const std::string hash(64, 'a');
  // The two entries of `existing` leave out different things. The object gives neither identity
  // nor `archived`. The array gives three of its four elements, with null for the identity, and is
  // accepted because the one it lacks has a default.
  auto reserve = deserialize_host_application_command(
      "{" + kEnvelope + R"(,"type":"reserve-import-output","operationId":"o","itemId":"i",)" +
      R"("identity":{"sourceSha256":")" + hash + R"(","interpretationSha256":")" + hash + R"("},)" +
      R"("existing":[{"logId":"x","payloadState":"valid"},["y",null,"missing"]]})");
  ASSERT_TRUE(reserve.ok()) << reserve.error();
  const auto& r = std::any_cast<const ReserveImportOutput&>(reserve->command.members);
  // The default key is the text "0" and not an empty string.
  EXPECT_EQ(r.identity.output_key, "0");
  ASSERT_EQ(r.existing.size(), 2u);
  // Left out, `archived` reads as false, for the object here and for the short array below.
  EXPECT_FALSE(r.existing[0].archived);
  EXPECT_FALSE(r.existing[0].identity);
  // The third array element lands in the payload state, which shows that the null before it was
  // counted as the identity and not skipped.
  EXPECT_EQ(r.existing[1].payload_state, ImportPayloadState::missing);
  EXPECT_FALSE(r.existing[1].archived);

  // Four ways to give a log: an object with its id alone, one with a null coverage, an array of
  // one element, and a full array whose coverage is an array as well.
  auto open = deserialize_host_application_command(
      "{" + kEnvelope + R"(,"type":"begin-open-preflight","operationId":"o","existing":[],)" +
      R"("incoming":[{"logId":"a"},{"logId":"b","coverage":null},["c"],["d","t",[5,9]]]})");
  ASSERT_TRUE(open.ok()) << open.error();
  const auto& incoming = std::any_cast<const BeginOpenPreflight&>(open->command.members).incoming;
  ASSERT_EQ(incoming.size(), 4u);
  // The first three logs differ in form but must look alike after reading: an empty title and no
  // coverage, whether the coverage was absent or null.
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(incoming[i].title, "") << i;
    EXPECT_FALSE(incoming[i].coverage) << i;
  }
  // Checked with ASSERT, since the next line reads through the optional, and that is undefined
  // when it is empty.
  ASSERT_TRUE(incoming[3].coverage);
  // In `[5,9]` the second element is the end, and the integer reads as the floating point 9.0.
  EXPECT_EQ(incoming[3].coverage->end_ts, 9.0);

  // The first record skips `archived` and has an unknown `note`; the second is an array with the
  // id alone.
  auto plan = deserialize_host_application_command(
      "{" + kEnvelope + R"(,"type":"plan-library-management","action":"a","itemIds":[],)" +
      R"("records":[{"logId":"a","isOpen":true,"note":1},["b"]]})");
  ASSERT_TRUE(plan.ok()) << plan.error();
  const auto& records = std::any_cast<const PlanLibraryManagement&>(plan->command.members).records;
  // `isOpen` must reach its own field although `archived`, declared before it, was left out. The
  // expected records are (a, false, true) and (b, false, false).
  EXPECT_EQ(records, (std::vector<LibraryRecordEvidence>{{"a", false, true}, {"b", false, false}}));
}

TEST(HostCommand, caps_the_nesting_of_members_the_kind_does_not_use) {
  // Every member is held until the kind is known, so unknown ones count against the nesting budget:
  // 127 levels with the envelope are kept, 128 are refused, a million cost no stack.
  const auto nested = [](std::size_t depth) {
    // Writes the given number of nested empty arrays. The command's own object is one level more,
    // so 126 arrays make 127 levels.
    return "{" + kEnvelope + R"(,"type":"reset-fleet-roles","note":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
  };
  EXPECT_TRUE(deserialize_host_application_command(nested(126)).ok());
  // 127 arrays are the first depth beyond the budget. The million shows that the reader stops at
  // the limit instead of descending through the whole text.
  for (std::size_t depth : {std::size_t{127}, std::size_t{1'000'000}}) {
    auto read = deserialize_host_application_command(nested(depth));
    ASSERT_FALSE(read.ok());
    // Compares the 24 characters of the message and leaves out the position.
    EXPECT_EQ(read.error().substr(0, 24), "recursion limit exceeded");
  }
}

TEST(HostCommand, dispatch_refuses_before_touching_the_state) {
  struct Case {
    std::string text, error;
  };
  // The cases come from successive stages: a contract that does not fit, members that do not read,
  // and commands that read well but ask for something the host refuses, such as activating log c
  // while only a and b are open. Refusals of the reader get the prefix "host command is invalid:
  // ", the others stand alone. In the third case both contract and member are wrong, and the
  // member is reported.
  const Case cases[] = {
      {R"({"contractName":"BrightwakeHostCommand","contractVersion":3,"type":"reset-fleet-roles"})",
       "host command contract is incompatible"},
      {R"({"contractName":"BrightwakeHostCommandX","contractVersion":4,"type":"reset-fleet-roles"})",
       "host command contract is incompatible"},
      // A malformed kind is reported before the wrong contract.
      {R"({"contractName":"X","contractVersion":3,"type":"set-active-log","logId":1})",
       "host command is invalid: invalid type: integer `1`, expected a string at line 1 column 74"},
      {command(json::make_object({{"type", "set-active-log"}, {"logId", "c"}})), "active log must be open"},
      {command(json::make_object({{"type", "set-fleet-roles"}, {"logIds", texts({"a", "c"})}, {"role", "watch"}})),
       "fleet roles can only be assigned to open logs"},
      {command(json::make_object({{"type", "move"}, {"surfaceId", "track"}})), "host command is invalid: missing field `frame` at line 1 column 94"},
      {command(json::make_object({{"type", "set-mode"}, {"surfaceId", "track"}, {"mode", "docked"}})),
       "workspace mode docked is not allowed for track"},
  };
  // One host serves all cases, so a change left behind by one refusal would also show in the
  // comparisons after it.
  HostApplication host = loaded_with_open_logs({"a", "b"});
  // Gives a role to a log first. Two of the refused commands are `reset-fleet-roles`, and on a
  // host without roles their running by mistake could go unnoticed.
  ASSERT_TRUE(dispatch_host_command(host, command(json::make_object({{"type", "set-fleet-role"}, {"logId", "a"},
                                                                     {"role", "focus"}})))
                  .ok());
  // A full copy of snapshot and runtime state, taken after the setup command.
  const HostApplicationState before = host.state;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto answer = dispatch_host_command(host, c.text);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), c.error);
    // Checked after each case and not once at the end, so the trace names the command that changed
    // something.
    EXPECT_EQ(host.state, before);
  }
}

// A handler that changes the state and then fails: the refusal must not leave its change behind.
Status change_then_fail(HostCommandContext& context) {
  // Touches the snapshot, the runtime state and the effects before failing, so undoing just one
  // part of the state is not enough to pass.
  context.state.snapshot.active_profile = "phone-portrait";
  context.state.runtime.fleet_roles.revision = 99;
  context.effects.push_back(persist_snapshot_effect());
  return fail("refused after a change");
}

TEST(HostCommand, a_handler_failing_after_a_change_leaves_the_state_as_it_was) {
  HostApplication host = loaded_with_open_logs({"a"});
  const HostApplicationState before = host.state;
  // Builds a row around the handler, in the way a kind without members is declared. The row is not
  // in the kind table, so it is run directly and not through a dispatched text.
  constexpr HostCommandKindRow row = unit_kind<&change_then_fail>("test");
  auto refused = run_host_command(host, row, {});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "refused after a change");
  // The handler wrote into the context's state, yet the host must still equal the copy taken
  // before. Handlers can therefore fail at any point without undoing their own work.
  EXPECT_EQ(host.state, before);
}

// A path that ends without the closing fleet role step, as some phone paths do.
Status close_logs_without_fleet_role_step(HostCommandContext& context) {
  context.state.snapshot.application_session.open_log_ids.clear();
  // The closing step runs unless a handler turns it off. Leaving it on here would remove the role
  // in the same command and defeat the test.
  context.run_fleet_role_step = false;
  return {};
}

TEST(HostCommand, closing_step_prunes_roles_unless_the_handler_skips_it) {
  // The log needs a role while it is still open, because a role can only be given to an open log.
  HostApplication host = loaded_with_open_logs({"a"});
  ASSERT_TRUE(dispatch_host_command(host, command(json::make_object({{"type", "set-fleet-role"}, {"logId", "a"},
                                                                     {"role", "watch"}})))
                  .ok());
  constexpr HostCommandKindRow skipping = unit_kind<&close_logs_without_fleet_role_step>("test");
  auto skipped = run_host_command(host, skipping, {});
  ASSERT_TRUE(skipped.ok());
  // The handler queued nothing, so an effect here could only come from the closing step that it
  // switched off.
  EXPECT_TRUE(skipped->effects.empty());
  // The log is closed but its role is still there: skipping the step leaves the role behind until
  // a later command.
  EXPECT_EQ(host.state.runtime.fleet_roles.watch_order, std::vector<std::string>{"a"});
  // The next command that runs the step drops the closed log's role.
  auto pruned = run_host_command(host, host_command_kind_table()[42], {});
  ASSERT_TRUE(pruned.ok());
  EXPECT_TRUE(host.state.runtime.fleet_roles.watch_order.empty());
  // Giving the role was the first change and this is the second. The skipped step in between must
  // not have raised the revision.
  EXPECT_EQ(host.state.runtime.fleet_roles.revision, 2u);
  // `front` on an empty list is undefined, so an empty one has to end the test here.
  ASSERT_FALSE(pruned->effects.empty());
  // The effect has to name the revision just reached, 2. Only the first effect is compared; others
  // may follow it.
  EXPECT_EQ(pruned->effects.front(), fleet_roles_committed_effect(2, false));
}

TEST(HostCommand, transition_carries_the_whole_state_and_the_effects_in_order) {
  HostApplication host = loaded_with_open_logs({"a", "b"});
  // The id is given with blanks around it. Carrying out the command trims them, which the reader
  // does not do.
  auto answer = dispatch_host_command(
      host, command(json::make_object({{"type", "set-active-log"}, {"logId", " b "}})));
  ASSERT_TRUE(answer.ok()) << answer.error();
  // The answer is checked twice: parsed, for its values, and as text, for the order and exact form
  // that a parsed object would not show.
  auto transition = json::parse(*answer);
  ASSERT_TRUE(transition.ok());
  EXPECT_EQ(*transition->find("contractName"), json::Value("BrightwakeHostTransition"));
  // The state must stand in the answer exactly as the two serializers write it, with
  // `runtimeState` directly behind `state`. It is compared with the host after the command, so an
  // answer written from the earlier state would fail.
  EXPECT_NE(answer->find("\"state\":" + serialize_host_snapshot(host.state.snapshot) + ",\"runtimeState\":" +
                         serialize_host_runtime_state(host.state.runtime) + ","),
            std::string::npos);
  EXPECT_EQ(json::to_compact(*transition->find("effects")), R"([{"type":"persist-snapshot"}])");
  // Choosing a log changes no surface, and the member is then written as an empty list and not
  // left out.
  EXPECT_EQ(json::to_compact(*transition->find("changedSurfaceIds")), "[]");
  // The stored id is `b`, without the blanks of the command.
  EXPECT_EQ(host.state.snapshot.application_session.active_log_id, "b");
  // Six members in this order, and nothing after the effects.
  const std::vector<std::string> keys = {"contractName", "contractVersion", "state", "runtimeState",
                                         "changedSurfaceIds", "effects"};
  // Each search starts where the previous key was found, so keys in another order are not found
  // and fail the test.
  std::size_t at = 0;
  for (const std::string& key : keys) {
    const std::size_t found = answer->find("\"" + key + "\":", at);
    ASSERT_NE(found, std::string::npos) << key;
    at = found;
  }
  // Together with the search above this rules out a seventh member, which the search alone would
  // pass over.
  EXPECT_EQ(transition->as_object().size(), keys.size());
  // The test helpers cut the effects out of the answer by taking everything up to the final brace,
  // so a member added after them would end up in the text they return.
  EXPECT_TRUE(answer->ends_with(R"("effects":[{"type":"persist-snapshot"}]})")) << *answer;
}

}  // namespace
}  // namespace bw::host
