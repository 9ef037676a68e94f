// The import output command kinds: admit an output before it is written, release it afterwards.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "brightwake/foundation/result.h"
#include "brightwake/host/host_application/host_command.h"
#include "brightwake/host/host_application/import_admission.h"
#include "brightwake/json/record_fwd.h"

namespace bw::host {

struct ReserveImportOutput {
  std::string operation_id;
  std::string item_id;
  ImportOutputIdentity identity;
  std::vector<ImportCatalogEvidence> existing;
  bool allow_distinct = false;
  static const json::RecordSpec& json_record();
};

struct FinishImportOutput {
  std::string operation_id;
  std::string item_id;
  std::string reservation_key;
  std::optional<std::string> log_id;
  static const json::RecordSpec& json_record();
};

// The kinds' readers: the members the kind tag reader held, in the order of the command object.
Result<ReserveImportOutput> deserialize_reserve_import_output_command(std::span<json::Member> members);
Result<FinishImportOutput> deserialize_finish_import_output_command(std::span<json::Member> members);

// The decision becomes one "import-admission" effect.
Status execute_reserve_import_output(HostCommandContext& context, const ReserveImportOutput& command);
Status execute_finish_import_output(HostCommandContext& context, const FinishImportOutput& command);

}  // namespace bw::host
