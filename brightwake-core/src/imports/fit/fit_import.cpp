// FIT activity import: the file read (in stretches side by side when its size is worth it), the rows in
// time order made into the record's columns, the metadata with the archive.
#include <algorithm>
#include <cmath>

#include "brightwake/core/imports/bearing_metadata.h"
#include "brightwake/core/imports/fit/fit.h"
#include "brightwake/core/imports/fit/fit_profile.h"
#include "brightwake/core/imports/import_result.h"
#include "brightwake/core/imports/json_patch.h"
#include "fit_archive.h"
#include "fit_import_stretches.h"
#include "fit_reading.h"

namespace bw::core {

// The rows in time order with their courses, and the record's columns from them. Reads and changes
// the reading's rows, messages, columns, patches and counters, not its archive.
Result<CanonicalImportRecord> fit_record_of_rows(FitReading& reading) {
  std::vector<FitArchivedMessage>& messages = reading.messages;
  std::vector<FitActivityRow>& rows = reading.rows;
  FitRowColumns& columns = reading.columns;
  std::map<std::string, json::Value>& patches = reading.patches;
  FitCounters& counters = reading.counters;
  if (rows.empty()) {
    return fail(std::string("FIT contains no records with absolute timestamps; no timed activity log can be represented."));
  }
  // Rows in time order (equal times keep file order); the columns follow the same order.
  const std::size_t n = rows.size();
  std::vector<std::uint32_t> order;
  const auto earlier = [&](std::uint32_t a, std::uint32_t b) { return rows[a].timestamp < rows[b].timestamp; };
  if (!std::is_sorted(rows.begin(), rows.end(),
                      [](const FitActivityRow& a, const FitActivityRow& b) { return a.timestamp < b.timestamp; })) {
    order.resize(n);
    for (std::uint32_t i = 0; i < n; ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), earlier);
    std::vector<FitActivityRow> sorted_rows;
    sorted_rows.reserve(n);
    for (std::uint32_t i : order) {
      sorted_rows.push_back(std::move(rows[i]));
      sorted_rows.back().next_bearing_known = false;  // its next row may be another now
    }
    rows = std::move(sorted_rows);
  }
  for (std::size_t i = 0; i < n; ++i) {
    messages[rows[i].message_index].row_index = i;
  }
  columns.finish(n, order);
  const std::vector<std::optional<double>> derived = derive_fit_courses(rows);
  std::optional<std::uint32_t> cog_slot, flag_slot;
  for (std::size_t i = 0; i < n; ++i) {
    const std::optional<double>& course = rows[i].source_course ? rows[i].source_course : derived[i];
    if (!course) continue;
    if (!cog_slot) {
      cog_slot = columns.slot("cog");
      flag_slot = columns.slot("fit_cog_derived");
      columns.values(*cog_slot).resize(n, absent_f32());
      columns.values(*flag_slot).resize(n, absent_f32());
    }
    columns.values(*cog_slot)[i] = static_cast<float>(*course);
    columns.values(*flag_slot)[i] = rows[i].source_course ? 0.0f : 1.0f;
    bump_fit_count(rows[i].source_course ? counters.sourceCogCount : counters.derivedCogCount);
  }
  if (counters.sourceCogCount + counters.derivedCogCount > 0) patches["fit_cog_derived"] = fit_cog_derived_patch();
  counters.parsedRows = static_cast<std::uint32_t>(std::min<std::size_t>(n, UINT32_MAX));

  CanonicalImportRecord record;
  std::vector<double> ts(n), lat(n), lon(n);
  for (std::size_t i = 0; i < n; ++i) {
    ts[i] = rows[i].timestamp;
    lat[i] = rows[i].lat;
    lon[i] = rows[i].lon;
  }
  for (std::uint32_t slot : columns.slots_by_key()) {
    add_float32_value_column(columns.key(slot), std::move(columns.values(slot)), record.schemaColumns,
                             record.valueColumns);
  }
  record.coreColumns.ts = encode_f64_column_bytes(ts);
  record.coreColumns.lat = encode_f64_column_bytes(lat);
  record.coreColumns.lon = encode_f64_column_bytes(lon);
  record.rowCount = static_cast<std::uint32_t>(n);
  return record;
}

