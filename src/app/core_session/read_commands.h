// The session commands that aggregate metrics and read the value registry.
#pragma once

namespace bw::app {

class CommandTable;

void register_core_session_read_commands(CommandTable& table);

}  // namespace bw::app
