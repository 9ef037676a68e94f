// Legacy BWL import: form detection, the cache form's rows and fields, title defaults, and the binary
// form's assembly; rows are finished by the telemetry row road.
#include "brightwake/core/imports/bwl/legacy_bwl.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "brightwake/core/imports/bwl/legacy_bwl_binary.h"
#include "brightwake/core/imports/csv/csv_header.h"
#include "brightwake/core/imports/json_patch.h"
#include "brightwake/json/reader.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

// Turns the bytes of a legacy BWL file into a canonical import record. The leading bytes pick one
// of two forms: a text prefix followed by JSON, or a binary layout with header lines and
// fixed-size records. Each form is reduced to telemetry rows, a metadata object and a diagnostics
// object, and both end in the same row-based log builder. Titles missing from the metadata are
// filled from each other or from the file name before that last step.
constexpr std::string_view kBwlProviderId = "legacy-bwl";
constexpr std::string_view kBinaryLabel = "Legacy BWL";
constexpr std::string_view kCacheLabel = "Legacy BWL Cache";
constexpr std::string_view kKf2SavedLogMagic = "BWLV2LE!";
constexpr std::string_view kCachePrefix = "BWCACHE1\n";
constexpr std::string_view kTooShortMessage = "Legacy BWL file is too short.";
// Length of the KF2 magic, the least that must be present before the forms can be told apart.
constexpr std::size_t kMagicBytes = 8;
// A binary file holds at least its lead-in: magic, version and preview count.
constexpr std::size_t kMinBinaryBytes = 12;

// Keys copied from the cache document under the same name; other top-level members do not reach
// the metadata.
constexpr const char* kCacheFields[] = {
    "teamName",     "headerTwd",  "eventName",    "headerTitle",  "logName",      "headerComments",
    "sailingClass", "fileSource", "raceType",     "raceStartTime", "portStartLat", "portStartLon",
    "stbdStartLat", "stbdStartLon", "timeZone",   "boatNumber",   "isSailGpCsv",
};

std::string_view bwl_text(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Takes a null pointer so that the result of a find can be passed straight in. A number written as
// a string is not converted.
std::optional<double> bwl_number_of(const json::Value* v) {
  double x = 0;
  if (!v || !v->is_number() || !v->to_double(x)) return std::nullopt;
  return x;
}

// Only unreadable JSON fails before the build step. A document without a "rows" list goes on with
// no rows, and elements that do not form a row are skipped.
Result<CanonicalImportRecord> parse_cache(std::string_view json_text, std::string_view file_name,
                                          std::optional<json::Value> metadata_patch) {
  auto document = json::parse(json_text);
  if (!document.ok()) return fail("Legacy BWL cache JSON is invalid: " + document.error());
  std::vector<TelemetryRow> rows;
  std::set<std::string> names;
  std::uint32_t skipped_columns = 0;
  if (const json::Value* list = document->find("rows"); list && list->is_array()) {
    rows.reserve(list->as_array().size());
    for (const json::Value& element : list->as_array()) {
      std::optional<TelemetryRow> row = parse_legacy_cache_row(element);
      if (!row) continue;
      // Keys beyond the column limit are dropped: each distinct name becomes a column as long as the log.
      std::erase_if(row->values, [&](const auto& entry) {
        // Known names are let through before the limit is tested, so a column admitted by an early
        // row keeps receiving values after the limit is reached. Names are admitted in the order
        // they are met, row by row.
        if (names.contains(entry.first)) return false;
        if (names.size() >= kMaxLegacyBwlValueColumns) {
          skipped_columns = bw::saturating_add_u32(skipped_columns, 1);
          return true;
        }
        names.insert(entry.first);
        return false;
      });
      rows.push_back(std::move(*row));
    }
  }
  json::Value meta = apply_legacy_title_defaults(read_legacy_bwl_metadata(*document), file_name);
  json::Object diagnostics;
  diagnostics.insert("legacyBwlCache", true);
  if (skipped_columns > 0) diagnostics.insert("skippedExtraValueColumns", static_cast<std::uint64_t>(skipped_columns));
  return build_log_from_telemetry_rows(kBwlProviderId, file_name, kCacheLabel, std::move(rows), std::move(meta),
                                       json::Value(std::move(diagnostics)), std::move(metadata_patch), false);
}

// The header has to be read first: it supplies both the offset where the body starts and the lines
// that set the coordinate precision.
Result<CanonicalImportRecord> parse_binary(std::span<const std::uint8_t> bytes, std::string_view file_name,
                                           std::optional<json::Value> metadata_patch) {
  auto header = read_legacy_bwl_header(bytes);
  if (!header.ok()) return std::move(header).failure();
  const double factor = legacy_bwl_precision_factor(header->headerLines, header->version);
  auto body = read_legacy_bwl_body(bytes, header->bodyOffset, factor);
  if (!body.ok()) return std::move(body).failure();
  // The unsigned version is reinterpreted as signed 32-bit before widening, so 0xFFFFFFFF is
  // reported as -1, not 4294967295.
  const auto version = static_cast<std::int64_t>(static_cast<std::int32_t>(header->version));
  json::Value meta =
      apply_legacy_title_defaults(read_legacy_bwl_header_metadata(header->headerLines), file_name);
  json::Array columns(body->rawColumns.begin(), body->rawColumns.end());
  json::Array lines(header->headerLines.begin(), header->headerLines.end());
  meta = join_json_objects(std::move(meta), json::make_object({{"sourceFormat", "legacy_bwl"},
                                                               {"bwlVersion", version},
                                                               {"schemaColumns", std::move(columns)},
                                                               {"headerLines", std::move(lines)},
                                                               {"isLegacyBwl", true}}));
  json::Object diagnostics;
  diagnostics.insert("bwlVersion", version);
  diagnostics.insert("trailingBytes", body->trailingBytes);
  if (body->skippedExtraValueColumns > 0) {
    diagnostics.insert("skippedExtraValueColumns", static_cast<std::uint64_t>(body->skippedExtraValueColumns));
  }
  return build_log_from_telemetry_rows(kBwlProviderId, file_name, kBinaryLabel, std::move(body->rows), std::move(meta),
                                       json::Value(std::move(diagnostics)), std::move(metadata_patch), false);
}

}  // namespace

