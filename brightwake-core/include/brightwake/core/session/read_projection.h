// The read projection: the session's description of itself for the page (origin, revisions and
// one read descriptor per open log), holding no column values.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "brightwake/core/session/resident_session.h"
#include "brightwake/core/snapshot/auxiliary_state.h"
#include "brightwake/core/snapshot/lean_log_snapshot.h"
#include "brightwake/core/snapshot/log_metadata.h"
#include "brightwake/core/snapshot/revision_snapshot.h"
#include "brightwake/json/record_fwd.h"
#include "brightwake/json/value.h"

namespace bw::core {

inline constexpr std::string_view kSessionReadProjectionContract = "BrightwakeCoreSessionReadProjection";
inline constexpr std::string_view kLogReadDescriptorContract = "BrightwakeCoreLogReadDescriptor";

// `LogCoverage`: the smallest and largest finite time of the log's core "ts" column.
struct LogCoverage {
  double start_ts = 0;
  double end_ts = 0;

  static const json::RecordSpec& json_record();
  bool operator==(const LogCoverage& other) const = default;
};

// `MetricSourceReadDescriptor`: one column as the read model shows it.
struct MetricSourceReadDescriptor {
  std::string key;
  std::string source_kind;
  std::string storage_mode;
  std::string residency;  // "resident" or "deferred"
  std::uint64_t row_count = 0;
  std::uint64_t sample_count = 0;
  std::optional<json::Value> metadata;

  static const json::RecordSpec& json_record();
  bool operator==(const MetricSourceReadDescriptor& other) const = default;
};

// `MultiscaleLevelReadDescriptor`.
struct MultiscaleLevelReadDescriptor {
  std::string level_id;
  std::uint64_t stride = 0;
  std::uint64_t length = 0;
  std::string source;
  std::optional<double> created_at_ms;

  static const json::RecordSpec& json_record();
  bool operator==(const MultiscaleLevelReadDescriptor& other) const = default;
};

// `MultiscaleValueReadDescriptor`.
struct MultiscaleValueReadDescriptor {
  std::string key;
  std::optional<double> updated_at_ms;
  std::vector<MultiscaleLevelReadDescriptor> levels;

  static const json::RecordSpec& json_record();
  bool operator==(const MultiscaleValueReadDescriptor& other) const = default;
};

// `LogReadDescriptor`.
struct LogReadDescriptor {
  std::optional<LogCoverage> coverage;
  std::string contract_name{kLogReadDescriptorContract};
  std::uint32_t contract_version = 1;
  std::uint64_t log_handle = 0;
  std::string log_id;
  std::uint64_t length = 0;
  LogMetadata metadata;
  LeanLogRevisions revisions;
  std::optional<double> created_at_ms;
  std::vector<std::string> value_keys;
  std::vector<MetricSourceReadDescriptor> metric_sources;
  std::vector<MultiscaleValueReadDescriptor> multiscale;
  std::vector<DerivedGroup> derived_groups;
  AuxiliaryState auxiliary_state;

  static const json::RecordSpec& json_record();
  bool operator==(const LogReadDescriptor& other) const = default;
};

// `BrightwakeCoreSessionReadProjection`.
struct BrightwakeCoreSessionReadProjection {
  std::string contract_name{kSessionReadProjectionContract};
  std::uint32_t contract_version = 1;
  std::optional<CommonOrigin> common_origin;
  RevisionSnapshot revisions;
  std::vector<LogReadDescriptor> logs;

  static const json::RecordSpec& json_record();
  bool operator==(const BrightwakeCoreSessionReadProjection& other) const = default;
};

// Copies of the log's annotations and maneuver data.
AuxiliaryState auxiliary_state_of(const ResidentLog& log);
// One descriptor per column, in column order; "resident" when a values buffer is present.
std::vector<MetricSourceReadDescriptor> describe_columns(std::span<const ResidentColumn> columns);
std::vector<MultiscaleValueReadDescriptor> describe_multiscale(std::span<const ResidentMultiscaleValue> values);
// None when the core "ts" column is missing, deferred or holds no finite value.
std::optional<LogCoverage> log_coverage(const ResidentLog& log);

LogReadDescriptor read_log_descriptor(const ResidentSession& session, const ResidentLog& log,
                                      AuxiliaryState auxiliary_state);
BrightwakeCoreSessionReadProjection read_session_projection(const ResidentSession& session);

// Objects with their members in key order, as the portable binary answer carries them.
json::Value session_read_projection_to_value(const BrightwakeCoreSessionReadProjection& projection);
json::Value log_read_descriptor_to_value(const LogReadDescriptor& descriptor);

}  // namespace bw::core
