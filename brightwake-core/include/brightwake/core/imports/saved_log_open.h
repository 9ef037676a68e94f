// Saved-log open preparation: a saved log of any version brought to version 4, checked and described
// in one pass, answered as an import result with diagnostics of what was done and how long it took.
#pragma once

#include "brightwake/core/imports/import_result.h"
#include "brightwake/foundation/bytes.h"
#include "brightwake/foundation/result.h"

namespace bw::core {

inline constexpr std::string_view kSavedLogOpenPreparationSchema = "BrightwakeSavedLogOpenPreparation/v1";

// A version 4 input comes back byte for byte; an older one is converted. The input is not changed.
Result<NativeImportResult> prepare_saved_log_open(ByteSpan bytes);

}  // namespace bw::core
