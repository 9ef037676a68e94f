// The synchronous session commands: each takes the resident-session lock and calls one session
// host operation on the slot.
#pragma once

#include <memory>

#include "app/shell/guarded.h"
#include "brightwake/host/session/resident_session.h"

namespace bw::app {

class CommandTable;

// Managed state of the session commands. The slot is shared so that a background task can keep
// its own handle for the length of the task.
// Seam: the host-application slot joins here as the second field.
struct CoreSessionHostState {
  std::shared_ptr<Guarded<host::ResidentSlot>> resident = std::make_shared<Guarded<host::ResidentSlot>>();
};

void register_core_session_commands(CommandTable& table);

}  // namespace bw::app
