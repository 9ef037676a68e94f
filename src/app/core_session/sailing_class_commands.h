// The session commands of the sailing class registry, answered without the resident session.
#pragma once

namespace bw::app {

class CommandTable;

// Registers "core_session_sailing_class_registry" and "core_session_resolve_sailing_classes".
void register_sailing_class_commands(CommandTable& table);

}  // namespace bw::app
