// The four host application commands: load, dispatch, snapshot and runtime state, on the
// host-application slot of the session state.
#pragma once

namespace bw::app {

class CommandTable;

void register_host_application_commands(CommandTable& table);

}  // namespace bw::app
