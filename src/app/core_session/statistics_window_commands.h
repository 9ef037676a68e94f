// The session commands of the statistics windows.
#pragma once

namespace bw::app {

class CommandTable;

void register_statistics_window_commands(CommandTable& table);

}  // namespace bw::app
