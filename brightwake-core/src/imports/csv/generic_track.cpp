// Generic Track CSV: any track with a time column and a position, with an optional comment preamble.
#include <algorithm>

#include "brightwake/core/imports/bearing_metadata.h"
#include "brightwake/core/imports/csv/csv_dialects.h"
#include "brightwake/core/imports/csv/csv_frame.h"
#include "brightwake/core/imports/json_patch.h"
#include "brightwake/core/text/line_split.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

constexpr const char* kGenericTrackLabel = "Generic Track CSV";

json::Value preamble_number(std::string_view value) {
  auto number = parse_finite_number_cell(value);
  return number ? json::Value(*number) : json::Value();
}

// "#Key: value" lines before the header; a later line with the same key wins.
json::Object read_generic_preamble(std::span<const std::string_view> lines) {
  json::Object out;
  for (std::string_view line : lines) {
    std::string_view t = bw::trim(line);
    while (!t.empty() && t.front() == '#') t.remove_prefix(1);
    std::size_t colon = t.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view key = bw::trim(t.substr(0, colon));
    std::string_view value = bw::trim(t.substr(colon + 1));
    if (key == "TWD") out.insert("twd", preamble_number(value));
    else if (key == "Team") out.insert("teamName", value);
    else if (key == "Title") out.insert("headerTitle", value);
    else if (key == "BoatNo") out.insert("boatNumber", preamble_number(value));
    else if (key == "Source") out.insert("fileSource", value);
  }
  return out;
}

}  // namespace

std::vector<std::string> generic_track_ignored_keys(std::span<const std::string> keys) {
  // Only the program's own derived track columns ("rowcount" beside "pitchtarget") drop these.
  const bool derived_track = std::find(keys.begin(), keys.end(), "rowcount") != keys.end() &&
                             std::find(keys.begin(), keys.end(), "pitchtarget") != keys.end();
  return derived_track ? select_travel_change_columns(keys) : std::vector<std::string>();
}

Result<CanonicalImportRecord> parse_generic_track_csv(std::span<const std::uint8_t> bytes, std::string_view file_name,
                                                      std::optional<json::Value> metadata_patch) {
  if (bytes.empty()) return fail(std::string(kGenericTrackLabel) + " import bytes are empty.");
  const CsvText csv = decode_device_csv_text(bytes);
  auto header = find_csv_header_line(csv.lines);
  if (!header) return fail(std::string(kGenericTrackLabel) + " header row not found.");
  const std::vector<std::string> raw = split_csv_line(csv.lines[*header]);
  std::vector<std::string> keys;
  std::vector<float> scales;
  for (const auto& cell : raw) {
    keys.push_back(canonical_track_header(cell));
    scales.push_back(canonical_track_header_scale(cell));
  }
  if (!has_track_columns(keys)) return fail("CSV is not Generic Track CSV: missing timestamp/lat/lon columns.");

  CsvFinalizeRequest request;
  request.excludedColumns = generic_track_ignored_keys(keys);
  json::Object bearing;
  // Without a bearing column the entry is null and left out: only the preamble keeps its nulls.
  if (json::Value sources = build_bearing_source_metadata(raw, keys); !sources.is_null()) {
    bearing.insert("bearingSourceMetadata", std::move(sources));
  }
  request.extraMetadata = join_json_objects(json::Value(read_generic_preamble(std::span(csv.lines).first(*header))),
                                            json::Value(std::move(bearing)));
  // "#TWD: abc" gives "twd" null, telling the user the value was there but unreadable.
  request.keepNullMetadata = true;
  request.extraColumns = speed_course_fallbacks(keys, raw, false);
  request.headerNames = std::move(keys);
  request.columnScales = std::move(scales);
  request.metadataPatch = std::move(metadata_patch);
  request.csvProviderId = "generic-track-csv";
  request.csvFormatId = "generic";
  request.sourceLabel = kGenericTrackLabel;
  request.providerFlagKey = "isGenericTrackCsv";
  request.preferredTimestampFormats = {CsvTimestampFormat::numeric_auto, CsvTimestampFormat::iso_year_first};
  request.headerLineIndex = *header;
  return finalize_csv_import(csv.lines, file_name, std::move(request));
}

}  // namespace bw::core
