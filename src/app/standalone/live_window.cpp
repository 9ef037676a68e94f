// "open_live_window" always refuses in the desktop application.
#include "app/standalone/live_window.h"

#include "app/shell/command_table.h"

namespace bw::app {

void register_live_window_commands(CommandTable& table) {
  table.add("open_live_window",
            [](App&, const CommandCall&) { return Reply::error("Live is disabled in the desktop app."); });
}

}  // namespace bw::app
