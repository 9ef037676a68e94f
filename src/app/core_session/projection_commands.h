// The projection commands of the resident session: the read projection, its incremental form and
// the packed projection source batch, all answered as raw bytes.
#pragma once

namespace bw::app {

class CommandTable;

void register_core_session_projection_commands(CommandTable& table);

}  // namespace bw::app
