// The application operation command kinds.
#include "brightwake/host/host_application/application_operation_commands.h"

#include <utility>

#include "brightwake/foundation/text.h"
#include "brightwake/host/host_application/feature_settings_state.h"
#include "brightwake/host/host_application/host_command_operations.h"
#include "brightwake/host/host_application/settings_normalization.h"
#include "brightwake/json/record.h"

namespace bw::host {

using json::field;

// The table is a function-local static, built once on the first call and shared by later ones, so
// the returned reference stays valid for the rest of the program. Of the four members,
// attachAfterCommit alone is marked defaulted.
const json::RecordSpec& BeginApplicationOperation::json_record() {
  using B = BeginApplicationOperation;
  static const json::RecordSpec record_spec("BeginApplicationOperation",
                                     {
                                         field("operationId", &B::operation_id),
                                         field("operationType", &B::operation_type),
                                         field("itemIds", &B::item_ids),
                                         field("attachAfterCommit", &B::attach_after_commit).defaulted(),
                                     });
  return record_spec;
}

// Carries both a single logId and a logIds list. The list wins when it has entries; when it is
// empty, application_result_log_ids falls back to logId and then to the current item's ID.
const json::RecordSpec& AdvanceApplicationOperation::json_record() {
  using A = AdvanceApplicationOperation;
  static const json::RecordSpec record_spec("AdvanceApplicationOperation", {
                                                                        field("operationId", &A::operation_id),
                                                                        field("itemId", &A::item_id),
                                                                        field("outcome", &A::outcome),
                                                                        field("logId", &A::log_id),
                                                                        field("logIds", &A::log_ids).defaulted(),
                                                                    });
  return record_spec;
}

const json::RecordSpec& CancelApplicationOperation::json_record() {
  static const json::RecordSpec record_spec("CancelApplicationOperation",
                                     {field("operationId", &CancelApplicationOperation::operation_id)});
  return record_spec;
}

const json::RecordSpec& CompleteApplicationOperation::json_record() {
  static const json::RecordSpec record_spec("CompleteApplicationOperation",
                                     {field("operationId", &CompleteApplicationOperation::operation_id)});
  return record_spec;
}

// The item is named twice, by itemId and inside failure. When itemId is present,
// fail_application_operation writes it over the one in failure.
const json::RecordSpec& FailApplicationOperation::json_record() {
  using F = FailApplicationOperation;
  static const json::RecordSpec record_spec("FailApplicationOperation", {
                                                                     field("operationId", &F::operation_id),
                                                                     field("itemId", &F::item_id),
                                                                     field("failure", &F::failure),
                                                                 });
  return record_spec;
}

// The deserializers from here on differ just in the command type they pass to read_command_kind. A
// new member of a command therefore belongs in its json_record table, not here.
Result<BeginApplicationOperation> deserialize_begin_application_operation_command(std::span<json::Member> members) {
  return read_command_kind<BeginApplicationOperation>(members);
}

Result<AdvanceApplicationOperation> deserialize_advance_application_operation_command(std::span<json::Member> members) {
  return read_command_kind<AdvanceApplicationOperation>(members);
}

Result<CancelApplicationOperation> deserialize_cancel_application_operation_command(std::span<json::Member> members) {
  return read_command_kind<CancelApplicationOperation>(members);
}

Result<CompleteApplicationOperation> deserialize_complete_application_operation_command(
    std::span<json::Member> members) {
  return read_command_kind<CompleteApplicationOperation>(members);
}

Result<FailApplicationOperation> deserialize_fail_application_operation_command(std::span<json::Member> members) {
  return read_command_kind<FailApplicationOperation>(members);
}

namespace {

// The analysis filters' entry and the contract its cleared value is stored under.
constexpr std::string_view kFiltersFeatureId = "filters";
// The cleared value is committed under this name and version whatever contract the entry carried
// before, so both must match the shape that clear_analysis_filters_settings writes.
constexpr std::string_view kFiltersContractName = "BrightwakeAnalysisFiltersFeatureSettings";
constexpr std::uint32_t kFiltersContractVersion = 2;
// The common polar slider's position after a clear, in percent.
constexpr double kClearedSliderPct = 25.0;

// Returns the member as an object, putting an empty one in place when the key is missing or holds
// another type. It relies on insert replacing an existing member. The reference points into the
// given object, so use it before adding further members there.
json::Object& object_member(json::Object& object, std::string_view key) {
  json::Value* found = object.find(key);
  if (found == nullptr || !found->is_object()) found = &object.insert(std::string(key), json::Value(json::Object()));
  return found->as_object();
}

// Clears the applied filters entry by the filters' clear policy (no polar filters, the common polar
// off at its default slider, its mode and grouping kept) and commits it as the page would.
// The new revision, or none when nothing changed.
std::optional<std::uint64_t> clear_analysis_filters_settings(FeatureSettingsState& state) {
  auto entry = state.entries.find(std::string(kFiltersFeatureId));
  // A missing entry or one that was never applied has nothing to clear, and no entry is created
  // for it.
  if (entry == state.entries.end() || !entry->second.applied) return std::nullopt;
  // Edits a copy, so the stored value is still there to compare with below. A value that isn't an
  // object starts again from an empty one.
  json::Value cleared = entry->second.value.is_object() ? entry->second.value : json::Value(json::Object());
  json::Object& root = cleared.as_object();
  // Other members of "polar" and "commonPolar" survive, because just the named keys are
  // overwritten.
  object_member(root, "polar").insert("filters", json::Value(json::Array()));
  json::Object& common = object_member(root, "commonPolar");
  common.insert("enabled", json::Value(false));
  common.insert("sliderPct", json::Value(kClearedSliderPct));
  // Filters that already stand in the cleared state, with an empty list, the common polar off and
  // the slider at 25, are not committed again, so their revision doesn't move.
  if (cleared == entry->second.value) return std::nullopt;
  // Has to be read before the commit, which may change the entry it comes from.
  const std::uint64_t before = entry->second.revision;
  commit_feature_settings(state, kFiltersFeatureId, std::string(kFiltersContractName), kFiltersContractVersion,
                          std::move(cleared));
  // Looks the entry up again by key rather than through the iterator, so nothing depends on how
  // the commit stores the entry. An unchanged revision counts as no commit.
  const std::uint64_t after = state.entries.at(std::string(kFiltersFeatureId)).revision;
  if (after == before) return std::nullopt;
  return after;
}

void append(HostCommandContext& context, std::vector<HostTransitionEffect>&& effects) {
  for (HostTransitionEffect& e : effects) context.effects.push_back(std::move(e));
}

// The caller must copy the session before running the transition and pass that copy. A stale
// command leaves the session equal to it, and then no persist effect is queued.
void persist_when_changed(HostCommandContext& context, const ApplicationSessionState& before) {
  if (context.state.snapshot.application_session != before) context.effects.push_back(persist_snapshot_effect());
}

}  // namespace

// Can work on the live session because begin_application_operation checks the ID and the items
// before it writes anything. A success always installs a new operation, so the persist effect
// needs no comparison.
Status execute_begin_application_operation(HostCommandContext& context, const BeginApplicationOperation& command) {
  auto effects = begin_application_operation(context.state.snapshot.application_session, command.operation_id,
                                             command.operation_type, command.item_ids, command.attach_after_commit);
  if (!effects) return effects.failure();
  append(context, std::move(effects).value());
  context.effects.push_back(persist_snapshot_effect());
  return {};
}

Status execute_advance_application_operation(HostCommandContext& context, const AdvanceApplicationOperation& command) {
  HostApplicationSnapshot& snapshot = context.state.snapshot;
  // The step runs on a copy: the filters reset that may follow it can still refuse, and then the
  // step must not have happened, or the page could never report it again.
  ApplicationSessionState session = snapshot.application_session;
  auto effects = advance_application_operation(session, command.operation_id, command.item_id, command.outcome,
                                               command.log_id, command.log_ids);
  if (!effects) return effects.failure();
  std::optional<json::Value> settings;
  std::optional<std::uint64_t> filters_revision;
  // True just for the step that closes the last open log. With "a" and "b" open, detaching "a"
  // leaves the filters alone; detaching "b" afterwards empties the list and clears them.
  if (!snapshot.application_session.open_log_ids.empty() && session.open_log_ids.empty()) {
    auto state = feature_settings_state_from_value(snapshot.feature_settings);
    // Returns before the snapshot or the effects were touched, so the same outcome can be reported
    // again.
    if (!state) return fail(feature_settings_state_error(state.error()));
    filters_revision = clear_analysis_filters_settings(*state);
    if (filters_revision) settings = json::contract_to_value(*state);
  }

  // Nothing below returns a failure, so the step's effects, the settings and the session take hold
  // together.
  append(context, std::move(effects).value());
  if (filters_revision) {
    // settings was filled under the same condition, so it holds a value here.
    snapshot.feature_settings = std::move(*settings);
    HostTransitionEffect committed;
    committed.type = HostEffectKind::feature_settings_committed;
    committed.feature_id = std::string(kFiltersFeatureId);
    committed.revision = *filters_revision;
    committed.restored = false;
    committed.refresh_surface_ids = std::vector<std::string>();
    context.effects.push_back(std::move(committed));
  }
  // Compare before the move below empties session. A filters reset implies a change here, since
  // the open logs went from some to none, so the one persist effect also follows the new settings.
  const bool changed = snapshot.application_session != session;
  snapshot.application_session = std::move(session);
  if (changed) context.effects.push_back(persist_snapshot_effect());
  return {};
}

// Has no failure path: for a stale operation ID the transition returns no effects, the session
// stays equal to the copy, and the command succeeds without doing anything.
Status execute_cancel_application_operation(HostCommandContext& context, const CancelApplicationOperation& command) {
  const ApplicationSessionState before = context.state.snapshot.application_session;
  append(context, cancel_application_operation(context.state.snapshot.application_session, command.operation_id));
  persist_when_changed(context, before);
  return {};
}

Status execute_complete_application_operation(HostCommandContext& context,
                                              const CompleteApplicationOperation& command) {
  const ApplicationSessionState before = context.state.snapshot.application_session;
  // Yields no effects of its own, so the persist effect is the one thing this command can queue.
  complete_application_operation(context.state.snapshot.application_session, command.operation_id);
  persist_when_changed(context, before);
  return {};
}

Status execute_fail_application_operation(HostCommandContext& context, const FailApplicationOperation& command) {
  const ApplicationSessionState before = context.state.snapshot.application_session;
  auto effects = fail_application_operation(context.state.snapshot.application_session, command.operation_id,
                                            command.item_id, command.failure);
  // The transition refuses a failure without code or message before it changes the session, so
  // returning here leaves the snapshot as it was.
  if (!effects) return effects.failure();
  append(context, std::move(effects).value());
  persist_when_changed(context, before);
  return {};
}

}  // namespace bw::host
