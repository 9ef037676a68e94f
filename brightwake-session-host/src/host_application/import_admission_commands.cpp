// The import output command kinds.
#include "brightwake/host/host_application/import_admission_commands.h"

#include <utility>

#include "brightwake/host/host_application/host_command_operations.h"
#include "brightwake/json/record.h"

namespace bw::host {

using json::field;

// Connects the reserve and finish commands for import outputs to the admission logic. Each command
// is read from JSON members through its record table and then executed against the import
// admission state in the command context. Reserving reports its decision as an effect, while
// finishing reports only success or failure. The reservation key from the reserve decision is what
// the finish command has to send back, with the same operation and item IDs.
const json::RecordSpec& ReserveImportOutput::json_record() {
  using R = ReserveImportOutput;
  static const json::RecordSpec record_spec("ReserveImportOutput", {
                                                                field("operationId", &R::operation_id),
                                                                field("itemId", &R::item_id),
                                                                field("identity", &R::identity),
                                                                field("existing", &R::existing).defaulted(),
                                                                field("allowDistinct", &R::allow_distinct).defaulted(),
                                                            });
  return record_spec;
}

const json::RecordSpec& FinishImportOutput::json_record() {
  using F = FinishImportOutput;
  // The operation and item IDs are sent again because finish_import_output compares them with the
  // holder of the reservation.
  static const json::RecordSpec record_spec("FinishImportOutput", {
                                                               field("operationId", &F::operation_id),
                                                               field("itemId", &F::item_id),
                                                               field("reservationKey", &F::reservation_key),
                                                               field("logId", &F::log_id),
                                                           });
  return record_spec;
}

Result<ReserveImportOutput> deserialize_reserve_import_output_command(std::span<json::Member> members) {
  return read_command_kind<ReserveImportOutput>(members);
}

Result<FinishImportOutput> deserialize_finish_import_output_command(std::span<json::Member> members) {
  return read_command_kind<FinishImportOutput>(members);
}

// Busy and needs_review are decisions, not failures, so they reach the receiver through the effect
// like import or reuse. A failure here means that the request or its evidence was malformed.
Status execute_reserve_import_output(HostCommandContext& context, const ReserveImportOutput& command) {
  auto decision = reserve_import_output(context.state.import_admission, command.operation_id, command.item_id,
                                        command.identity, command.existing, command.allow_distinct);
  // Returns before an effect is queued, and a refused request has made no reservation either, so
  // nothing needs undoing.
  if (!decision) return decision.failure();
  HostTransitionEffect effect;
  effect.type = HostEffectKind::import_admission;
  effect.decision = record_in_member_order(*decision);
  context.effects.push_back(std::move(effect));
  return {};
}

// Queues no effect: the change is confined to the admission state, where the output is freed and
// perhaps recorded as committed.
Status execute_finish_import_output(HostCommandContext& context, const FinishImportOutput& command) {
  return finish_import_output(context.state.import_admission, command.operation_id, command.item_id,
                              command.reservation_key, command.log_id);
}

}  // namespace bw::host
