// Metadata rewrite and transcoding: decode, write again, reopen, verify and compare before returning.
#include "brightwake/core/kf2/rewrite.h"

#include "brightwake/core/kf2_v4/blocks.h"
#include "brightwake/core/kf2_v4/byte_access.h"
#include "brightwake/core/kf2_v4/columnar_decode.h"
#include "brightwake/core/kf2_v4/parity.h"
#include "brightwake/core/kf2_v4/provenance.h"
#include "brightwake/foundation/blake3.h"

namespace bw::core {
namespace {

// Parses the new bytes from scratch instead of relying on the writer's own state, then checks the
// digests and finally compares the content with the record. The first step to fail decides the
// error returned.
Status prove_written(const Bytes& bytes, const Kf2ColumnarRecord& record, std::uint64_t budget) {
  auto reopened = probe_kf2_v4(bytes, budget);
  if (!reopened) return reopened.failure();
  BW_TRY_STATUS(verify_kf2_v4_logical_content(*reopened));
  return check_rewritten_kf2_v4(*reopened, record);
}

}  // namespace

Result<Kf2V4EncodeResult> encode_kf2_v4_from_request(Kf2EncodeColumnarRequest request, const Kf2V4WritePolicy& policy,
                                                     Executor& executor) {
  auto encoded = encode_canonical_columnar(std::move(request), executor);
  if (!encoded) return encoded.failure();
  return write_kf2_v4(encoded->record, policy, canonical_kf2_v4_provenance(), {}, executor);
}

// The expected metadata is derived from the record through kf2_v4_written_metadata, so the file is
// compared with what writing the record should produce rather than with record.meta directly.
Status check_rewritten_kf2_v4(const Kf2V4File& file, const Kf2ColumnarRecord& record) {
  auto expected = kf2_v4_written_metadata(record);
  if (!expected) return expected.failure();
  return check_kf2_v4_parity(file, record, expected->meta);
}

Result<Kf2V4EncodeResult> rewrite_kf2_v4_metadata(ByteSpan file_bytes, const json::Value& new_meta,
                                                  const Kf2V4WritePolicy& policy, Executor& executor) {
  auto version = read_kf2_file_version(file_bytes);
  if (!version) return version.failure();
  if (*version != 4) return fail("KF2 v4 metadata rewrite requires a version 4 source.");
  // Taken over the entire source file, this digest becomes the parent link in the new file's
  // provenance.
  const std::string digest = hex_lower(blake3_256(file_bytes));
  auto source = probe_kf2_v4(file_bytes, policy.decodedCacheBudgetBytes);
  if (!source) return source.failure();
  // Verification must precede the rewrite: damaged content would otherwise be written out again
  // under fresh digests that match it.
  BW_TRY_STATUS(verify_kf2_v4_logical_content(*source));
  auto record = decode_kf2_v4_core_series(*source, std::nullopt, true);
  if (!record) return record.failure();
  // The new metadata replaces the old as a whole; nothing is merged, so members absent from
  // new_meta are gone.
  record->meta = new_meta;
  auto provenance_value = decode_kf2_v4_provenance(*source);
  if (!provenance_value) return provenance_value.failure();
  auto provenance = kf2_v4_provenance_from_value(*provenance_value);
  if (!provenance) return fail("KF2 v4 provenance decode failed: " + provenance.error());
  // The parent fields are overwritten to name the immediate source, while the transformation list
  // is kept and extended.
  provenance->parentKf2Version = 4;
  provenance->parentKf2Blake3 = digest;
  provenance->transformations.push_back("metadata-rewrite");
  auto written = write_kf2_v4(*record, policy, *provenance, {}, executor);
  if (!written) return written;
  // If the proof fails, the caller receives the error and not the bytes.
  BW_TRY_STATUS(prove_written(written->bytes, *record, policy.decodedCacheBudgetBytes));
  return written;
}

// Here legacy_bytes serves only to build the provenance, and the content comes from record. The
// caller must therefore pass a record decoded from those same bytes.
Result<Kf2V4TranscodeResult> transcode_legacy_kf2_to_v4(ByteSpan legacy_bytes, const Kf2ColumnarRecord& record,
                                                        const Kf2V4WritePolicy& policy) {
  auto legacy = legacy_kf2_v4_provenance(legacy_bytes);
  if (!legacy) return legacy.failure();
  auto written = write_kf2_v4(record, policy, legacy->provenance);
  if (!written) return written.failure();
  BW_TRY_STATUS(prove_written(written->bytes, record, policy.decodedCacheBudgetBytes));
  return Kf2V4TranscodeResult{std::move(legacy->sourceBlake3), std::move(*written), legacy->sourceVersion};
}

}  // namespace bw::core
