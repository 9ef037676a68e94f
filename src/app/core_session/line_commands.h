// The session commands of start and finish lines and of the race cut.
#pragma once

namespace bw::app {

class CommandTable;

void register_core_session_line_commands(CommandTable& table);

}  // namespace bw::app
