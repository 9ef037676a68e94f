// The session commands of the wind subsystem.
#pragma once

namespace bw::app {

class CommandTable;

void register_core_session_wind_commands(CommandTable& table);

}  // namespace bw::app
