// The import commands: one source file, or several merged, into KF2 saved-log bytes.
#pragma once

namespace bw::app {

class CommandTable;
void register_import_commands(CommandTable& table);

}  // namespace bw::app
