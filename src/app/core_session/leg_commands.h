// The session commands of legs and offset marks.
#pragma once

namespace bw::app {

class CommandTable;

void register_core_session_leg_commands(CommandTable& table);

}  // namespace bw::app
