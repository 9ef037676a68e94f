// The tagged metadata entries of version 1 to 3 saved logs, read into the metadata record.
#pragma once

#include <cstdint>

#include "brightwake/core/metadata/kf2_meta_only.h"
#include "brightwake/foundation/bytes.h"

namespace bw::core {

// Only the fields that metadata entries carry are filled, and `unknownMetadataEntries`; `timeZone`
// defaults to "UTC". Never fails: reading stops at the first entry that does not fit the region.
Kf2MetaOnly parse_legacy_kf2_metadata(ByteSpan file, std::uint32_t offset, std::uint32_t length);

}  // namespace bw::core
