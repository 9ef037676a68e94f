// The export document and the video window over 60 logs with legs: 108,000 rows each, a tack or
// gybe every 90 s stored as detection stores them, and a leg list per log.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench_pool.h"
#include "brightwake/core/windows/export/export_document.h"
#include "brightwake/core/windows/export/export_document_render.h"
#include "brightwake/core/windows/video/video_window_payload.h"
#include "brightwake/json/reader.h"
#include "brightwake/json/record.h"
#include "fleet_logs.h"

namespace {

using namespace bw::core;
namespace json = bw::json;

// The three constants tie events to rows: at 10 Hz a board of 90 s is 900 rows and a leg of 600 s
// is 6,000 rows. The literals 900, 6000, 120 and 18 below have to change with them.
constexpr double kStartMs = 1.75e12;
constexpr double kBoardMs = 90'000;
constexpr double kLegMs = 600'000;

// Maneuver data and a leg list following the fleet's boards and legs (3 h: 120 boards, 18 legs).
ResidentSession fleet_with_events() {
  ResidentSession session = bw::bench::make_fleet(bw::bench::kLogs);
  bw::bench::add_race_legs(session);
  // The loop walks a copy of the handles, so it does not depend on what mutable access does to the
  // session meanwhile.
  for (std::uint64_t handle : std::vector<std::uint64_t>(session.log_order)) {
    ResidentLog* log = session.mutable_log_for_handle(handle);
    json::Array tacks, gybes;
    // Events sit on the boundaries between boards, so 120 boards give 119 events. Odd ones go from
    // P to S and even ones from S to P, which makes each event start on the tack where the one
    // before it ended.
    for (int k = 1; k < 120; ++k) {
      const double ts = kStartMs + k * kBoardMs;
      // The leg is the elapsed time divided by the leg length, cut to a whole number, and even
      // legs are upwind. Event 6 at 540 s falls in leg 0 and is a tack; event 7 at 630 s falls in
      // leg 1 and is a gybe.
      const bool upwind = static_cast<long>(k * kBoardMs / kLegMs) % 2 == 0;
      json::Object values;
      // The three values are equal within an event and cycle with its number from 1.0 to 3.4.
      for (const char* key : {"lossm", "minSpeed", "maneuvervmg"}) values.insert(key, json::Value(1.0 + k % 7 * 0.4));
      (upwind ? tacks : gybes)
          .push_back(json::make_object({{"type", upwind ? "tack" : "gybe"},
                                        {"eventTs", ts},
                                        {"sourceIndex", static_cast<std::uint64_t>(k * 900)},
                                        {"fromTack", k % 2 ? "P" : "S"},
                                        {"toTack", k % 2 ? "S" : "P"},
                                        {"values", json::Value(std::move(values))}}));
    }
    log->maneuver_data = std::make_shared<const json::Value>(json::make_object(
        {{"eventsByType", json::make_object({{"gybe", std::move(gybes)}, {"tack", std::move(tacks)}})}}));
    json::Array legs;
    // Both indexes are inclusive. The last leg runs from row 102,000 to 107,999, the final row of
    // the log, and the alternation of kinds matches the upwind test above.
    for (int n = 0; n < 18; ++n) {
      legs.push_back(json::make_object({{"legNo", static_cast<std::uint64_t>(n + 1)},
                                        {"kind", n % 2 ? "downwind" : "upwind"},
                                        {"startIndex", static_cast<std::uint64_t>(n * 6000)},
                                        {"endIndex", static_cast<std::uint64_t>(n * 6000 + 5999)}}));
    }
    log->annotations.push_back({"legList", json::Value(std::move(legs))});
    log->metadata.team_name = "Team " + log->log_id;
    log->metadata.race_start_time = kStartMs;
  }
  return session;
}

// The window request must be valid JSON, since the parsed value is taken directly.
ExportDocumentRequest export_request(std::string window_id, std::string_view window_request) {
  ExportDocumentRequest r;
  r.contract_name = "BrightwakeExportDocumentRequest";
  r.contract_version = 1;
  r.window_id = std::move(window_id);
  r.window_request = *json::parse(window_request);
  r.header_lines = {"Benchmark regatta"};
  return r;
}

// One export request per window the core exports, each document with all of its sections.
std::vector<ExportDocumentRequest> window_export_requests() {
  // The position in this list is the window argument of BM_ExportDocumentOfWindow, from 0 for
  // maneuvers-list to 6 for xy-correlations. A new entry needs its index added to that
  // registration, and a reordering changes which window an argument names.
  return {
      export_request("maneuvers-list", R"({"contractName":"BrightwakeManeuversWindowRequest","contractVersion":1,
                                          "allowedTypeIds":["tack","gybe"],"activeType":"tack"})"),
      export_request("maneuvers-summary", R"({"contractName":"BrightwakeManeuversWindowRequest","contractVersion":1,
                                             "allowedTypeIds":["tack","gybe"],"activeType":"gybe"})"),
      export_request("values", R"({"contractName":"BrightwakeValuesWindowRequest","contractVersion":3})"),
      export_request("race", R"({"contractName":"BrightwakeRaceWindowRequest","contractVersion":2,
                                 "metricKeys":["vmg","sog"],"windDegrees":220})"),
      export_request("start", R"({"contractName":"BrightwakeStartWindowRequest","contractVersion":1,
                                  "windAngleDeg":220})"),
      export_request("segments", R"({"contractName":"BrightwakeSegmentsWindowRequest","contractVersion":1,
                                     "metricKey":"sog","mode":"max","durationSeconds":[10,60],
                                     "sort":["duration",10000,"desc"]})"),
      export_request("xy-correlations", R"({"contractName":"BrightwakeXyWindowRequest","contractVersion":2,
                                            "xMetricKey":"sog","yMetricKey":"vmg"})"),
  };
}

