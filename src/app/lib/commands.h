// Every command handler of the application, registered in one place.
#pragma once

#include "app/shell/command_table.h"

namespace bw::app {

// Calls each subsystem's register function once.
void register_all_commands(CommandTable& table);

}  // namespace bw::app
