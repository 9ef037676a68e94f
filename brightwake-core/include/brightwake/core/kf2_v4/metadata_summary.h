// The metadata record of an opened version 4 file: its stored metadata laid over the record's
// template, with every structural field taken from the container itself.
#pragma once

#include "brightwake/core/kf2_v4/file.h"
#include "brightwake/core/kf2_v4/writer.h"
#include "brightwake/core/metadata/kf2_meta_only.h"
#include "brightwake/foundation/result.h"

namespace bw::core {

Result<Kf2MetaOnly> kf2_v4_metadata_summary(const Kf2V4File& file);
// probe_kf2_v4 then kf2_v4_metadata_summary (same checks, same messages), with the bytes read where
// they lie and the metadata checked and read in one pass.
Result<Kf2MetaOnly> kf2_v4_bytes_summary(ByteSpan bytes);
// kf2_v4_bytes_summary of a file the writer has just made from `metadata` (the answer is the same):
// the container's facts come from the writer's report and the members from `metadata`, instead of
// reading and checking again what the writer itself encoded.
Result<Kf2MetaOnly> kf2_v4_written_summary(const Kf2V4EncodeResult& written, const json::Value& metadata);

}  // namespace bw::core
