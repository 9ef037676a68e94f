// The session commands of the video window and the export document.
#pragma once

namespace bw::app {

class CommandTable;

void register_export_video_commands(CommandTable& table);

}  // namespace bw::app
