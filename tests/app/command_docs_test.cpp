// `brightwake describe` and docs/commands.md: one description per command, each example accepted on
// the walk-through's session, and the committed reference equal to what the build prints.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/front/command_line.h"
#include "app/front/describe.h"
#include "app/lib/command_docs.h"
#include "app/shell/command_table.h"
#include "brightwake/core/diagnostics/diagnostics.h"
#include "brightwake/json/value.h"
#include "brightwake/json/writer.h"
#include "command_examples.h"
#include "data_dir_runtime.h"

namespace bw::app {
namespace {

using testing::form_refusal;
using testing::kRefusedHere;
using testing::read_text;
using testing::reply_value;
using testing::RefusedHere;
using testing::walkthrough_session_lines;

TEST(CommandDocs, describes_each_registered_command_once) {
  std::vector<std::string> indexed, described;
  for (const CommandIndexEntry& entry : command_index()) indexed.emplace_back(entry.name);
  for (const CommandDoc& doc : command_docs()) described.emplace_back(doc.name);
  EXPECT_EQ(described, indexed);
  testing::DataDirRuntime app;
  for (const CommandDoc& doc : command_docs()) {
    SCOPED_TRACE(doc.name);
    EXPECT_NE(app.rt->table.find(doc.name), nullptr);
    EXPECT_FALSE(doc.example.empty());
    EXPECT_FALSE(doc.summary.empty());
  }
}

// Each example runs in its own `brightwake batch` on the walk-through's session, as a newcomer would
// run it, and is answered ok; the selection's selects rows.
TEST(CommandDocs, every_example_answers_on_the_walkthrough_session) {
  const std::filesystem::path log = std::filesystem::path(BW_TESTDATA_DIR) / "gpx/maxsail_2025-06-21-ESP29375-P02.gpx";
  if (!std::filesystem::exists(log)) GTEST_SKIP() << "test data absent: " << log;
  testing::DataDirRuntime app;  // its data folder is the children's too
  Runtime& rt = *app.rt;
  // The walk-through's import and save, once: the saved log stays in the library.
  ASSERT_TRUE(testing::save_walkthrough_log(rt, log));

  const std::vector<std::string> session = walkthrough_session_lines();
  for (const CommandDoc& doc : command_docs()) {
    SCOPED_TRACE(doc.name);
    // The two loads' own examples are answered in their turn of the session's lines.
    const auto own = std::find(session.begin(), session.begin() + 2, doc.example);
    const std::size_t setup = own != session.begin() + 2 ? static_cast<std::size_t>(own - session.begin()) : session.size();
    std::string input;
    for (std::size_t i = 0; i < setup; ++i) input += session[i] + "\n";
    input += doc.example + "\n";
    for (const std::string& example : doc.kind_examples) input += example + "\n";
    testing::Child child({BW_EXECUTABLE, "batch"});
    child.write_stdin(input);
    child.close_stdin();
    std::vector<std::string> replies;
    for (std::string line; child.read_line(line);) replies.push_back(line);
    EXPECT_EQ(child.wait(), 0);
    ASSERT_EQ(replies.size(), setup + 1 + doc.kind_examples.size());
    for (std::size_t i = 0; i < setup; ++i) ASSERT_TRUE(replies[i].starts_with("{\"ok\":true")) << replies[i].substr(0, 300);
    const std::string& reply = replies[setup];
    EXPECT_EQ(form_refusal(reply), "") << doc.example.substr(0, 300);
    const auto refused = std::find_if(std::begin(kRefusedHere), std::end(kRefusedHere),
                                      [&](const RefusedHere& r) { return r.command == doc.name; });
    if (refused != std::end(kRefusedHere)) {
      // Refused for what the machine lacks, never for its form; a desktop with a file manager opens it.
      if (!reply.starts_with("{\"ok\":true")) {
        EXPECT_NE(reply.find(refused->refusal), std::string::npos) << reply.substr(0, 300);
      }
    } else {
      EXPECT_TRUE(reply.starts_with("{\"ok\":true")) << doc.example.substr(0, 300) << "\n" << reply.substr(0, 400);
    }
    for (std::size_t i = setup + 1; i < replies.size(); ++i) {
      EXPECT_TRUE(replies[i].starts_with("{\"ok\":true")) << replies[i].substr(0, 300);
    }
    if (doc.name == "core_session_get_selection_result") {
      const json::Value result = reply_value(reply);
      const json::Value* count = result.is_object() ? result.as_object().find("selectedCount") : nullptr;
      ASSERT_NE(count, nullptr) << reply.substr(0, 300);
      ASSERT_TRUE(count->is_unsigned()) << reply.substr(0, 300);
      EXPECT_GT(count->as_unsigned(), 1000u) << "the example selects the walk-through's rows (2300)";
    }
  }
}

TEST(CommandDocs, the_committed_reference_is_what_the_build_prints) {
  const std::filesystem::path committed = std::filesystem::path(BW_SOURCE_DIR) / "docs/commands.md";
  EXPECT_TRUE(read_text(committed) == describe_markdown())
      << "docs/commands.md is out of date: build/brightwake describe --markdown > docs/commands.md";
}

// The 21 kinds of a session mutation.
constexpr std::string_view kMutationCommandLine =
    "command: string, required; one of `closeLog`, `removeLog`, `upsertLog`, `clearLogs`, `updateMeta`, "
    "`shiftLogTime`, `applyLocationCleanup`, `setValueColumn`, `deleteValueColumn`, `setDerivedColumn`, "
    "`deleteDerivedColumn`, `setSubsetSeries`, `deleteSubsetSeries`, `setMultiscaleLevel`, "
    "`deleteMultiscaleLevel`, `setManeuverData`, `setWindAnnotations`, `recomputeCommonOrigin`, `reprojectLogs`, "
    "`finalizeOpenProjection`, `reconcileProjection`\n";

// The description of a command is written from its records' tables: types, presence, defaults and
// allowed values, nested records once, and what a name does not say about the form.
TEST(CommandDocs, describes_fields_forms_and_nested_versions) {
  struct Case {
    std::string_view command;
    std::vector<std::string_view> lines;
  };
  const Case cases[] = {
      {"core_session_build_table_window_payload",
       {"requestJson: string, required, the JSON text (a string) of the record TableWindowRequest below",
        "aggregateMode: string, required; one of `avg`, `median`, `mode`, `stdev`", "useAbsolute: boolean, default false",
        "contractVersion: u32, required, 2",
        "metricKeys: array of string, required; 1 to 10000 keys after normalising (trimmed, lower-cased, repeats "
        "dropped): none is refused as `table_window_metric_keys`, more as `table_window_metric_count`"}},
      {"core_session_build_table_export_document",
       {"Note: the nested BrightwakeTableWindowRequest carries its own version 2 inside "
        "BrightwakeTableExportDocumentRequest version 1.",
        "exportRows: array of object TableExportRowSpec, default []"}},
      {"compute_crosslog_derived_packed",
       {"Note: Despite its name it takes a JSON argument `request` and answers JSON.", "Reply: JSON."}},
      {"core_session_cut_kf2_v4_cache_entry_packed", {"entryName: string, required", "Reply: bytes"}},
      {"core_session_attach_kf2_v4_cache_entry_packed", {"Reply: portable binary, shown decoded as JSON"}},
      {"core_session_read_maneuver_detail_v1_packed", {"--body-json"}},
      {"write_kf2_cache_entry_binary", {"x-brightwake-cache-entry: header text, required"}},
      // The host command's kinds with their members; kinds of one record written once.
      {"host_application_dispatch",
       {"`activate-profile`: members of struct ActivateProfile:\n    profile: string, required\n",
        "`resize`: members as `move`", "`reset-fleet-roles`: no members",
        "payloadState: string, required; one of `valid`, `missing`, `corrupt`"}},
      // What a free text means, and where a revision comes from.
      {"core_session_get_selection_result",
       {"selectedRace: string, required; `all` selects every race; else a race number as text",
        "intervalsOnly: boolean, required; must be true: false is refused",
        "derivedRevision: u64, required; the log's own derived revision: logs[].revisions.derivedRevision of "
        "core_session_read_projection_packed"}},
      // Values a free field's reader takes apart without a record of its own.
      {"core_session_get_selection_result",
       {"`valueFilters` an array of {\"key\": a value key, \"mode\": `above` (the default), `below` or `between`, "
        "\"min\": number, \"max\": number}",
        "maneuverWindows: array of a JSON value, required; [] unless a maneuver, moment or transition filter is "
        "active; each element an object {\"type\": `tack`, `gybe`, a moment type (`moment:...`) or a SailGP "
        "transition (`h1f`, `h2f`, `h2h1`), \"maneuverStartTs\": ms since 1970, \"maneuverEndTs\": ms since 1970}"}},
      {"core_session_plan_vkx_race_cut", {"the RaceSense pin and RC logs"}},
      // Free strings the checks take from a fixed list.
      {"core_session_plan_race_cut",
       {"lineMode: string, default \"nearest\"; one of `nearest`, `previous`, `next`"}},
      {"core_session_build_segments_window_payload",
       {"mode: string, required; one of `max`, `min`", "speedUnit: string, default \"kn\"; one of `kn`, `kmh`, `ms`",
        "direction: string, required; one of `asc`, `desc`",
        "durationSeconds: array of f64, required; 1 to 24 entries (`segments_window_duration_count`), each finite and 0 "
        "to 3600 s (`segments_window_duration`), unique (`segments_window_duration_unique`) and strictly ascending "
        "(`segments_window_duration_order`) after rounding to whole milliseconds"}},
      // A time is one a clock holds, under the code its request refuses it with.
      {"core_session_inspect_graph_times",
       {"timestampsMs: array of f64, required; 1 to 64 entries, each finite: else refused as "
        "`graph_inspection_timestamps`; each a time within 8.64e15 ms of 1970: beyond it is refused as "
        "`time_out_of_range`"}},
      // The kinds a mutation's command names, in one request and in a batch of them.
      {"core_session_apply_mutation", {kMutationCommandLine}},
      {"core_session_apply_atomic_mutation_batch",
       {kMutationCommandLine,
        "Note: The example's expectedModelRevision 0 stands for the session's revisions.modelRevision, which "
        "core_session_info answers: with another it applies nothing and answers committed: false "
        "(`stale_model_revision`)."}},
      // A source's kinds, as its reader takes them: a multiscale level only where a query reads one.
      {"core_session_read_projection_sources_packed",
       {"sourceKind: string, required; one of `core`, `value`, `derived`, `subset`, `multiscale`\n"}},
      {"core_session_load_snapshot",
       {"sourceKind: string, required; one of `core`, `value`, `derived`, `subset`\n",
        "storageMode: string, required; one of `dense`, `piecewise_constant`\n"}},
      {"core_session_apply_mutation", {"sourceKind: string, required; one of `core`, `value`, `derived`, `subset`\n"}},
      // A packed column's type names, as its check reads them.
      {"compute_crosslog_derived_packed",
       {"type: string, required; one of `f64`, `float64`, `f32`, `float32`, `i32`, `int32`; in any letter case"}},
      {"core_session_prepare_start_window_payload_packed",
       {"fallbackStartTimeMs: f64 or null, default null; any finite value is taken; a value that is not finite is "
        "refused as `start_window_fallback_start_time_invalid`"}},
      {"analyze_kf2_log_integrity_native",
       {"nowMs: f64 or null, default null\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const CommandDoc* doc = find_command_doc(c.command);
    ASSERT_NE(doc, nullptr);
    const std::string text = describe_command(*doc);
    for (std::string_view line : c.lines) EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }
  // A nested record that comes again is named, not expanded twice.
  const std::string race = describe_command(*find_command_doc("core_session_plan_race_cut"));
  EXPECT_NE(race.find("(struct RaceCutLinePoint: fields as above)"), std::string::npos);
  EXPECT_EQ(race.find("struct RaceCutLinePoint, or its fields"), race.rfind("struct RaceCutLinePoint, or its fields"));
}

// A record's required contract name as described is the one its command accepts. A composite name
// ("A+B") names the two arguments of a command together and is no record's: each record states its
// own part, which is what the examples (each accepted on the walk-through's session) send.
TEST(CommandDocs, each_record_states_the_contract_name_its_command_accepts) {
  constexpr std::string_view kStated = "contractName: string, required, \"";
  const auto stated_names = [&](const std::string& text) {
    std::vector<std::string> names;
    for (std::size_t at = text.find(kStated); at != std::string::npos; at = text.find(kStated, at + 1)) {
      const std::size_t begin = at + kStated.size();
      names.push_back(text.substr(begin, text.find('"', begin) - begin));
    }
    return names;
  };
  std::size_t stated = 0;
  for (const CommandDoc& doc : command_docs()) {
    for (const std::string& name : stated_names(describe_command(doc))) {
      ++stated;
      EXPECT_EQ(name.find('+'), std::string::npos) << doc.name << " states the composite " << name;
    }
  }
  EXPECT_GT(stated, 10u) << "the descriptions state no contract names";
  struct Case {
    std::string_view command;
    std::vector<std::string> names;
  };
  const Case two_arguments[] = {
      {"core_session_reduce_maneuver_selection",
       {"BrightwakeManeuverSelectionState", "BrightwakeManeuverSelectionAction"}},
      {"core_session_reduce_polar_filter_state", {"BrightwakePolarFilterState", "BrightwakePolarFilterAction"}},
  };
  for (const Case& c : two_arguments) {
    SCOPED_TRACE(c.command);
    const CommandDoc* doc = find_command_doc(c.command);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(stated_names(describe_command(*doc)), c.names);
    // The example's arguments are JSON texts, their quotes escaped.
    for (const std::string& name : c.names) {
      EXPECT_NE(doc->example.find("\\\"contractName\\\":\\\"" + name + "\\\""), std::string_view::npos) << name;
    }
  }
}

// Each rule is found by its record and key, and reaches the description of a command.
TEST(CommandDocs, every_field_rule_is_found_and_written) {
  const std::string all = describe_markdown();
  const std::span<const FieldRule> rules = field_rules();
  for (std::size_t i = 0; i < rules.size(); ++i) {
    SCOPED_TRACE(std::string(rules[i].record) + "." + std::string(rules[i].key));
    if (i > 0) {
      EXPECT_LT(std::pair(rules[i - 1].record, rules[i - 1].key), std::pair(rules[i].record, rules[i].key));
    }
    EXPECT_EQ(field_rule(rules[i].record, rules[i].key), rules[i].rule);
    EXPECT_NE(all.find(std::string(rules[i].key) + ": "), std::string::npos);
    EXPECT_NE(all.find(std::string(rules[i].rule)), std::string::npos) << "no record " << rules[i].record << " has the key";
  }
  EXPECT_EQ(field_rule("SelectionOptions", "none"), "");
}

// The reads bounded in rows state the bound the core holds, what it counts where that is not every
// row, and the code that refuses past it.
TEST(CommandDocs, each_read_bounded_in_rows_states_its_bound) {
  const struct {
    std::string_view command;
    std::string_view code;
    std::string_view list = "queries";
    std::string_view counts = {};
  } reads[] = {
      {"core_session_read_metrics", "`metric_read_value_bound`"},
      {"core_session_read_projection_sources_packed", "`projection_source_value_bound`", "queries",
       "distinct sources are all answered, and a source asked again"},
      {"core_session_plan_location_cleanup", "`location_cleanup_plan_row_bound`", "queries",
       "a log's first plan is always made, and a further plan of a log"},
      {"core_session_aggregate_metrics", "`metric_aggregate_row_bound`"},
      {"core_session_analyze_log_integrity", "`log_integrity_row_bound`", "queries",
       "a log is analysed once per ignoreLargeTimeGaps, always, and a query that repeats an analysis"},
      {"compute_crosslog_derived_packed", "\"Current-leg entries hold at most", "entries"},
      {"core_session_compute_crosslog_detached_packed", "\"Current-leg entries hold at most", "entries"},
  };
  for (const auto& read : reads) {
    SCOPED_TRACE(read.command);
    const std::string text = describe_command(*find_command_doc(read.command));
    const std::size_t queries = text.find(std::string(read.list) + ": array of");
    ASSERT_NE(queries, std::string::npos);
    const std::string line = text.substr(queries, text.find('\n', queries) - queries);
    EXPECT_NE(line.find("at most " + std::to_string(core::kMaxRowsPerRead) + " in all"), std::string::npos) << line;
    EXPECT_NE(line.find(read.code), std::string::npos) << line;
    EXPECT_NE(line.find(read.counts), std::string::npos) << line;
  }
}

// A refusal of the request's form is followed by the form the command takes; other refusals are not.
TEST(CommandDocs, names_the_form_a_refused_request_should_have) {
  struct Case {
    std::string_view command;
    std::string_view refusal;
    std::string_view hint;  // empty: no hint
  };
  const Case cases[] = {
      {"acknowledge_incoming_logs",
       "invalid args `id` for command `acknowledge_incoming_logs`: command acknowledge_incoming_logs expected a value "
       "for key id but the IPC call used a bytes payload",
       "brightwake: acknowledge_incoming_logs takes named arguments id (--args '{...}' or --args-file FILE); "
       "`brightwake describe acknowledge_incoming_logs` shows its fields and an example"},
      {"core_session_read_maneuver_detail_v1_packed",
       R"({"code":"invalid_binary","detail":"Packed requests require a raw binary IPC body; JSON is forbidden"})",
       "brightwake: core_session_read_maneuver_detail_v1_packed takes a portable binary body given as JSON with "
       "--body-json '{...}'; `brightwake describe core_session_read_maneuver_detail_v1_packed` shows its fields and an example"},
      {"stage_kf2_v4_import", "KF2 import requires a raw binary IPC body; JSON byte arrays are forbidden.",
       "brightwake: stage_kf2_v4_import takes a raw body of bytes (--body-file FILE); `brightwake describe "
       "stage_kf2_v4_import` shows its fields and an example"},
      {"no_such_command", "Command no_such_command not found",
       "brightwake: no command no_such_command; `brightwake describe` lists them"},
      {"stat_kf2_cache_entry", "Cache entry name is too long.", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(form_hint(c.command, c.refusal), c.hint);
  }
}

}  // namespace
}  // namespace bw::app
