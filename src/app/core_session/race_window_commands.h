// The race window command.
#pragma once

namespace bw::app {

class CommandTable;

void register_race_window_commands(CommandTable& table);

}  // namespace bw::app
