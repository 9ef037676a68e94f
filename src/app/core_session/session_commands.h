// The synchronous session commands: each takes the resident-session lock and calls one session
// host operation on the slot.
#pragma once

#include <memory>
#include <optional>

#include "app/shell/guarded.h"
#include "brightwake/host/host_application/host_application.h"
#include "brightwake/host/session/resident_session.h"

namespace bw::app {

class CommandTable;

// Managed state of the session commands. The slot is shared so that a background task can keep
// its own handle for the length of the task. The host application has its own slot and lock, so
// host application commands and session commands never wait for each other.
struct CoreSessionHostState {
  std::shared_ptr<Guarded<host::ResidentSlot>> resident = std::make_shared<Guarded<host::ResidentSlot>>();
  std::shared_ptr<Guarded<std::optional<host::HostApplication>>> host_application =
      std::make_shared<Guarded<std::optional<host::HostApplication>>>();
};

void register_core_session_commands(CommandTable& table);

}  // namespace bw::app
