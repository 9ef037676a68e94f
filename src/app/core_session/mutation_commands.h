// The session commands that change the resident session: one mutation and atomic batches.
#pragma once

namespace bw::app {

class CommandTable;

void register_core_session_mutation_commands(CommandTable& table);

}  // namespace bw::app
