// Reads the saved log's bytes and an optional time of now, and answers the integrity report or the
// container's message.
#include "app/kf2/integrity_command.h"

#include <cstdint>
#include <optional>
#include <vector>

#include "app/shell/args.h"
#include "app/shell/command_table.h"
#include "brightwake/core/kf2/saved_log_integrity.h"
#include "brightwake/json/record.h"

namespace bw::app {

const json::RecordSpec& AnalyzeKf2IntegrityRequest::json_record() {
  using json::field;
  static const json::RecordSpec record_spec("AnalyzeKf2IntegrityRequest", {
      field("bytes", &AnalyzeKf2IntegrityRequest::bytes),
      // The array form may stop after the bytes.
      field("nowMs", &AnalyzeKf2IntegrityRequest::nowMs).defaulted(),
  });
  return record_spec;
}

namespace {

Reply analyze_kf2_log_integrity_native(App&, const CommandCall& call) {
  const Args args(call);
  auto request = args.read<AnalyzeKf2IntegrityRequest>("request");
  if (!request) return Reply::error(request.error());
  // Marks are recognised from the log's metadata; the command counts no dropped rows.
  core::LogIntegrityContext context;
  context.nowMs = request->nowMs;
  auto result = core::analyze_kf2_log_integrity(request->bytes, context);
  if (!result) return Reply::error(result.error());
  return Reply::json_text(json::write_contract_compact(*result));
}

}  // namespace

void register_kf2_integrity_command(CommandTable& table) {
  table.add("analyze_kf2_log_integrity_native", analyze_kf2_log_integrity_native);
}

}  // namespace bw::app
