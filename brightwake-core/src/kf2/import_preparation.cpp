// KF2 v4 import preparation and the automatic saved wind.
#include "brightwake/core/kf2/import_preparation.h"

#include <cstring>

#include "brightwake/core/kf2/canonical_encoder.h"
#include "brightwake/core/kf2/columnar_decode.h"
#include "brightwake/core/kf2/open_preparation.h"
#include "brightwake/core/kf2/rewrite.h"
#include "brightwake/core/kf2/saved_log_integrity.h"
#include "brightwake/core/kf2_v4/blocks.h"
#include "brightwake/core/kf2_v4/byte_access.h"
#include "brightwake/core/kf2_v4/columnar_decode.h"
#include "brightwake/core/kf2_v4/core_integrity.h"
#include "brightwake/core/kf2_v4/file.h"
#include "brightwake/core/kf2_v4/file_source_flags.h"
#include "brightwake/core/kf2_v4/metadata_summary.h"
#include "brightwake/core/kf2_v4/writer.h"
#include "brightwake/core/metadata/boat_number.h"
#include "brightwake/core/swd/saved_wind.h"
#include "brightwake/foundation/blake3.h"

namespace bw::core {

namespace {

// The only columns the automatic wind reads besides the timestamps.
const std::vector<std::string>& saved_wind_keys() {
  // Passed to the decoder as the key filter by save_automatic_wind, so a column the wind
  // calculation starts to read has to be added here too. Built once, on first use.
  static const std::vector<std::string> keys{"sog",     "cog",     "gps_cog_deg", "heading_deg", "heading",
                                             "hdg",     "hdgtrue", "heel",        "heel_deg",    "twd",
                                             "twd_mag", "twd_sgp_deg", "twd_deg",  "swd"};
  return keys;
}

json::Value integrity_value(const LogIntegrityResult& result) { return log_integrity_result_to_value(result); }

// The boat number is repaired when the stored entry is absent or differs from the derived one.
bool repair_boat_number(json::Value& metadata) {
  // Metadata that is not an object is left untouched and reported as not repaired.
  if (!metadata.is_object()) return false;
  json::Object& object = metadata.as_object();
  const json::Value derived(resolve_boat_number_of(metadata).boatNumber);
  const json::Value* stored = object.find("boatNumber");
  // Compared before the insert below, which would replace the stored entry. The result decides
  // whether prepare_v4 has to rewrite the file.
  const bool repaired = stored == nullptr || !(*stored == derived);
  object.insert("boatNumber", derived);
  return repaired;
}

// Keeps a version 4 file byte for byte unless its boat number needs repair, then derives the
// summary, thumbnail and integrity result from the bytes that will be kept.
Result<Kf2V4ImportPreparation> prepare_v4(ByteSpan input, const Kf2V4WritePolicy& policy,
                                          LogIntegrityContext& context) {
  Kf2V4ImportPreparation out;
  out.sourceVersion = 4;
  // Taken from the input before any repair, so it identifies the file as it was handed in, not
  // out.bytes.
  out.sourceBlake3 = hex_lower(blake3_256(input));
  auto opened = probe_kf2_v4(input, policy.decodedCacheBudgetBytes);
  if (!opened) return opened.failure();
  // Checked ahead of the repair, so a file that fails is never rewritten.
  BW_TRY_STATUS(verify_kf2_v4_logical_content(*opened));
  auto metadata = decode_kf2_v4_metadata(*opened);
  if (!metadata) return metadata.failure();

  const bool repaired = repair_boat_number(*metadata);
  Kf2V4File file;
  if (repaired) {
    auto rewritten = rewrite_kf2_v4_metadata(input, *metadata, policy);
    if (!rewritten) return rewritten.failure();
    out.bytes = std::move(rewritten->bytes);
    // Everything below must describe the repaired bytes, so they are opened afresh; the first
    // handle was probed from the input.
    auto reopened = probe_kf2_v4(out.bytes, policy.decodedCacheBudgetBytes);
    if (!reopened) return reopened.failure();
    file = std::move(*reopened);
  } else {
    out.bytes.assign(input.begin(), input.end());
    file = std::move(*opened);
  }

  // Decoded again from the chosen file, so the slice test sees the metadata as written.
  auto current = decode_kf2_v4_metadata(file);
  if (!current) return current.failure();
  const bool slice = is_race_cut_slice(*current);
  auto meta = kf2_v4_metadata_summary(file);
  if (!meta) return meta.failure();
  out.meta = std::move(*meta);
  out.librarySummary = library_summary_from_kf2_meta(out.meta);
  // A race cut slice gets a new thumbnail even if it already carries one; other files only when
  // theirs is marked empty.
  if (slice || out.librarySummary.thumbnail.source == "empty") {
    auto record = decode_kf2_v4_core_series(file, std::nullopt, true);
    if (!record) return record.failure();
    ThumbnailTrack track = simplify_thumbnail_track(*record, kLibraryThumbnailPoints);
    // The thumbnail is built first because the next line moves the points out of the track.
    out.librarySummary.thumbnail = build_library_thumbnail(track, kLibraryThumbnailPoints, "rebuilt");
    out.librarySummary.thumbPoints = std::move(track.points);
  }
  auto integrity = check_kf2_v4_core_integrity(file, context);
  if (!integrity) return integrity.failure();
  out.logIntegrity = std::move(*integrity);

  json::Object report;
  report.insert("schema", kKf2V4ImportPreparationSchema);
  report.insert("sourceVersion", 4u);
  report.insert("sourceBlake3", out.sourceBlake3);
  report.insert("formatVersion", 4u);
  report.insert("transcoded", false);
  // An unrepaired file was copied unchanged, so this is the exact opposite of the repair flag.
  report.insert("byteExact", !repaired);
  report.insert("boatNumberRepaired", repaired);
  // Computed from the file after any repair, whereas sourceBlake3 above covers the input.
  report.insert("logicalContentBlake3", kf2_v4_content_digest_hex(file));
  report.insert("logIntegrity", integrity_value(out.logIntegrity));
  out.report = json::Value(std::move(report));
  return out;
}

// Decodes the log into one record that serves the library summary, the integrity check and the
// transcoding alike. The caller's context is updated on the way.
Result<Kf2V4ImportPreparation> prepare_legacy(ByteSpan input, const Kf2V4WritePolicy& policy,
                                              LogIntegrityContext& context) {
  auto record = decode_kf2_columnar(input, std::nullopt);
  if (!record) return record.failure();
  Kf2V4ImportPreparation out;
  out.librarySummary = columnar_library_summary(*record);
  // A time the caller has set is kept; the wall clock only fills a missing one. The gap flag below
  // is likewise only ever switched on.
  if (!context.nowMs) context.nowMs = integrity_wall_clock_ms();
  if (read_kf2_file_source_flags(record->meta)) context.ignoreLargeTimeGaps = true;
  out.logIntegrity = analyze_columnar_log_integrity(*record, context);

  auto transcoded = transcode_legacy_kf2_to_v4(input, *record, policy);
  if (!transcoded) return transcoded.failure();
  out.bytes = std::move(transcoded->encoded.bytes);
  out.sourceBlake3 = transcoded->sourceBlake3;
  out.sourceVersion = transcoded->sourceVersion;
  // Read back from the new version 4 bytes, so the summary describes what was written and not the
  // legacy source.
  auto meta = kf2_v4_bytes_summary(out.bytes);
  if (!meta) return meta.failure();
  out.meta = std::move(*meta);
  // Only the encoded bytes were moved out above, so the encoder's summary is still intact here.
  json::Value encode_report = kf2_v4_encode_result_to_value(transcoded->encoded.summary);

  json::Object report;
  report.insert("schema", kKf2V4ImportPreparationSchema);
  report.insert("sourceVersion", out.sourceVersion);
  report.insert("sourceBlake3", out.sourceBlake3);
  report.insert("formatVersion", 4u);
  report.insert("transcoded", true);
  report.insert("byteExact", false);
  report.insert("report", std::move(encode_report));
  report.insert("logIntegrity", integrity_value(out.logIntegrity));
  out.report = json::Value(std::move(report));
  return out;
}

}  // namespace

// True only for an unsigned number equal to 1: a missing entry, a 2 or the text "1" all give
// false.
bool is_race_cut_slice(const json::Value& metadata) {
  const json::Value* version = metadata.find("raceCutSliceVersion");
  return version != nullptr && version->is_unsigned() && version->as_unsigned() == 1;
}

// Every version other than 4 takes the legacy path, where decoding fails for input it does not
// support.
Result<Kf2V4ImportPreparation> prepare_kf2_v4_import(ByteSpan bytes, const Kf2V4WritePolicy& policy,
                                                     LogIntegrityContext& context) {
  auto version = read_kf2_file_version(bytes);
  if (!version) return version.failure();
  if (*version == 4) return prepare_v4(bytes, policy, context);
  return prepare_legacy(bytes, policy, context);
}

// Hands the preparation back as it came if the metadata needs no saved wind or none can be
// resolved. Otherwise it writes the wind into the metadata and prepares the new bytes again, so
// that summaries match them.
Result<Kf2V4ImportPreparation> save_automatic_wind(Kf2V4ImportPreparation prepared, const Kf2V4WritePolicy& policy) {
  Kf2V4File file;
  {
    auto opened = probe_kf2_v4(prepared.bytes, policy.decodedCacheBudgetBytes);
    if (!opened) return opened.failure();
    file = std::move(*opened);
  }
  auto metadata = decode_kf2_v4_metadata(file);
  if (!metadata) return metadata.failure();
  if (!needs_saved_wind(*metadata)) return prepared;
  auto record = decode_kf2_v4_core_series(file, saved_wind_keys(), false);
  if (!record) return record.failure();
  // The resolver works on the record's own metadata, which is what gets written below.
  if (!resolve_record_saved_wind(*record)) return prepared;

  auto rewritten = rewrite_kf2_v4_metadata(prepared.bytes, record->meta, policy);
  if (!rewritten) return rewritten.failure();
  // The second run's integrity result is replaced by the first one below, so an empty context is
  // enough.
  LogIntegrityContext fresh;
  auto again = prepare_kf2_v4_import(rewritten->bytes, policy, fresh);
  if (!again) return again.failure();
  again->bytes = std::move(rewritten->bytes);
  // The second run saw an intermediate version 4 file, so facts about the origin are restored from
  // the first. A legacy log would otherwise be shown with sourceVersion 4 and transcoded false.
  again->sourceBlake3 = std::move(prepared.sourceBlake3);
  again->sourceVersion = prepared.sourceVersion;
  again->logIntegrity = std::move(prepared.logIntegrity);
  if (again->report.is_object() && prepared.report.is_object()) {
    json::Object& report = again->report.as_object();
    // The report holds its own copies of these values, so they are still there after the moves
    // above.
    for (const std::string_view key : {"sourceVersion", "sourceBlake3", "transcoded", "logIntegrity"}) {
      if (const json::Value* earlier = prepared.report.find(key)) report.insert(std::string(key), *earlier);
    }
    // The metadata was rewritten, so this holds even if the first run kept the input byte for
    // byte.
    report.insert("byteExact", false);
    report.insert("automaticWindSaved", true);
  }
  return again;
}

// The caller's context goes to the first preparation alone. A failure there is returned before any
// wind is looked for.
Result<Kf2V4ImportPreparation> prepare_kf2_v4_import_with_saved_wind(ByteSpan bytes, const Kf2V4WritePolicy& policy,
                                                                     LogIntegrityContext& context) {
  auto prepared = prepare_kf2_v4_import(bytes, policy, context);
  if (!prepared) return prepared;
  return save_automatic_wind(std::move(*prepared), policy);
}

Result<Kf2V4ImportPreparation> prepare_and_transcode_kf2_import(ByteSpan bytes, const Kf2V4WritePolicy& policy,
                                                                double preparation_time_ms) {
  LogIntegrityContext context;
  // Setting the time up front means the legacy path does not read the wall clock, so its integrity
  // check is made against the given moment.
  context.nowMs = preparation_time_ms;
  return prepare_kf2_v4_import_with_saved_wind(bytes, policy, context);
}

}  // namespace bw::core
