// The application operation command kinds: begin, advance, cancel, complete and fail. Every kind
// that changes the application session asks for the snapshot to be stored.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "brightwake/foundation/result.h"
#include "brightwake/host/host_application/application_operations.h"
#include "brightwake/host/host_application/host_command.h"
#include "brightwake/json/record_fwd.h"

namespace bw::host {

struct BeginApplicationOperation {
  std::string operation_id;
  ApplicationOperationKind operation_type = ApplicationOperationKind::open;
  std::vector<std::string> item_ids;
  bool attach_after_commit = true;
  static const json::RecordSpec& json_record();
};

struct AdvanceApplicationOperation {
  std::string operation_id;
  std::optional<std::string> item_id;
  ApplicationOperationOutcome outcome = ApplicationOperationOutcome::source_acquired;
  std::optional<std::string> log_id;
  std::vector<std::string> log_ids;
  static const json::RecordSpec& json_record();
};

struct CancelApplicationOperation {
  std::string operation_id;
  static const json::RecordSpec& json_record();
};

struct CompleteApplicationOperation {
  std::string operation_id;
  static const json::RecordSpec& json_record();
};

struct FailApplicationOperation {
  std::string operation_id;
  std::optional<std::string> item_id;
  ApplicationItemFailure failure;
  static const json::RecordSpec& json_record();
};

// The kinds' readers: the members the kind tag reader held, in the order of the command object.
Result<BeginApplicationOperation> deserialize_begin_application_operation_command(std::span<json::Member> members);
Result<AdvanceApplicationOperation> deserialize_advance_application_operation_command(std::span<json::Member> members);
Result<CancelApplicationOperation> deserialize_cancel_application_operation_command(std::span<json::Member> members);
Result<CompleteApplicationOperation> deserialize_complete_application_operation_command(
    std::span<json::Member> members);
Result<FailApplicationOperation> deserialize_fail_application_operation_command(std::span<json::Member> members);

Status execute_begin_application_operation(HostCommandContext& context, const BeginApplicationOperation& command);
// Closing the last open log also clears the applied analysis filters.
Status execute_advance_application_operation(HostCommandContext& context, const AdvanceApplicationOperation& command);
Status execute_cancel_application_operation(HostCommandContext& context, const CancelApplicationOperation& command);
Status execute_complete_application_operation(HostCommandContext& context,
                                              const CompleteApplicationOperation& command);
Status execute_fail_application_operation(HostCommandContext& context, const FailApplicationOperation& command);

}  // namespace bw::host
