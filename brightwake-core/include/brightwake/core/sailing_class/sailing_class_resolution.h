// Resolving sailing class texts to registry classes with their geometry and GPS device position,
// one log at a time or as the batch of the operation "resolveSailingClasses".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/sailing_class/sailing_class_registry.h"

namespace bw::core {

// One row of a resolve result, for one request row.
struct SailingClassResolveRow {
  std::string request_id;
  std::string source_text;
  std::string canonical_class_id;
  std::string display_name;
  bool known = false;
  double length_m = 0;
  double beam_m = 0;
  std::string hull_family;
  std::string top_view_shape_id;
  std::string side_view_profile_id;
  std::string stern_view_profile_id;
  std::optional<SailingClassPoint> gps_device_point;
  SailingClassPoint effective_gps_device_location;
  double gps_device_offset_from_bow_m = 0;
  std::string gps_source;  // "custom", "class-default" or "midpoint-default"
  bool invalid_override = false;
  double maneuver_reference_length_m = 0;
  std::vector<SailingClassPolygon> hull_polygons_meters;
  std::vector<SailingClassPolygon> appendage_polygons_meters;

  static const json::RecordSpec& json_record();
};

// `SailingClassResolveRowRequest`.
struct SailingClassResolveRowRequest {
  std::string request_id;
  std::string sailing_class;
  std::optional<double> gps_device_offset_from_bow_m;
  bool infer_from_text = false;

  static const json::RecordSpec& json_record();
};

// Rows of one batch request. A page sends one row per open log, and each row's answer carries its
// class's outlines (about 7 kB): a longer batch can only be hostile, and is refused as it is read.
inline constexpr std::size_t kMaxSailingClassResolveRows = 10'000;

// `SailingClassResolveBatchRequest` ("BrightwakeSailingClassResolveBatchRequest" version 1).
struct SailingClassResolveBatchRequest {
  std::string contract_name;
  std::uint32_t contract_version = 0;
  std::vector<SailingClassResolveRowRequest> rows;

  static const json::RecordSpec& json_record();
};

// "BrightwakeSailingClassResolveBatchResult" version 1.
struct SailingClassResolveBatchResult {
  std::string contract_name = "BrightwakeSailingClassResolveBatchResult";
  std::uint32_t contract_version = 1;
  std::string registry_hash;
  std::vector<SailingClassResolveRow> rows;

  static const json::RecordSpec& json_record();
};

Result<SailingClassResolveBatchRequest> deserialize_sailing_class_resolve_batch_request(std::string_view text);
Result<SailingClassResolveRowRequest> deserialize_sailing_class_resolve_row(std::string_view text);
// Compact text of one result row appended to `out`, members in declaration order.
void serialize_sailing_class_resolve_row(const SailingClassResolveRow& row, std::string& out);

// A class text (and a GPS offset from the bow in metres) resolved on a loaded registry; never fails.
SailingClassResolveRow resolve_sailing_class(const LoadedSailingClassRegistry& registry, std::string_view text,
                                             std::optional<double> gps_offset_from_bow_m, bool infer_from_text);
// The same on the built-in registry, or its kept failure.
Result<SailingClassResolveRow> resolve_log_sailing_class(std::string_view text,
                                                         std::optional<double> gps_offset_from_bow_m,
                                                         bool infer_from_text = false);

Result<SailingClassResolveBatchResult> resolve_sailing_class_batch(const SailingClassResolveBatchRequest& request);
// The operation "resolveSailingClasses": request text in, answer text out.
Result<std::string> resolve_sailing_classes(std::string_view request_text);

}  // namespace bw::core
