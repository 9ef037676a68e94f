// The track window commands: its payload and its scene source.
#pragma once

#include "app/shell/command_table.h"

namespace bw::app {

void register_track_window_commands(CommandTable& table);

}  // namespace bw::app
