// "parse_import_source_native" and "merge_import_sources_native": read the request, run the import
// pipeline with its parts on the application's pool, answer the import result as JSON text or the
// importer's plain message.
#include "app/imports/import_commands.h"

#include "app/shell/app.h"
#include "app/shell/args.h"
#include "app/shell/command_table.h"
#include "brightwake/core/imports/import_entry.h"
#include "brightwake/json/record.h"

namespace bw::app {

namespace {

template <class Request, class Operation>
Reply run_import(App& app, CommandCall& call, Operation operation) {
  Args args(call);
  auto request = args.take<Request>("request");
  if (!request) return Reply::error(request.error());
  auto result = operation(std::move(*request), app.blocking_pool());
  if (!result.ok()) return Reply::error(result.error());
  return Reply::json_record(std::move(*result));
}

Reply parse_import_source(App& app, CommandCall&& call) {
  return run_import<core::NativeImportSourceRequest>(app, call, core::parse_native_import_source);
}

Reply merge_import_sources(App& app, CommandCall&& call) {
  return run_import<core::NativeImportMergeRequest>(app, call, core::merge_native_import_sources);
}

}  // namespace

void register_import_commands(CommandTable& table) {
  table.add("parse_import_source_native", parse_import_source);
  table.add("merge_import_sources_native", merge_import_sources);
}

}  // namespace bw::app
