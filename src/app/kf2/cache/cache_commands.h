// The page's commands on the cache folder of saved logs.
#pragma once

namespace bw::app {

class CommandTable;

void register_kf2_cache_commands(CommandTable& table);

}  // namespace bw::app
