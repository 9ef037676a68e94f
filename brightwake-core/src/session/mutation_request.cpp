// Field tables of the session store's mutation records.
#include "brightwake/core/session/mutation_request.h"

#include <algorithm>
#include <cmath>

#include "brightwake/core/session/mutation_checks.h"
#include "brightwake/json/record.h"

namespace bw::core {

using json::field;

// Maps the mutation records to and from their JSON field names and reads packed directories,
// packed fields and batches from JSON values. Each json_record pairs names with members in a table
// that is built on the first call and shared by later ones, and the reader functions at the end
// pass a value on to the generic record code for their type. Gaps in float data are carried as
// NaN: f32_values turns an absent entry into NaN, the level's value list reads null the same way,
// and the level's comparison treats two NaNs as alike.
std::vector<float> f32_values(std::span<const std::optional<float>> values) {
  std::vector<float> out;
  out.reserve(values.size());
  for (const auto& v : values) out.push_back(v ? *v : NAN);
  return out;
}

// A defaulted comparison would not do, because NaN is unequal to itself and a level with a gap
// would differ from its own copy. Here {1, NaN} equals {1, NaN}, while {1, NaN} and {1, 2} differ.
// Only values get this treatment: a NaN among the timestamps still makes two levels unequal.
bool MultiscaleLevelMutationPayload::operator==(const MultiscaleLevelMutationPayload& other) const {
  const auto alike = [](float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); };
  // The form of std::equal with both ends given returns false for lists of different lengths, so
  // no separate size check is needed before it.
  return stride == other.stride && length == other.length && source == other.source &&
         created_at_ms == other.created_at_ms && timestamps == other.timestamps &&
         std::equal(values.begin(), values.end(), other.values.begin(), other.values.end(), alike) &&
         row_indexes == other.row_indexes;
}

// null_as_nan on values keeps the list aligned: a null keeps its place as NaN, so values still has
// one entry per timestamp and row index, as complete_aligned_level demands.
const json::RecordSpec& MultiscaleLevelMutationPayload::json_record() {
  using P = MultiscaleLevelMutationPayload;
  // A function-local static is initialized once, even if several threads make the first call
  // together, so the returned reference stays valid and refers to the same table each time.
  static const json::RecordSpec record_spec("MultiscaleLevelMutationPayload", {
                                                                           field("stride", &P::stride).usize(),
                                                                           field("length", &P::length).usize(),
                                                                           field("source", &P::source),
                                                                           field("createdAtMs", &P::created_at_ms),
                                                                           field("timestamps", &P::timestamps),
                                                                           field("values", &P::values).null_as_nan(),
                                                                           field("rowIndexes", &P::row_indexes),
                                                                       });
  return record_spec;
}

// The time checks of shiftLogTime spell these JSON names out in their messages, as in
// metadataSnapshot.startTs, so a name changed here has to be changed there too.
const json::RecordSpec& ShiftLogTimeMetadataSnapshot::json_record() {
  using S = ShiftLogTimeMetadataSnapshot;
  static const json::RecordSpec record_spec("ShiftLogTimeMetadataSnapshot", {
                                                                         field("raceStartTime", &S::race_start_time),
                                                                         field("startTs", &S::start_ts),
                                                                         field("endTs", &S::end_ts),
                                                                     });
  return record_spec;
}

// One flat record serves all commands, and the table does not say which fields go together;
// validate_mutation_request decides that by command. column_buffer has no row, so a buffer is not
// carried by this table and has to be set on the record in code.
const json::RecordSpec& CoreSessionMutationRequest::json_record() {
  using M = CoreSessionMutationRequest;
  // The allowed commands come from the same table that the checks use, so the two cannot drift
  // apart. logSnapshot goes through its own reader function instead of the default one for its
  // type.
  static const json::RecordSpec record_spec("CoreSessionMutationRequest",
                                     {
                                         field("contractName", &M::contract_name),
                                         field("contractVersion", &M::contract_version),
                                         field("command", &M::command).one_of(mutation_command_names()),
                                         field("logHandle", &M::log_handle),
                                         field("key", &M::key),
                                         field("values", &M::values),
                                         field("indexes", &M::indexes),
                                         field("timestamps", &M::timestamps),
                                         field("subsetMetadata", &M::subset_metadata),
                                         field("metadataPatch", &M::metadata_patch),
                                         field("logSnapshot", &M::log_snapshot)
                                             .read_value_by<&lean_log_snapshot_from_value>(),
                                         field("levelId", &M::level_id),
                                         field("updatedAtMs", &M::updated_at_ms),
                                         field("multiscaleLevel", &M::multiscale_level),
                                         field("maneuverData", &M::maneuver_data),
                                         field("windAnnotations", &M::wind_annotations),
                                         field("windDerivedKeys", &M::wind_derived_keys),
                                         field("offsetMs", &M::offset_ms),
                                         field("expectedLength", &M::expected_length).usize(),
                                         field("metadataSnapshot", &M::metadata_snapshot),
                                         field("logHandles", &M::log_handles),
                                         field("removedIndexes", &M::removed_indexes),
                                     });
  return record_spec;
}

