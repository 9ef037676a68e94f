// The packed maneuver kernels at the command surface: stateless, one "request" argument each.
#pragma once

namespace bw::app {

class CommandTable;
void register_maneuver_commands(CommandTable& table);

}  // namespace bw::app
