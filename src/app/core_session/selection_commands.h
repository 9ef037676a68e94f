// The session commands of the selection and the analysis control.
#pragma once

namespace bw::app {

class CommandTable;

void register_core_session_selection_commands(CommandTable& table);

}  // namespace bw::app
