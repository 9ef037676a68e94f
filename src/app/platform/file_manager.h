// Opens a folder in the desktop's file manager.
#pragma once

#include <filesystem>

#include "brightwake/foundation/result.h"

namespace bw::app {

// Starts `xdg-open <path>` without a shell and without waiting for it.
Status open_in_file_manager(const std::filesystem::path& path);

}  // namespace bw::app
