// The incremental read projection: the read projection with each log's source fingerprint, sending
// the maneuver summary and annotations whole only where the page's copy is not current.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/session/projection_read_request.h"
#include "brightwake/core/session/read_projection.h"
#include "brightwake/foundation/result.h"
#include "brightwake/json/record_fwd.h"
#include "brightwake/json/value.h"

namespace bw::core {

inline constexpr std::string_view kIncrementalProjectionRequestContract =
    "BrightwakeCoreSessionIncrementalReadProjectionRequest";
inline constexpr std::string_view kIncrementalProjectionContract = "BrightwakeCoreSessionIncrementalReadProjection";
inline constexpr std::string_view kIncrementalLogDescriptorContract = "BrightwakeCoreIncrementalLogReadDescriptor";
inline constexpr std::uint32_t kIncrementalProjectionVersion = 2;

// `AuxiliaryComponentTransfer` and `ManeuverSummaryTransfer`: mode "full", "summary" (maneuver
// summary only) or "reuse"; "reuse" carries no data.
struct AuxiliaryComponentTransfer {
  std::string mode;
  std::uint64_t revision = 0;
  std::optional<json::Value> data;

  static const json::RecordSpec& json_record();
  bool operator==(const AuxiliaryComponentTransfer& other) const = default;
};
using ManeuverSummaryTransfer = AuxiliaryComponentTransfer;

// `AuxiliaryStateTransfer`.
struct AuxiliaryStateTransfer {
  std::string resident_identity;
  AuxiliaryComponentTransfer annotations;

  static const json::RecordSpec& json_record();
  bool operator==(const AuxiliaryStateTransfer& other) const = default;
};

// `IncrementalLogReadDescriptor`.
struct IncrementalLogReadDescriptor {
  std::string contract_name{kIncrementalLogDescriptorContract};
  std::uint32_t contract_version = kIncrementalProjectionVersion;
  std::uint64_t log_handle = 0;
  std::string log_id;
  std::string source_fingerprint;
  std::uint64_t length = 0;
  LogMetadata metadata;
  LeanLogRevisions revisions;
  std::optional<double> created_at_ms;
  std::vector<std::string> value_keys;
  std::vector<MetricSourceReadDescriptor> metric_sources;
  std::vector<MultiscaleValueReadDescriptor> multiscale;
  std::vector<DerivedGroup> derived_groups;
  std::optional<ManeuverSummaryTransfer> maneuver_summary;  // left out when the log has none
  AuxiliaryStateTransfer auxiliary_transfer;

  static const json::RecordSpec& json_record();
  bool operator==(const IncrementalLogReadDescriptor& other) const = default;
};

// `BrightwakeCoreSessionIncrementalReadProjection`.
struct BrightwakeCoreSessionIncrementalReadProjection {
  std::string contract_name{kIncrementalProjectionContract};
  std::uint32_t contract_version = kIncrementalProjectionVersion;
  std::optional<CommonOrigin> common_origin;
  RevisionSnapshot revisions;
  std::vector<IncrementalLogReadDescriptor> logs;

  static const json::RecordSpec& json_record();
  bool operator==(const BrightwakeCoreSessionIncrementalReadProjection& other) const = default;
};

using KnownAuxiliaryByLogId = std::map<std::string, KnownAuxiliaryState, std::less<>>;
using SourceFingerprintByLogId = std::map<std::string, std::string, std::less<>>;

// None when the handle names no resident log.
std::optional<IncrementalLogReadDescriptor> build_incremental_log_descriptor(const ResidentSession& session,
                                                                             const KnownAuxiliaryByLogId& known,
                                                                             const SourceFingerprintByLogId& fingerprints,
                                                                             std::uint64_t handle);

// Fails with one text; the session changes nothing.
Result<BrightwakeCoreSessionIncrementalReadProjection> read_incremental_projection(
    const ResidentSession& session, const IncrementalReadProjectionRequest& request);

json::Value incremental_read_projection_to_value(const BrightwakeCoreSessionIncrementalReadProjection& projection);

}  // namespace bw::core
