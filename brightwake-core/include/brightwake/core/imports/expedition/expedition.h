// Expedition logs, keyed (channel number and value pairs per line) and flat (one cell per column):
// the layout scan, channel keys, boats joined into the primary boat, per-boat samples and the import.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "brightwake/core/imports/canonical_import_record.h"
#include "brightwake/core/imports/import_result.h"
#include "brightwake/core/imports/record_builders.h"
#include "brightwake/core/imports/telemetry_rows.h"
#include "brightwake/foundation/result.h"
#include "brightwake/json/value.h"

namespace bw::core {

struct ExpeditionLayout {
  std::string version;
  std::string namesLine;
  std::string keyedLine;
  std::string versionLine;
  std::vector<std::string> columnNames;
  std::optional<std::string> logVersion;
  std::size_t utcColumn = 0;
  bool isFlat = false;
};

// Saturating counters shared by the import, the join and the fold.
struct ExpeditionCounters {
  std::uint32_t sourceDataRows = 0;
  std::uint32_t skippedInvalidCoreRows = 0;
  std::uint32_t metadataRows = 0;
  std::uint32_t parsedRows = 0;
  std::uint32_t skippedExtraValueColumns = 0;
};

// Distinct value keys one import keeps; further keys are dropped and counted.
inline constexpr std::size_t kMaxExpeditionValueKeys = 512;

std::optional<ExpeditionLayout> scan_expedition_layout(std::string_view text);
std::string normalise_expedition_channel_name(std::string_view name);
std::string expedition_channel_key(std::string_view name);
bool is_expedition_angle_key(std::string_view key);
// Signed 64-bit integer: optional sign, one or more ASCII digits, no overflow; the text trimmed first.
std::optional<std::int64_t> parse_expedition_integer(std::string_view text);
// Channel number to channel name from the keyed and names header lines.
std::map<std::int64_t, std::string> build_expedition_channel_table(std::string_view keyed_line,
                                                                   std::string_view names_line);
std::optional<std::string_view> builtin_expedition_channel_name(std::int64_t number);
json::Value build_expedition_metadata(const ExpeditionLayout& layout, std::optional<double> gun_time,
                                      std::optional<double> port_lat, std::optional<double> port_lon,
                                      std::optional<double> stbd_lat, std::optional<double> stbd_lon,
                                      std::optional<std::string> boat_id);
json::Value build_boat_title_metadata(std::optional<json::Value> metadata_patch, std::string_view title,
                                      std::optional<std::string> boat_id);

struct ExpeditionJoin {
  std::vector<ExpeditionChannelRow> rows;
  std::vector<std::string> joinedIds;
};
inline constexpr double kExpeditionJoinToleranceMeters = 25.0;
// Rows in file order; boat ids that record the primary boat's track (or none) merge into it.
ExpeditionJoin join_expedition_boats(std::vector<ExpeditionChannelRow> rows);

struct ExpeditionBoat {
  std::optional<double> gunTime;
  std::optional<double> portStartLat, portStartLon, stbdStartLat, stbdStartLon;
  std::vector<TelemetryRow> trackRows;
  std::map<std::string, std::vector<std::pair<double, float>>> sourceSeries;
  std::optional<double> lastTs;
  std::unordered_map<std::string, double> current;
};
struct ExpeditionBoats {
  std::map<std::string, ExpeditionBoat> byId;
  std::vector<std::string> order;  // first appearance, boats with track rows only
};
struct ExpeditionFoldOptions {
  bool hasPitchColumn = false;
  bool hasHeelColumn = false;
  bool isFlat = false;
  const std::map<std::string, float>* addGainByKey = nullptr;
};
// Takes each row's values over (the rows are left without them).
ExpeditionBoats fold_expedition_boats(std::span<ExpeditionChannelRow> rows, const ExpeditionFoldOptions& options,
                                      ExpeditionCounters& counters);
// Speed and course from neighbouring positions where the log gave none; rows sorted by time.
void derive_expedition_speed_and_course(std::vector<TelemetryRow>& rows);
// The boat's joined-source fields as change series, one entry per row index (the value in force there).
void attach_source_change_series(CanonicalImportRecord& record, const ExpeditionBoat& boat);

Result<NativeImportResult> parse_expedition_csv(std::span<const std::uint8_t> bytes, std::string_view file_name,
                                                std::optional<json::Value> metadata_patch,
                                                std::optional<std::string> payload_mode,
                                                std::optional<std::map<std::string, float>> add_gain_by_key);

}  // namespace bw::core
