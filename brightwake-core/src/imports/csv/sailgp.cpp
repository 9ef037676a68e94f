// SailGP CSV: the series' telemetry export, its channel names carrying their units; per-key gains from
// the request, speed over ground from a km/h channel when the file has none, and the SailGP metadata.
#include <algorithm>
#include <cmath>

#include "brightwake/core/imports/csv/csv_records.h"
#include "brightwake/core/imports/bearing_metadata.h"
#include "brightwake/core/imports/column_ops.h"
#include "brightwake/core/imports/csv/csv_dialects.h"
#include "brightwake/core/imports/csv/csv_frame.h"
#include "brightwake/core/imports/csv/csv_header.h"
#include "brightwake/core/imports/csv/csv_providers.h"
#include "brightwake/core/text/line_split.h"
#include "brightwake/core/imports/csv/sailgp_source_metadata.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

constexpr CsvProviderIdentity kSailGp{"sailgp-csv", "sailgp", "SailGP CSV", "isSailGpCsv"};
// A gain this close to 1 changes nothing and is dropped.
constexpr float kNeutralGainTolerance = 1e-6f;
// Channels in km/h that stand in for speed over ground, in order of preference.
constexpr std::string_view kKilometresPerHourSogSources[] = {"boat_speed_km_h_1", "gps_sog_km_h_1"};

std::map<std::string, float> kept_gains(const std::optional<std::map<std::string, float>>& add_gain_by_key) {
  std::map<std::string, float> out;
  if (!add_gain_by_key) return out;
  for (const auto& [raw_key, gain] : *add_gain_by_key) {
    std::string key = clean_csv_header(raw_key);
    if (key.empty() || is_core_track_column(key) || !std::isfinite(gain) ||
        !(std::fabs(gain - 1.0f) > kNeutralGainTolerance)) {
      continue;
    }
    out.emplace(std::move(key), gain);
  }
  return out;
}

// The team the BOAT column names ("AUS"), as the log's team name: a SailGP file name carries no team,
// and the boat number of a SailGP log is read from its team text. The cell reader has trimmed it.
void name_team_from_boat_column(json::Object& metadata) {
  const json::Value* source = metadata.find("sailGpSourceMeta");
  const json::Value* team = source != nullptr && source->is_object() ? source->find("team") : nullptr;
  if (team == nullptr || !team->is_string() || team->as_string().empty()) return;
  metadata.insert("teamName", team->as_string());
}

}  // namespace

Result<CanonicalImportRecord> parse_sailgp_csv(CsvBytes bytes, std::string_view file_name, CsvPatch patch,
                                               const std::optional<std::map<std::string, float>>& add_gain_by_key) {
  auto frame = read_csv_frame_header(bytes, kSailGp.label);
  if (!frame.ok()) return std::move(frame).failure();
  std::vector<std::string> keys;
  for (const auto& cell : frame->rawCells) keys.push_back(canonical_track_header(cell));
  if (!is_sailgp_header(keys)) return fail(std::string(kNotSailGpCsvMessage));

  const std::map<std::string, float> gains = kept_gains(add_gain_by_key);
  CsvFinalizeRequest request = csv_frame_request(
      kSailGp, {CsvTimestampFormat::iso_year_first, CsvTimestampFormat::numeric_auto}, frame->headerLine);
  std::optional<std::string> sog_source;
  if (std::find(keys.begin(), keys.end(), "sog") != keys.end()) {
    sog_source = "sog";
  } else {
    for (std::string_view source : kKilometresPerHourSogSources) {
      auto it = std::find(keys.begin(), keys.end(), source);
      if (it == keys.end()) continue;
      sog_source = std::string(source);
      request.extraColumns.push_back(
          {"sog", static_cast<std::uint64_t>(it - keys.begin()), kCsvKilometresPerHourToKnots});
      break;
    }
  }
  for (auto& extra : speed_course_fallbacks(keys, frame->rawCells, true)) request.extraColumns.push_back(extra);
  for (const auto& key : keys) request.columnScales.push_back(gain_for_column_key(gains, key));

  json::Value metadata = build_sailgp_source_metadata(frame->csv.lines, frame->headerLine, keys, file_name);
  if (metadata.is_object()) {
    const BearingSourceValue cog_true{"cog", "true", std::nullopt};
    metadata.as_object().insert("bearingSourceMetadata", build_bearing_source_metadata_value(std::span(&cog_true, 1)));
    name_team_from_boat_column(metadata.as_object());
  }
  request.extraMetadata = std::move(metadata);
  request.extraDiagnostics = json::contract_to_value(SailGpDiagnostics{std::move(sog_source)});
  request.headerNames = std::move(keys);
  request.metadataPatch = std::move(patch);
  return finalize_csv_import(frame->csv.lines, file_name, std::move(request));
}

}  // namespace bw::core
