// The batch read of the value registry: one definition per query, the registry's default
// definition relabelled for keys without a row.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/diagnostics/diagnostics.h"
#include "brightwake/core/session/resident_session.h"
#include "brightwake/core/snapshot/value_registry_snapshot.h"
#include "brightwake/foundation/executor.h"
#include "brightwake/foundation/result.h"
#include "brightwake/json/record_fwd.h"

namespace bw::core {

struct ValueRegistryReadQuery {
  std::string query_id;
  std::string key;

  static const json::RecordSpec& json_record();
  bool operator==(const ValueRegistryReadQuery&) const = default;
};

struct ValueRegistryBatchReadRequest {
  std::string contract_name;
  std::uint32_t contract_version = 0;
  std::vector<ValueRegistryReadQuery> queries;

  static const json::RecordSpec& json_record();
  bool operator==(const ValueRegistryBatchReadRequest&) const = default;
};

// Where a definition came from: a registry row, or the default definition.
enum class ValueRegistrySource : std::uint8_t { active = 0, default_definition = 1 };
constexpr auto json_names(ValueRegistrySource) { return std::to_array<std::string_view>({"active", "default"}); }

struct ValueRegistryReadResult {
  std::string query_id;
  std::string requested_key;
  ValueRegistrySource source = ValueRegistrySource::active;
  ValueDefinition definition;

  static const json::RecordSpec& json_record();
  bool operator==(const ValueRegistryReadResult&) const = default;
};

struct BrightwakeValueRegistryBatchReadResult {
  std::string contract_name = "BrightwakeValueRegistryBatchReadResult";
  std::uint32_t contract_version = 1;
  std::vector<ValueRegistryReadResult> results;
  std::vector<SessionDiagnostic> diagnostics;

  static const json::RecordSpec& json_record();
  bool operator==(const BrightwakeValueRegistryBatchReadResult&) const = default;
};

// Every check of the request, in order; empty when it is valid.
CoreError validate_value_registry_read(const ValueRegistryBatchReadRequest& request);
// The definition of every query's normalised key, the results filled in parts on `executor`;
// changes nothing.
Result<BrightwakeValueRegistryBatchReadResult, CoreError> read_value_registry(
    const ResidentSession& session, const ValueRegistryBatchReadRequest& request,
    Executor& executor = sequential_executor());

}  // namespace bw::core