// The result is an object for every input, as the title defaults need. A document that is not an
// object gives an empty one, without the cache flag.
json::Value read_legacy_bwl_metadata(const json::Value& document) {
  json::Object meta;
  if (!document.is_object()) return json::Value(std::move(meta));
  for (const char* key : kCacheFields) {
    if (const json::Value* v = document.find(key)) meta.insert(key, *v);
  }
  meta.insert("legacyBwlCache", true);
  return json::Value(std::move(meta));
}

std::optional<TelemetryRow> parse_legacy_cache_row(const json::Value& element) {
  if (!element.is_object()) return std::nullopt;
  const auto ts = bwl_number_of(element.find("ts"));
  const auto lat = bwl_number_of(element.find("lat"));
  const auto lon = bwl_number_of(element.find("lon"));
  // Tests presence, not value, so a latitude or longitude of 0 is accepted. One missing or
  // non-numeric member drops the whole row.
  if (!ts || !lat || !lon) return std::nullopt;
  TelemetryRow row;
  row.timestamp = *ts;
  row.latitude = *lat;
  row.longitude = *lon;
  row.values = bwl_row_value_map(element.as_object());
  return row;
}

std::map<std::string, float, std::less<>> bwl_row_value_map(const json::Object& row) {
  std::map<std::string, float, std::less<>> values;
  // Members come in ascending key order, so of two keys that clean alike the later one wins.
  for (const auto& member : row) {
    // Time and position have their own row members, so neither spelling of the coordinates may
    // appear again as a value column.
    if (member.key == "ts" || member.key == "lat" || member.key == "lon" || member.key == "latitude" ||
        member.key == "longitude") {
      continue;
    }
    if (auto v = bwl_number_of(&member.value); v && std::isfinite(*v))
      values.insert_or_assign(clean_csv_header(member.key), static_cast<float>(*v));
  }
  return values;
}

// The header title is preferred to the log name. One that is blank after trimming counts as
// missing, and the text returned is trimmed.
std::optional<std::string> legacy_title_from_metadata(const json::Value& metadata) {
  for (const char* key : {"headerTitle", "logName"}) {
    const json::Value* v = metadata.find(key);
    if (v && v->is_string() && !bw::trim(v->as_string()).empty()) return std::string(bw::trim(v->as_string()));
  }
  return std::nullopt;
}

std::string display_name_from_file_name(std::string_view file_name) {
  std::string path(file_name);
  std::replace(path.begin(), path.end(), '\\', '/');
  // A view into the local path, so the steps below only narrow it and the return has to copy it
  // out.
  std::string_view name = path;
  if (const std::size_t slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  name = bw::trim(name);
  // Only the last extension goes: "C:\logs\Race 1.final.bwl" becomes "Race 1.final". A name such
  // as ".bwl" becomes empty.
  if (const std::size_t dot = name.rfind('.'); dot != std::string_view::npos) name = bw::trim(name.substr(0, dot));
  return std::string(name);
}

json::Value apply_legacy_title_defaults(json::Value metadata, std::string_view file_name) {
  if (!metadata.is_object()) return metadata;
  // Settled before the loop changes anything, so both keys get the same text. With only a log name
  // "Day 2", the header title also becomes "Day 2".
  const std::string name = legacy_title_from_metadata(metadata).value_or(display_name_from_file_name(file_name));
  for (const char* key : {"headerTitle", "logName"}) {
    const json::Value* v = metadata.find(key);
    // A usable title is left as it is, including its outer spaces; a blank or non-string one is
    // replaced.
    if (!v || !v->is_string() || bw::trim(v->as_string()).empty()) metadata.as_object().insert(key, name);
  }
  return metadata;
}

Result<CanonicalImportRecord> parse_legacy_bwl(std::span<const std::uint8_t> bytes, std::string_view file_name,
                                               std::optional<json::Value> metadata_patch) {
  const std::string_view text = bwl_text(bytes);
  if (bytes.size() < kMagicBytes) return fail(std::string(kTooShortMessage));
  // Comes before the test for exactly eight bytes, so a file holding just this magic is sent to
  // the other provider instead of being called too short.
  if (text.starts_with(kKf2SavedLogMagic)) return fail("This .bwl file contains KF2 bytes and must use the KF2 provider.");
  if (bytes.size() == kMagicBytes) return fail(std::string(kTooShortMessage));
  // Tested before the binary minimum because that minimum does not apply here: a 10-byte cache
  // file goes to the JSON reader and gets its verdict there.
  if (text.starts_with(kCachePrefix)) {
    return parse_cache(text.substr(kCachePrefix.size()), file_name, std::move(metadata_patch));
  }
  if (bytes.size() < kMinBinaryBytes) return fail(std::string(kTooShortMessage));
  return parse_binary(bytes, file_name, std::move(metadata_patch));
}

}  // namespace bw::core