// The number of mutations is bounded in the table itself, by kMaxAtomicBatchMutations. The rows do
// not apply the per-command rules to the mutations; those are in validate_mutation_request.
const json::RecordSpec& AtomicMutationBatchRequest::json_record() {
  using B = AtomicMutationBatchRequest;
  static const json::RecordSpec record_spec("AtomicMutationBatchRequest",
                                     {
                                         field("contractName", &B::contract_name),
                                         field("contractVersion", &B::contract_version),
                                         field("transactionId", &B::transaction_id),
                                         field("expectedModelRevision", &B::expected_model_revision),
                                         field("mutations", &B::mutations).at_most<kMaxAtomicBatchMutations>(),
                                     });
  return record_spec;
}

// Each row describes one number alone: no row ties byteLength to count or scalarType, or an offset
// to the size of a buffer.
const json::RecordSpec& PackedAtomicMutationField::json_record() {
  using F = PackedAtomicMutationField;
  static const json::RecordSpec record_spec("PackedAtomicMutationField",
                                     {
                                         json::field("mutationIndex", &F::mutation_index).usize(),
                                         json::field("field", &F::field),
                                         json::field("scalarType", &F::scalar_type),
                                         json::field("count", &F::count).usize(),
                                         json::field("relativeOffset", &F::relative_offset).usize(),
                                         json::field("byteLength", &F::byte_length).usize(),
                                         json::field("validityOffset", &F::validity_offset).usize(),
                                         json::field("validityLength", &F::validity_length).usize(),
                                         json::field("alignment", &F::alignment).usize(),
                                     });
  return record_spec;
}

// The fields member is read through packed_atomic_mutation_field_from_value, so a field inside a
// directory and one read alone follow the same path.
const json::RecordSpec& PackedAtomicMutationDirectory::json_record() {
  using D = PackedAtomicMutationDirectory;
  static const json::RecordSpec record_spec(
      "PackedAtomicMutationDirectory",
      {
          field("contractName", &D::contract_name),
          field("contractVersion", &D::contract_version),
          field("request", &D::request),
          field("fields", &D::fields).read_value_by<&packed_atomic_mutation_field_from_value>(),
      });
  return record_spec;
}

// Takes any JSON value and names the object reader below as a template argument, so the generic
// code is bound to that function at compile time. The value is taken by value and moved along, so
// a caller that moves its document in avoids a copy.
Result<PackedAtomicMutationDirectory> packed_atomic_mutation_directory_from_value(json::Value value) {
  return json::record_from_value<PackedAtomicMutationDirectory, &packed_atomic_mutation_directory_from_value_object>(
      std::move(value));
}
// The entry for a caller that already holds an object; it goes straight to the record code without
// passing through the reader above.
Result<PackedAtomicMutationDirectory> packed_atomic_mutation_directory_from_value_object(json::Value object) {
  return json::record_from_value_object<PackedAtomicMutationDirectory>(std::move(object));
}

// Also the element reader named in the directory's table, so a change here affects whole
// directories as well as single fields.
Result<PackedAtomicMutationField> packed_atomic_mutation_field_from_value(json::Value value) {
  return json::record_from_value<PackedAtomicMutationField, &packed_atomic_mutation_field_from_value_object>(
      std::move(value));
}
Result<PackedAtomicMutationField> packed_atomic_mutation_field_from_value_object(json::Value object) {
  return json::record_from_value_object<PackedAtomicMutationField>(std::move(object));
}

// Uses the contract reader rather than the plain record reader of the packed types, and has no
// separate entry for a value already known to be an object.
Result<AtomicMutationBatchRequest> atomic_mutation_batch_request_from_value(json::Value value) {
  return json::read_contract_from_value<AtomicMutationBatchRequest>(std::move(value));
}

}  // namespace bw::core
