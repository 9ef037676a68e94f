// The application operation's state machine.
#include "brightwake/host/host_application/application_operations.h"

#include <algorithm>
#include <cctype>
#include <span>
#include <utility>

#include "brightwake/foundation/text.h"
#include "brightwake/host/host_application/application_session_logs.h"
#include "brightwake/host/host_application/host_command_operations.h"
#include "brightwake/json/record.h"

namespace bw::host {

namespace {

using Effects = std::vector<HostTransitionEffect>;
using Phase = ApplicationOperationPhase;
using Kind = ApplicationOperationKind;

// Uses the enum's numeric value as an index into its JSON names, so those names must be listed in
// the order of the enumerators, counted from zero without gaps.
template <class E>
std::string_view kebab_name(E value) {
  return json_names(value)[static_cast<std::size_t>(value)];
}

// Messages name phases and outcomes in PascalCase: "rolling-back" is RollingBack.
template <class E>
std::string message_name(E value) {
  std::string out;
  bool upper = true;
  for (char c : kebab_name(value)) {
    if (c == '-') {
      upper = true;
      continue;
    }
    // The cast to unsigned char matters: std::toupper is undefined for negative values, which a
    // plain char can hold.
    out.push_back(upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c);
    upper = false;
  }
  return out;
}

HostTransitionEffect operation_effect(HostEffectKind type, const ApplicationOperationState& op) {
  HostTransitionEffect effect;
  effect.type = type;
  effect.operation_id = op.operation_id;
  return effect;
}

// Names the current item, or an empty string when there is none. The operation type is added just
// for the two source effects.
HostTransitionEffect item_effect(HostEffectKind type, const ApplicationOperationState& op) {
  HostTransitionEffect effect = operation_effect(type, op);
  effect.item_id = op.current_item_id.value_or("");
  if (type == HostEffectKind::acquire_source || type == HostEffectKind::read_source) {
    effect.operation_type = std::string(kebab_name(op.operation_type));
  }
  return effect;
}

// The action is one of "stage", "verify", "commit" or "rollback" in the calls below, and it
// applies to the current item, so build the effect before moving on to another item.
HostTransitionEffect catalogue_transaction_effect(const ApplicationOperationState& op, std::string_view action) {
  HostTransitionEffect effect = item_effect(HostEffectKind::catalogue_transaction, op);
  effect.action = std::string(action);
  return effect;
}

HostTransitionEffect diagnostic_effect(const ApplicationSessionDiagnostic& diagnostic) {
  HostTransitionEffect effect;
  effect.type = HostEffectKind::user_facing_diagnostic;
  effect.diagnostic = record_in_member_order(diagnostic);
  return effect;
}

// Must agree with first_item_effect: the phase chosen here has to accept the outcome of the effect
// chosen there, or the operation can't advance. A restore skips acquiring and starts by reading.
Phase first_phase(Kind kind) {
  switch (kind) {
    case Kind::close: return Phase::detaching;
    case Kind::restore: return Phase::reading;
    case Kind::open:
    case Kind::import: break;
  }
  return Phase::acquiring;
}

HostTransitionEffect first_item_effect(const ApplicationOperationState& op) {
  switch (op.operation_type) {
    case Kind::close: return item_effect(HostEffectKind::core_detach, op);
    case Kind::restore: return item_effect(HostEffectKind::read_source, op);
    case Kind::open:
    case Kind::import: break;
  }
  return item_effect(HostEffectKind::acquire_source, op);
}

// Picks the logs an outcome reports: the list if it has entries, else the single ID, else the
// item's own ID. With no list and no log ID, item "run-1" yields "run-1"; a list of " a " and "a"
// yields just "a".
Result<std::vector<std::string>> application_result_log_ids(std::span<const std::string> log_ids,
                                                            const std::optional<std::string>& log_id,
                                                            const std::string& item) {
  std::vector<std::string> ids;
  if (!log_ids.empty()) {
    ids = normalize_id_list(log_ids);
  } else {
    const std::string only[] = {log_id.value_or(item)};
    ids = normalize_id_list(only);
  }
  // Reached when the chosen source holds nothing but blank IDs. A list of blanks fails here and
  // does not fall back to the log ID.
  if (ids.empty()) return fail("application result requires at least one log ID");
  return ids;
}

// Moves the operation to the item after the current one, or into its closing phases when none is
// left. Both successes and failures come through here, so one failed item doesn't stop the rest.
Effects next_item_or_finish(ApplicationOperationState& op) {
  // Past the current item, the rest of the list starts with the next one.
  std::span<const std::string> rest = op.item_ids;
  // The search consumes rest up to and including the match, so the emptiness test must come after
  // it. For items a, b, c with b current, rest becomes just c, which is next; with c current, rest
  // is empty and the operation finishes.
  if (op.current_item_id && string_slice_iter_contains(rest, *op.current_item_id) && !rest.empty()) {
    op.current_item_id = rest.front();
    op.phase = first_phase(op.operation_type);
    return {first_item_effect(op)};
  }
  // The closing phases have no current item. From here on names_another_item treats any command
  // that carries an item ID as meant for another item, and it is ignored.
  op.current_item_id.reset();
  std::vector<std::string> logs;
  logs.reserve(op.successful_items.size());
  for (const ApplicationItemSuccess& s : op.successful_items) logs.push_back(s.log_id);
  logs = normalize_id_list(logs);
  // Analysis is initialized when logs were to be attached and at least one succeeded. A close, or
  // a run in which every item failed, goes straight to persisting.
  if (op.operation_type != Kind::close && op.attach_after_commit && !logs.empty()) {
    op.phase = Phase::initializing_analysis;
    HostTransitionEffect effect = operation_effect(HostEffectKind::initialize_analysis, op);
    effect.log_ids = std::move(logs);
    effect.operation_type = std::string(kebab_name(op.operation_type));
    return {std::move(effect)};
  }
  op.phase = Phase::persisting;
  return {operation_effect(HostEffectKind::persist_catalogue, op)};
}

// The phase in which each outcome is accepted, in outcome order.
constexpr Phase kAcceptingPhase[] = {
    Phase::acquiring,     Phase::reading,   Phase::staging,      Phase::verifying,
    Phase::committing,    Phase::attaching, Phase::detaching,    Phase::rolling_back,
    Phase::initializing_analysis, Phase::persisting, Phase::refreshing,
};

// The running operation a command names, or none when the command is stale.
ApplicationOperationState* running_operation(ApplicationSessionState& session, std::string_view operation_id) {
  // Stale means no operation, another ID, or one that has already ended. Callers answer that with
  // no effects rather than an error, so late reports are harmless. The pointer goes into
  // session.operation and dies when that is replaced.
  if (!session.operation || session.operation->operation_id != operation_id ||
      is_terminal_phase(session.operation->phase)) {
    return nullptr;
  }
  return &*session.operation;
}

// A command without an item ID is taken to mean the current item; one with an ID must match it
// exactly.
bool names_another_item(const ApplicationOperationState& op, const std::optional<std::string>& item_id) {
  return item_id && (!op.current_item_id || *op.current_item_id != *item_id);
}

// Opens logs without duplicates and makes the first one active when none is. With a open and no
// active log, reporting a and b for item x leaves a and b open, a active, and successes for both.
void add_opened_logs(ApplicationSessionState& session, ApplicationOperationState& op, std::span<const std::string> ids,
                     const std::string& item) {
  for (const std::string& id : ids) {
    if (!contains_id(session.open_log_ids, id)) session.open_log_ids.push_back(id);
    if (!session.active_log_id) session.active_log_id = id;
    op.successful_items.push_back({item, id});
  }
}

// The ID leaves the open list before a new active log is picked, otherwise the closed log could be
// picked again. With a and b open and a active, detaching a makes b active; detaching b then
// leaves none. The span must not view the lists being erased from.
void remove_detached_logs(ApplicationSessionState& session, ApplicationOperationState& op,
                          std::span<const std::string> ids, const std::string& item) {
  for (const std::string& id : ids) {
    std::erase(session.open_log_ids, id);
    std::erase(session.selected_log_ids, id);
    if (session.active_log_id == id) {
      session.active_log_id = session.open_log_ids.empty() ? std::nullopt
                                                           : std::optional<std::string>(session.open_log_ids.front());
    }
    op.successful_items.push_back({item, id});
  }
}

}  // namespace

// An operation in one of these phases stays in the session as a record, but running_operation no
// longer returns it, so further commands can't change it.
bool is_terminal_phase(ApplicationOperationPhase phase) {
  return phase == Phase::completed || phase == Phase::cancelled || phase == Phase::failed;
}

// Checks its input first, so a failure leaves the session untouched. On success the new operation
// takes the place of the one the session held, and the diagnostic left by earlier work is dropped.
Result<Effects> begin_application_operation(ApplicationSessionState& session, std::string_view operation_id,
                                            ApplicationOperationKind operation_type,
                                            std::span<const std::string> item_ids, bool attach_after_commit) {
  auto id = require_trimmed_id(operation_id, "application operation ID");
  if (!id) return id.failure();
  std::vector<std::string> items = normalize_id_list(item_ids);
  if (items.empty()) return fail("application operation requires at least one item");
  ApplicationOperationState op;
  op.operation_id = std::string(*id);
  op.operation_type = operation_type;
  op.phase = first_phase(operation_type);
  // Copied before the list is moved away on the next line.
  op.current_item_id = items.front();
  op.item_ids = std::move(items);
  op.attach_after_commit = attach_after_commit;
  session.operation = std::move(op);
  session.recoverable_diagnostic.reset();
  return Effects{first_item_effect(*session.operation)};
}

// Takes one reported outcome, checks it against the current phase, and returns the effect whose
// outcome will drive the next step. Both failure returns come before the first change to the
// session.
Result<Effects> advance_application_operation(ApplicationSessionState& session, std::string_view operation_id,
                                              const std::optional<std::string>& item_id,
                                              ApplicationOperationOutcome outcome,
                                              const std::optional<std::string>& log_id,
                                              std::span<const std::string> log_ids) {
  ApplicationOperationState* op = running_operation(session, operation_id);
  if (op == nullptr || names_another_item(*op, item_id)) return Effects{};
  // A copy, because next_item_or_finish overwrites the current item.
  const std::string item = op->current_item_id.value_or("");
  if (kAcceptingPhase[static_cast<std::size_t>(outcome)] != op->phase) {
    return fail("application outcome " + message_name(outcome) + " is invalid for phase " + message_name(op->phase));
  }
  using O = ApplicationOperationOutcome;
  // Log IDs matter just for outcomes that end an item successfully. A commit that will be followed
  // by an attach records nothing yet; the attached outcome does so later, which avoids listing the
  // item twice.
  const bool takes_logs = outcome == O::attached || outcome == O::detached ||
                          (outcome == O::committed && !op->attach_after_commit);
  std::vector<std::string> ids;
  if (takes_logs) {
    auto result = application_result_log_ids(log_ids, log_id, item);
    if (!result) return result.failure();
    ids = std::move(result).value();
  }
  switch (outcome) {
    case O::source_acquired:
      op->phase = Phase::reading;
      return Effects{item_effect(HostEffectKind::read_source, *op)};
    case O::source_read:
      // An import still has to pass through staging, verifying and committing; an open or a
      // restore attaches right after reading.
      if (op->operation_type == Kind::import) {
        op->phase = Phase::staging;
        return Effects{catalogue_transaction_effect(*op, "stage")};
      }
      op->phase = Phase::attaching;
      return Effects{item_effect(HostEffectKind::core_attach, *op)};
    case O::staged:
      op->phase = Phase::verifying;
      return Effects{catalogue_transaction_effect(*op, "verify")};
    case O::verified:
      op->phase = Phase::committing;
      return Effects{catalogue_transaction_effect(*op, "commit")};
    case O::committed:
      if (op->attach_after_commit) {
        op->phase = Phase::attaching;
        return Effects{item_effect(HostEffectKind::core_attach, *op)};
      }
      for (const std::string& id : ids) op->successful_items.push_back({item, id});
      return next_item_or_finish(*op);
    case O::attached:
      add_opened_logs(session, *op, ids, item);
      return next_item_or_finish(*op);
    case O::detached:
      remove_detached_logs(session, *op, ids, item);
      return next_item_or_finish(*op);
    // The failure that led to the rollback is already recorded, so the item is simply left behind.
    case O::rollback_completed:
      return next_item_or_finish(*op);
    // The closing phases run in a fixed chain: persisting, refreshing, completed. The last step
    // asks for no further effect.
    case O::analysis_initialized:
      op->phase = Phase::persisting;
      return Effects{operation_effect(HostEffectKind::persist_catalogue, *op)};
    case O::catalogue_persisted:
      op->phase = Phase::refreshing;
      return Effects{operation_effect(HostEffectKind::refresh_workspace, *op)};
    case O::workspace_refreshed:
      op->phase = Phase::completed;
      return Effects{};
  }
  return Effects{};
}

// Records a failed item and chooses how to go on. The failure is taken by value so that its item
// ID can be filled in: the command's ID first, then the failure's own, then the current item.
Result<Effects> fail_application_operation(ApplicationSessionState& session, std::string_view operation_id,
                                           const std::optional<std::string>& item_id, ApplicationItemFailure failure) {
  ApplicationOperationState* op = running_operation(session, operation_id);
  if (op == nullptr || names_another_item(*op, item_id)) return Effects{};
  if (item_id) failure.item_id = *item_id;
  if (trim(failure.item_id).empty()) failure.item_id = op->current_item_id.value_or("");
  if (trim(failure.code).empty() || trim(failure.message).empty()) {
    return fail("application failure requires code and message");
  }
  // Built before the failure is moved into the list below.
  ApplicationSessionDiagnostic diagnostic{failure.code, failure.message, failure.recoverable, op->operation_id,
                                          failure.item_id};
  // Keeps the first failure of each item. If attaching x fails and its rollback then fails too,
  // the list holds the attach failure alone, while the diagnostic reports the later one.
  const bool known = std::any_of(op->failures.begin(), op->failures.end(),
                                 [&](const ApplicationItemFailure& f) { return f.item_id == failure.item_id; });
  if (!known) op->failures.push_back(std::move(failure));
  // A failure that can't be recovered from also clears an older diagnostic, so the session never
  // shows one that doesn't belong to the latest failure.
  session.recoverable_diagnostic =
      diagnostic.recoverable ? std::optional<ApplicationSessionDiagnostic>(diagnostic) : std::nullopt;

  Effects effects{diagnostic_effect(diagnostic)};
  Effects next;
  // A failed commit or attach must be rolled back first, and the item stays current until
  // rollback_completed arrives. Failing to initialize analysis or to persist still lets the
  // remaining closing steps run; failing to refresh ends the operation as failed.
  switch (op->phase) {
    case Phase::committing:
    case Phase::attaching:
      op->phase = Phase::rolling_back;
      next.push_back(catalogue_transaction_effect(*op, "rollback"));
      break;
    case Phase::initializing_analysis:
      op->phase = Phase::persisting;
      next.push_back(operation_effect(HostEffectKind::persist_catalogue, *op));
      break;
    case Phase::persisting:
      op->phase = Phase::refreshing;
      next.push_back(operation_effect(HostEffectKind::refresh_workspace, *op));
      break;
    case Phase::refreshing:
      op->phase = Phase::failed;
      break;
    // Acquiring, reading, staging, verifying, detaching and rolling back land here: the item is
    // given up and the next one starts.
    default:
      next = next_item_or_finish(*op);
      break;
  }
  for (HostTransitionEffect& e : next) effects.push_back(std::move(e));
  return effects;
}

// Ends the operation at once, without waiting for the effects it returns. Their outcomes arrive
// for a cancelled operation and are ignored as stale, so persist and refresh are both requested
// here instead of one after the other.
Effects cancel_application_operation(ApplicationSessionState& session, std::string_view operation_id) {
  ApplicationOperationState* op = running_operation(session, operation_id);
  if (op == nullptr) return {};
  ApplicationSessionDiagnostic diagnostic{"operation-cancelled", "The application operation was cancelled.", true,
                                          op->operation_id, op->current_item_id};
  Effects effects;
  // An import has catalogue work to undo once it has reached committing; before that no rollback
  // is requested.
  const bool rolls_back = op->operation_type == Kind::import &&
                          (op->phase == Phase::committing || op->phase == Phase::attaching ||
                           op->phase == Phase::rolling_back);
  if (rolls_back) effects.push_back(catalogue_transaction_effect(*op, "rollback"));
  op->phase = Phase::cancelled;
  effects.push_back(operation_effect(HostEffectKind::persist_catalogue, *op));
  effects.push_back(operation_effect(HostEffectKind::refresh_workspace, *op));
  // Must come before the diagnostic is moved into the session.
  effects.push_back(diagnostic_effect(diagnostic));
  session.recoverable_diagnostic = std::move(diagnostic);
  return effects;
}

// Ends the operation from whatever phase it is running in, whereas the workspace_refreshed outcome
// is accepted in one phase only.
void complete_application_operation(ApplicationSessionState& session, std::string_view operation_id) {
  if (ApplicationOperationState* op = running_operation(session, operation_id)) op->phase = Phase::completed;
}

}  // namespace bw::host
