// "core_session_sailing_class_registry" and "core_session_resolve_sailing_classes": static
// operations, so they answer with no session loaded and while the resident slot is poisoned.
#include "app/core_session/sailing_class_commands.h"

#include "app/core_session/session_bridge.h"
#include "brightwake/host/session/sailing_class_operations.h"

namespace bw::app {

namespace {

Reply sailing_class_registry(App&, const CommandCall&) {
  return session_bridge::bridge_static([] { return host::sailing_class_registry_json(); });
}

Reply resolve_sailing_classes(App&, const CommandCall& call) {
  auto request = Args(call).string("requestJson");
  if (!request) return Reply::error(request.error());
  return session_bridge::bridge_static([&] { return host::resolve_sailing_classes_json(*request); });
}

}  // namespace

void register_sailing_class_commands(CommandTable& table) {
  table.add("core_session_sailing_class_registry", sailing_class_registry);
  table.add("core_session_resolve_sailing_classes", resolve_sailing_classes);
}

}  // namespace bw::app
