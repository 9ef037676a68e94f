// Opens a folder in the desktop's file manager.
#pragma once

#include <filesystem>

#include "brightwake/foundation/result.h"

namespace bw::app {

// Runs `xdg-open <path>` without a shell and waits for it; a status other than 0 is a failure
// ("status exit code: <code>").
Status open_in_file_manager(const std::filesystem::path& path);

}  // namespace bw::app
