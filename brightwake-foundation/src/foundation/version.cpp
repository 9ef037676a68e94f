// The configure-time values behind version.h.
#include "brightwake/foundation/version.h"

namespace bw {

const std::string_view kVersion = BW_VERSION;
const std::string_view kBuildId = BW_BUILD_ID;

}  // namespace bw
