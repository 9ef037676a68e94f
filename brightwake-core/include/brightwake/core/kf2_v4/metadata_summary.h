// The metadata record of an opened version 4 file: its stored metadata laid over the record's
// template, with every structural field taken from the container itself.
#pragma once

#include "brightwake/core/kf2_v4/file.h"
#include "brightwake/core/metadata/kf2_meta_only.h"
#include "brightwake/foundation/result.h"

namespace bw::core {

Result<Kf2MetaOnly> kf2_v4_metadata_summary(const Kf2V4File& file);
// probe_kf2_v4 then kf2_v4_metadata_summary (same checks, same messages), with the bytes read where
// they lie and the metadata checked and read in one pass.
Result<Kf2MetaOnly> kf2_v4_bytes_summary(ByteSpan bytes);

}  // namespace bw::core
