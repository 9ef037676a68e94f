// The CSV dialects of instrument makers, apps and racing series that the dispatch reaches by provider
// id. Each takes the file's bytes, its name and the caller's metadata patch and answers a parsed log
// or a plain message; none keeps state between calls.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "brightwake/core/imports/canonical_import_record.h"
#include "brightwake/foundation/result.h"
#include "brightwake/json/value.h"

namespace bw::core {

using CsvPatch = std::optional<json::Value>;
using CsvBytes = std::span<const std::uint8_t>;

Result<CanonicalImportRecord> parse_racebox_csv(CsvBytes bytes, std::string_view file_name, CsvPatch patch);
Result<CanonicalImportRecord> parse_vakaros_csv(CsvBytes bytes, std::string_view file_name, CsvPatch patch);
Result<CanonicalImportRecord> parse_sailteck_csv(CsvBytes bytes, std::string_view file_name, CsvPatch patch);
Result<CanonicalImportRecord> parse_saillogger_csv(CsvBytes bytes, std::string_view file_name, CsvPatch patch);
Result<CanonicalImportRecord> parse_custom_csv(CsvBytes bytes, std::string_view file_name, CsvPatch patch);
Result<CanonicalImportRecord> parse_sailgp_csv(CsvBytes bytes, std::string_view file_name, CsvPatch patch,
                                               const std::optional<std::map<std::string, float>>& add_gain_by_key);
Result<CanonicalImportRecord> parse_b_and_g_csv(CsvBytes bytes, std::string_view file_name, CsvPatch patch);
Result<CanonicalImportRecord> parse_tf35_csv(CsvBytes bytes, std::string_view file_name, CsvPatch patch);
// Njord, Airmar, SailMon, EasyWind, GBR Wind, Yacht Devices and the simple Velocitek form.
Result<CanonicalImportRecord> parse_declarative_csv(std::string_view provider_id, CsvBytes bytes,
                                                    std::string_view file_name, CsvPatch patch);
// The eleven-column device form, or the simple column form through the declarative reader.
Result<CanonicalImportRecord> parse_velocitek_csv(CsvBytes bytes, std::string_view file_name, CsvPatch patch);
Result<CanonicalImportRecord> parse_saillogger2_csv(CsvBytes bytes, std::string_view file_name, CsvPatch patch);

// Key rules the dialects expose for their callers and tests.
std::string racebox_column_key(std::string_view cleaned_cell);
std::string vakaros_column_key(std::string_view cleaned_cell);
std::string sailteck_column_key(std::string_view cleaned_cell);
std::string custom_column_key(std::string_view raw_cell, bool brightwake_csv);
std::string b_and_g_column_key(std::string_view raw_cell);
float b_and_g_column_scale(std::string_view key, std::string_view raw_cell);
std::string declarative_column_key(std::string_view provider_id, std::string_view raw_cell);
std::string historical_tf35_column_key(std::string_view raw_cell);
bool is_tf35_signature(std::span<const std::string> keys);
// Team name and boat number of a B&G file name "<team>-<number>.csv"; both or neither.
struct TeamAndBoat {
  std::string teamName;
  std::uint64_t boatNumber = 0;
};
std::optional<TeamAndBoat> b_and_g_team_and_boat(std::string_view file_name);

// "#Key: value" lines before a header: one optional text per known key, the first occurrence winning.
struct HashPreamble {
  std::optional<std::string> source, type, formatVersion, sessionId, team, boatNo, sailingClass, startTime,
      loggingHz, interpolation, platform, appVersion;
};
// Reads the first `count` lines (fewer when there are fewer).
HashPreamble read_hash_preamble(std::span<const std::string_view> lines, std::size_t count);
// The SailLogger iOS layout: the seven track columns, and a position source column or an iOS preamble
// source (empty when there is none).
bool is_saillogger_ios_layout(std::span<const std::string> headers, std::string_view source);

// Velocitek continuity over time-sorted rows (time, latitude, longitude): gaps and position jumps.
struct VelocitekContinuityRow {
  std::int64_t timeMs = 0;
  double latitude = 0;
  double longitude = 0;
};
struct VelocitekDiagnostics;
// Fills the gap and position-jump entries of the diagnostics; rows and other entries are left alone.
void check_velocitek_continuity(std::span<const VelocitekContinuityRow> rows, VelocitekDiagnostics& out);

}  // namespace bw::core
