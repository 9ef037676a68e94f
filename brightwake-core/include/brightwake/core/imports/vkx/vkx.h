// Vakaros VKX logs: the fixed-length record stream, the boat log, the start line with its RaceSense
// mark logs, the "vkx" import entry and the merge of start events across sources.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brightwake/core/imports/canonical_import_record.h"
#include "brightwake/core/imports/import_result.h"
#include "brightwake/core/imports/merge.h"
#include "brightwake/foundation/result.h"
#include "brightwake/json/value.h"

namespace bw::core {

inline constexpr std::string_view kVkxProviderId = "vkx";
inline constexpr std::string_view kVkxEmptyBytesMessage = "Vakaros VKX import bytes are empty.";
inline constexpr std::string_view kVkxNoRowsMessage = "Vakaros VKX contains no valid location rows.";
// Load sensors are keyed by free text, so their names count against the import's bound.
inline constexpr std::size_t kMaxVkxValueNames = kMaxImportValueColumns;
// Metres per second to knots, as the device's readers convert.
inline constexpr double kVkxKnotsPerMetrePerSecond = 1.9438452;

// A value column of the location rows, NaN where a row has no value of that name.
struct VkxValueColumn {
  std::string name;
  std::vector<float> values;
};

// The location rows in strictly increasing time, columnar; value columns ordered by name.
struct VkxLocationRows {
  std::vector<std::int64_t> time;
  std::vector<double> latitude;
  std::vector<double> longitude;
  std::vector<VkxValueColumn> values;
  std::size_t size() const { return time.size(); }
};

// A start-line position ping; side 0 is the pin (port end), 1 the committee boat (starboard end).
struct VkxLinePing {
  std::int64_t time = 0;
  double latitude = 0;
  double longitude = 0;
  std::uint8_t side = 0;
};

// Race timer event types the decoder keeps.
inline constexpr std::uint8_t kVkxRaceStart = 3;
inline constexpr std::uint8_t kVkxRaceEnd = 4;

// A race timer event kept by the decoder: a race start or a race end.
struct VkxTimerEvent {
  std::int64_t time = 0;
  std::uint32_t sequence = 0;
  std::uint8_t type = 0;
};

// A race start with the position of the row nearest to it.
struct VkxStartPoint {
  std::int64_t time = 0;
  double latitude = 0;
  double longitude = 0;
};

struct VkxMarkFix {
  // The next race start and its 1-based number, present within the minute before it.
  std::optional<std::int64_t> startTs;
  std::optional<float> sog;  // knots, from the previous fix
  std::optional<float> cog;  // degrees [0, 360), from the previous fix
  std::optional<std::uint32_t> raceNumber;
  std::int64_t time = 0;
  double latitude = 0;
  double longitude = 0;
};

struct VkxMarkTrack {
  std::vector<VkxMarkFix> fixes;
  std::uint8_t side = 0;
};

struct VkxRecordSet {
  std::optional<std::int64_t> raceStartTime;
  std::optional<std::pair<double, double>> portStart;
  std::optional<std::pair<double, double>> stbdStart;
  VkxLocationRows rows;
  Kf2ChangeSeriesBytes inRace;
  json::Array valueRegistryPatches;
  std::vector<VkxMarkTrack> markTracks;
  json::Value startEvents;
  json::Value eventStats;
  json::Value parseDiagnostics;
};

// What the start-line analysis adds to a record set; the decoder's counters join eventStats later.
struct VkxStartLineAnalysis {
  std::optional<std::int64_t> raceStartTime;
  std::optional<std::pair<double, double>> portStart;
  std::optional<std::pair<double, double>> stbdStart;
  std::vector<VkxMarkTrack> markTracks;
  json::Value startEvents;
  json::Object eventStats;
};

// One stretch of continuous pings of one line end: first and last time.
struct VkxPingRun {
  std::int64_t first = 0;
  std::int64_t last = 0;
  bool operator==(const VkxPingRun&) const = default;
};

Result<VkxRecordSet> decode_vkx_records(std::span<const std::uint8_t> bytes);
// Index of the row nearest in time to t, the earlier row winning a tie; `times` ascending, not empty.
std::size_t vkx_nearest_row(std::span<const std::int64_t> times, std::int64_t t);

// Start-line analysis of the final rows, the kept line pings, the race-start times in file order and the
// kept timer events.
VkxStartLineAnalysis analyse_vkx_start_line(const VkxLocationRows& rows, std::span<const VkxLinePing> pings,
                                            std::span<const std::int64_t> start_times,
                                            std::span<const VkxTimerEvent> timer_events);
std::vector<VkxPingRun> vkx_continuous_ping_runs(std::span<const VkxLinePing> pings);
std::vector<VkxMarkFix> build_vkx_mark_track(std::span<const VkxLinePing> pings,
                                             std::span<const VkxStartPoint> start_points);

Result<CanonicalImportRecord> build_vkx_log(VkxRecordSet records, std::string_view file_name,
                                            std::optional<json::Value> metadata_patch);
Result<CanonicalImportRecord> build_racesense_mark_logs(const VkxMarkTrack& track, std::string_view marks_title,
                                                        std::string_view file_name, const json::Value& boat_meta);

// The "vkx" provider: the boat log alone, or an envelope of boat and RaceSense mark splits.
Result<NativeImportResult> import_vkx(std::span<const std::uint8_t> bytes, std::string_view file_name,
                                      std::optional<json::Value> metadata_patch,
                                      std::optional<std::string> payload_mode,
                                      Executor& executor = sequential_executor());
// The one-log road of a merge source: the boat log only.
Result<CanonicalImportRecord> parse_vkx_for_dispatch(std::span<const std::uint8_t> bytes, std::string_view file_name,
                                                     std::optional<json::Value> metadata_patch);

// Gathers the "vkxStartEvents" of every source into `merged_meta` and writes the earliest default
// start set's time and line ends; never fails.
void merge_vkx_start_events(json::Value& merged_meta, const std::vector<ParsedImportSource>& sources);

}  // namespace bw::core
