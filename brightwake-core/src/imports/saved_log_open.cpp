// Saved-log open preparation.
#include "brightwake/core/imports/saved_log_open.h"

#include <chrono>
#include <cmath>

#include "brightwake/core/imports/saved_log_preparation.h"
#include "brightwake/core/kf2/import_preparation.h"
#include "brightwake/core/kf2_v4/blocks.h"
#include "brightwake/core/kf2_v4/byte_access.h"
#include "brightwake/core/kf2_v4/core_integrity.h"
#include "brightwake/core/kf2_v4/file.h"
#include "brightwake/core/kf2_v4/library_thumbnail.h"
#include "brightwake/core/kf2_v4/metadata_summary.h"
#include "brightwake/core/kf2_v4/write_policy.h"
#include "brightwake/core/metadata/display_identity.h"
#include "brightwake/foundation/blake3.h"

namespace bw::core {

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds since `start` as a JSON number; never negative, null when not finite.
json::Value elapsed_ms(Clock::time_point start) {
  // Whole seconds and the remainder are converted apart: 1,234,567,890 ns becomes 1 s plus
  // 0.23456789 s, which gives 1234.56789 ms.
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
  const double ms = (static_cast<double>(ns / 1'000'000'000) + static_cast<double>(ns % 1'000'000'000) / 1e9) * 1000;
  if (!std::isfinite(ms)) return json::Value();
  return json::Value(ms > 0 ? ms : 0.0);
}

}  // namespace

// Makes a saved log ready to open. Version 4 input is copied as it is and then verified and
// checked for integrity; input of another version goes through the import preparation, which
// delivers converted bytes and an integrity result together. Both paths meet at the probe, after
// which metadata, summary and coverage are read from the result's own bytes.
Result<NativeImportResult> prepare_saved_log_open(ByteSpan input) {
  const Clock::time_point t0 = Clock::now();
  const Kf2V4WritePolicy policy = default_kf2_v4_write_policy(Kf2V4Codec::lz4);
  auto version = read_kf2_file_version(input);
  if (!version) return version.failure();
  // Hashes the input before a conversion, so the value identifies the source and not the bytes
  // handed back.
  const std::string source_blake3 = hex_lower(blake3_256(input));

  const Clock::time_point t1 = Clock::now();
  NativeImportResult result;
  // Doubles as the marker of the path taken: it is filled early only by a conversion, and while it
  // is empty the checks below still have to run.
  std::optional<LogIntegrityResult> integrity;
  // Stays null for version 4 input, just as the verification and integrity times stay null after a
  // conversion.
  json::Value conversion_ms;
  if (*version == 4) {
    result.bytes.assign(input.begin(), input.end());
  } else {
    LogIntegrityContext context;
    auto prepared = prepare_kf2_v4_import(input, policy, context);
    if (!prepared) return prepared.failure();
    result.bytes = std::move(prepared->bytes);
    integrity = std::move(prepared->logIntegrity);
    conversion_ms = elapsed_ms(t1);
  }

  auto file = probe_kf2_v4(result.bytes, policy.decodedCacheBudgetBytes);
  if (!file) return file.failure();
  json::Value verification_ms, integrity_ms;
  if (!integrity) {
    const Clock::time_point tv = Clock::now();
    // The logical content is verified before the integrity check reads the file, and each step has
    // its own clock.
    BW_TRY_STATUS(verify_kf2_v4_logical_content(*file));
    verification_ms = elapsed_ms(tv);
    const Clock::time_point ti = Clock::now();
    LogIntegrityContext context;
    auto checked = check_kf2_v4_core_integrity(*file, context);
    if (!checked) return checked.failure();
    integrity = std::move(*checked);
    integrity_ms = elapsed_ms(ti);
  }

  // Read again when coverageMs is inserted, so that figure spans metadata decoding, the summary
  // and the timestamp scan.
  const Clock::time_point tc = Clock::now();
  auto metadata = decode_kf2_v4_metadata(*file);
  if (!metadata) return metadata.failure();
  result.meta = derive_log_display_identity(std::move(*metadata));
  auto meta_summary = kf2_v4_metadata_summary(*file);
  if (!meta_summary) return meta_summary.failure();
  result.summary = library_summary_to_value(library_summary_from_kf2_meta(*meta_summary));

  auto ts = read_kf2_v4_value_block(*file, "timestamp");
  if (!ts) return ts.failure();
  const auto coverage = time_coverage_of_column(kf2_v4_block_bytes(ts->values));
  if (result.summary.is_object()) {
    result.summary.as_object().insert("coverage", coverage ? coverage_to_value(*coverage) : json::Value());
  }
  // Counted from the start of the function, so hashing and a conversion or the checks are
  // included, but not the building of the diagnostics.
  const json::Value preparation_ms = elapsed_ms(t0);

  json::Object diagnostics;
  diagnostics.insert("schema", kSavedLogOpenPreparationSchema);
  diagnostics.insert("canonicalVersion", 4u);
  diagnostics.insert("sourceVersion", *version);
  diagnostics.insert("sourceBlake3", source_blake3);
  // Holds because version 4 input was copied without a change.
  diagnostics.insert("byteExact", *version == 4);
  diagnostics.insert("automaticWindSaved", false);
  diagnostics.insert("sourceBytes", static_cast<std::uint64_t>(input.size()));
  diagnostics.insert("preparationMs", preparation_ms);
  diagnostics.insert("verificationMs", verification_ms);
  diagnostics.insert("integrityMs", integrity_ms);
  diagnostics.insert("conversionMs", conversion_ms);
  diagnostics.insert("coverageMs", elapsed_ms(tc));
  // Safe to dereference: each path has filled the result by now or has returned its failure.
  diagnostics.insert("logIntegrity", log_integrity_result_to_value(*integrity));

  result.native = true;
  result.providerId = "kf2";
  result.diagnostics = json::Value(std::move(diagnostics));
  return result;
}

}  // namespace bw::core
