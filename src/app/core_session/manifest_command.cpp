// "core_session_host_manifest_json": the static binding manifest, needing no resident session.
#include "app/core_session/manifest_command.h"

#include "app/shell/command_table.h"
#include "brightwake/host/registry/binding_manifest.h"
#include "brightwake/json/record.h"

namespace bw::app {

namespace {

Reply host_manifest(App&, const CommandCall&) {
  auto manifest = host::binding_manifest();
  if (!manifest) return Reply::error_contract(json::write_contract_compact(manifest.error()));
  // A JSON text answer travels as one JSON string holding the document.
  return Reply::json_string(std::move(manifest).value());
}

}  // namespace

void register_core_session_manifest_command(CommandTable& table) {
  table.add("core_session_host_manifest_json", host_manifest);
}

}  // namespace bw::app
