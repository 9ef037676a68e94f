// "inspect_universal_csv_native": reads the request and answers the inspection unchanged; whatever the
// inspection has to report is inside it. A file time beyond what a clock holds is refused as the
// import commands refuse it.
#include "app/imports/csv_inspect_command.h"

#include "app/shell/args.h"
#include "app/shell/command_table.h"
#include "brightwake/core/imports/import_entry.h"
#include "brightwake/host/csv_import/csv_import_profiles.h"
#include "brightwake/json/writer.h"

namespace bw::app {

namespace {

Reply inspect_universal_csv(App&, const CommandCall& call) {
  const Args args(call);
  auto request = args.read<host::InspectUniversalCsvRequest>("request");
  if (!request) return Reply::error(request.error());
  if (auto held = core::check_source_modified_at(request->sourceModifiedAtMs); !held) return Reply::error(held.error());
  return Reply::json_text(json::to_compact(host::handle_inspect_universal_csv(std::move(*request))));
}

}  // namespace

void register_csv_inspect_command(CommandTable& table) { table.add("inspect_universal_csv_native", inspect_universal_csv); }

}  // namespace bw::app
