// Result finishing: canonical encoding, KF2 v4 writing, library summary and diagnostics.
#include "brightwake/core/imports/import_result.h"

#include <algorithm>
#include <cmath>

#include "brightwake/core/imports/csv/csv_header.h"
#include "brightwake/core/imports/json_patch.h"
#include "brightwake/core/kf2/canonical_encoder.h"
#include "brightwake/core/kf2_v4/metadata_summary.h"
#include "brightwake/core/kf2_v4/provenance.h"
#include "brightwake/core/kf2_v4/write_policy.h"
#include "brightwake/core/kf2_v4/writer.h"
#include "brightwake/core/metadata/boat_number.h"
#include "brightwake/core/metadata/kf2_meta_only.h"
#include "brightwake/core/kf2_v4/library_thumbnail.h"
#include "brightwake/core/log_integrity/log_integrity.h"
#include "brightwake/foundation/large_buffers.h"
#include "brightwake/foundation/text.h"
#include "brightwake/json/record.h"

namespace bw::core {

// Turns a parsed log into a finished import result: it takes summary facts from the raw columns,
// encodes the record canonically, writes the KF2 v4 bytes and gathers summary, metadata and
// diagnostics around them. The columns move from stage to stage, so what is needed from them is
// read before the move. The metadata is kept apart from the encoded record, and a large
// "extensions" member is lent to the write instead of copied. Optional side work runs beside the
// encoding and is completed before the write starts. A finished result can then be relabelled as
// one output of a split import.
const json::RecordSpec& NativeImportSplitOutput::json_record() {
  using json::field;
  using R = NativeImportSplitOutput;
  static const json::RecordSpec record_spec("NativeImportSplitOutput", {
      field("providerId", &R::providerId),
      field("bytes", &R::bytes),
      field("meta", &R::meta),
      field("summary", &R::summary),
      field("diagnostics", &R::diagnostics),
      field("logName", &R::logName),
      field("comments", &R::comments),
      field("teamName", &R::teamName),
      field("splitKind", &R::splitKind),
  });
  return record_spec;
}

// A result without split outputs has no "splitOutputs" member in its JSON at all, rather than an
// empty array.
const json::RecordSpec& NativeImportResult::json_record() {
  using json::field;
  using R = NativeImportResult;
  static const json::RecordSpec record_spec("NativeImportResult", {
      field("native", &R::native),
      field("providerId", &R::providerId),
      field("bytes", &R::bytes),
      field("meta", &R::meta),
      field("summary", &R::summary),
      field("diagnostics", &R::diagnostics),
      field("splitOutputs", &R::splitOutputs).omit_when_empty(),
  });
  return record_spec;
}

namespace {

// JSON has no form for NaN or infinity, so a missing and a non-finite number both become null.
json::Value finite_or_null(std::optional<double> v) {
  return v && std::isfinite(*v) ? json::Value(*v) : json::Value();
}

std::vector<std::string> imported_value_keys(const std::vector<std::string>& schema) {
  std::vector<std::string> keys;
  for (const auto& name : schema) {
    std::string key = clean_csv_header(name);
    if (!key.empty() && !is_core_track_column(key)) keys.push_back(std::move(key));
  }
  // std::unique removes only neighbouring repeats, so the sort has to come first: headers that
  // clean to b, a, b give a, b.
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

// The metadata the saved log will be written with, from the record with `meta` as its metadata. A large
// "extensions" member (an import archive) is left out and lent to the written metadata only while the
// file is written, so it is not copied with the rest. Null without that member: the writer then
// derives the metadata itself.
std::optional<Result<Kf2V4WrittenMetadata>> written_import_metadata(Kf2ColumnarRecord& record, json::Value& meta) {
  json::Value* lent = meta.is_object() ? meta.as_object().find("extensions") : nullptr;
  if (lent == nullptr) return std::nullopt;
  json::Value extensions = std::move(*lent);
  *lent = json::Value();
  // The copy is taken while "extensions" is null. The record keeps this light copy, and the
  // lending write passes the full metadata separately.
  record.meta = meta;
  auto written_meta = kf2_v4_written_metadata(record);
  *lent = std::move(extensions);
  return written_meta;
}

// Writes the record with `meta` as its metadata (see written_import_metadata for `written_meta`); the
// file's summary is then taken from what was written.
Result<Kf2V4EncodeResult> write_import_kf2(Kf2ColumnarRecord& record, json::Value& meta,
                                           std::optional<Result<Kf2V4WrittenMetadata>> written_meta,
                                           std::span<const PortableBinaryHeld> held,
                                           std::optional<Result<Kf2MetaOnly>>& summary, Executor& executor) {
  const auto policy = default_kf2_v4_write_policy(Kf2V4Codec::lz4);
  json::Value* lent = meta.is_object() ? meta.as_object().find("extensions") : nullptr;
  // On this path the record gets a full copy of the metadata and `summary` stays unset, which
  // tells the caller to read the summary from the written bytes.
  if (!written_meta || lent == nullptr) {
    record.meta = meta;
    return write_kf2_v4(record, policy, canonical_kf2_v4_provenance(), {}, executor);
  }
  // A failed derivation was only stored while the parts ran; it is reported here, before anything
  // is written.
  if (!written_meta->ok()) return std::move(*written_meta).failure();
  Kf2V4WrittenMetadata& written_with = **written_meta;
  json::Value* slot = written_with.meta.as_object().find("extensions");
  // The derived metadata may lack the member; the swap needs a slot in it either way.
  if (slot == nullptr) slot = &written_with.meta.as_object().insert("extensions", json::Value());
  // From here to the second swap the caller's metadata is without its extensions. Both pointers
  // must stay valid until then, so nothing may move the members of either object in between.
  std::swap(*slot, *lent);
  // The archive's long strings go into the file and are sent on from there.
  auto written = write_kf2_v4_lending_metadata(record, written_with.meta, policy, canonical_kf2_v4_provenance(), held,
                                               executor);
  if (written.ok()) {
    // The columns are in the file now; the rest is formed without them.
    record = Kf2ColumnarRecord();
    give_back_free_heap_in_one_command();
    // Formed before the swap back, while the written metadata still holds the lent member.
    summary = kf2_v4_written_summary(*written, written_with.meta);
  }
  // Runs after a failed write too, so the caller's metadata gets its extensions back either way.
  std::swap(*slot, *lent);
  if (written.ok()) written->thumbnail = std::move(written_with.thumbnail);
  return written;
}

}  // namespace

// Consumes `log` in steps: the summary is read first, then metadata and columns move into the
// encode request. The row count, schema names and diagnostics are not moved, and the diagnostics
// are still needed at the end.
Result<NativeImportResult> finish_native_import_result(std::string_view provider_id, CanonicalImportRecord log,
                                                       std::optional<std::string> payload_mode,
                                                       std::span<const PortableBinaryHeld> held,
                                                       ImportSideWork* side, Executor& executor) {
  // Kept as a separate string, because the metadata it is read from moves into the request below
  // and the value is inserted only after the write.
  const std::string boat_number_source(bw::core::boat_number_source(log.meta));
  const std::uint32_t skipped = skipped_invalid_core_count(log.diagnostics);
  // Adds the rows the reader skipped back to those it kept: 980 kept and 20 skipped give 1000
  // source rows. The sum stops at the 32-bit limit instead of wrapping.
  const std::uint32_t source_rows = bw::saturating_add_u32(log.rowCount, skipped);

  json::Object summary;
  summary.insert("rows", log.rowCount);
  summary.insert("firstTs", finite_or_null(f64_at(log.coreColumns.ts, 0)));
  // Without rows, rowCount - 1 would wrap round to a huge index, so the empty log is handled
  // apart.
  summary.insert("lastTs", log.rowCount == 0 ? json::Value()
                                             : finite_or_null(f64_at(log.coreColumns.ts, log.rowCount - 1)));
  summary.insert("firstLat", finite_or_null(f64_at(log.coreColumns.lat, 0)));
  summary.insert("firstLon", finite_or_null(f64_at(log.coreColumns.lon, 0)));
  const std::vector<std::string> keys = imported_value_keys(log.schemaColumns);

  Kf2EncodeColumnarRequest request;
  request.rowCount = log.rowCount;
  request.schemaColumns = log.schemaColumns;
  request.storageModeByKey = std::move(log.storageModeByKey);
  request.meta = std::move(log.meta);
  request.coreColumns = std::move(log.coreColumns);
  request.valueColumns = std::move(log.valueColumns);
  request.changeSeries = std::move(log.changeSeries);
  request.payloadMode = std::move(payload_mode);
  LogIntegrityContext context;
  context.invalidCoordinateCount = skipped;
  context.sourceRowCount = source_rows;
  request.integrityContext = context;
  std::optional<Result<Kf2CanonicalEncoding>> encoded;
  // The written record is not read again: its metadata moves into the result.
  json::Value encoded_meta;
  std::optional<Result<Kf2V4WrittenMetadata>> written_meta;
  // Part 0 encodes and then helps with the side work, whose first part is part 1 (or runs in part 0,
  // after the encoding, when the work comes in one part).
  const std::size_t parts = side != nullptr ? side->parts : 1;
  // With side->parts at 3, parts 1 and 2 call run(0) and run(1), while part 0 encodes and then
  // calls run(3), an index no other part passes. With 1 part, part 0 calls run(0) after encoding.
  run_parts(executor, parts, [&](std::size_t part) {
    if (part != 0) return side->run(part - 1);
    encoded = encode_canonical_columnar(std::move(request), executor);
    if (encoded->ok()) {
      // Leaves the record without metadata; the call below or the write puts a copy back.
      encoded_meta = std::move((*encoded)->record.meta);
      written_meta = written_import_metadata((*encoded)->record, encoded_meta);
    }
    // Runs even when the encoding failed; that failure is returned only once the parts are done.
    if (side != nullptr) side->run(parts == 1 ? 0 : parts);
  });
  // Leaves before side->complete, which therefore sees only the metadata of a successful encoding.
  if (!encoded->ok()) return std::move(*encoded).failure();
  std::vector<PortableBinaryHeld> side_held;
  if (side != nullptr) {
    side->complete(encoded_meta, side_held);
    // Binary forms from the side work replace those of the caller. `held` is only a view, so
    // side_held has to outlive the write.
    if (!side_held.empty()) held = side_held;
  }
  // What the reading and encoding freed is not kept while the file is filled.
  give_back_free_heap_in_one_command();
  std::optional<Result<Kf2MetaOnly>> written_summary;
  auto written =
      write_import_kf2((*encoded)->record, encoded_meta, std::move(written_meta), held, written_summary, executor);
  // The held binary forms are in the file now (their pages given back as they went in).
  held = {};
  // Swapping with an empty vector gives up the storage, which clear() would keep. The view is
  // emptied first so that it does not point at freed memory.
  std::vector<PortableBinaryHeld>().swap(side_held);
  if (!written.ok()) return std::move(written).failure();

  const LibraryThumbnailPayload thumbnail =
      written->thumbnail ? std::move(*written->thumbnail)
                         : empty_library_thumbnail(kLibraryThumbnailPoints, kThumbnailMissingMetadata, "empty");
  summary.insert("thumbPoints", thumbnail.points);
  summary.insert("thumbLatLon", "");
  summary.insert("thumbnail", track_thumbnail_to_value(thumbnail));
  summary.insert("importedValueNames", static_cast<std::uint64_t>(keys.size()));
  json::Array key_values(keys.begin(), keys.end());
  summary.insert("importedValueKeys", std::move(key_values));

  json::Value kf2_summary;
  // Only the lending write has set the summary already. Otherwise it is read from the bytes, which
  // has to happen before they move into the result.
  if (!written_summary) written_summary = kf2_v4_bytes_summary(written->bytes);
  // A summary that cannot be formed does not fail the import: kf2_summary stays null and the join
  // below counts it as an object without members.
  if (auto& meta_only = *written_summary; meta_only.ok()) {
    if (auto value = kf2_meta_only_to_value(*meta_only); value.ok()) kf2_summary = std::move(*value);
  }
  json::Value integrity = json::make_object({{"integrityMs", (*encoded)->integrityMs}, {"formatVersion", 4u},
                                             {"logIntegrity", log_integrity_result_to_value((*encoded)->logIntegrity)}});
  // The later object wins where names meet, so a "formatVersion" in the file summary gives way to
  // the one set above.
  json::Value diagnostics = join_json_objects(join_json_objects(std::move(kf2_summary), std::move(integrity)),
                                              json::make_object({{"nativeImportProviderId", provider_id},
                                                                 {"parserDiagnostics", log.diagnostics}}));

  if (encoded_meta.is_null()) encoded_meta = json::Value(json::Object{});
  if (!encoded_meta.is_object()) return fail("Imported log metadata is not a JSON object.");
  // The file is already written, so this member reaches the result's metadata but not the bytes.
  encoded_meta.as_object().insert("boatNumberSource", boat_number_source);

  NativeImportResult result;
  result.providerId = std::string(provider_id);
  result.bytes = std::move(written->bytes);
  result.meta = std::move(encoded_meta);
  result.summary = json::Value(std::move(summary));
  result.diagnostics = std::move(diagnostics);
  return result;
}

// Reads its texts before the metadata moves out of `result`. A missing or non-text title or
// comment becomes an empty string, while a team name that is missing or blank leaves teamName
// unset.
NativeImportSplitOutput make_split_output(NativeImportResult result, std::string split_kind) {
  NativeImportSplitOutput out;
  auto trimmed_text = [&](std::string_view key) -> std::optional<std::string> {
    const json::Value* v = result.meta.find(key);
    if (!v || !v->is_string()) return std::nullopt;
    return std::string(bw::trim(v->as_string()));
  };
  out.logName = trimmed_text("headerTitle").value_or("");
  out.comments = trimmed_text("headerComments").value_or("");
  if (auto team = trimmed_text("teamName"); team && !team->empty()) out.teamName = std::move(team);
  out.providerId = std::move(result.providerId);
  out.bytes = std::move(result.bytes);
  out.meta = std::move(result.meta);
  out.summary = std::move(result.summary);
  out.diagnostics = std::move(result.diagnostics);
  out.splitKind = std::move(split_kind);
  return out;
}

}  // namespace bw::core
