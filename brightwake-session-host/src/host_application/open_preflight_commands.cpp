// The open preflight command kinds.
#include "brightwake/host/host_application/open_preflight_commands.h"

#include <optional>
#include <utility>

#include "brightwake/host/host_application/application_session_logs.h"
#include "brightwake/host/host_application/host_command_operations.h"
#include "brightwake/json/record.h"

namespace bw::host {

using json::field;

const json::RecordSpec& BeginOpenPreflight::json_record() {
  static const json::RecordSpec record_spec("BeginOpenPreflight", {
                                                               field("operationId", &BeginOpenPreflight::operation_id),
                                                               field("incoming", &BeginOpenPreflight::incoming),
                                                               field("existing", &BeginOpenPreflight::existing),
                                                           });
  return record_spec;
}

// This is the one command here that carries a revision, because an answer can arrive after the
// question was revised. The others are matched by operation ID alone.
const json::RecordSpec& ResolveOpenPreflight::json_record() {
  using R = ResolveOpenPreflight;
  static const json::RecordSpec record_spec("ResolveOpenPreflight", {
                                                                 field("operationId", &R::operation_id),
                                                                 field("revision", &R::revision),
                                                                 field("choice", &R::choice),
                                                                 field("existing", &R::existing),
                                                             });
  return record_spec;
}

const json::RecordSpec& AbortOpenPreflight::json_record() {
  static const json::RecordSpec record_spec("AbortOpenPreflight", {
                                                               field("operationId", &AbortOpenPreflight::operation_id),
                                                               field("currentLogIds", &AbortOpenPreflight::current_log_ids),
                                                           });
  return record_spec;
}

const json::RecordSpec& SettleOpenPreflight::json_record() {
  static const json::RecordSpec record_spec("SettleOpenPreflight",
                                     {
                                         field("operationId", &SettleOpenPreflight::operation_id),
                                         field("detachedLogIds", &SettleOpenPreflight::detached_log_ids),
                                     });
  return record_spec;
}

// The failed flag is marked defaulted. It can only make the outcome worse: finish_open_preflight
// still checks the reported and current IDs when it is false.
const json::RecordSpec& FinishOpenPreflight::json_record() {
  using F = FinishOpenPreflight;
  static const json::RecordSpec record_spec("FinishOpenPreflight", {
                                                                field("operationId", &F::operation_id),
                                                                field("successfulLogIds", &F::successful_log_ids),
                                                                field("currentLogIds", &F::current_log_ids),
                                                                field("failed", &F::failed).defaulted(),
                                                            });
  return record_spec;
}

// The five deserializers only turn members into a command. Whether an operation ID is blank or a
// choice is known is decided later, when the command is executed against the state.
Result<BeginOpenPreflight> deserialize_begin_open_preflight_command(std::span<json::Member> members) {
  return read_command_kind<BeginOpenPreflight>(members);
}

Result<ResolveOpenPreflight> deserialize_resolve_open_preflight_command(std::span<json::Member> members) {
  return read_command_kind<ResolveOpenPreflight>(members);
}

Result<AbortOpenPreflight> deserialize_abort_open_preflight_command(std::span<json::Member> members) {
  return read_command_kind<AbortOpenPreflight>(members);
}

Result<SettleOpenPreflight> deserialize_settle_open_preflight_command(std::span<json::Member> members) {
  return read_command_kind<SettleOpenPreflight>(members);
}

Result<FinishOpenPreflight> deserialize_finish_open_preflight_command(std::span<json::Member> members) {
  return read_command_kind<FinishOpenPreflight>(members);
}

namespace {

// Begin, resolve, finish and abort all report through this one effect kind, so the receiver tells
// their plans apart by the phase.
void push_plan(HostCommandContext& context, const OpenPreflightPlan& plan) {
  context.effects.push_back(planned_effect(HostEffectKind::open_preflight_planned, plan));
}

std::vector<std::string> evidence_ids(const std::vector<OpenLogEvidence>& evidence) {
  std::vector<std::string> ids;
  ids.reserve(evidence.size());
  for (const OpenLogEvidence& e : evidence) ids.push_back(e.log_id);
  return ids;
}

// Replaces the session's open logs with the evidence's IDs; titles and coverage are not passed on.
// It is used only by the two commands that carry existing evidence.
void sync_open_logs(HostCommandContext& context, const std::vector<OpenLogEvidence>& existing) {
  replace_open_logs(context.state.snapshot.application_session, evidence_ids(existing));
}

}  // namespace

Status execute_begin_open_preflight(HostCommandContext& context, const BeginOpenPreflight& command) {
  // The page's open logs are adopted before the plan is asked for, so they stay even when it is refused.
  sync_open_logs(context, command.existing);
  auto plan = begin_open_preflight(context.state.open_preflight, command.operation_id, command.incoming,
                                   command.existing);
  if (!plan) return plan.failure();
  push_plan(context, *plan);
  return {};
}

// The session is updated only after the plan is accepted, unlike at the beginning of an opening. A
// stale answer or an invalid choice thus leaves the open logs alone and does not overwrite them
// with an outdated list.
Status execute_resolve_open_preflight(HostCommandContext& context, const ResolveOpenPreflight& command) {
  auto plan = resolve_open_preflight(context.state.open_preflight, command.operation_id, command.revision,
                                     command.choice, command.existing);
  if (!plan) return plan.failure();
  // The outer result holds a failure, the inner optional an ignored answer. An ignored answer
  // succeeds without an effect, so the caller sees no new plan.
  if (!*plan) return {};
  sync_open_logs(context, command.existing);
  push_plan(context, **plan);
  return {};
}

// An operation without a settlement is a quiet success with no effect. The session's open logs are
// not changed here; the revised plan says what to detach, and the settle command then records what
// was detached.
Status execute_abort_open_preflight(HostCommandContext& context, const AbortOpenPreflight& command) {
  if (auto plan = abort_open_preflight(context.state.open_preflight, command.operation_id, command.current_log_ids)) {
    push_plan(context, *plan);
  }
  return {};
}

Status execute_settle_open_preflight(HostCommandContext& context, const SettleOpenPreflight& command) {
  auto detached = settle_open_preflight(context.state.open_preflight, command.operation_id, command.detached_log_ids);
  if (!detached) return detached.failure();
  // Empty means either that no settlement matched or that nothing was detached; in both cases
  // there is nothing to take out of the session.
  if (detached->empty()) return {};
  ApplicationSessionState& session = context.state.snapshot.application_session;
  // Starts from the session's own list, since the command reports only what was removed. With a, b
  // and c open and a and b detached, c remains. The edit is made on a copy, and replace_open_logs
  // then receives the complete new list.
  std::vector<std::string> remaining = session.open_log_ids;
  std::erase_if(remaining, [&](const std::string& id) { return contains_id(*detached, id); });
  replace_open_logs(session, remaining);
  // Items recorded as successful are dropped too when their log was detached, as happens after a
  // rollback; otherwise the operation would still count a log that is no longer open. There may be
  // no operation, hence the check.
  if (session.operation) {
    std::erase_if(session.operation->successful_items,
                  [&](const ApplicationItemSuccess& s) { return contains_id(*detached, s.log_id); });
  }
  return {};
}

// Only the plan is published; the existing logs of a completed replacement stay in the session
// until the settle command confirms that they were detached. A call that does not match a ready
// opening succeeds without an effect.
Status execute_finish_open_preflight(HostCommandContext& context, const FinishOpenPreflight& command) {
  if (auto plan = finish_open_preflight(context.state.open_preflight, command.operation_id,
                                        command.successful_log_ids, command.current_log_ids, command.failed)) {
    push_plan(context, *plan);
  }
  return {};
}

}  // namespace bw::host
