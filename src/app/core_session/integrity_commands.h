// The session commands that check recorded tracks: log integrity and location cleanup plans.
#pragma once

namespace bw::app {

class CommandTable;

void register_core_session_integrity_commands(CommandTable& table);

}  // namespace bw::app
