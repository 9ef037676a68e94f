// Custom CSV: a table whose time column is ISODateTimeUTC, and the program's own Brightwake CSV with
// its "#Type:Brightwake" preamble, which carries the log's metadata and may hold rows without position.
#include <algorithm>

#include "brightwake/core/imports/column_ops.h"
#include "brightwake/core/imports/csv/csv_dialects.h"
#include "brightwake/core/imports/csv/csv_frame.h"
#include "brightwake/core/imports/csv/csv_header.h"
#include "brightwake/core/imports/csv/csv_providers.h"
#include "brightwake/core/text/line_split.h"
#include "brightwake/core/imports/csv/dialect_cells.h"
#include "brightwake/core/imports/json_patch.h"
#include "brightwake/foundation/text.h"
#include "brightwake/json/reader.h"

namespace bw::core {

namespace {

constexpr CsvProviderIdentity kCustom{"custom-csv", "custom_csv", "Custom CSV", "isCustomCsv"};
constexpr std::string_view kTypeLine = "#Type:Brightwake";
constexpr std::string_view kVersionLine = "#FormatVersion:1";
constexpr std::string_view kMetadataPrefix = "#Metadata:";

// Copies `from` into `to` when the object lacks `to` and holds `from`; an existing `to` is kept, even null.
void copy_when_missing(json::Object& object, std::string_view to, std::string_view from) {
  if (object.find(to) != nullptr) return;
  if (const json::Value* value = object.find(from)) {
    json::Value copy = *value;
    object.insert(std::string(to), std::move(copy));
  }
}

// The metadata object of a Brightwake CSV preamble, the caller's patch laid over it.
Result<json::Value> brightwake_preamble_metadata(std::span<const std::string_view> preamble, CsvPatch patch) {
  auto has_line = [&](std::string_view literal) {
    return std::any_of(preamble.begin(), preamble.end(), [&](std::string_view l) { return bw::trim(l) == literal; });
  };
  if (!has_line(kVersionLine)) return fail("Unsupported Brightwake CSV format version.");
  auto metadata_line = std::find_if(preamble.begin(), preamble.end(),
                                    [](std::string_view l) { return bw::trim(l).starts_with(kMetadataPrefix); });
  if (metadata_line == preamble.end()) return fail("Brightwake CSV metadata is missing.");
  // The codec's reader keeps its nesting budget, so a deeply nested text is refused, not recursed into.
  auto parsed = json::parse(bw::trim(*metadata_line).substr(kMetadataPrefix.size()));
  if (!parsed.ok()) return fail(invalid_csv_metadata_error(parsed.error()));
  if (!parsed->is_object()) return fail("Brightwake CSV metadata must be an object.");
  json::Object& object = parsed->as_object();
  copy_when_missing(object, "logName", "headerTitle");
  copy_when_missing(object, "comments", "headerComments");
  return merge_json_object(std::move(*parsed), patch ? std::move(*patch) : json::Value());
}

}  // namespace

std::string custom_column_key(std::string_view raw_cell, bool brightwake_csv) {
  std::string name = clean_csv_header(raw_cell);
  if (name == "isodatetimeutc" || (brightwake_csv && name == "timestamp_utc")) return "timestamp";
  return name;
}

Result<CanonicalImportRecord> parse_custom_csv(CsvBytes bytes, std::string_view file_name, CsvPatch patch) {
  auto frame = read_csv_frame_header(bytes, kCustom.label);
  if (!frame.ok()) return std::move(frame).failure();
  const std::span<const std::string_view> preamble = std::span(frame->csv.lines).first(frame->headerLine);
  const bool brightwake = std::any_of(preamble.begin(), preamble.end(),
                                      [](std::string_view l) { return bw::trim(l) == kTypeLine; });
  const std::vector<std::string> cleaned = clean_csv_headers(frame->rawCells);
  auto has = [&](std::string_view n) { return std::find(cleaned.begin(), cleaned.end(), n) != cleaned.end(); };
  if (!has("isodatetimeutc") && !(brightwake && has("timestamp_utc"))) {
    return fail("CSV is not CustomCSV: missing ISODateTimeUTC column.");
  }
  std::vector<std::string> keys, tf35_keys;
  for (const auto& cell : frame->rawCells) {
    keys.push_back(custom_column_key(cell, brightwake));
    tf35_keys.push_back(canonical_header_alias(cell));
  }
  if (is_tf35_full_telemetry_header(tf35_keys)) return fail(std::string(kTf35NotCustomCsvMessage));
  if (brightwake) {
    auto metadata = brightwake_preamble_metadata(preamble, std::move(patch));
    if (!metadata.ok()) return std::move(metadata).failure();
    patch = std::move(*metadata);
  }
  CsvFinalizeRequest request = csv_frame_request(
      kCustom, {CsvTimestampFormat::iso_year_first, CsvTimestampFormat::numeric_auto}, frame->headerLine);
  request.extraMetadata = bearing_metadata_object(frame->rawCells, keys);
  request.headerNames = std::move(keys);
  request.metadataPatch = std::move(patch);
  request.keepRowsWithoutPosition = brightwake;
  return finalize_csv_import(frame->csv.lines, file_name, std::move(request));
}

}  // namespace bw::core
