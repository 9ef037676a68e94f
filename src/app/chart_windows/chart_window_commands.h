// Commands of the graph and polar windows.
#pragma once

#include "app/shell/command_table.h"

namespace bw::app {

void register_chart_window_commands(CommandTable& table);

}  // namespace bw::app
