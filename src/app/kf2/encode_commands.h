// The two commands that turn a log the page holds as columns into KF2 v4 bytes.
#pragma once

namespace bw::app {

class CommandTable;

void register_kf2_encode_commands(CommandTable& table);

}  // namespace bw::app
