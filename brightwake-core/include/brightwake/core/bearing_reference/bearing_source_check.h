// The canonical form of a log's bearing source metadata: keys normalised, references checked,
// duplicates merged, entries in key order.
#pragma once

#include <optional>

#include "brightwake/core/bearing_reference/bearing_source_metadata.h"
#include "brightwake/foundation/result.h"

namespace bw::core {

// The canonical record, none when there are no entries, or the first refusal.
Result<std::optional<BearingSourceMetadata>> check_bearing_source_metadata(const BearingSourceMetadata& metadata);

}  // namespace bw::core
