// The cross-log directory error.
#include "brightwake/host/host_application/analysis_action_helpers.h"

namespace bw::host {

// Gives the packed cross-log computation its fixed refusal for an oversized result directory,
// coded as a serialization failure.
BrightwakeCoreSessionHostError crosslog_directory_too_large_error() {
  return host_error("computeCrosslogDetachedPacked", host_code::kSerializationFailed,
                    "crosslog result directory too large");
}

}  // namespace bw::host
