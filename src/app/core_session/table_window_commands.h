// The session commands of the table window: its payload and its export document.
#pragma once

namespace bw::app {

class CommandTable;

void register_table_window_commands(CommandTable& table);

}  // namespace bw::app
