// The saved-log import of the single import entry.
#include "brightwake/core/imports/saved_log_import.h"

#include "brightwake/core/imports/json_patch.h"
#include "brightwake/core/imports/saved_log_preparation.h"
#include "brightwake/core/kf2/import_preparation.h"
#include "brightwake/core/kf2/rewrite.h"
#include "brightwake/core/kf2_v4/blocks.h"
#include "brightwake/core/kf2_v4/byte_access.h"
#include "brightwake/core/kf2_v4/file.h"
#include "brightwake/core/kf2_v4/library_thumbnail.h"
#include "brightwake/core/kf2_v4/metadata_summary.h"
#include "brightwake/core/kf2_v4/write_policy.h"
#include "brightwake/core/metadata/display_identity.h"

namespace bw::core {

namespace {

// Takes the bytes of a saved log through a first preparation, then either lays the caller's
// metadata patch over them and prepares them again, or hands the preparation to the automatic wind
// step. The bytes that come out are opened again, and metadata, summary and time coverage are read
// from them, so that the result describes what it carries. Source version, source hash and the
// preparation report stay those of the first preparation, because they tell about the input. The
// first step that fails ends the import with its failure.
bool report_flag(const json::Value& report, std::string_view key) {
  const json::Value* v = report.find(key);
  return v != nullptr && v->is_bool() && v->as_bool();
}

// The prepared bytes with the caller's patch laid over their stored metadata, prepared again.
Result<Kf2V4ImportPreparation> patch_prepared(const Kf2V4ImportPreparation& prepared, json::Value patch,
                                              const Kf2V4WritePolicy& policy) {
  json::Value merged;
  {
    // The inner block closes the opened file before the rewrite starts; only the merged object
    // outlives it.
    auto file = open_kf2_v4_bytes(prepared.bytes, policy.decodedCacheBudgetBytes);
    if (!file) return file.failure();
    auto stored = decode_kf2_v4_metadata(*file);
    if (!stored) return stored.failure();
    merged = merge_json_object(std::move(*stored), std::move(patch));
  }
  auto rewritten = rewrite_kf2_v4_metadata(prepared.bytes, merged, policy);
  if (!rewritten) return rewritten.failure();
  LogIntegrityContext context;
  return prepare_kf2_v4_import_with_saved_wind(rewritten->bytes, policy, context);
}

}  // namespace

Result<NativeImportResult> import_saved_log(ByteSpan bytes, std::optional<json::Value> metadata_patch) {
  const Kf2V4WritePolicy policy = default_kf2_v4_write_policy(Kf2V4Codec::lz4);
  LogIntegrityContext context;
  auto prepared = prepare_kf2_v4_import(bytes, policy, context);
  if (!prepared) return prepared.failure();
  // What the first preparation found about the given bytes is what the report tells.
  const std::uint32_t source_version = prepared->sourceVersion;
  // Copies, not references: without a patch the whole preparation is moved away below and these
  // fields could no longer be read.
  const std::string source_blake3 = prepared->sourceBlake3;
  const json::Value preparation = prepared->report;
  // Presence counts, not content: an empty patch object still takes the patch path and reports
  // metadataPatched as true and byteExact as false.
  const bool patched = metadata_patch.has_value();
  auto transcoded = patched ? patch_prepared(*prepared, std::move(*metadata_patch), policy)
                            : save_automatic_wind(std::move(*prepared), policy);
  if (!transcoded) return transcoded.failure();
  // Read from the last report, not from the copy above, as the wind step runs after the first
  // preparation. A missing or non-boolean entry counts as false.
  const bool wind_saved = report_flag(transcoded->report, "automaticWindSaved");

  NativeImportResult result;
  result.providerId = "kf2";
  // Only the bytes leave the preparation here; its library summary and integrity result are still
  // needed further down.
  result.bytes = std::move(transcoded->bytes);
  auto file = open_kf2_v4_bytes(result.bytes, policy.decodedCacheBudgetBytes);
  if (!file) return file.failure();
  auto metadata = decode_kf2_v4_metadata(*file);
  if (!metadata) return metadata.failure();
  result.meta = derive_log_display_identity(std::move(*metadata));
  auto meta_summary = kf2_v4_metadata_summary(*file);
  if (!meta_summary) return meta_summary.failure();
  LibrarySummary summary = library_summary_from_kf2_meta(*meta_summary);
  // A file without a current thumbnail in its metadata is described by the one its preparation drew.
  if (summary.thumbnail.source == "empty") summary = transcoded->librarySummary;
  result.summary = library_summary_to_value(summary);

  auto ts = read_kf2_v4_value_block(*file, "timestamp");
  if (!ts) return ts.failure();
  const auto coverage = time_coverage_of_column(kf2_v4_block_bytes(ts->values));
  if (result.summary.is_object()) {
    // A log without a finite timestamp still gets the key, with a null value.
    result.summary.as_object().insert("coverage", coverage ? coverage_to_value(*coverage) : json::Value());
  }

  json::Object diagnostics;
  diagnostics.insert("schema", kNativeKf2ImportSchema);
  diagnostics.insert("providerId", "kf2");
  diagnostics.insert("sourceVersion", source_version);
  diagnostics.insert("sourceBlake3", source_blake3);
  diagnostics.insert("canonicalVersion", 4u);
  // A version 3 source gives transcoded true and byteExact false; a version 4 source gives
  // transcoded false.
  diagnostics.insert("transcoded", source_version < 4);
  diagnostics.insert("metadataPatched", patched);
  // A boat number repaired by the preparation changes the bytes too.
  diagnostics.insert("byteExact", !patched && source_version == 4 && !wind_saved &&
                                      report_flag(preparation, "byteExact"));
  diagnostics.insert("automaticWindSaved", wind_saved);
  // This report belongs to the given bytes, while logIntegrity below belongs to the final ones;
  // with a patch the two differ.
  diagnostics.insert("preparation", preparation);
  diagnostics.insert("logIntegrity", log_integrity_result_to_value(transcoded->logIntegrity));
  result.diagnostics = json::Value(std::move(diagnostics));
  return result;
}

}  // namespace bw::core
