// The log integrity check of an opened version 4 file's core series, read in place from its blocks.
#pragma once

#include "brightwake/core/kf2_v4/file.h"
#include "brightwake/core/log_integrity/log_integrity.h"
#include "brightwake/foundation/result.h"

namespace bw::core {

// Dense "sog" and "cog" sources are used when present. A file whose metadata marks a start-line
// mark recording sets the context's ignoreLargeTimeGaps; the caller sees the change. Block and
// metadata failures are passed on.
Result<LogIntegrityResult> check_kf2_v4_core_integrity(const Kf2V4File& file, LogIntegrityContext& context);

}  // namespace bw::core
