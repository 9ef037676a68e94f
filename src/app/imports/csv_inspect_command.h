// "inspect_universal_csv_native": the inspection of an arbitrary CSV table with remembered mappings.
#pragma once

namespace bw::app {

class CommandTable;

void register_csv_inspect_command(CommandTable& table);

}  // namespace bw::app
