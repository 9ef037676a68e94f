// Maneuver detection at the command surface: the stateless packed kernels, each with one "request"
// argument, and the session's maneuver recompute.
#pragma once

namespace bw::app {

class CommandTable;
void register_maneuver_commands(CommandTable& table);

}  // namespace bw::app
