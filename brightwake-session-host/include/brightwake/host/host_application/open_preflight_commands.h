// The open preflight command kinds: thin adapters between the page's commands, the preflight state
// and the application session's open logs.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "brightwake/foundation/result.h"
#include "brightwake/host/host_application/host_command.h"
#include "brightwake/host/host_application/open_preflight.h"
#include "brightwake/json/record_fwd.h"

namespace bw::host {

struct BeginOpenPreflight {
  std::string operation_id;
  std::vector<OpenLogEvidence> incoming;
  std::vector<OpenLogEvidence> existing;
  static const json::RecordSpec& json_record();
};

struct ResolveOpenPreflight {
  std::string operation_id;
  std::uint64_t revision = 0;
  std::string choice;
  std::vector<OpenLogEvidence> existing;
  static const json::RecordSpec& json_record();
};

struct AbortOpenPreflight {
  std::string operation_id;
  std::vector<std::string> current_log_ids;
  static const json::RecordSpec& json_record();
};

struct SettleOpenPreflight {
  std::string operation_id;
  std::vector<std::string> detached_log_ids;
  static const json::RecordSpec& json_record();
};

struct FinishOpenPreflight {
  std::string operation_id;
  std::vector<std::string> successful_log_ids;
  std::vector<std::string> current_log_ids;
  bool failed = false;
  static const json::RecordSpec& json_record();
};

// The kinds' readers: the members the kind tag reader held, in the order of the command object.
Result<BeginOpenPreflight> deserialize_begin_open_preflight_command(std::span<json::Member> members);
Result<ResolveOpenPreflight> deserialize_resolve_open_preflight_command(std::span<json::Member> members);
Result<AbortOpenPreflight> deserialize_abort_open_preflight_command(std::span<json::Member> members);
Result<SettleOpenPreflight> deserialize_settle_open_preflight_command(std::span<json::Member> members);
Result<FinishOpenPreflight> deserialize_finish_open_preflight_command(std::span<json::Member> members);

// Each refuses before it changes anything; a plan becomes one "open-preflight-planned" effect.
Status execute_begin_open_preflight(HostCommandContext& context, const BeginOpenPreflight& command);
Status execute_resolve_open_preflight(HostCommandContext& context, const ResolveOpenPreflight& command);
Status execute_abort_open_preflight(HostCommandContext& context, const AbortOpenPreflight& command);
Status execute_settle_open_preflight(HostCommandContext& context, const SettleOpenPreflight& command);
Status execute_finish_open_preflight(HostCommandContext& context, const FinishOpenPreflight& command);

}  // namespace bw::host
