// The cross-log commands: the comparison on the page's packed columns, alone or checked against the
// resident session.
#pragma once

namespace bw::app {

class CommandTable;

void register_cross_log_commands(CommandTable& table);

}  // namespace bw::app
