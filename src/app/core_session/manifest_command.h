// The session command that answers the session host's binding manifest.
#pragma once

namespace bw::app {

class CommandTable;

// Registers "core_session_host_manifest_json": no arguments, no session, no lock.
void register_core_session_manifest_command(CommandTable& table);

}  // namespace bw::app
