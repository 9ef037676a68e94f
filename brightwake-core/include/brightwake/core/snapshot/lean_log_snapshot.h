// `LeanLogSnapshot`: the portable form of one open log, every column travelling as a packed buffer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "brightwake/core/snapshot/auxiliary_state.h"
#include "brightwake/core/snapshot/log_metadata.h"
#include "brightwake/core/snapshot/metric_source.h"
#include "brightwake/core/snapshot/multiscale.h"
#include "brightwake/core/snapshot/packed_buffer.h"
#include "brightwake/foundation/result.h"
#include "brightwake/json/record_fwd.h"
#include "brightwake/json/value.h"

namespace bw::core {

// `LeanLogRevisions`: the log's own revision counters.
struct LeanLogRevisions {
  std::uint64_t derived_revision = 0;
  std::uint64_t projection_revision = 0;

  static const json::RecordSpec& json_record();
  bool operator==(const LeanLogRevisions& other) const = default;
};

// `LeanLogSnapshot` (13 fields).
struct LeanLogSnapshot {
  std::string contract_name;
  std::uint32_t contract_version = 0;
  std::string log_id;
  std::uint64_t length = 0;
  LogMetadata metadata;
  LeanLogRevisions revisions;
  std::optional<double> created_at_ms;
  std::vector<std::string> value_keys;
  std::vector<MetricSourceDescriptor> metric_sources;
  std::vector<MultiscaleValue> multiscale;
  std::vector<DerivedGroup> derived_groups;
  AuxiliaryState auxiliary_state;
  std::vector<PackedBuffer> buffers;

  static const json::RecordSpec& json_record();
  bool operator==(const LeanLogSnapshot& other) const = default;
};

// Readers from parsed values, as the mutation requests carry a snapshot: the entries read an object
// by key and an array by position (13 and 2 elements); the object readers take one object.
Result<LeanLogSnapshot> lean_log_snapshot_from_value(json::Value value);
Result<LeanLogSnapshot> lean_log_snapshot_from_value_object(json::Value object);
Result<LeanLogRevisions> lean_log_revisions_from_value(json::Value value);
Result<LeanLogRevisions> lean_log_revisions_from_value_object(json::Value object);

}  // namespace bw::core
