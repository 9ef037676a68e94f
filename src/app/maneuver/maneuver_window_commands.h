// The maneuver graph and maneuver track window commands.
#pragma once

#include "app/shell/command_table.h"

namespace bw::app {

void register_maneuver_window_commands(CommandTable& table);

}  // namespace bw::app
