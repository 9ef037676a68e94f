// Requests of the read projection: incremental reads and projection source reads.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>
#include "brightwake/foundation/result.h"
#include "brightwake/json/record_fwd.h"
#include "brightwake/json/value.h"

namespace bw::core {

// `KnownAuxiliaryState`: the auxiliary state of one log that the caller already holds.
struct KnownAuxiliaryState {
  std::string log_id;
  std::uint64_t log_handle = 0;
  std::string resident_identity;
  std::uint64_t maneuver_revision = 0;
  std::uint64_t annotation_revision = 0;

  static const json::RecordSpec& json_record();
  bool operator==(const KnownAuxiliaryState& other) const = default;
};

// `IncrementalReadProjectionRequest`.
struct IncrementalReadProjectionRequest {
  std::string contract_name;
  std::uint32_t contract_version = 0;
  std::vector<KnownAuxiliaryState> known_auxiliary;

  static const json::RecordSpec& json_record();
  bool operator==(const IncrementalReadProjectionRequest& other) const = default;
};

// The source kind of a query that reads a multiscale level (`level_id`) rather than a column.
inline constexpr std::string_view kMultiscaleSourceKind = "multiscale";
// What a query's `source_kind` may name: a column kind (column_kind_names) or a multiscale value.
std::span<const std::string_view> projection_source_kind_names();

// `ProjectionSourceReadQuery`: one source to read; `level_id` serves multiscale sources.
struct ProjectionSourceReadQuery {
  std::string query_id;
  std::uint64_t log_handle = 0;
  std::string source_kind;
  std::string key;
  std::optional<std::string> level_id;

  static const json::RecordSpec& json_record();
  bool operator==(const ProjectionSourceReadQuery& other) const = default;
};

// `ProjectionSourceBatchReadRequest`.
struct ProjectionSourceBatchReadRequest {
  std::string contract_name;
  std::uint32_t contract_version = 0;
  std::vector<ProjectionSourceReadQuery> queries;

  static const json::RecordSpec& json_record();
  bool operator==(const ProjectionSourceBatchReadRequest& other) const = default;
};

Result<IncrementalReadProjectionRequest> incremental_read_projection_request_from_value(json::Value value);
Result<ProjectionSourceBatchReadRequest> projection_source_batch_read_request_from_value(json::Value value);

}  // namespace bw::core
