// The session store's mutation records: single mutations, atomic batches and the directory of a
// packed batch.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "brightwake/core/snapshot/auxiliary_state.h"
#include "brightwake/core/snapshot/lean_log_snapshot.h"
#include "brightwake/foundation/boxed.h"
#include "brightwake/foundation/result.h"
#include "brightwake/json/record_fwd.h"
#include "brightwake/json/value.h"

namespace bw::core {

// `MultiscaleLevelMutationPayload`: one level with its lists written out; a none value is missing.
struct MultiscaleLevelMutationPayload {
  std::uint64_t stride = 0;
  std::uint64_t length = 0;
  std::string source;
  std::optional<double> created_at_ms;
  std::vector<double> timestamps;
  // NaN where the request gives null: the level keeps them so.
  std::vector<float> values;
  std::vector<std::int32_t> row_indexes;

  static const json::RecordSpec& json_record();
  // Two rows without a value (NaN each) are alike.
  bool operator==(const MultiscaleLevelMutationPayload& other) const;
};

// Values as a column or level keeps them: NaN for a row without one.
std::vector<float> f32_values(std::span<const std::optional<float>> values);

// `ShiftLogTimeMetadataSnapshot`: the time values of a log's metadata that go with a time shift.
struct ShiftLogTimeMetadataSnapshot {
  std::optional<double> race_start_time;
  std::optional<double> start_ts;
  std::optional<double> end_ts;

  static const json::RecordSpec& json_record();
  bool operator==(const ShiftLogTimeMetadataSnapshot& other) const = default;
};

// `CoreSessionMutationRequest` (22 fields): a command with every field some command uses.
struct CoreSessionMutationRequest {
  std::string contract_name;
  std::uint32_t contract_version = 0;
  std::string command;
  std::optional<std::uint64_t> log_handle;
  std::string key;
  std::optional<std::vector<std::optional<float>>> values;
  std::optional<std::vector<std::int32_t>> indexes;
  std::optional<std::vector<double>> timestamps;
  std::optional<json::Value> subset_metadata;
  std::optional<json::Value> metadata_patch;
  // On the heap: only upsertLog carries one, and a batch holds many mutations.
  Boxed<LeanLogSnapshot> log_snapshot;
  std::optional<std::string> level_id;
  std::optional<double> updated_at_ms;
  std::optional<MultiscaleLevelMutationPayload> multiscale_level;
  std::optional<json::Value> maneuver_data;
  std::optional<std::vector<PortableAnnotation>> wind_annotations;
  std::optional<std::vector<std::string>> wind_derived_keys;
  std::optional<double> offset_ms;
  std::optional<std::uint64_t> expected_length;
  std::optional<ShiftLogTimeMetadataSnapshot> metadata_snapshot;
  std::optional<std::vector<std::uint64_t>> log_handles;
  std::optional<std::vector<std::int32_t>> removed_indexes;
  // A column computed in the process: one f32 per row, NaN where a row has no value, taken over as
  // the column's buffer in place of `values`. Not part of the JSON record.
  std::optional<std::vector<float>> column_buffer;

  static const json::RecordSpec& json_record();
  bool operator==(const CoreSessionMutationRequest& other) const = default;
};

// The most mutations one atomic batch applies. The page's batches hold a handful; each mutation does
// real work on the session (a projection turns every row of its logs), so a list past this is
// refused as it is read, before its surplus is built.
inline constexpr std::size_t kMaxAtomicBatchMutations = 10'000;

// `AtomicMutationBatchRequest`: mutations applied together or not at all.
struct AtomicMutationBatchRequest {
  std::string contract_name;
  std::uint32_t contract_version = 0;
  std::string transaction_id;
  std::uint64_t expected_model_revision = 0;
  std::vector<CoreSessionMutationRequest> mutations;

  static const json::RecordSpec& json_record();
  bool operator==(const AtomicMutationBatchRequest& other) const = default;
};

// `PackedAtomicMutationField`: one packed column of a packed batch; offsets count bytes from the
// start of the data section.
struct PackedAtomicMutationField {
  std::uint64_t mutation_index = 0;
  std::string field;
  std::string scalar_type;
  std::uint64_t count = 0;
  std::uint64_t relative_offset = 0;
  std::uint64_t byte_length = 0;
  std::optional<std::uint64_t> validity_offset;
  std::uint64_t validity_length = 0;
  std::uint64_t alignment = 0;

  static const json::RecordSpec& json_record();
  bool operator==(const PackedAtomicMutationField& other) const = default;
};

// `PackedAtomicMutationDirectory`: the request before its packed columns are placed in it.
struct PackedAtomicMutationDirectory {
  std::string contract_name;
  std::uint32_t contract_version = 0;
  json::Value request;
  std::vector<PackedAtomicMutationField> fields;

  static const json::RecordSpec& json_record();
  bool operator==(const PackedAtomicMutationDirectory& other) const = default;
};

// The two readers of a packed batch, in the order the packed operation calls them. The directory's
// entry reads an object by key and an array by position, as does each of its fields'.
Result<PackedAtomicMutationDirectory> packed_atomic_mutation_directory_from_value(json::Value value);
Result<AtomicMutationBatchRequest> atomic_mutation_batch_request_from_value(json::Value value);
Result<PackedAtomicMutationDirectory> packed_atomic_mutation_directory_from_value_object(json::Value object);
Result<PackedAtomicMutationField> packed_atomic_mutation_field_from_value(json::Value value);
Result<PackedAtomicMutationField> packed_atomic_mutation_field_from_value_object(json::Value object);

}  // namespace bw::core