namespace {

// The import, its archive in the metadata. The file is read in `stretch_count` stretches run as parts on
// `executor` (0: as many as its size is worth).
Result<CanonicalImportRecord> read_fit_activity(std::span<const std::uint8_t> bytes, std::string_view file_name,
                                                std::optional<json::Value> metadata_patch, std::size_t stretch_count,
                                                Executor& executor) {
  if (bytes.empty()) return fail(std::string("FIT import bytes are empty."));
  FitDefinitionSink definitions;
  if (stretch_count == 0) stretch_count = fit_stretch_count(bytes.size(), executor);
  std::vector<FitStretch> stretches(std::max<std::size_t>(stretch_count, 1));
  Status planned;
  FitReading joined;
  std::optional<Result<CanonicalImportRecord>> ordered;
  if (stretches.size() == 1) {
    stretches.front().end = bytes.size();
    stretches.front().status = read_fit_stretch(bytes, file_name, stretches.front(), &definitions);
  } else {
    planned = read_fit_stretches(bytes, file_name, stretches, definitions, executor, joined, ordered);
  }
  // The first failure in file order. The walk's comes last: the stretch holding the object it failed on
  // fails there too.
  for (const FitStretch& s : stretches) {
    if (!s.status.ok()) return s.status.failure();
  }
  if (!planned.ok()) return planned.failure();
  if (stretches.size() == 1) {
    joined = std::move(static_cast<FitReading&>(stretches.front()));
    ordered = fit_record_of_rows(joined);
  }
  FitFieldArchive& archive = joined.archive;
  std::vector<FitArchivedMessage>& messages = joined.messages;
  std::map<std::string, json::Value>& patches = joined.patches;
  const FitCounters& counters = joined.counters;

  if (!ordered->ok()) return std::move(*ordered).failure();
  CanonicalImportRecord record = std::move(**ordered);
  // The rows are in the record's columns now: only their times are still read, and the archive to come
  // is the import's largest part.
  const double first_ts = joined.rows.front().timestamp;
  const double last_ts = joined.rows.back().timestamp;
  std::vector<FitActivityRow>().swap(joined.rows);

  json::Object diagnostics;
  diagnostics.insert("recordMessages", counters.recordMessages);
  diagnostics.insert("parsedRows", counters.parsedRows);
  diagnostics.insert("recordsWithoutAbsoluteTimestamp", counters.recordsWithoutAbsoluteTimestamp);
  diagnostics.insert("retainedRowsWithoutPosition", counters.retainedRowsWithoutPosition);
  diagnostics.insert("sourceCogCount", counters.sourceCogCount);
  diagnostics.insert("derivedCogCount", counters.derivedCogCount);
  diagnostics.insert("float32RoundedProjectionCount", counters.float32RoundedProjectionCount);
  diagnostics.insert("archivedFields", static_cast<std::uint64_t>(archive.size()));
  diagnostics.insert("archivedMessages", static_cast<std::uint64_t>(messages.size()));
  diagnostics.insert("fitProfileVersion", fit::kFitProfileVersion);
  record.diagnostics = json::Value(std::move(diagnostics));

  json::Array patch_list;
  for (auto& [key, patch] : patches) patch_list.push_back(std::move(patch));
  const std::vector<BearingSourceValue> bearings = {{"cog", "true", std::nullopt}};
  json::Object meta;
  meta.insert("headerTitle", "No Title");
  meta.insert("logName", "No Title");
  meta.insert("headerComments", "");
  meta.insert("fileSource", "FIT");
  meta.insert("sourceFormat", "garmin_fit");
  meta.insert("isFit", true);
  meta.insert("timeZone", "UTC");
  meta.insert("originalFileName", file_name);
  meta.insert("firstTs", first_ts);
  meta.insert("lastTs", last_ts);
  meta.insert("metadataSchemaVersion", 1u);
  meta.insert("importProviderId", "fit");
  meta.insert("valueRegistryPatches", std::move(patch_list));
  meta.insert("bearingSourceMetadata", build_fixed_bearing_source_metadata(bearings));
  json::Value merged = json::Value(std::move(meta));
  if (metadata_patch) merged = merge_json_object(std::move(merged), std::move(*metadata_patch));
  if (!merged.is_object()) merged = json::Value(json::Object());
  json::Object& merged_object = merged.as_object();
  json::Value* extensions = merged_object.find("extensions");
  if (!extensions || !extensions->is_object()) extensions = &merged_object.insert("extensions", json::Object());
  json::Value document = stored_fit_archive(definitions.definitions, record.diagnostics, archive, messages);
  extensions->as_object().insert("org.brightwake.fit.v1", std::move(document));
  record.meta = std::move(merged);
  return record;
}

}  // namespace

Result<CanonicalImportRecord> parse_fit(std::span<const std::uint8_t> bytes, std::string_view file_name,
                                        std::optional<json::Value> metadata_patch, Executor& executor) {
  return read_fit_activity(bytes, file_name, std::move(metadata_patch), 0, executor);
}

Result<NativeImportResult> import_fit(std::span<const std::uint8_t> bytes, std::string_view file_name,
                                      std::optional<json::Value> metadata_patch,
                                      std::optional<std::string> payload_mode, Executor& executor) {
  return import_fit_in_stretches(bytes, file_name, std::move(metadata_patch), std::move(payload_mode), 0, executor);
}

Result<CanonicalImportRecord> parse_fit_in_stretches(std::span<const std::uint8_t> bytes, std::string_view file_name,
                                                     std::optional<json::Value> metadata_patch,
                                                     std::size_t stretches, Executor& executor) {
  return read_fit_activity(bytes, file_name, std::move(metadata_patch), stretches, executor);
}

Result<NativeImportResult> import_fit_in_stretches(std::span<const std::uint8_t> bytes, std::string_view file_name,
                                                   std::optional<json::Value> metadata_patch,
                                                   std::optional<std::string> payload_mode, std::size_t stretches,
                                                   Executor& executor) {
  auto record = read_fit_activity(bytes, file_name, std::move(metadata_patch), stretches, executor);
  if (!record.ok()) return std::move(record).failure();
  return finish_native_import_result("fit", std::move(*record), std::move(payload_mode), {}, nullptr, executor);
}

}  // namespace bw::core
