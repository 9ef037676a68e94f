// FIT activity import: the file read (in stretches side by side when its size is worth it), the rows in
// time order made into the record's columns, the metadata with the archive.
#include <algorithm>
#include <atomic>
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

constexpr std::string_view kFitArchiveExtension = "org.brightwake.fit.v1";

// What reading the file leaves for storing its archive: the definitions, the joined reading's archive
// and messages, and the record, whose metadata holds the archive's place (null until it is stored).
struct FitActivityRead {
  FitDefinitionSink definitions;
  FitReading joined;
  CanonicalImportRecord record;
};

json::Value& fit_archive_place(json::Value& meta) {
  return *meta.as_object().find("extensions")->as_object().find(kFitArchiveExtension);
}

// The file read into `read`. The file is read in `stretch_count` stretches run as parts on `executor`
// (0: as many as its size is worth).
Status read_fit_activity(std::span<const std::uint8_t> bytes, std::string_view file_name,
                         std::optional<json::Value> metadata_patch, std::size_t stretch_count, Executor& executor,
                         FitActivityRead& read) {
  if (bytes.empty()) return fail(std::string("FIT import bytes are empty."));
  FitDefinitionSink& definitions = read.definitions;
  if (stretch_count == 0) stretch_count = fit_stretch_count(bytes.size(), executor);
  std::vector<FitStretch> stretches(std::max<std::size_t>(stretch_count, 1));
  Status planned;
  FitReading& joined = read.joined;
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
  CanonicalImportRecord& record = read.record;
  record = std::move(**ordered);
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
  meta.insert("bearingSourceMetadata", build_bearing_source_metadata_value(bearings));
  json::Value merged = json::Value(std::move(meta));
  if (metadata_patch) merged = merge_json_object(std::move(merged), std::move(*metadata_patch));
  if (!merged.is_object()) merged = json::Value(json::Object());
  json::Object& merged_object = merged.as_object();
  json::Value* extensions = merged_object.find("extensions");
  if (!extensions || !extensions->is_object()) extensions = &merged_object.insert("extensions", json::Object());
  extensions->as_object().insert(std::string(kFitArchiveExtension), json::Value());
  record.meta = std::move(merged);
  return {};
}

// The archive document of what was read, written in one task, in text only.
json::Value fit_archive_text(FitActivityRead& read) {
  FitArchivePiece definitions, messages, fields;
  write_fit_definitions(read.definitions.definitions, definitions);
  write_fit_messages(read.joined.messages, messages);
  for (auto& [key, entry] : read.joined.archive) write_fit_field(key, entry, fields);
  std::vector<FitArchivePiece> runs;
  runs.push_back(std::move(fields));
  return fit_archive_document(std::move(definitions), read.record.diagnostics, std::move(runs),
                              read.joined.archive.size(), std::move(messages));
}

Result<CanonicalImportRecord> parse_fit_activity(std::span<const std::uint8_t> bytes, std::string_view file_name,
                                                 std::optional<json::Value> metadata_patch,
                                                 std::size_t stretch_count, Executor& executor) {
  FitActivityRead read;
  BW_TRY_STATUS(read_fit_activity(bytes, file_name, std::move(metadata_patch), stretch_count, executor, read));
  fit_archive_place(read.record.meta) = fit_archive_text(read);
  return std::move(read.record);
}

