// Expedition logs, keyed (channel number and value pairs per line) and flat (one cell per column):
// the layout scan, channel keys, boats joined into the primary boat, per-boat samples and the import.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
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

inline constexpr std::size_t kMaxExpeditionValueKeys = kMaxImportValueColumns;

std::optional<ExpeditionLayout> scan_expedition_layout(std::string_view text);
// The same on the text's lines (`split_text_lines`), when the caller has them.
std::optional<ExpeditionLayout> scan_expedition_layout(std::span<const std::string_view> lines);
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

// Value keys of one import by number, so that rows hold numbers rather than names.
class ExpeditionKeys {
 public:
  ExpeditionKeys() = default;
  ExpeditionKeys(const ExpeditionKeys&) = delete;
  ExpeditionKeys& operator=(const ExpeditionKeys&) = delete;
  ExpeditionKeys(ExpeditionKeys&&) = default;
  ExpeditionKeys& operator=(ExpeditionKeys&&) = default;
  std::uint32_t intern(std::string_view name);
  const std::string& name(std::uint32_t key) const { return names_[key]; }
  std::size_t size() const { return names_.size(); }

 private:
  std::deque<std::string> names_;  // a deque keeps each name in place for the views below
  std::unordered_map<std::string_view, std::uint32_t> ids_;
};

struct ExpeditionValue {
  std::uint32_t key = 0;
  double value = 0;
};

// Data rows in file order; row r holds values[begin[r], begin[r + 1]), each key at most once.
struct ExpeditionRows {
  ExpeditionKeys keys;
  std::vector<std::string> boatNames;
  std::vector<std::uint32_t> boat;
  std::vector<double> timeMs;
  std::vector<std::uint32_t> begin{0};
  std::vector<ExpeditionValue> values;

  std::size_t size() const { return timeMs.size(); }
  std::uint32_t boat_index(std::string_view name);
  // Starts a row; `set_value` then writes into it (a key set twice keeps the later value).
  void add_row(std::uint32_t boat_index, double time_ms);
  void set_value(std::uint32_t key, double value);

 private:
  std::unordered_map<std::string, std::uint32_t> boatIndex_;
  std::vector<std::uint32_t> slotStamp_;  // per key: 1 + the row that last set it
  std::vector<std::uint32_t> slot_;       // per key: its place in `values` for that row
};

inline constexpr std::uint32_t kNoExpeditionRow = UINT32_MAX;

// The rows the fold reads, in order: each applies its source rows' values in turn (later ones win),
// then the position the join interpolated for it, if any.
struct ExpeditionJoin {
  std::vector<std::uint32_t> head;        // first source row of each row
  std::vector<std::uint32_t> nextSource;  // per source row: the next one merged into the same row
  std::vector<std::optional<std::pair<double, double>>> interpolated;  // per row, or empty
  std::vector<std::string> joinedIds;
};
// Every source row as its own row, in file order.
ExpeditionJoin unjoined_expedition_rows(std::size_t rows);
inline constexpr double kExpeditionJoinToleranceMeters = 25.0;
// Rows in time order; boat ids that record the primary boat's track (or none) merge into it (their
// rows are rewritten to the primary boat with their keys prefixed).
ExpeditionJoin join_expedition_boats(ExpeditionRows& rows);

// One boat's samples in time order; a value column holds the absent marker where a sample has none.
struct ExpeditionTrack {
  std::string id;
  std::optional<double> gunTime;
  std::optional<double> portStartLat, portStartLon, stbdStartLat, stbdStartLon;
  std::vector<double> times, latitudes, longitudes;
  std::vector<std::pair<std::uint32_t, std::vector<float>>> columns;  // by key
  std::map<std::string, std::vector<std::pair<double, float>>> sourceSeries;
};

struct ExpeditionBoat {
  std::optional<double> gunTime;
  std::optional<double> portStartLat, portStartLon, stbdStartLat, stbdStartLon;
  std::vector<TelemetryRow> trackRows;
  std::map<std::string, std::vector<std::pair<double, float>>> sourceSeries;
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
// Boats in order of first appearance, those with track rows only (the named keys the fold reads are
// added to the rows' keys).
std::vector<ExpeditionTrack> fold_expedition_tracks(ExpeditionRows& rows, const ExpeditionJoin& join,
                                                    const ExpeditionFoldOptions& options, ExpeditionCounters& counters);
// The usual log, one boat whose times never go back, folded as its lines are read: no rows are kept,
// and the tracks equal those of the rows through the join and the fold. `add_row` answers false for a
// row it cannot take so (another boat, an earlier time); the log is then read again as rows.
class ExpeditionStreamFold {
 public:
  ExpeditionStreamFold(const ExpeditionFoldOptions& options, ExpeditionCounters& counters);
  ~ExpeditionStreamFold();
  ExpeditionStreamFold(const ExpeditionStreamFold&) = delete;
  ExpeditionStreamFold& operator=(const ExpeditionStreamFold&) = delete;

  ExpeditionKeys keys;
  // Room for up to `rows` samples (at most one per row), so the sample times and positions are not copied
  // as they grow.
  void reserve_rows(std::size_t rows);
  bool add_row(std::string_view boat, double time_ms);
  // Into the row last added (a key set twice keeps the later value).
  void set_value(std::uint32_t key, double value);
  // The same for a row's values in turn.
  void set_values(std::span<const ExpeditionValue> values);
  std::vector<ExpeditionTrack> finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The same on rows by name, as samples by name; takes each row's values over (the rows are left without them).
ExpeditionBoats fold_expedition_boats(std::span<ExpeditionChannelRow> rows, const ExpeditionFoldOptions& options,
                                      ExpeditionCounters& counters);
// Speed and course from neighbouring positions where the log gave none; samples sorted by time. The
// columns are empty or one value per sample (the absent marker where none).
void derive_expedition_speed_and_course(std::span<const double> times, std::span<const double> latitudes,
                                        std::span<const double> longitudes, std::vector<float>& sog,
                                        std::vector<float>& cog);
// The boat's joined-source fields as change series, one entry per row index (the value in force there).
void attach_source_change_series(CanonicalImportRecord& record, std::span<const double> track_times,
                                 const std::map<std::string, std::vector<std::pair<double, float>>>& series);
void attach_source_change_series(CanonicalImportRecord& record, const ExpeditionBoat& boat);

Result<NativeImportResult> parse_expedition_csv(std::span<const std::uint8_t> bytes, std::string_view file_name,
                                                std::optional<json::Value> metadata_patch,
                                                std::optional<std::string> payload_mode,
                                                std::optional<std::map<std::string, float>> add_gain_by_key,
                                                Executor& executor = sequential_executor());

}  // namespace bw::core
