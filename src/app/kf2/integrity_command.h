// "analyze_kf2_log_integrity_native": the integrity report of a saved log handed over as its bytes.
#pragma once

namespace bw::app {

class CommandTable;

void register_kf2_integrity_command(CommandTable& table);

}  // namespace bw::app