// The archive written by parts beside the record's encoding, in binary only: the saved log holds it so,
// and the reply's text is written from there as it is sent. The messages go in one task, the
// definitions in another, the fields in runs of about as many samples each; each task frees what it
// has written. The document goes into the metadata once every part is done. A list longer than the
// binary form allows is written as text instead, which the saved log's writer refuses.
class FitArchiveSideWork {
 public:
  FitArchiveSideWork(FitActivityRead& read, std::size_t field_runs)
      : read_(read), diagnostics_(read.record.diagnostics) {
    std::size_t samples = 0;
    for (auto& [key, entry] : read.joined.archive) {
      entries_.push_back({&key, &entry});
      samples += entry.samples.size();
    }
    field_runs = std::max<std::size_t>(1, std::min(field_runs, entries_.size()));
    run_ends_.reserve(field_runs);
    std::size_t before = 0;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      before += entries_[i].second->samples.size();
      // A run ends once it holds its share of the samples.
      if (run_ends_.size() + 1 < field_runs && before * field_runs >= samples * (run_ends_.size() + 1)) {
        run_ends_.push_back(i + 1);
      }
    }
    run_ends_.push_back(entries_.size());
    bool fits = std::max({read.joined.messages.size(), read.definitions.definitions.size(), entries_.size()}) <=
                kPortableMaxCount;
    for (const auto& entry : entries_) fits = fits && entry.second->samples.size() <= kPortableMaxCount;
    fields_.assign(run_ends_.size(), FitArchivePiece(!fits, fits));
    messages_ = FitArchivePiece(!fits, fits);
    definitions_ = FitArchivePiece(!fits, fits);
  }

  std::size_t tasks() const { return kFieldTask + run_ends_.size(); }

  // Takes tasks until none is left.
  void run() {
    for (std::size_t t; (t = next_.fetch_add(1, std::memory_order_relaxed)) < tasks();) {
      if (t == kMessagesTask) {
        write_fit_messages(read_.joined.messages, messages_);
        std::vector<FitArchivedMessage>().swap(read_.joined.messages);
        continue;
      }
      if (t == kDefinitionsTask) {
        write_fit_definitions(read_.definitions.definitions, definitions_);
        continue;
      }
      const std::size_t run = t - kFieldTask;
      for (std::size_t i = run == 0 ? 0 : run_ends_[run - 1]; i < run_ends_[run]; ++i) {
        write_fit_field(*entries_[i].first, *entries_[i].second, fields_[run]);
      }
    }
  }

  void complete(json::Value& meta) {
    json::Value document = fit_archive_document(std::move(definitions_), diagnostics_, std::move(fields_),
                                                entries_.size(), std::move(messages_));
    read_.joined = FitReading();
    read_.definitions = FitDefinitionSink();
    fit_archive_place(meta) = std::move(document);
  }

 private:
  // The largest task first.
  static constexpr std::size_t kMessagesTask = 0, kDefinitionsTask = 1, kFieldTask = 2;

  FitActivityRead& read_;
  json::Value diagnostics_;
  std::vector<std::pair<const std::string*, FitArchiveEntry*>> entries_;
  std::vector<std::size_t> run_ends_;  // of the field runs, in entries
  std::vector<FitArchivePiece> fields_;
  FitArchivePiece messages_;
  FitArchivePiece definitions_;
  std::atomic<std::size_t> next_{0};
};

// Field runs beside the messages' task: with the encoding on one part, three tasks share out evenly
// on two.
constexpr std::size_t kFitArchiveFieldRuns = 3;

// The import finished into a saved log, its archive stored while the record is encoded. `owned`, when
// given, holds `bytes` and is freed once the archive no longer reads them.
Result<NativeImportResult> import_fit_activity(std::span<const std::uint8_t> bytes, Bytes* owned,
                                               std::string_view file_name, std::optional<json::Value> metadata_patch,
                                               std::optional<std::string> payload_mode, std::size_t stretches,
                                               Executor& executor) {
  FitActivityRead read;
  BW_TRY_STATUS(read_fit_activity(bytes, file_name, std::move(metadata_patch), stretches, executor, read));
  FitArchiveSideWork archive(read, kFitArchiveFieldRuns);
  ImportSideWork side;
  side.parts = parts_worth(executor, archive.tasks() + 1, archive.tasks() + 1);
  side.run = [&archive](std::size_t) { archive.run(); };
  side.complete = [&](json::Value& meta, std::vector<PortableBinaryHeld>&) {
    archive.complete(meta);
    if (owned != nullptr) Bytes().swap(*owned);
  };
  return finish_native_import_result("fit", std::move(read.record), std::move(payload_mode), {}, &side, executor);
}

}  // namespace

Result<CanonicalImportRecord> parse_fit(std::span<const std::uint8_t> bytes, std::string_view file_name,
                                        std::optional<json::Value> metadata_patch, Executor& executor) {
  return parse_fit_activity(bytes, file_name, std::move(metadata_patch), 0, executor);
}

Result<NativeImportResult> import_fit(std::span<const std::uint8_t> bytes, std::string_view file_name,
                                      std::optional<json::Value> metadata_patch,
                                      std::optional<std::string> payload_mode, Executor& executor) {
  return import_fit_in_stretches(bytes, file_name, std::move(metadata_patch), std::move(payload_mode), 0, executor);
}

Result<CanonicalImportRecord> parse_fit_in_stretches(std::span<const std::uint8_t> bytes, std::string_view file_name,
                                                     std::optional<json::Value> metadata_patch,
                                                     std::size_t stretches, Executor& executor) {
  return parse_fit_activity(bytes, file_name, std::move(metadata_patch), stretches, executor);
}

Result<NativeImportResult> import_fit_in_stretches(std::span<const std::uint8_t> bytes, std::string_view file_name,
                                                   std::optional<json::Value> metadata_patch,
                                                   std::optional<std::string> payload_mode, std::size_t stretches,
                                                   Executor& executor) {
  return import_fit_activity(bytes, nullptr, file_name, std::move(metadata_patch), std::move(payload_mode), stretches,
                             executor);
}

Result<NativeImportResult> import_fit_owned(Bytes bytes, std::string_view file_name,
                                            std::optional<json::Value> metadata_patch,
                                            std::optional<std::string> payload_mode, Executor& executor) {
  const std::span<const std::uint8_t> view = bytes;
  return import_fit_activity(view, &bytes, file_name, std::move(metadata_patch), std::move(payload_mode), 0, executor);
}

}  // namespace bw::core