// One document built, rendered and written as the host answers it; false once it failed.
bool export_once(benchmark::State& state, ResidentSession& session, const ExportDocumentRequest& request,
                 std::size_t& rows, std::size_t& bytes) {
  // Errors are reported under the window's id, because one benchmark runs through several windows.
  // The caller has to stop iterating when it gets false.
  auto document = build_export_document(session, request, bw::bench::executor_of(state));
  if (!document) {
    state.SkipWithError((request.window_id + ": " + document.error().front().message).c_str());
    return false;
  }
  // Rows are counted before the document is moved into the writer on the next statement. Both
  // totals are added to, not set, so that a caller can sum over several documents.
  for (const ExportSection& section : document->sections) rows += section.rows.size();
  std::string text = write_export_document_text(std::move(*document), bw::bench::executor_of(state));
  bytes += text.size();
  benchmark::DoNotOptimize(text);
  return true;
}

// The documents of every window the core exports, one after another.
void BM_ExportDocumentAllSections(benchmark::State& state) {
  ResidentSession session = fleet_with_events();
  const std::vector<ExportDocumentRequest> requests = window_export_requests();
  std::size_t bytes = 0;
  std::size_t rows = 0;
  for (auto _ : state) {
    // Resetting here makes the counters describe one pass over the windows, however many
    // iterations run.
    bytes = rows = 0;
    for (const ExportDocumentRequest& request : requests) {
      if (!export_once(state, session, request, rows, bytes)) return;
    }
  }
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["document_MiB"] = static_cast<double>(bytes) / 1048576.0;
}
BENCHMARK(BM_ExportDocumentAllSections)->Apply(bw::bench::with_and_without_pool);

// The document of one window (the second argument: its place in the list above) with all its sections.
void BM_ExportDocumentOfWindow(benchmark::State& state) {
  ResidentSession session = fleet_with_events();
  const std::vector<ExportDocumentRequest> requests = window_export_requests();
  // The pool is argument 0, where executor_of looks by default, so the window is argument 1. An
  // index beyond the list makes at throw.
  const ExportDocumentRequest& request = requests.at(static_cast<std::size_t>(state.range(1)));
  state.SetLabel(request.window_id);
  std::size_t bytes = 0;
  std::size_t rows = 0;
  for (auto _ : state) {
    bytes = rows = 0;
    if (!export_once(state, session, request, rows, bytes)) return;
  }
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["document_MiB"] = static_cast<double>(bytes) / 1048576.0;
}
// The product of two pool settings and seven windows gives 14 runs, each labelled with its
// window's id.
BENCHMARK(BM_ExportDocumentOfWindow)
    ->ArgNames({"pool", "window"})
    ->ArgsProduct({{0, 1}, {0, 1, 2, 3, 4, 5, 6}})
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

// The video window's lane form with 200 files on two lanes and every log's events.
void BM_VideoWindowPayload(benchmark::State& state) {
  ResidentSession session = fleet_with_events();
  VideoWindowRequest request;
  request.contract_name = "BrightwakeVideoWindowRequest";
  request.contract_version = 1;
  for (int i = 0; i < 200; ++i) {
    VideoMediaAssociation a;
    a.id = "clip-" + std::to_string(i);
    // Clips alternate between the lanes. One starts every 60 s and lasts 65 s, so neighbours
    // overlap by 5 s across lanes, while clips on the same lane start 120 s apart and leave a gap
    // of 55 s.
    a.lane_id = i % 2 ? "camera-2" : "camera-1";
    a.kind = "video";
    a.file_ref = {"clips/" + a.id, a.id + ".mp4", 1, 1};
    // Clip 180 starts exactly three hours after kStartMs, so the last 20 clips begin after the
    // final row of a three-hour log.
    a.recorded_start_ts_ms = kStartMs + i * 60'000.0;
    a.duration_ms = 65'000;
    request.associations.push_back(std::move(a));
  }
  for (auto _ : state) {
    auto payload = build_video_window_payload(session, request);
    if (!payload) state.SkipWithError(payload.error().front().message.c_str());
    // Writing the payload as JSON text is timed together with building it.
    std::string text = json::write_contract_compact(*payload);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_VideoWindowPayload)->Unit(benchmark::kMillisecond);

}  // namespace
