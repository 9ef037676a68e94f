// The live window, which the desktop application does not offer.
#pragma once

namespace bw::app {

class CommandTable;

void register_live_window_commands(CommandTable& table);

}  // namespace bw::app
