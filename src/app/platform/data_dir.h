// The per-user folders of the application on Linux.
#pragma once

#include <filesystem>
#include <string_view>

#include "brightwake/foundation/result.h"

namespace bw::app {

// BRIGHTWAKE_DATA_DIR when set, else $XDG_DATA_HOME/<identifier>, else ~/.local/share/<identifier>.
// Nothing is created. Fails with the reason when no home folder is known.
Result<std::filesystem::path> resolve_app_data_dir(std::string_view identifier);

// $XDG_RUNTIME_DIR/<identifier>, else <temp>/<identifier>-<uid>; created with mode 0700 and
// refused unless it is a real folder owned by this user and closed to others.
Result<std::filesystem::path> prepare_runtime_dir(std::string_view identifier);

}  // namespace bw::app
