// What a request can make the session do, through `brightwake batch` on the walk-through's
// session: every list a request can carry, sent 200,000 entries long, is answered (taken or
// refused) in CPU time linear in its length and in memory within a small factor of the request,
// both with entries its command refuses and, where the command's example shows an entry, valid ones
// that it takes and works on, and, where entries differ in cost, the costliest valid one as many times as the list's
// bound takes; a number that becomes a time beyond what a clock holds is refused, naming its field.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/front/base64.h"
#include "app/lib/command_docs.h"
#include "brightwake/core/diagnostics/diagnostics.h"
#include "brightwake/core/portable_binary/portable_binary.h"
#include "brightwake/core/session/atomic_batch.h"
#include "brightwake/core/windows/race/race_window_payload.h"
#include "brightwake/core/windows/table/table_window_payload.h"
#include "brightwake/json/record.h"
#include "brightwake/json/value.h"
#include "brightwake/host/packed/packed_mutation_batch.h"
#include "brightwake/host/session/cross_log_operations.h"
#include "brightwake/json/writer.h"
#include "command_examples.h"
#include "test_support.h"

namespace bw::app {
namespace {

using testing::Child;

constexpr std::size_t kHostileEntries = 200'000;
// Entries of each list as the cases are built: the hostile length, or a hundredth of it for the
// short twin each long request is timed beside.
std::size_t g_list_entries = kHostileEntries;
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BW_LIST_TEST_SANITIZED 1
#endif
#endif
// Under the sanitizers neither the work nor the peak holds: the unoptimised executable reads
// 200,000 entries ten times slower, freed blocks wait in the quarantine and the shadow takes pages
// of its own. There the long lists are not sent (their code paths run under the sanitizers in the
// readers' own tests).
#if defined(__SANITIZE_ADDRESS__) || defined(BW_LIST_TEST_SANITIZED)
constexpr bool kBoundsMeanSomething = false;
#else
constexpr bool kBoundsMeanSomething = true;
#endif
// The user CPU time (of all the executable's threads) one answer may take, however long its lists:
// what a busy machine does not change, unlike the answer's wall time, which bench/request_lists.sh
// holds to a second on a quiet machine. The bound is between two and three times what the costliest
// list takes (1.5 s, of a 219 MB lines request), and far below what a reader quadratic in its list
// would take.
constexpr auto kCpuBound = std::chrono::milliseconds(4000);
// A list a hundred times longer may take this many times the CPU time of its short twin, plus the
// slack (the process's CPU time is counted in ticks of 10 ms).
constexpr int kLinearGrowth = 300;
constexpr auto kLinearSlack = std::chrono::milliseconds(100);
// The commands are shared among this many tests, which the test batches run side by side.
constexpr int kShards = 8;
// Peak memory a request may add beyond what the process held before it, per byte of the request.
constexpr std::size_t kMemoryFactor = 40;
// Below this the process's own growth (allocator arenas, the reply's buffers) is not counted.
constexpr std::size_t kMemorySlackBytes = 64u << 20;

// The benchmark sends the same requests to the optimised build and has each answer's figures
// written down: BW_LIST_EXECUTABLE names the executable, BW_LIST_REPORT the file the lines go to.
std::string list_executable() {
  const char* given = std::getenv("BW_LIST_EXECUTABLE");
  return given != nullptr && *given != '\0' ? given : BW_EXECUTABLE;
}

std::string changed_example(std::string_view command, const std::vector<std::pair<std::string, json::Value>>& members);

class WalkthroughBatch;

// One request line with one list made long, and where the list sits.
struct ListCase {
  std::string where;
  std::string line = {};
  // Where the list names logs that a line before it opens: that line, sent untimed, the logs it
  // opens, and the case's line from the handle of the first of them.
  std::string given = {};
  std::size_t given_logs = 0;
  std::function<std::string(std::uint64_t first_handle)> after_given = {};
  // Logs the line opens, removed after it so the cases after it find the session as it was.
  std::size_t opened_logs = 0;
  // Where the line holds what the session holds as it is sent (its revisions, a log's identity)
  // inside a packed body: the line built then, in place of `line`.
  std::function<std::string(WalkthroughBatch&)> from_session = {};
};

// The i-th entry of a list of `shape`: distinct numbers and texts, so no de-duplication shortens it.
json::Value entry_of(const json::TypeShape& shape, std::size_t i, int depth);

// The record's required members only, each its default or the least value of its type, so a list
// of 200,000 records stays a request of a few megabytes.
json::Value least_record(const json::RecordSpec& table, int depth) {
  std::vector<json::Member> members;
  for (const json::Field& field : table.fields()) {
    if (field.embedded != nullptr || field.presence != json::Presence::required) continue;
    json::Value value = json::field_default(field);
    if (value.is_null() && depth < 3) value = entry_of(*field.codec->shape(), 0, depth + 1);
    members.push_back(json::Member{std::string(field.key), std::move(value)});
  }
  return json::Object::from_members(std::move(members));
}

json::Value entry_of(const json::TypeShape& shape, std::size_t i, int depth) {
  switch (shape.kind) {
    case json::TypeKind::boolean: return json::Value(i % 2 == 1);
    case json::TypeKind::integer:
      if (shape.word == "u8" || shape.word == "i8") return json::Value(std::uint64_t{i % 100});
      if (shape.word == "u16" || shape.word == "i16") return json::Value(std::uint64_t{i % 30000});
      return json::Value(std::uint64_t{i});
    case json::TypeKind::number: return json::Value(static_cast<double>(i) * 0.5);
    case json::TypeKind::string: return json::Value("k" + std::to_string(i));
    case json::TypeKind::enumeration: return json::Value(shape.names[i % shape.names.size()]);
    case json::TypeKind::optional: return entry_of(*shape.element(), i, depth);
    case json::TypeKind::array:
      if (shape.length == 0) return json::Array{};
      {
        json::Array fixed;
        for (std::size_t k = 0; k < shape.length; ++k) fixed.push_back(entry_of(*shape.element(), i + k, depth));
        return fixed;
      }
    case json::TypeKind::map: return json::Object{};
    case json::TypeKind::record: return depth < 3 ? least_record(shape.record(), depth + 1) : json::Value(json::Object{});
    case json::TypeKind::any: return json::Value(std::uint64_t{i});
  }
  return {};
}

// `n` entries of `shape`; `copied`, when given, fills the list with copies of one valid entry.
json::Value long_list(const json::TypeShape& shape, std::size_t n, const json::Value* copied) {
  json::Array list;
  list.reserve(n);
  for (std::size_t i = 0; i < n; ++i) list.push_back(copied != nullptr ? *copied : entry_of(shape, i, 0));
  return list;
}

// How the valid long form of a list is built where the example alone does not give it: the list's
// entries, each the example's first with what names it made its own, pass the command's checks.
struct ValidListRow {
  std::string_view where;
  // One valid entry as JSON, where the example's list is empty; and members set beside the list
  // (a JSON object) where the command's work on it needs them.
  std::string_view entry = {};
  std::string_view around = {};
  // Id-like members that name what the command reads, kept as the example gives them.
  std::vector<std::string_view> kept = {};
  // Other text members each entry makes its own, as it does the id-like ones (an empty one stays).
  std::vector<std::string_view> varied = {};
  // A bound its command states: a longer list is refused, the reply holding `refusal`; where the
  // entries are one repeated, as often as for the short twin (it says what is wrong, not how often).
  std::size_t bound = 0;
  std::string_view refusal = {};
  bool once = false;
  // No valid long form (see the row).
  bool none = false;
  // Where entries differ in cost, the costliest valid one (a span over the whole log, a column of
  // every row), or a JSON array of such entries taken in turn (the log's own keys): sent as a
  // further case, as long as the list's bound (else the hostile length), with `around` beside it.
  std::string_view heaviest = {};
  // Where the costliest entries meet a bound in rows before the list's own: the entries it takes,
  // and what the reply past it holds.
  std::size_t heaviest_bound = 0;
  std::string_view heaviest_refusal = {};
  // A further row of a list whose command does other work under other members `around` it: its
  // costliest entries, sent as a case of its own, placed at `where` followed by this mark.
  std::string_view variant = {};
  // The costliest entry sent as it is every time, in a list that keeps repeats (an id named again).
  bool repeated = false;
};

// Queries of the walk-through's whole log (2,300 rows) a read answers at most.
constexpr std::size_t kWholeLogReads = core::kMaxRowsPerRead / 2'300;
// The mutations an atomic batch applies at most.
constexpr std::size_t kAtomicBatchBound = 10'000;
// Stands for the session's model revision in a line; replaced as the line is sent.
constexpr std::string_view kModelRevisionMark = "$modelRevision";

// The walk-through log's metric keys, each a column its windows read in full.
constexpr std::string_view kLogKeys =
    R"(["altitude","atemp","atw","cog","head_to_wind_change","heading","hr","in_gybe","in_maneuver","in_tack",)"
    R"("istackchange","maneuver","point_index","rotated_x","rotated_y","segment_index","sog","starboard",)"
    R"("track_index","updistabs","updistabschanges","upwindleg","vmg","wind_cross"])";
// A span of all the walk-through log's rows, and its log with that span.
constexpr std::string_view kWholeLogSpan = R"({"startRow":0,"endRowExclusive":2300})";
constexpr std::string_view kWholeLogSelection = R"({"logId":"boat","spans":[{"startRow":0,"endRowExclusive":2300}]})";

// Four f64 columns of a boat of the walk-through log's rows for the cross-log kernel, back to back:
// ts (1, 2, ... ms), x, y and updistabs; its first four values, 1 to 4, are a one-row boat's columns.
std::vector<std::uint8_t> crosslog_column_bytes() {
  std::vector<double> values;
  for (std::size_t i = 0; i < 2'300; ++i) values.push_back(static_cast<double>(i + 1));
  for (std::size_t i = 0; i < 2'300; ++i) values.push_back(static_cast<double>(i));
  for (std::size_t i = 0; i < 2'300; ++i) values.push_back(static_cast<double>(i % 50));
  for (std::size_t i = 0; i < 2'300; ++i) values.push_back(static_cast<double>(2'300 - i));
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(values.data());
  return std::vector<std::uint8_t>(bytes, bytes + values.size() * 8);
}

// Those columns as the request's "packedBytes".
std::string crosslog_columns() {
  std::string out = R"({"packedBytes":[)";
  for (const std::uint8_t b : crosslog_column_bytes()) out.append(out.size() > 16 ? "," : "").append(std::to_string(b));
  return out + "]}";
}

// A boat of the whole log in those columns: every entry reads the same bytes.
std::string crosslog_whole_log_entry() {
  std::string out = R"({"logId":"b","length":2300,"raceStartTime":1750507200000)";
  const std::size_t column_bytes = 2'300 * 8;
  const char* names[] = {"ts", "x", "y", "updistabs"};
  for (std::size_t k = 0; k < 4; ++k) {
    out += ",\"" + std::string(names[k]) + R"(":{"type":"f64","bytes":{"offset":)" + std::to_string(k * column_bytes) +
           R"(,"byteLength":)" + std::to_string(column_bytes) + R"(},"length":2300})";
  }
  return out + "}";
}

// The walk-through log as the entry "boat".
std::string crosslog_boat_entry() {
  std::string entry = crosslog_whole_log_entry();
  entry.replace(entry.find(R"("logId":"b")"), 11, R"("logId":"boat")");
  return entry;
}

// That entry alone beside its columns, for lists that name it again.
std::string crosslog_boat_around() {
  std::string out = crosslog_columns();
  out.pop_back();
  return out + R"(,"entries":[)" + crosslog_boat_entry() + "]}";
}

// Race lines with every slot filled and both lines complete.
constexpr std::string_view kFullRaceLines =
    R"({"contractName":"BrightwakeRaceLines","contractVersion":1,"raceStartTime":1750507289000,)"
    R"("startPort":{"observationId":"p","value":{"kind":"start_line_end","side":"port","tsMs":1750507289000,)"
    R"("lat":39.4,"lon":-0.32,"note":"pin","sourceMode":"manual"}},)"
    R"("startStarboard":{"observationId":"s","value":{"kind":"start_line_end","side":"starboard",)"
    R"("tsMs":1750507289000,"lat":39.41,"lon":-0.32,"note":"boat","sourceMode":"manual"}},)"
    R"("startTime":{"observationId":"t","value":{"kind":"start_signal","tsMs":1750507289000,"sourceMode":"manual"}},)"
    R"("finishPort":{"observationId":"fp","value":{"kind":"finish_line_end","side":"port","tsMs":1750507289000,)"
    R"("lat":39.42,"lon":-0.32,"note":"pin","sourceMode":"manual"}},)"
    R"("finishStarboard":{"observationId":"fs","value":{"kind":"finish_line_end","side":"starboard",)"
    R"("tsMs":1750507289000,"lat":39.43,"lon":-0.32,"note":"boat","sourceMode":"manual"}},)"
    R"("startComplete":true,"finishComplete":true,"savedAtMs":1750507289000})";

// A track of `points` points ten seconds apart as an import source; two are the merge's example.
std::string gpx_source(std::size_t points) {
  std::string gpx = R"(<gpx version="1.1"><trk><trkseg>)";
  for (std::size_t i = 0; i < points; ++i) {
    char point[128];
    std::snprintf(point, sizeof point, R"(<trkpt lat="39.%04zu" lon="-0.32"><time>2025-06-21T12:%02zu:%02zuZ</time></trkpt>)",
                  4000 + i, i / 6, i % 6 * 10);
    gpx += point;
  }
  gpx += "</trkseg></trk></gpx>";
  std::string out = R"({"providerId":"gpx","fileName":"a.gpx","bytes":[)";
  for (std::size_t i = 0; i < gpx.size(); ++i) {
    out.append(i == 0 ? "" : ",").append(std::to_string(static_cast<unsigned char>(gpx[i])));
  }
  return out + "]}";
}

const std::vector<ValidListRow>& valid_list_rows() {
  static const std::string merge_heaviest = gpx_source(20);
  static const std::string crosslog_around = crosslog_columns();
  static const std::string crosslog_heaviest = crosslog_whole_log_entry();
  static const std::string crosslog_boat = crosslog_boat_around();
  // An atomic batch of one mutation kind, refused past the batch's bound.
  const auto atomic_batch_row = [](std::string_view variant) {
    return ValidListRow{.where = "core_session_apply_atomic_mutation_batch.requestJson.mutations",
                        .bound = kAtomicBatchBound,
                        .refusal = "expected a sequence of at most 10000 elements",
                        .variant = variant};
  };
  static const std::vector<ValidListRow> rows = {
      // Each entry names an open log, once.
      {.where = "core_session_get_selection_result.requestJson.logs", .none = true},
      {.where = "core_session_get_selection_result.requestJson.logs", .bound = 1,
       .refusal = "Duplicate selection log id boat", .variant = "(the log repeated)"},
      {.where = "core_session_recompute_maneuvers_v1_json.requestJson.logHandles", .bound = 1,
       .refusal = "Duplicate maneuver log handle 1", .once = true, .variant = "(the log repeated)"},
      // Mutations whose keys each sort before every key the log holds.
      atomic_batch_row("(setMultiscaleLevel, keys sorting first)"),
      atomic_batch_row("(setWindAnnotations, keys sorting first)"),
      // Column writes of the log's rows: a batch whose own bytes dominate.
      atomic_batch_row("(setValueColumn, a column of the log's rows)"),
      // Projections of every open log, each after the one before.
      atomic_batch_row("(reprojectLogs, every open log)"),
      atomic_batch_row("(reconcileProjection, every open log)"),
      // Whole logs, each of its own id: upserted, and closed or removed after an upsert opened them.
      atomic_batch_row("(upsertLog, a log each)"),
      atomic_batch_row("(closeLog, a log each)"),
      atomic_batch_row("(removeLog, a log each)"),
      // Each pair derives two columns of the log, a thousand at most.
      {.where = "core_session_recompute_wind.requestJson.portstarboardPairs", .bound = 500,
       .refusal = "wind_recompute_column_bound"},
      // Each windward and each legwise key derives a column of its own, repeated keys again.
      {.where = "core_session_recompute_wind.requestJson.pointModeWindwardKeys+pointModeLegwiseKeys", .bound = 500,
       .refusal = "wind_recompute_column_bound"},
      // The page sends the race lines of its open race files, one a log.
      {.where = "core_session_apply_lines_request.requestJson.embeddedRaceLines", .entry = kFullRaceLines,
       .around = R"({"action":"project","query":{"contractName":"BrightwakeLinesQuery","contractVersion":1}})",
       .bound = 10'000, .refusal = "expected a sequence of at most 10000 elements", .heaviest = kFullRaceLines},
      {.where = "core_session_get_selection_result.requestJson.openLogIds", .none = true},
      // A workspace's phone panes, read with the rest of a workspace snapshot the least record does
      // not make valid.
      {.where = "host_application_dispatch.restore-workspace-layout.workspace.phoneTwoView.panes", .none = true},
      {.where = "host_application_load.snapshotJson.workspace.phoneTwoView.panes", .none = true},
      // Bounds the commands state (`describe` gives them).
      {.where = "core_session_build_boxplot_window_payload.requestJson.metricKeys", .bound = 24,
       .refusal = "\"boxplot_window_metric_keys\"", .heaviest = kLogKeys},
      {.where = "core_session_build_race_window_payload.requestJson.metricKeys", .bound = core::kRaceWindowMaxMetricKeys,
       .refusal = "\"race_window_metric_count\"", .heaviest = kLogKeys},
      {.where = "core_session_build_table_window_payload.requestJson.metricKeys",
       .bound = core::kTableWindowMaxMetricKeys,
       .refusal = "\"table_window_metric_count\"", .heaviest = kLogKeys},
      {.where = "core_session_build_table_export_document.requestJson.tableRequest.metricKeys",
       .bound = core::kTableWindowMaxMetricKeys,
       .refusal = "\"table_window_metric_count\"", .heaviest = kLogKeys},
      {.where = "core_session_inspect_graph_times.requestJson.metricKeys", .bound = 16,
       .refusal = "\"graph_inspection_metrics\"", .heaviest = kLogKeys},
      {.where = "core_session_prepare_graph_window_payload_packed.requestJson.metricKeys", .bound = 16,
       .refusal = "\"graph_window_metric_count\"", .heaviest = kLogKeys},
      {.where = "merge_import_sources_native.request.sources", .kept = {"providerId"}, .bound = 10'000,
       .refusal = "expected a sequence of at most 10000 elements", .heaviest = merge_heaviest},
      {.where = "host_application_load.registryJson.profiles", .bound = 100,
       .refusal = "expected a sequence of at most 100 elements"},
      {.where = "host_application_load.registryJson.surfaces", .bound = 1'000,
       .refusal = "expected a sequence of at most 1000 elements"},
      // The class whose resolution answers the largest record.
      {.where = "core_session_resolve_sailing_classes.requestJson.rows", .bound = 10'000,
       .refusal = "expected a sequence of at most 10000 elements",
       .heaviest = R"({"requestId":"r1","sailingClass":"49er","gpsDeviceOffsetFromBowM":1.5,"inferFromText":true})"},
      // The key a metric query reads stays the example's: distinct keys no log holds would each
      // answer only that it is missing. Each reads the whole log, so the read's bound in rows refuses
      // the long list.
      {.where = "core_session_read_metrics.requestJson.queries",
       .entry = R"({"queryId":"q1","logHandle":1,"requestedKey":"sog",)"
                R"("spans":[{"startRow":0,"endRowExclusive":2300}]})",
       .kept = {"requestedKey"}, .bound = kWholeLogReads, .refusal = "\"metric_read_value_bound\""},
      {.where = "core_session_aggregate_metrics.requestJson.queries",
       .entry = R"({"queryId":"q1","logHandle":1,"requestedKey":"sog","mode":"median","useAbsolute":false,)"
                R"("spans":[{"startRow":0,"endRowExclusive":2300}]})",
       .kept = {"requestedKey"}, .bound = kWholeLogReads, .refusal = "\"metric_aggregate_row_bound\""},
      // Each query checks the whole log; its first analysis is answered beside the repeats the bound
      // counts.
      {.where = "core_session_analyze_log_integrity.requestJson.queries", .bound = kWholeLogReads + 1,
       .refusal = "\"log_integrity_row_bound\""},
      // A whole column of the log, and a plan that keeps 4 of its rows and answers the others. Only
      // the repeats count against the bound: the column's (the log's) first query is answered beside
      // them.
      {.where = "core_session_read_projection_sources_packed.queries",
       .entry = R"({"queryId":"q1","logHandle":1,"sourceKind":"core","key":"ts"})", .bound = kWholeLogReads + 1,
       .refusal = "\"projection_source_value_bound\""},
      {.where = "core_session_plan_location_cleanup.requestJson.queries",
       .entry = R"({"queryId":"q1","logHandle":1,"thresholdKm":0.01})", .bound = kWholeLogReads + 1,
       .refusal = "\"location_cleanup_plan_row_bound\""},
      // Lists the examples leave empty, with the work that reads them.
      {.where = "core_session_apply_lines_request.requestJson.observations",
       .entry = R"({"contractName":"BrightwakeLineObservation","contractVersion":1,)"
                R"("id":"00000000-0000-4000-8000-000000000000","kind":"start_signal","tsMs":1750507289000})",
       .around = R"({"action":"project"})",
       // A line end with its position and every text.
       .heaviest = R"({"contractName":"BrightwakeLineObservation","contractVersion":1,)"
                   R"("id":"00000000-0000-4000-8000-000000000000","kind":"start_line_end","side":"port",)"
                   R"("tsMs":1750507289000,"lat":39.4,"lon":-0.32,"note":"pin end","sourceIdentity":"manual:pin",)"
                   R"("provider":"manual","sourceLogId":"boat","sourceAssetId":"pin","sourceMode":"manual",)"
                   R"("participantName":"Vela","createdAtMs":1750507289000,"updatedAtMs":1750507289000,"revision":2})"},
      // The imported sets: RaceSense line ends and start signals of one log, each end compared with
      // the signals.
      {.where = "core_session_apply_lines_request.requestJson.observations",
       .around = R"({"action":"extract_imported"})", .kept = {"sourceLogId", "sourceAssetId"},
       .heaviest = R"([{"contractName":"BrightwakeLineObservation","contractVersion":1,"kind":"start_line_end",)"
                   R"("id":"00000000-0000-4000-8000-000000000000","side":"port","tsMs":1750507289000,"lat":39.4,)"
                   R"("lon":-0.32,"provider":"vkx","sourceMode":"racesense","sourceLogId":"boat","sourceAssetId":"a",)"
                   R"("sourceIdentity":"vkx:a"},)"
                   R"({"contractName":"BrightwakeLineObservation","contractVersion":1,"kind":"start_signal",)"
                   R"("id":"00000000-0000-4000-9000-000000000000","tsMs":1750507290000,"provider":"vkx",)"
                   R"("sourceMode":"racesense","sourceLogId":"boat","sourceAssetId":"a","sourceIdentity":"vkx:a"}])",
       .variant = "(extract_imported)"},
      // The example's mutation at the session's model revision as it stands when the batch is sent
      // (other cases move it), so the batch commits; its stated bound refuses the long one. The
      // costliest adds a column of a key of its own to the log.
      {.where = "core_session_apply_atomic_mutation_batch.requestJson.mutations",
       .entry = R"({"contractName":"BrightwakeCoreSessionMutationRequest","contractVersion":1,)"
                R"("command":"finalizeOpenProjection","key":"","logHandles":[1]})",
       .around = R"({"expectedModelRevision":"$modelRevision"})", .varied = {"key"}, .bound = kAtomicBatchBound,
       .refusal = "expected a sequence of at most 10000 elements",
       .heaviest = R"({"contractName":"BrightwakeCoreSessionMutationRequest","contractVersion":1,)"
                   R"("command":"setSubsetSeries","key":"list","logHandle":1,"values":[1,2],"indexes":[0,1],)"
                   R"("timestamps":[1750507200000,1750507201000]})"},
      // One row a boat: four columns of one f64 each, every entry reading the same bytes.
      {.where = "compute_crosslog_derived_packed.request.entries",
       .entry = R"({"logId":"b","length":1,"raceStartTime":1750507200000,)"
                R"("ts":{"type":"f64","bytes":{"offset":0,"byteLength":8},"length":1},)"
                R"("x":{"type":"f64","bytes":{"offset":8,"byteLength":8},"length":1},)"
                R"("y":{"type":"f64","bytes":{"offset":16,"byteLength":8},"length":1},)"
                R"("updistabs":{"type":"f64","bytes":{"offset":24,"byteLength":8},"length":1}})",
       .around = crosslog_around, .bound = 30'000, .refusal = "expected a sequence of at most 30000 elements",
       // Boats of the whole log: the rows they hold are bounded before their number is.
       .heaviest = crosslog_heaviest, .heaviest_bound = kWholeLogReads,
       .heaviest_refusal = "Current-leg entries hold at most 10000000 rows in all"},
      // The whole log listed, and compared, as often as the lists hold: each listing costs its rows.
      {.where = "compute_crosslog_derived_packed.request.openLogIds", .around = crosslog_boat,
       .heaviest = R"("boat")", .heaviest_bound = kWholeLogReads,
       .heaviest_refusal = "Current-leg outputs hold at most 10000000 rows in all", .repeated = true},
      {.where = "compute_crosslog_derived_packed.request.crossLogOpenLogIds", .around = crosslog_boat,
       .heaviest = R"("boat")", .heaviest_bound = kWholeLogReads,
       .heaviest_refusal = "Current-leg comparisons hold at most 10000000 rows in all", .repeated = true},
      // The detached run's lists of the session's "boat", at the revisions the session holds as each
      // is sent: each listing, comparison or entry costs the log's rows.
      {.where = "core_session_compute_crosslog_detached_packed.request.openLogIds", .bound = kWholeLogReads,
       .refusal = "Current-leg outputs hold at most 10000000 rows in all", .variant = "(the log repeated)"},
      {.where = "core_session_compute_crosslog_detached_packed.request.crossLogOpenLogIds", .bound = kWholeLogReads,
       .refusal = "Current-leg comparisons hold at most 10000000 rows in all", .variant = "(the log repeated)"},
      {.where = "core_session_compute_crosslog_detached_packed.request.entries", .bound = 30'000,
       .refusal = "expected a sequence of at most 30000 elements", .variant = "(the log repeated)"},
      // Packed column writes of the log's rows, a field each: the packed batch whose data dominates.
      {.where = "core_session_apply_atomic_mutation_batch_packed.request.mutations", .bound = kAtomicBatchBound,
       .refusal = "expected a sequence of at most 10000 elements",
       .variant = "(setValueColumn, packed columns of the log's rows)"},
      {.where = "core_session_prepare_maneuver_graph_window_payload_packed.requestJson.metricEntries",
       .heaviest = kLogKeys},
      {.where = "core_session_inspect_graph_times.requestJson.timestampsMs", .bound = 64,
       .refusal = "\"graph_inspection_timestamps\"", .heaviest = "1750507800000"},
      // Spans over the whole log, as many as the list holds, and logs of such a span.
      {.where = "core_session_build_segments_window_payload.requestJson.selectionLogs", .kept = {"logId"},
       .heaviest = kWholeLogSelection},
      {.where = "core_session_build_segments_window_payload.requestJson.selectionLogs[0].spans",
       .around = R"({"logId":"boat"})", .heaviest = kWholeLogSpan},
      {.where = "core_session_build_table_window_payload.requestJson.selectionLogs", .kept = {"logId"},
       .heaviest = kWholeLogSelection},
      {.where = "core_session_build_table_window_payload.requestJson.selectionLogs[0].spans",
       .around = R"({"logId":"boat"})", .heaviest = kWholeLogSpan},
      {.where = "core_session_build_table_export_document.requestJson.tableRequest.selectionLogs", .kept = {"logId"},
       .heaviest = kWholeLogSelection},
      {.where = "core_session_build_table_export_document.requestJson.tableRequest.selectionLogs[0].spans",
       .around = R"({"logId":"boat"})", .heaviest = kWholeLogSpan},
  };
  return rows;
}

const ValidListRow* valid_list_row(std::string_view where) {
  const auto& rows = valid_list_rows();
  const auto row = std::find_if(rows.begin(), rows.end(), [&](const ValidListRow& r) {
    return where.starts_with(r.where) && where.substr(r.where.size()) == r.variant;
  });
  return row != rows.end() ? &*row : nullptr;
}

// Whether a member names its entry (an id, or a key the command holds once per list).
bool names_the_entry(std::string_view key) { return key == "id" || key.ends_with("Id") || key.ends_with("Key"); }

bool listed(std::span<const std::string_view> names, std::string_view key) {
  return std::find(names.begin(), names.end(), key) != names.end();
}

// The text naming the i-th entry: `text` with the suffix "_i", or a UUID with its last twelve hex
// digits counting the entry.
std::string varied_text(const std::string& text, std::size_t i) {
  const bool uuid = text.size() == 36 && text[8] == '-' && text[13] == '-' && text[18] == '-' && text[23] == '-';
  if (!uuid) return text + "_" + std::to_string(i);
  char tail[16];
  std::snprintf(tail, sizeof tail, "%012zx", i);
  return text.substr(0, 24) + tail;
}

// The i-th entry of a valid long list: `entry` with what names it made its own, a text entry or
// each id-like text member varied. The first entry is `entry` itself.
json::Value varied_entry(const json::Value& entry, std::size_t i, const ValidListRow* row) {
  if (i == 0) return entry;
  if (entry.is_string()) return json::Value(varied_text(entry.as_string(), i));
  if (!entry.is_object()) return entry;
  const std::span<const std::string_view> kept = row != nullptr ? row->kept : std::span<const std::string_view>();
  json::Value out = entry;
  for (const json::Member& member : entry.as_object()) {
    // A named member left empty (the key of a keyless command) stays empty.
    const bool varied = row != nullptr && listed(row->varied, member.key) && member.value.is_string() &&
                        !member.value.as_string().empty();
    if (member.value.is_string() && (names_the_entry(member.key) || varied) && !listed(kept, member.key)) {
      out.as_object().insert(member.key, json::Value(varied_text(member.value.as_string(), i)));
    }
  }
  return out;
}

// `record` with the list at `where` set to `list`, and the members the row sets beside it.
json::Value with_list(const std::string& where, const json::Value& record, const ValidListRow* row, json::Array list) {
  json::Value out = record;
  if (row != nullptr && !row->around.empty()) {
    const json::Value around = *json::parse(row->around);
    for (const json::Member& member : around.as_object()) out.as_object().insert(member.key, member.value);
  }
  const std::string_view key = std::string_view(where).substr(where.rfind('.') + 1);
  out.as_object().insert(std::string(key), json::Value(std::move(list)));
  return out;
}

// The valid long form of the list at `where` in `record` (`given` its example), or null where the
// repeated example is already it (entries that hold no id) or there is none.
std::optional<json::Value> valid_form(const std::string& where, const json::Value& record, const json::Value* given) {
  const ValidListRow* row = valid_list_row(where);
  if (row != nullptr && row->none) return std::nullopt;
  json::Value entry;
  if (row != nullptr && !row->entry.empty()) {
    entry = *json::parse(row->entry);
  } else if (given != nullptr && given->is_array() && !given->as_array().empty()) {
    entry = given->as_array().front();
    if (varied_entry(entry, 1, row) == entry && (row == nullptr || row->around.empty())) return std::nullopt;
  } else {
    return std::nullopt;
  }
  json::Array list;
  list.reserve(g_list_entries);
  for (std::size_t i = 0; i < g_list_entries; ++i) list.push_back(varied_entry(entry, i, row));
  return with_list(where, record, row, std::move(list));
}

// Entries of a costliest valid list, for lists `entries` long: its bound in their place (a hundredth
// of it for the short twin), else as many.
std::size_t heaviest_entries(const ValidListRow& row, std::size_t entries) {
  if (row.bound == 0) return entries;
  return std::max<std::size_t>(1, row.bound * entries / kHostileEntries);
}

// The list at `where` in `record` filled with the costliest valid entry of `row`, or null where it
// names none.
std::optional<json::Value> heaviest_form(const std::string& where, const json::Value& record, const ValidListRow* row) {
  if (row == nullptr || row->heaviest.empty()) return std::nullopt;
  const json::Value given = *json::parse(row->heaviest);
  const json::Array entries = given.is_array() ? given.as_array() : json::Array{given};
  json::Array list;
  const std::size_t n = heaviest_entries(*row, g_list_entries);
  list.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const json::Value& entry = entries[i % entries.size()];
    list.push_back(row->repeated ? entry : varied_entry(entry, i / entries.size(), row));
  }
  return with_list(where, record, row, std::move(list));
}

json::Value long_map(const json::TypeShape& shape, std::size_t n) {
  std::vector<json::Member> members;
  members.reserve(n);
  for (std::size_t i = 0; i < n; ++i) members.push_back(json::Member{"k" + std::to_string(i), entry_of(*shape.element(), i, 0)});
  return json::Object::from_members(std::move(members));
}

const json::TypeShape& unwrapped(const json::TypeShape& shape) {
  return shape.kind == json::TypeKind::optional ? unwrapped(*shape.element()) : shape;
}

// Calls `emit(where, value)` with `value` a copy of the record's value with one list made long, for
// every list of the record and of the records it holds (a list of records gets one long inner list
// in its first entry).
using Emit = std::function<void(const std::string& where, json::Value value)>;

void long_lists_of(const json::RecordSpec& table, const json::Value& value, const std::string& where, int depth,
                   const Emit& emit) {
  if (!value.is_object() || depth > 3) return;
  for (const json::Field& field : table.fields()) {
    if (field.embedded != nullptr) continue;
    const json::TypeShape& shape = unwrapped(*field.codec->shape());
    const std::string path = where + "." + std::string(field.key);
    const json::Value* given = value.as_object().find(field.key);
    const auto with = [&](json::Value member) {
      json::Value copy = value;
      copy.as_object().insert(std::string(field.key), std::move(member));
      return copy;
    };
    if (shape.kind == json::TypeKind::array && shape.length == 0) {
      emit(path + "[distinct]", with(long_list(*shape.element(), g_list_entries, nullptr)));
      if (given != nullptr && given->is_array() && !given->as_array().empty()) {
        emit(path + "[repeated]", with(long_list(*shape.element(), g_list_entries, &given->as_array().front())));
      }
      if (auto valid = valid_form(path, value, given)) emit(path + "[valid]", std::move(*valid));
      for (const ValidListRow& row : valid_list_rows()) {
        if (row.where != path) continue;
        if (auto heaviest = heaviest_form(path, value, &row)) {
          emit(path + std::string(row.variant) + "[heaviest]", std::move(*heaviest));
        }
      }
      const json::TypeShape& element = unwrapped(*shape.element());
      if (element.kind == json::TypeKind::record) {
        const json::Value first = given != nullptr && given->is_array() && !given->as_array().empty()
                                      ? given->as_array().front()
                                      : least_record(element.record(), 1);
        long_lists_of(element.record(), first, path + "[0]", depth + 1,
                      [&](const std::string& inner, json::Value entry) { emit(inner, with(json::Array{std::move(entry)})); });
      }
    } else if (shape.kind == json::TypeKind::map) {
      emit(path + "{}", with(long_map(shape, g_list_entries)));
    } else if (shape.kind == json::TypeKind::record) {
      const json::Value inner = given != nullptr && given->is_object() ? *given : least_record(shape.record(), 1);
      long_lists_of(shape.record(), inner, path, depth + 1,
                    [&](const std::string& at, json::Value member) { emit(at, with(std::move(member))); });
    }
  }
}

std::string batch_line(std::string_view command, const json::Object& args) {
  return json::to_compact(json::Value(json::make_object({{"command", command}, {"args", json::Value(args)}})));
}

// The cases of one command: every list of each named argument's record, and a named argument that
// is a list itself.
using Run = std::function<void(ListCase)>;

void add_command_cases(const CommandDoc& doc, const Run& cases) {
  auto example = json::parse(doc.example);
  if (!example || !example->is_object()) return;
  const json::Value* command = example->as_object().find("command");
  if (command == nullptr || !command->is_string()) return;
  if (const json::Value* body = example->as_object().find("bodyJson"); body != nullptr && doc.body_record != nullptr) {
    long_lists_of(doc.body_record(), *body, std::string(doc.name), 0, [&](const std::string& where, json::Value long_body) {
      cases(ListCase{where, json::to_compact(json::Value(json::make_object(
                                  {{"command", command->as_string()}, {"bodyJson", std::move(long_body)}})))});
    });
    return;
  }
  if (const std::string record = raw_body_example_record(doc.name); !record.empty() && doc.body_record != nullptr) {
    auto value = json::parse(record);
    if (!value) return;
    long_lists_of(doc.body_record(), *value, std::string(doc.name), 0, [&](const std::string& where, json::Value long_record) {
      cases(ListCase{where, json::to_compact(json::Value(json::make_object(
                                  {{"command", command->as_string()},
                                   {"bodyBase64", raw_body_base64(doc.name, json::to_compact(long_record))},
                                   {"headers", json::Object{}}})))});
    });
    return;
  }
  const json::Value* args = example->as_object().find("args");
  if (args == nullptr || !args->is_object()) return;
  for (const ArgumentDoc& argument : doc.arguments) {
    if (argument.shape == nullptr) continue;
    const json::Value* given = args->as_object().find(argument.name);
    const std::string where = std::string(doc.name) + "." + std::string(argument.name);
    const json::TypeShape& shape = unwrapped(*argument.shape);
    const auto with = [&](json::Value value) {
      json::Object copy = args->as_object();
      copy.insert(std::string(argument.name), std::move(value));
      return batch_line(doc.name, copy);
    };
    if (argument.record != nullptr) {
      json::Value record;
      if (given == nullptr) {
        record = least_record(argument.record(), 0);
      } else if (shape.kind == json::TypeKind::string && given->is_string()) {
        auto parsed = json::parse(given->as_string());
        if (!parsed) continue;
        record = std::move(parsed).value();
      } else {
        record = *given;
      }
      const bool as_text = shape.kind == json::TypeKind::string;
      long_lists_of(argument.record(), record, where, 0, [&](const std::string& at, json::Value long_record) {
        cases(ListCase{at, with(as_text ? json::Value(json::to_compact(long_record)) : std::move(long_record))});
      });
    } else if (shape.kind == json::TypeKind::array && shape.length == 0) {
      cases(ListCase{where + "[distinct]", with(long_list(*shape.element(), g_list_entries, nullptr))});
      if (auto valid = valid_form(where, *args, given)) {
        cases(ListCase{where + "[valid]", batch_line(doc.name, valid->as_object())});
      }
      for (const ValidListRow& row : valid_list_rows()) {
        if (row.where != where) continue;
        if (auto heaviest = heaviest_form(where, *args, &row)) {
          cases(ListCase{where + std::string(row.variant) + "[heaviest]", batch_line(doc.name, heaviest->as_object())});
        }
      }
    }
  }
}

// The host commands: each kind's members beside its "type".
void add_host_kind_cases(const CommandDoc& doc, const Run& cases) {
  for (const KindDoc& kind : doc.kinds) {
    if (kind.record == nullptr) continue;
    json::Value members = least_record(kind.record(), 0);
    for (const std::string& example : doc.kind_examples) {
      auto line = json::parse(example);
      const json::Value* text = line ? line->find("args") : nullptr;
      text = text != nullptr ? text->find("commandJson") : nullptr;
      auto command = text != nullptr && text->is_string() ? json::parse(text->as_string()) : json::parse("null");
      const json::Value* type = command && command->is_object() ? command->find("type") : nullptr;
      if (type != nullptr && type->is_string() && type->as_string() == kind.tag) members = std::move(command).value();
    }
    members.as_object().insert("type", json::Value(kind.tag));
    if (!members.as_object().contains("contractName")) {
      auto header = json::parse(doc.example);
      const json::Value* text = header ? header->find("args") : nullptr;
      text = text != nullptr ? text->find("commandJson") : nullptr;
      auto parsed = text != nullptr && text->is_string() ? json::parse(text->as_string()) : json::parse("null");
      if (parsed && parsed->is_object()) {
        for (const char* key : {"contractName", "contractVersion"}) {
          if (const json::Value* v = parsed->find(key)) members.as_object().insert(key, *v);
        }
      }
    }
    const std::string where = std::string(doc.name) + "." + std::string(kind.tag);
    long_lists_of(kind.record(), members, where, 0, [&](const std::string& at, json::Value command) {
      cases(ListCase{at, batch_line(doc.name, json::make_object({{"commandJson", json::to_compact(command)}}))});
    });
  }
}

// Lists the walk over the commands' records does not reach, or reaches without their costliest
// entries: inside a JSON value a record holds as it is (the selection's advanced filters), inside a
// map (a log's source ranges), or costly through what the command holds or derives (observations a
// query tests, the columns a recompute commits). Each is sent as a valid list of its costliest
// entry, as long as the hostile length, and, where a bound is stated (a row of the valid lists),
// also at the bound.
struct NestedList {
  std::string_view command;
  std::string_view where;
  // The request line with the list `n` entries long.
  std::function<std::string(std::size_t n)> line = {};
  // Where the list names logs: the line that opens `n` of them first, and the request line from
  // the handle of the first log it opened (in place of `line`).
  std::function<std::string(std::size_t n)> given = {};
  std::function<std::string(std::size_t n, std::uint64_t first_handle)> after_given = {};
  // Sent only at its bound: the hostile length would be a request of a gigabyte.
  bool at_bound_only = false;
  // The line opens a log for each entry.
  bool opens_logs = false;
  // Where the line holds what the session holds as it is sent, inside a packed body: built then.
  std::function<std::string(std::size_t n, WalkthroughBatch&)> from_session = {};
  // Sent only past its bound: at the bound its answer is hundreds of megabytes, timed by
  // bench/whole_log_reads.py.
  bool past_bound_only = false;
};

json::Array repeated(const json::Value& entry, std::size_t n) { return json::Array(n, entry); }

json::Array numbered(std::size_t n, const std::function<json::Value(std::size_t)>& entry) {
  json::Array list;
  list.reserve(n);
  for (std::size_t i = 0; i < n; ++i) list.push_back(entry(i));
  return list;
}

// An atomic batch of `n` mutations at the session's model revision, the i-th made by `mutation`.
std::string mutation_batch(std::size_t n, const std::function<json::Value(std::size_t i)>& mutation) {
  return changed_example("core_session_apply_atomic_mutation_batch",
                         {{"expectedModelRevision", json::Value(kModelRevisionMark)}, {"mutations", numbered(n, mutation)}});
}

// An atomic batch of `n` mutations of the walk-through's log, at the session's model revision, the
// i-th made by `mutation` with a key that sorts before those of the mutations before it.
std::string sorting_first_batch(std::size_t n, const std::function<json::Value(std::string key)>& mutation) {
  return mutation_batch(n, [&](std::size_t i) {
    char key[16];
    std::snprintf(key, sizeof key, "a%06zu", kHostileEntries - i);
    json::Value m = mutation(key);
    m.as_object().insert("contractName", json::Value("BrightwakeCoreSessionMutationRequest"));
    m.as_object().insert("contractVersion", json::Value(1));
    m.as_object().insert("logHandle", json::Value(1));
    if (!m.as_object().contains("key")) m.as_object().insert("key", json::Value(""));
    return m;
  });
}

// An atomic batch of `n` value columns of the walk-through's 2,300 rows, each under a key of its
// own. Past the bound only the first mutation too many is sent: the list is refused as it is read,
// and two hundred thousand columns would be gigabytes.
std::string column_write_batch(std::size_t n) {
  n = std::min(n, kAtomicBatchBound + 1);
  std::string values = "[";
  for (std::size_t i = 0; i < 2'300; ++i) {
    values += (i == 0 ? "" : ",") + std::to_string(i % 23) + "." + std::to_string(1'000 + i % 997);
  }
  values += "]";
  std::string mutations = "[";
  for (std::size_t i = 0; i < n; ++i) {
    mutations += (i == 0 ? "" : ",");
    mutations += R"({"contractName":"BrightwakeCoreSessionMutationRequest","contractVersion":1,)"
                 R"("command":"setValueColumn","logHandle":1,"key":"v)" + std::to_string(i) + R"(","values":)" + values + "}";
  }
  mutations += "]";
  return changed_example("core_session_apply_atomic_mutation_batch",
                         {{"expectedModelRevision", json::Value(kModelRevisionMark)},
                          {"mutations", json::Value(json::CompactText{std::move(mutations)})}});
}

// An atomic batch of `n` times the projection `command` of every open log (the walk-through's).
std::string projection_batch(std::size_t n, std::string_view command) {
  const json::Value mutation = json::make_object({{"contractName", "BrightwakeCoreSessionMutationRequest"},
                                                  {"contractVersion", json::Value(1)},
                                                  {"command", std::string(command)},
                                                  {"key", ""},
                                                  {"logHandles", json::Array{json::Value(1)}}});
  return mutation_batch(n, [&](std::size_t) { return mutation; });
}

// A one-row lean log of its own id: its six core columns, one element each.
json::Value lean_log(std::string_view log_id) {
  static const json::Value log = *json::parse(
      R"({"contractName":"BrightwakeLeanLogSnapshot","contractVersion":1,"logId":"","length":1,"metadata":)"
      R"({"contractName":"BrightwakeLogMetadata","contractVersion":1,"logId":"","logName":"","eventName":"lists",)"
      R"("season":"2025","teamName":"lists","raceType":"WW/LW","timeZone":"UTC","sourceType":"file",)"
      R"("originalFileName":"lists.gpx","kf2MetadataSignature":"","sailingClass":"unknown","comments":"",)"
      R"("isSailGpCsv":false,"sailGpSessionId":"","sailGpConfigId":"","sailGpVenue":"","sailGpSessionType":"",)"
      R"("sailGpPerformancePolarId":"","sailGpFrequency":"","sailGpPolarNumber":"","sailGpWingType":"",)"
      R"("sailGpBoardType":"","sailGpRudderType":"","sailGpTwsKmhBuckets":[],"sailGpTwsKmhBucketSummary":"",)"
      R"("loadMode":"full","isOpen":true},"revisions":{"derivedRevision":0,"projectionRevision":0},)"
      R"("createdAtMs":null,"valueKeys":[],"metricSources":[],"multiscale":[],"derivedGroups":[],)"
      R"("auxiliaryState":{"maneuverData":null,"annotations":[]},"buffers":[]})");
  // In the sources' canonical order; the buffers are listed by id.
  static const std::pair<std::string_view, std::string_view> kCore[] = {
      {"ts", "f64"}, {"lat", "f64"}, {"lon", "f64"}, {"x", "f32"}, {"y", "f32"}, {"seq", "i32"}};
  static const json::Value filled = [] {
    json::Value out = log;
    json::Array& sources = out.as_object().find("metricSources")->as_array();
    json::Array& buffers = out.as_object().find("buffers")->as_array();
    for (const auto& [key, scalar] : kCore) {
      const std::string id = "core:" + std::string(key) + ":values";
      const int width = scalar == "f64" ? 8 : 4;
      sources.push_back(*json::parse(
          R"({"contractName":"BrightwakeMetricSourceDescriptor","contractVersion":1,"key":")" + std::string(key) +
          R"(","sourceKind":"core","storageMode":"dense","rowCount":1,"sampleCount":1,"buffers":{"values":")" + id +
          R"("},"metadata":null})"));
      buffers.push_back(*json::parse(
          R"({"contractName":"BrightwakePackedBuffer","contractVersion":1,"id":")" + id + R"(","scalarType":")" +
          std::string(scalar) + R"(","byteOrder":"little","length":1,"byteLength":)" + std::to_string(width) +
          R"(,"ownership":"owned_copy","encoding":"hex","dataHex":")" + std::string(2 * width, '0') + R"("})"));
    }
    std::sort(buffers.begin(), buffers.end(), [](const json::Value& a, const json::Value& b) {
      return a.find("id")->as_string() < b.find("id")->as_string();
    });
    return out;
  }();
  json::Value out = filled;
  out.as_object().insert("logId", json::Value(std::string(log_id)));
  json::Object& metadata = out.as_object().find("metadata")->as_object();
  metadata.insert("logId", json::Value(std::string(log_id)));
  metadata.insert("logName", json::Value(std::string(log_id)));
  return out;
}

json::Value upsert_mutation(std::string_view prefix, std::size_t i) {
  return json::make_object({{"contractName", "BrightwakeCoreSessionMutationRequest"},
                            {"contractVersion", json::Value(1)},
                            {"command", "upsertLog"},
                            {"key", ""},
                            {"logSnapshot", lean_log(std::string(prefix) + std::to_string(i))}});
}

// `command` on each of the `n` logs from `first_handle` on.
std::string whole_log_batch(std::string_view command, std::size_t n, std::uint64_t first_handle) {
  return mutation_batch(n, [&](std::size_t i) {
    return json::make_object({{"contractName", "BrightwakeCoreSessionMutationRequest"},
                              {"contractVersion", json::Value(1)},
                              {"command", std::string(command)},
                              {"key", ""},
                              {"logHandle", json::Value(first_handle + i)}});
  });
}

// Lines built from the session as it stands (after the batch process below): the detached run with
// one of its lists naming "boat" `n` times, and `n` packed column writes of the log.
std::string detached_repeated_line(WalkthroughBatch& batch, std::string_view list, std::size_t n);
std::string packed_column_batch(std::size_t n, WalkthroughBatch& batch);

const std::vector<NestedList>& nested_lists() {
  const auto detached = [](std::string_view list) {
    return NestedList{
        .command = "core_session_compute_crosslog_detached_packed",
        .where = list == "openLogIds"           ? "core_session_compute_crosslog_detached_packed.request.openLogIds(the log repeated)"
                 : list == "crossLogOpenLogIds" ? "core_session_compute_crosslog_detached_packed.request.crossLogOpenLogIds(the log repeated)"
                                                : "core_session_compute_crosslog_detached_packed.request.entries(the log repeated)",
        .from_session = [list](std::size_t n, WalkthroughBatch& batch) { return detached_repeated_line(batch, list, n); },
        .past_bound_only = true};
  };
  static const std::vector<NestedList> lists = {
      detached("openLogIds"),
      detached("crossLogOpenLogIds"),
      detached("entries"),
      {.command = "core_session_apply_atomic_mutation_batch_packed",
       .where = "core_session_apply_atomic_mutation_batch_packed.request.mutations(setValueColumn, packed columns of the "
                "log's rows)",
       .from_session = packed_column_batch},
      {"core_session_prepare_track_window_payload_packed", "core_session_prepare_track_window_payload_packed."
                                                           "requestJson.selectionSourceRangesByLog[\"boat\"]",
       [](std::size_t n) {
         // The whole log's range, as many times.
         json::Array ranges;
         ranges.reserve(2 * n);
         for (std::size_t i = 0; i < n; ++i) ranges.insert(ranges.end(), {json::Value(0), json::Value(2'299)});
         return changed_example("core_session_prepare_track_window_payload_packed",
                                {{"selectionSourceRangesByLog", json::make_object({{"boat", std::move(ranges)}})}});
       }},
      {"core_session_get_selection_result", "core_session_get_selection_result.requestJson.filters.advanced.valueFilters",
       [](std::size_t n) {
         const json::Value filter = *json::parse(R"({"key":"sog","mode":"between","min":0,"max":100})");
         return changed_example("core_session_get_selection_result",
                                {{"filters.advanced", json::make_object({{"valueFilters", repeated(filter, n)}})}});
       }},
      {"core_session_get_selection_result", "core_session_get_selection_result.requestJson.logs(the log repeated)",
       [](std::size_t n) {
         const json::Value log = *json::parse(R"({"logId":"boat","length":2300,"derivedRevision":18,"activeLegKey":"leg",)"
                                              R"("activeLegKindKey":"leg_kind","boatKey":"","maneuverWindows":[]})");
         return changed_example("core_session_get_selection_result", {{"logs", repeated(log, n)}});
       }},
      {"core_session_recompute_maneuvers_v1_json",
       "core_session_recompute_maneuvers_v1_json.requestJson.logHandles(the log repeated)", [](std::size_t n) {
         return changed_example("core_session_recompute_maneuvers_v1_json",
                                {{"logHandles", repeated(json::Value(1), n)},
                                 {"expectedModelRevision", json::Value(kModelRevisionMark)}});
       }},
      // Keys that each derive a column of their own.
      {"core_session_recompute_wind",
       "core_session_recompute_wind.requestJson.pointModeWindwardKeys+pointModeLegwiseKeys", [](std::size_t n) {
         return changed_example("core_session_recompute_wind", {{"pointModeWindwardKeys", repeated(json::Value("sog"), n)},
                                                                {"pointModeLegwiseKeys", repeated(json::Value("cog"), n)}});
       }},
      {"core_session_recompute_wind", "core_session_recompute_wind.requestJson.portstarboardPairs", [](std::size_t n) {
         return changed_example("core_session_recompute_wind",
                                {{"portstarboardPairs", numbered(n, [](std::size_t i) {
                                    return json::make_object({{"portKey", "sog"},
                                                              {"stbdKey", "cog"},
                                                              {"wwKey", "ww" + std::to_string(i)},
                                                              {"lwKey", "lw" + std::to_string(i)}});
                                  })}});
       }},
      {"core_session_apply_atomic_mutation_batch",
       "core_session_apply_atomic_mutation_batch.requestJson.mutations(setMultiscaleLevel, keys sorting first)",
       [](std::size_t n) {
         const json::Value level = *json::parse(R"({"stride":1,"length":2,"source":"lists","createdAtMs":1750507200000,)"
                                                R"("timestamps":[1750507200000,1750507201000],"values":[1,2],"rowIndexes":[0,1]})");
         return sorting_first_batch(n, [&](std::string key) {
           return json::make_object({{"command", "setMultiscaleLevel"},
                                     {"key", std::move(key)},
                                     {"levelId", "l"},
                                     {"updatedAtMs", json::Value(1750507200000.0)},
                                     {"multiscaleLevel", level}});
         });
       }},
      {"core_session_apply_atomic_mutation_batch",
       "core_session_apply_atomic_mutation_batch.requestJson.mutations(setWindAnnotations, keys sorting first)",
       [](std::size_t n) {
         return sorting_first_batch(n, [](std::string key) {
           return json::make_object({{"command", "setWindAnnotations"}, {"windDerivedKeys", json::Array{json::Value(std::move(key))}}});
         });
       }},
      {"core_session_apply_atomic_mutation_batch",
       "core_session_apply_atomic_mutation_batch.requestJson.mutations(setValueColumn, a column of the log's rows)",
       column_write_batch},
      {"core_session_apply_atomic_mutation_batch",
       "core_session_apply_atomic_mutation_batch.requestJson.mutations(reprojectLogs, every open log)",
       [](std::size_t n) { return projection_batch(n, "reprojectLogs"); }},
      {"core_session_apply_atomic_mutation_batch",
       "core_session_apply_atomic_mutation_batch.requestJson.mutations(reconcileProjection, every open log)",
       [](std::size_t n) { return projection_batch(n, "reconcileProjection"); }},
      // The reply names every key of every log, in each mutation's result and effects.
      {"core_session_apply_atomic_mutation_batch",
       "core_session_apply_atomic_mutation_batch.requestJson.mutations(upsertLog, a log each)",
       [](std::size_t n) { return mutation_batch(n, [](std::size_t i) { return upsert_mutation("lean", i); }); },
       {}, {}, true, true},
      {"core_session_apply_atomic_mutation_batch",
       "core_session_apply_atomic_mutation_batch.requestJson.mutations(closeLog, a log each)", {},
       [](std::size_t n) { return mutation_batch(n, [](std::size_t i) { return upsert_mutation("closed", i); }); },
       [](std::size_t n, std::uint64_t first) { return whole_log_batch("closeLog", n, first); }, true},
      {"core_session_apply_atomic_mutation_batch",
       "core_session_apply_atomic_mutation_batch.requestJson.mutations(removeLog, a log each)", {},
       [](std::size_t n) { return mutation_batch(n, [](std::size_t i) { return upsert_mutation("removed", i); }); },
       [](std::size_t n, std::uint64_t first) { return whole_log_batch("removeLog", n, first); }, true},
      // Port sides, tested against 2,000 line ends the request projects.
      {"core_session_apply_lines_request", "core_session_apply_lines_request.requestJson.query.sides", [](std::size_t n) {
         json::Array observations = numbered(2'000, [](std::size_t i) {
           char id[40];
           std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012zx", i);
           return json::make_object({{"contractName", "BrightwakeLineObservation"},
                                     {"contractVersion", json::Value(1)},
                                     {"id", id},
                                     {"kind", "start_line_end"},
                                     {"side", "port"},
                                     {"tsMs", json::Value(1750507289000.0 + static_cast<double>(i))},
                                     {"lat", json::Value(39.4)},
                                     {"lon", json::Value(-0.32)}});
         });
         json::Value query = json::make_object({{"contractName", "BrightwakeLinesQuery"},
                                                {"contractVersion", json::Value(1)},
                                                {"sides", repeated(json::Value("port"), n)},
                                                {"allHistory", json::Value(true)}});
         return changed_example("core_session_apply_lines_request", {{"action", "project"},
                                                                     {"observations", std::move(observations)},
                                                                     {"query", std::move(query)}});
       }},
  };
  return lists;
}

void add_nested_list_cases(const CommandDoc& doc, const Run& cases) {
  for (const NestedList& list : nested_lists()) {
    if (list.command != doc.name) continue;
    const std::string where(list.where);
    if (list.from_session) {
      const auto built = [&list](std::size_t n) {
        return [&list, n](WalkthroughBatch& batch) { return list.from_session(n, batch); };
      };
      if (!list.at_bound_only) cases(ListCase{.where = where + "[valid]", .from_session = built(g_list_entries)});
      const ValidListRow* row = valid_list_row(where);
      if (list.past_bound_only || row == nullptr || row->bound <= 1) continue;
      cases(ListCase{.where = where + "[heaviest]", .from_session = built(heaviest_entries(*row, g_list_entries))});
      continue;
    }
    if (!list.at_bound_only) cases(ListCase{where + "[valid]", list.line(g_list_entries)});
    const ValidListRow* row = valid_list_row(where);
    if (row == nullptr || row->bound <= 1) continue;
    const std::size_t n = heaviest_entries(*row, g_list_entries);
    if (!list.given) {
      cases(ListCase{where + "[heaviest]", list.line(n), "", 0, {}, list.opens_logs ? n : 0});
      continue;
    }
    cases(ListCase{where + "[heaviest]", "", list.given(n), n,
                   [&list, n](std::uint64_t first) { return list.after_given(n, first); }});
  }
}

// Runs every case of the commands of one shard, each built as it is sent: the requests run to
// megabytes each. BW_LIST_ONLY, when set, keeps the cases whose place holds it (one case timed alone).
void for_each_list_case(int shard, const Run& run) {
  // Texts separated by '|' keep the cases whose place holds any of them.
  const char* only = std::getenv("BW_LIST_ONLY");
  std::vector<std::string_view> wanted;
  for (std::string_view rest = only != nullptr ? only : ""; !rest.empty();) {
    const std::size_t bar = std::min(rest.find('|'), rest.size());
    if (bar > 0) wanted.push_back(rest.substr(0, bar));
    rest.remove_prefix(std::min(bar + 1, rest.size()));
  }
  const Run kept = [&](ListCase c) {
    const auto holds = [&](std::string_view text) { return c.where.find(text) != std::string::npos; };
    if (wanted.empty() || std::any_of(wanted.begin(), wanted.end(), holds)) run(std::move(c));
  };
  int index = 0;
  for (const CommandDoc& doc : command_docs()) {
    if (index++ % kShards != shard || doc.stage == CommandDoc::Stage::last) continue;
    add_command_cases(doc, kept);
    add_host_kind_cases(doc, kept);
    add_nested_list_cases(doc, kept);
  }
}

// A number of kB from the process's status ("VmRSS", "VmHWM"); 0 when it cannot be read.
std::size_t status_bytes(pid_t pid, std::string_view name) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(name) && line.size() > name.size() && line[name.size()] == ':') {
      return std::stoull(line.substr(name.size() + 1)) * 1024;
    }
  }
  return 0;
}

// The user CPU time the process has spent, all its threads (ended ones too), from its stat; zero when
// it cannot be read. The system time is left out: on a machine out of memory the kernel's reclaim and
// page faults, counted there, took 15 s for an answer of a few hundred milliseconds.
std::chrono::nanoseconds process_cpu(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The command name (the second field) may hold spaces; the fields after its parenthesis do not.
  const std::size_t name_end = text.rfind(')');
  if (name_end == std::string::npos) return {};
  std::istringstream fields(text.substr(name_end + 1));
  std::string skipped;
  // The state (the third field) to the major faults of the children (the thirteenth).
  for (int field = 3; field <= 13; ++field) fields >> skipped;
  unsigned long long user = 0;
  fields >> user;
  const long ticks_per_second = ::sysconf(_SC_CLK_TCK);
  if (!fields || ticks_per_second <= 0) return {};
  return std::chrono::nanoseconds(static_cast<std::int64_t>(user * (1'000'000'000ULL / ticks_per_second)));
}

// Whether the process has ended (a zombie not yet reaped, or gone).
bool process_ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t name_end = text.rfind(')');
  return name_end == std::string::npos || name_end + 2 >= text.size() || text[name_end + 2] == 'Z' ||
         text[name_end + 2] == 'X';
}

// How often a wait for an answer looks at the process, and how long it may spend no CPU time at all
// before the answer counts as never coming.
constexpr int kAnswerPollMs = 1000;
constexpr auto kStalledFor = std::chrono::seconds(120);

// Starts the peak memory of the process afresh, so it tells what one request took.
void reset_peak(pid_t pid) { std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5"; }

// A batch process on the walk-through's session: the log imported, saved, attached, projected
// and given a wind.
class WalkthroughBatch {
 public:
  explicit WalkthroughBatch(const std::filesystem::path& log) : child_({list_executable(), "batch"}) {
    const std::string bytes = testing::read_text(log);
    json::Array list;
    list.reserve(bytes.size());
    for (unsigned char c : bytes) list.emplace_back(std::uint64_t{c});
    const std::string imported = answer(batch_line(
        "parse_import_source_native",
        json::make_object({{"request", json::make_object({{"providerId", "gpx"},
                                                          {"fileName", "walkthrough.gpx"},
                                                          {"bytes", json::Value(std::move(list))}})}})));
    auto reply = json::parse(imported);
    const json::Value* value = reply ? reply->find("value") : nullptr;
    const json::Value* kf2 = value != nullptr ? value->find("bytes") : nullptr;
    if (kf2 == nullptr || !kf2->is_array()) {
      ADD_FAILURE() << imported.substr(0, 300);
      return;
    }
    std::vector<std::uint8_t> kf2_bytes;
    for (const json::Value& b : kf2->as_array()) kf2_bytes.push_back(static_cast<std::uint8_t>(b.as_unsigned()));
    expect_ok(json::to_compact(json::Value(json::make_object(
        {{"command", "write_kf2_cache_entry_binary"},
         {"bodyBase64", encode_base64(kf2_bytes)},
         {"headers", json::make_object({{"x-brightwake-cache-entry", "walkthrough.kf2"}})}}))));
    expect_ok(find_command_doc("core_session_load_snapshot")->example);
    expect_ok(R"({"command":"core_session_attach_kf2_v4_cache_entry_packed","args":{"entryName":"walkthrough.kf2","logId":"boat"}})");
    expect_ok(R"({"command":"core_session_apply_mutation","args":{"requestJson":"{\"contractName\":\"BrightwakeCoreSessionMutationRequest\",\"contractVersion\":1,\"command\":\"finalizeOpenProjection\",\"key\":\"\",\"logHandles\":[1]}"}})");
    expect_ok(R"({"command":"core_session_recompute_wind","args":{"requestJson":"{\"contractName\":\"BrightwakeWindRecomputeRequest\",\"contractVersion\":1,\"logHandles\":[1],\"windDeg\":45}"}})");
    // The log's maneuvers committed, at the session's model revision, and the host application
    // loaded: the windows and host commands a valid list reaches do their work on them.
    const json::Value info = session_info();
    const json::Value* revision = info.find("revisions");
    revision = revision != nullptr ? revision->find("modelRevision") : nullptr;
    if (revision == nullptr || !revision->is_unsigned()) {
      ADD_FAILURE() << "no session info: " << json::to_compact(info);
      return;
    }
    expect_ok(R"({"command":"core_session_recompute_maneuvers_v1_json","args":{"requestJson":"{\"contractName\":)"
              R"(\"BrightwakeManeuverRecomputeRequest\",\"contractVersion\":1,\"reason\":\"lists\",\"logHandles\":[1],)"
              R"(\"windDeg\":45,\"datasetKey\":\"lists\",\"windKey\":\"45\",\"generation\":2,\"updatedAtMs\":0,)"
              R"(\"expectedModelRevision\":)" +
              std::to_string(revision->as_unsigned()) + R"(}"}})");
    expect_ok(find_command_doc("host_application_load")->example);
  }

  pid_t pid() const { return child_.pid(); }

  // The session's info record, null when none is answered.
  json::Value session_info() { return testing::reply_value(answer(R"({"command":"core_session_info","args":{}})")); }

  // The session's open log handles, in order.
  std::vector<std::uint64_t> open_handles() {
    std::vector<std::uint64_t> handles;
    const json::Value info = session_info();
    const json::Value* open = info.find("openLogHandles");
    if (open == nullptr || !open->is_array()) return handles;
    for (const json::Value& handle : open->as_array()) {
      if (handle.is_unsigned()) handles.push_back(handle.as_unsigned());
    }
    std::sort(handles.begin(), handles.end());
    return handles;
  }

  // The session's revisions now (null when none are answered), and its model revision among them.
  json::Value revisions() {
    const json::Value info = session_info();
    const json::Value* revisions = info.find("revisions");
    return revisions != nullptr ? *revisions : json::Value();
  }
  std::optional<std::uint64_t> model_revision() {
    const json::Value all = revisions();
    const json::Value* revision = all.find("modelRevision");
    if (revision == nullptr || !revision->is_unsigned()) return std::nullopt;
    return revision->as_unsigned();
  }

  // The revisions of the walk-through's log (the first the session holds) now.
  json::Value log_revisions() {
    const json::Value projection =
        testing::reply_value(answer(R"({"command":"core_session_read_projection_packed","args":{}})"));
    const json::Value* logs = projection.find("logs");
    if (logs == nullptr || !logs->is_array() || logs->as_array().empty()) return json::Value();
    const json::Value* revisions = logs->as_array().front().find("revisions");
    return revisions != nullptr ? *revisions : json::Value();
  }

  // `line` with its model revision mark (a JSON string, maybe inside a string argument) replaced by
  // the session's model revision now.
  std::string at_current_revision(std::string line) {
    const std::size_t mark = line.find(kModelRevisionMark);
    if (mark == std::string::npos) return line;
    const std::optional<std::uint64_t> revision = model_revision();
    if (!revision) return line;
    const bool escaped = mark >= 2 && line.compare(mark - 2, 2, "\\\"") == 0;
    const std::size_t quote = escaped ? 2 : 1;
    line.replace(mark - quote, kModelRevisionMark.size() + 2 * quote, std::to_string(*revision));
    return line;
  }

  // The answer line, or empty when the process ended or stopped working without one. It is waited
  // for as long as the process keeps spending CPU time: a machine short of cores or memory slows an
  // answer (past a minute on one at load 70 with no memory left), a fault stops it.
  std::string answer(const std::string& line) {
    // The line is not copied to end it: the time is the answer's.
    child_.write_stdin(line);
    child_.write_stdin("\n");
    std::string reply;
    std::chrono::nanoseconds cpu = process_cpu(pid());
    auto progressed = std::chrono::steady_clock::now();
    while (!child_.read_line(reply, kAnswerPollMs)) {
      const std::chrono::nanoseconds now_cpu = process_cpu(pid());
      const auto now = std::chrono::steady_clock::now();
      if (process_ended(pid())) return {};
      if (now_cpu != cpu) {
        cpu = now_cpu;
        progressed = now;
      } else if (now - progressed > kStalledFor) {
        return {};
      }
    }
    return reply;
  }

 private:
  void expect_ok(const std::string& line) {
    const std::string reply = answer(line);
    EXPECT_TRUE(reply.starts_with("{\"ok\":true")) << line.substr(0, 200) << "\n" << reply.substr(0, 300);
  }

  Child child_;
};

// A raw body's batch line.
std::string body_line(std::string_view command, const std::vector<std::uint8_t>& body) {
  return json::to_compact(json::Value(json::make_object(
      {{"command", command}, {"bodyBase64", encode_base64(body)}, {"headers", json::Object{}}})));
}

std::string detached_repeated_line(WalkthroughBatch& batch, std::string_view list, std::size_t n) {
  const json::Value entry = *json::parse(crosslog_boat_entry());
  const json::Value boat("boat");
  json::Value request = json::make_object({{"entries", list == "entries" ? repeated(entry, n) : json::Array{entry}},
                                           {"openLogIds", list == "openLogIds" ? repeated(boat, n) : json::Array{boat}}});
  if (list == "crossLogOpenLogIds") request.as_object().insert("crossLogOpenLogIds", repeated(boat, n));
  // The walk-through's log is the first the batch's one session holds.
  const json::Value directory = json::make_object(
      {{"contractName", "BrightwakeCrossLogDetachedRequest"},
       {"contractVersion", json::Value(1)},
       {"requestId", json::Value(1)},
       {"expectedRevisions", batch.revisions()},
       {"expectedLogIdentities", json::make_object({{"boat", "session-1:resident-1"}})},
       {"expectedLogRevisions", json::make_object({{"boat", batch.log_revisions()}})},
       {"request", std::move(request)}});
  return body_line("core_session_compute_crosslog_detached_packed",
                   host::crosslog_envelope(json::to_compact(directory), crosslog_column_bytes()));
}

std::string packed_column_batch(std::size_t n, WalkthroughBatch& batch) {
  // Past the bound only the first mutation too many is sent, as in column_write_batch.
  n = std::min(n, kAtomicBatchBound + 1);
  constexpr std::size_t kRows = 2'300;
  std::vector<float> column(kRows);
  for (std::size_t i = 0; i < kRows; ++i) column[i] = static_cast<float>(i % 23) + static_cast<float>(1'000 + i % 997) / 1e4f;
  const auto* column_bytes = reinterpret_cast<const std::uint8_t*>(column.data());
  std::vector<std::uint8_t> data;
  data.reserve(n * kRows * sizeof(float));
  json::Array mutations, fields;
  for (std::size_t i = 0; i < n; ++i) {
    mutations.push_back(json::make_object({{"contractName", "BrightwakeCoreSessionMutationRequest"},
                                           {"contractVersion", json::Value(1)},
                                           {"command", "setValueColumn"},
                                           {"logHandle", json::Value(1)},
                                           {"key", "v" + std::to_string(i)}}));
    fields.push_back(json::make_object({{"mutationIndex", json::Value(std::uint64_t{i})},
                                        {"field", "values"},
                                        {"scalarType", "f32"},
                                        {"count", json::Value(std::uint64_t{kRows})},
                                        {"relativeOffset", json::Value(std::uint64_t{data.size()})},
                                        {"byteLength", json::Value(std::uint64_t{kRows * sizeof(float)})},
                                        {"validityOffset", json::Value()},
                                        {"validityLength", json::Value(0)},
                                        {"alignment", json::Value(std::uint64_t{host::kPackedMutationAlignment})}}));
    data.insert(data.end(), column_bytes, column_bytes + kRows * sizeof(float));
  }
  const json::Value request = json::make_object({{"contractName", std::string(core::kAtomicBatchRequestContractName)},
                                                 {"contractVersion", json::Value(1)},
                                                 {"transactionId", "lists"},
                                                 {"expectedModelRevision", json::Value(batch.model_revision().value_or(0))},
                                                 {"mutations", std::move(mutations)}});
  const auto directory = core::encode_portable_binary(
      json::make_object({{"contractName", std::string(host::kPackedMutationDirectoryContract)},
                         {"contractVersion", json::Value(1)},
                         {"fields", std::move(fields)},
                         {"request", request}}));
  if (!directory) {
    ADD_FAILURE() << directory.error();
    return {};
  }
  const std::vector<std::uint8_t> body = host::packed_atomic_mutation_envelope(*directory, data);
  return body_line("core_session_apply_atomic_mutation_batch_packed", body);
}

class RequestLists : public ::testing::TestWithParam<int> {};

TEST_P(RequestLists, every_long_list_is_answered_in_linear_work_and_bounded_memory) {
  if (!kBoundsMeanSomething) GTEST_SKIP() << "the sanitized build's times and peaks tell nothing of a request";
  const std::filesystem::path log = std::filesystem::path(BW_TESTDATA_DIR) / "gpx/maxsail_2025-06-21-ESP29375-P02.gpx";
  if (!std::filesystem::exists(log)) GTEST_SKIP() << "test data absent: " << log;
  testing::TempDir dir;
  testing::ScopedEnv data_dir("BRIGHTWAKE_DATA_DIR", (dir.path() / "data").string());
  auto batch = std::make_unique<WalkthroughBatch>(log);
  // Each case's twin a hundred times shorter, measured just before it: linear work answers the long
  // one in about a hundred times the CPU time.
  std::unordered_map<std::string, ListCase> short_cases;
  g_list_entries = kHostileEntries / 100;
  for_each_list_case(GetParam(), [&](const ListCase& c) {
    short_cases.emplace(c.where, c);
  });
  g_list_entries = kHostileEntries;
  // The case's line, once the line it needs first has opened its logs (the newest handles).
  const auto ready = [&](const ListCase& c) {
    if (c.from_session) return c.from_session(*batch);
    if (c.given.empty()) return c.line;
    const std::string opened = batch->answer(batch->at_current_revision(c.given));
    EXPECT_TRUE(opened.starts_with("{\"ok\":true")) << opened.substr(0, 300);
    const std::vector<std::uint64_t> handles = batch->open_handles();
    if (handles.size() < c.given_logs) return c.line;
    return c.after_given(handles[handles.size() - c.given_logs]);
  };
  const auto remove_opened = [&](const ListCase& c) {
    const std::vector<std::uint64_t> handles = batch->open_handles();
    if (c.opened_logs == 0 || handles.size() < c.opened_logs) return;
    const std::string line = whole_log_batch("removeLog", c.opened_logs, handles[handles.size() - c.opened_logs]);
    const std::string removed = batch->answer(batch->at_current_revision(line));
    EXPECT_TRUE(removed.starts_with("{\"ok\":true")) << removed.substr(0, 300);
  };
  // The answer with its wall time (for the benchmark's report only) and the process's CPU time.
  struct Measured {
    std::string reply;
    std::chrono::steady_clock::duration took;
    std::chrono::nanoseconds cpu;
  };
  const auto measured = [&](const std::string& given) {
    const std::string line = batch->at_current_revision(given);
    const auto cpu_before = process_cpu(batch->pid());
    const auto start = std::chrono::steady_clock::now();
    std::string reply = batch->answer(line);
    const auto took = std::chrono::steady_clock::now() - start;
    return Measured{std::move(reply), took, process_cpu(batch->pid()) - cpu_before};
  };
  std::size_t count = 0;
  const char* report_path = std::getenv("BW_LIST_REPORT");
  std::ofstream report;
  if (report_path != nullptr && *report_path != '\0') report.open(report_path, std::ios::app);
  for_each_list_case(GetParam(), [&](const ListCase& c) {
    ++count;
    SCOPED_TRACE(c.where);
    const auto short_case = short_cases.find(c.where);
    ASSERT_NE(short_case, short_cases.end());
    const auto [short_reply, short_took, short_cpu] = measured(ready(short_case->second));
    remove_opened(short_case->second);
    // A valid list does the command's work: it is taken, unless a stated bound refuses it by name.
    // The costliest entries are sent as many as the bound takes.
    constexpr std::string_view kValid = "[valid]";
    constexpr std::string_view kHeaviest = "[heaviest]";
    const bool heaviest = c.where.ends_with(kHeaviest);
    const bool valid = c.where.ends_with(kValid) || heaviest;
    const std::size_t mark = heaviest ? kHeaviest.size() : kValid.size();
    const ValidListRow* row = valid ? valid_list_row(std::string_view(c.where).substr(0, c.where.size() - mark)) : nullptr;
    const std::size_t long_entries = heaviest && row != nullptr ? heaviest_entries(*row, kHostileEntries) : kHostileEntries;
    const std::size_t short_entries =
        heaviest && row != nullptr ? heaviest_entries(*row, kHostileEntries / 100) : kHostileEntries / 100;
    const bool rows_bound = heaviest && row != nullptr && row->heaviest_bound != 0;
    const std::size_t bound = row == nullptr ? 0 : rows_bound ? row->heaviest_bound : row->bound;
    const std::string_view refusal = row == nullptr ? "" : rows_bound ? row->heaviest_refusal : row->refusal;
    const auto expect_taken = [&](const std::string& reply, std::size_t entries) {
      if (bound != 0 && entries > bound) {
        EXPECT_TRUE(reply.starts_with("{\"ok\":false")) << entries << " entries: " << reply.substr(0, 300);
        EXPECT_NE(reply.find(refusal), std::string::npos) << entries << " entries: " << reply.substr(0, 300);
      } else {
        EXPECT_TRUE(reply.starts_with("{\"ok\":true")) << entries << " entries: " << reply.substr(0, 300);
      }
    };
    if (valid) expect_taken(short_reply, short_entries);
    const std::string line = ready(c);
    const std::size_t before = status_bytes(batch->pid(), "VmRSS");
    reset_peak(batch->pid());
    const auto [reply, took, cpu] = measured(line);
    const std::size_t peak = status_bytes(batch->pid(), "VmHWM");
    remove_opened(c);
    if (report.is_open()) {
      // The case (marked when it went unanswered), its answer's milliseconds, the short twin's, the
      // request's bytes, the peak's growth, the answer's CPU milliseconds.
      report << c.where << (reply.empty() ? " (no answer)" : "") << '\t'
             << std::chrono::duration<double, std::milli>(took).count() << '\t'
             << std::chrono::duration<double, std::milli>(short_took).count() << '\t' << line.size() << '\t'
             << (peak > before ? peak - before : 0) << '\t' << std::chrono::duration<double, std::milli>(cpu).count()
             << '\n';
    }
    if (reply.empty()) {
      ADD_FAILURE() << "no answer";
      batch = std::make_unique<WalkthroughBatch>(log);
      return;
    }
    // Within the bound, or within linear growth of the short twin's CPU time (a quadratic reader
    // takes ten thousand times as long).
    EXPECT_TRUE(cpu <= kCpuBound || cpu <= short_cpu * kLinearGrowth + kLinearSlack)
        << std::chrono::duration_cast<std::chrono::milliseconds>(cpu).count() << " ms of CPU, short twin "
        << std::chrono::duration_cast<std::chrono::milliseconds>(short_cpu).count() << " ms: " << reply.substr(0, 200);
    EXPECT_TRUE(reply.starts_with("{\"ok\":")) << reply.substr(0, 200);
    if (valid) expect_taken(reply, long_entries);
    if (row != nullptr && row->once) {
      const auto told = [&](const std::string& text) {
        std::size_t n = 0;
        for (std::size_t at = text.find(refusal); at != std::string::npos; at = text.find(refusal, at + 1)) ++n;
        return n;
      };
      EXPECT_EQ(told(reply), told(short_reply)) << "the refusal is told as often as the entry is repeated";
    }
    if (before != 0 && peak != 0) {
      EXPECT_LE(peak, before + kMemorySlackBytes + kMemoryFactor * line.size())
          << "request " << line.size() << " bytes, peak " << peak << ", before " << before;
    }
  });
  if (std::getenv("BW_LIST_ONLY") == nullptr) {
    EXPECT_GT(count, 10u);
  }
}

INSTANTIATE_TEST_SUITE_P(Commands, RequestLists, ::testing::Range(0, kShards));

// The example request of `command` with `members` of its request record replaced: the record in
// "requestJson" when the example has one, else the named arguments themselves ("a.b" names a member
// of a member, "a.0" the first element of a list).
std::string changed_example(std::string_view command, const std::vector<std::pair<std::string, json::Value>>& members) {
  auto line = json::parse(find_command_doc(command)->example);
  json::Value& args = *line->as_object().find("args");
  json::Value* text = args.as_object().find("requestJson");
  json::Value request = text != nullptr ? *json::parse(text->as_string()) : args;
  for (const auto& [path, value] : members) {
    json::Value* at = &request;
    std::string_view rest = path;
    for (std::size_t dot; (dot = rest.find('.')) != std::string_view::npos; rest.remove_prefix(dot + 1)) {
      const std::string key(rest.substr(0, dot));
      if (at->is_array()) {
        at = &at->as_array().at(std::stoul(key));
        continue;
      }
      if (at->as_object().find(key) == nullptr) at->as_object().insert(key, json::Object{});
      at = at->as_object().find(key);
    }
    at->as_object().insert(std::string(rest), value);
  }
  if (text == nullptr) {
    args = std::move(request);
  } else {
    *text = json::Value(json::to_compact(request));
  }
  return json::to_compact(*line);
}

TEST(RequestTimes, a_time_beyond_what_a_clock_holds_is_refused_naming_its_field) {
  const std::filesystem::path log = std::filesystem::path(BW_TESTDATA_DIR) / "gpx/maxsail_2025-06-21-ESP29375-P02.gpx";
  if (!std::filesystem::exists(log)) GTEST_SKIP() << "test data absent: " << log;
  testing::TempDir dir;
  testing::ScopedEnv data_dir("BRIGHTWAKE_DATA_DIR", (dir.path() / "data").string());
  WalkthroughBatch batch(log);
  const double beyond = 8.64e15 + 1e3;
  // A mutation of the walk-through's log, and a complete level of one row.
  const auto mutation_example = [](std::initializer_list<std::pair<std::string, json::Value>> members) {
    std::vector<std::pair<std::string, json::Value>> all{{"logHandles", json::Value()}, {"logHandle", json::Value(1)}};
    all.insert(all.end(), members.begin(), members.end());
    return changed_example("core_session_apply_mutation", all);
  };
  const auto level = [](double created_at_ms, double ts) {
    return json::make_object({{"stride", json::Value(1)},
                              {"length", json::Value(1)},
                              {"source", json::Value("example")},
                              {"createdAtMs", json::Value(created_at_ms)},
                              {"timestamps", json::Array{json::Value(ts)}},
                              {"values", json::Array{json::Value(1.0)}},
                              {"rowIndexes", json::Array{json::Value(0)}}});
  };
  const struct {
    std::string line;
    std::string field;
  } cases[] = {
      {changed_example("core_session_plan_race_cut", {{"prestartMinutes", 1e16}}), "prestartMinutes"},
      {changed_example("core_session_plan_race_cut", {{"sliderEndTs", beyond}}), "sliderEndTs"},
      {changed_example("core_session_plan_race_cut", {{"sliderStartTs", -beyond}}), "sliderStartTs"},
      {changed_example("core_session_get_selection_result", {{"timeRange.fromTsMs", -beyond}}), "timeRange.fromTsMs"},
      {changed_example("core_session_get_selection_result", {{"timeRange.toTsMs", beyond}}), "timeRange.toTsMs"},
      {changed_example("core_session_apply_analysis_control_intent", {{"fromTsMs", 0.0}, {"toTsMs", beyond}}), "toTsMs"},
      {changed_example("core_session_apply_lines_request", {{"anchorTsMs", beyond}}), "anchorTsMs"},
      {changed_example("core_session_apply_lines_request", {{"action", "race_snapshot"}, {"raceStartTime", -beyond}}),
       "raceStartTime"},
      {changed_example("core_session_inspect_graph_times", {{"timestampsMs", json::Array{json::Value(beyond)}}}),
       "timestampsMs"},
      {changed_example("core_session_plan_race_cut", {{"nowMs", beyond}}), "nowMs"},
      {changed_example("core_session_apply_lines_request", {{"nowMs", -beyond}}), "nowMs"},
      {changed_example("core_session_prepare_track_window_payload_packed",
                       {{"timeWindow", json::make_object({{"fromTsMs", 0.0}, {"toTsMs", beyond}})}}),
       "timeWindow.toTsMs"},
      {changed_example("parse_import_source_native", {{"request.providerId", "universal-csv"},
                                                      {"request.sourceModifiedAtMs", json::Value(std::int64_t{-9'000'000'000'000'000})}}),
       "sourceModifiedAtMs"},
      {changed_example("merge_import_sources_native",
                       {{"request.sources.0.sourceModifiedAtMs", json::Value(std::int64_t{9'000'000'000'000'000})}}),
       "sourceModifiedAtMs"},
      {changed_example("inspect_universal_csv_native", {{"request.sourceModifiedAtMs", json::Value(std::int64_t{10'000'000'000'000'000})}}),
       "sourceModifiedAtMs"},
      {changed_example("inspect_universal_csv_native", {{"request.sourceModifiedAtMs", json::Value(std::int64_t{-10'000'000'000'000'000})}}),
       "sourceModifiedAtMs"},
      {changed_example("core_session_build_race_window_payload", {{"progressRaceStartTs", 1e16}}), "progressRaceStartTs"},
      {changed_example("encode_kf2_columnar_bytes", {{"request.integrityContext.nowMs", beyond}}),
       "integrityContext.nowMs"},
      {changed_example("core_session_calculate_legs",
                       {{"offsetMarkOverrides", *json::parse(R"([{"raceKey":"all","markType":"W","x":0,"y":0,"targetTs":1e17}])")}}),
       "offsetMarkOverrides[0].targetTs"},
      {changed_example("core_session_calculate_legs",
                       {{"manualReachStartM1Overrides",
                         *json::parse(R"([{"raceKey":"all","x":0,"y":0,"targetTs":0},{"raceKey":"all","x":0,"y":0,"updatedTs":-1e17}])")}}),
       "manualReachStartM1Overrides[1].updatedTs"},
      {mutation_example({{"command", "deleteMultiscaleLevel"}, {"key", "speed"}, {"levelId", "l1"}, {"updatedAtMs", beyond}}),
       "updatedAtMs"},
      {mutation_example({{"command", "setMultiscaleLevel"},
                         {"key", "speed"},
                         {"levelId", "l1"},
                         {"updatedAtMs", 0.0},
                         {"multiscaleLevel", level(beyond, 0.0)}}),
       "multiscaleLevel.createdAtMs"},
      {mutation_example({{"command", "setMultiscaleLevel"},
                         {"key", "speed"},
                         {"levelId", "l1"},
                         {"updatedAtMs", 0.0},
                         {"multiscaleLevel", level(0.0, -beyond)}}),
       "multiscaleLevel.timestamps"},
      {mutation_example({{"command", "setSubsetSeries"},
                         {"key", "speed"},
                         {"values", json::Array{json::Value(1.0), json::Value(2.0)}},
                         {"indexes", json::Array{json::Value(0), json::Value(1)}},
                         {"timestamps", json::Array{json::Value(0.0), json::Value(beyond)}}}),
       "timestamps"},
      {mutation_example({{"command", "shiftLogTime"},
                         {"offsetMs", 1000.0},
                         {"expectedLength", 1},
                         {"metadataSnapshot", json::make_object({{"raceStartTime", beyond}})}}),
       "metadataSnapshot.raceStartTime"},
      {mutation_example({{"command", "shiftLogTime"},
                         {"offsetMs", 8.64e15},
                         {"expectedLength", 1},
                         {"metadataSnapshot", json::make_object({{"startTs", 1.75e12}})}}),
       "offsetMs"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line.substr(0, 160));
    const std::string reply = batch.answer(c.line);
    EXPECT_TRUE(reply.starts_with("{\"ok\":false")) << reply.substr(0, 300);
    EXPECT_NE(reply.find(c.field + " gives a time outside what a clock holds"), std::string::npos) << reply.substr(0, 300);
  }
  // Times that are only searched for, clamped or compared are taken as they come: a race cut's range
  // (the cut is made), the video window's analysis range (clamped to the logs' span), the moment a
  // saved or open log is checked at (no time of the log is then too late), a cross-log entry's race
  // start (compared with its rows' times) and an offset mark placed by hand (one far from every
  // episode is ignored).
  const std::string answered[] = {
      changed_example("core_session_detect_offset_marks",
                      {{"overrides", *json::parse(R"([{"raceKey":"all","markType":"W","x":0,"y":0,"clusterTs":1e17}])")}}),
      changed_example("core_session_cut_kf2_v4_cache_entry_packed", {{"toTsMs", beyond}}),
      changed_example("core_session_build_video_window_payload",
                      {{"analysisRange", json::make_object({{"mode", "fixed"}, {"fromTsMs", 0.0}, {"toTsMs", beyond}})}}),
      changed_example("analyze_kf2_log_integrity_native", {{"request.nowMs", beyond}}),
      changed_example("core_session_analyze_log_integrity", {{"nowMs", beyond}}),
      changed_example("core_session_analyze_log_integrity", {{"nowMs", -beyond}}),
      // A line observation's time: nothing the Lines actions work out from it needs a clock.
      changed_example("core_session_apply_lines_request",
                      {{"action", "normalize_observation"},
                       {"observation", *json::parse(R"({"contractName":"BrightwakeLineObservation","contractVersion":1,)"
                                                    R"("id":"11111111-2222-4333-8444-555555555555","kind":"start_signal",)"
                                                    R"("tsMs":1e17})")}}),
      // A VKX cut's prestart needs only to be finite and not negative.
      changed_example("core_session_plan_vkx_race_cut", {{"prestartMinutes", 1e16}}),
      changed_example("compute_crosslog_derived_packed",
                      {{"request.entries", *json::parse(R"([{"logId":"a","length":0,"raceStartTime":1e17,)"
                                                        R"("ts":{"type":"f64","bytes":{"offset":0,"byteLength":0},"length":0},)"
                                                        R"("x":{"type":"f64","bytes":{"offset":0,"byteLength":0},"length":0},)"
                                                        R"("y":{"type":"f64","bytes":{"offset":0,"byteLength":0},"length":0},)"
                                                        R"("updistabs":{"type":"f64","bytes":{"offset":0,"byteLength":0},"length":0}}])")}}),
  };
  for (const std::string& line : answered) {
    const std::string reply = batch.answer(line);
    EXPECT_TRUE(reply.starts_with("{\"ok\":true")) << line.substr(0, 160) << "\n" << reply.substr(0, 300);
  }
}

}  // namespace
}  // namespace bw::app
