// The import of a file that already is a saved log: brought to version 4, the caller's metadata patch
// written into it, answered with its library summary, time coverage and a report of what was done.
#pragma once

#include <optional>
#include <string_view>

#include "brightwake/core/imports/import_result.h"
#include "brightwake/foundation/bytes.h"
#include "brightwake/foundation/result.h"
#include "brightwake/json/value.h"

namespace bw::core {

inline constexpr std::string_view kNativeKf2ImportSchema = "BrightwakeNativeKf2Import/v1";

// The input is not changed; a version 4 file without a patch comes back as it was, unless an
// estimated wind is saved into it.
Result<NativeImportResult> import_saved_log(ByteSpan bytes, std::optional<json::Value> metadata_patch);

}  // namespace bw::core
