// Sailing class resolution: a class text to a class with its geometry and GPS device position.
#include "brightwake/core/sailing_class/sailing_class_resolution.h"

#include <cmath>
#include <set>

#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

using json::field;

constexpr std::string_view kResolveRequestContract = "BrightwakeSailingClassResolveBatchRequest";
constexpr std::uint32_t kResolveRequestVersion = 1;

std::vector<SailingClassPolygon> shifted(const std::vector<SailingClassPolygon>& polygons, double dy) {
  std::vector<SailingClassPolygon> out = polygons;
  for (SailingClassPolygon& polygon : out) {
    for (SailingClassPoint& p : polygon) p.y += dy;
  }
  return out;
}

}  // namespace

const json::RecordSpec& SailingClassResolution::json_record() {
  using R = SailingClassResolution;
  static const json::RecordSpec record_spec(
      "SailingClassResolution",
      {
          field("requestId", &R::request_id),
          field("sourceText", &R::source_text),
          field("canonicalClassId", &R::canonical_class_id),
          field("displayName", &R::display_name),
          field("known", &R::known),
          field("lengthM", &R::length_m),
          field("beamM", &R::beam_m),
          field("hullFamily", &R::hull_family),
          field("topViewShapeId", &R::top_view_shape_id),
          field("sideViewProfileId", &R::side_view_profile_id),
          field("sternViewProfileId", &R::stern_view_profile_id),
          field("gpsDevicePoint", &R::gps_device_point),
          field("effectiveGpsDeviceLocation", &R::effective_gps_device_location),
          field("gpsDeviceOffsetFromBowM", &R::gps_device_offset_from_bow_m),
          field("gpsSource", &R::gps_source),
          field("invalidOverride", &R::invalid_override),
          field("maneuverReferenceLengthM", &R::maneuver_reference_length_m),
          field("hullPolygonsMeters", &R::hull_polygons_meters),
          field("appendagePolygonsMeters", &R::appendage_polygons_meters),
      });
  return record_spec;
}

const json::RecordSpec& SailingClassResolveRowRequest::json_record() {
  using R = SailingClassResolveRowRequest;
  static const json::RecordSpec record_spec =
      json::RecordSpec("SailingClassResolveRowRequest",
                       {
                           field("requestId", &R::request_id),
                           field("sailingClass", &R::sailing_class),
                           field("gpsDeviceOffsetFromBowM", &R::gps_device_offset_from_bow_m).defaulted(),
                           field("inferFromText", &R::infer_from_text).defaulted(),
                       })
          .deny_unknown_keys();
  return record_spec;
}

const json::RecordSpec& SailingClassResolveBatchRequest::json_record() {
  using R = SailingClassResolveBatchRequest;
  static const json::RecordSpec record_spec = json::RecordSpec("SailingClassResolveBatchRequest",
                                                               {
                                                                   field("contractName", &R::contract_name),
                                                                   field("contractVersion", &R::contract_version),
                                                                   field("rows", &R::rows).defaulted(),
                                                               })
                                                  .deny_unknown_keys();
  return record_spec;
}

const json::RecordSpec& SailingClassResolveBatchResult::json_record() {
  using R = SailingClassResolveBatchResult;
  static const json::RecordSpec record_spec("SailingClassResolveBatchResult",
                                            {
                                                field("contractName", &R::contract_name),
                                                field("contractVersion", &R::contract_version),
                                                field("registryHash", &R::registry_hash),
                                                field("rows", &R::rows),
                                            });
  return record_spec;
}

Result<SailingClassResolveBatchRequest> deserialize_sailing_class_resolve_batch_request(std::string_view text) {
  return json::read_contract_from_text<SailingClassResolveBatchRequest>(text);
}

SailingClassResolution resolve_sailing_class(const LoadedSailingClassRegistry& registry, std::string_view text,
                                             std::optional<double> gps_offset_from_bow_m, bool infer_from_text) {
  const std::string_view trimmed = trim(text);
  const auto index = lookup_sailing_class(registry, trimmed, infer_from_text);
  const SailingClassDefinition& c = registry.registry.classes[index.value_or(registry.unknown_index)];

  SailingClassResolution r;
  r.source_text = std::string(trimmed);
  r.canonical_class_id = c.id;
  r.known = index.has_value();
  r.display_name = !r.known && !trimmed.empty() ? std::string(trimmed) : c.display_name;
  r.length_m = c.length_m;
  r.beam_m = c.beam_m;
  r.hull_family = c.hull_family;
  r.top_view_shape_id = c.top_view_shape_id;
  r.side_view_profile_id = c.side_view_profile_id;
  r.stern_view_profile_id = c.stern_view_profile_id;
  r.maneuver_reference_length_m = c.maneuver_reference_length_m;

  const double default_offset = c.default_gps_device_location.y * c.length_m;
  const bool usable = gps_offset_from_bow_m && std::isfinite(*gps_offset_from_bow_m) &&
                      *gps_offset_from_bow_m >= 0 && *gps_offset_from_bow_m <= c.length_m;
  // + 0.0 writes -0 (the bow) as 0.
  const double offset = usable ? *gps_offset_from_bow_m + 0.0 : default_offset;
  r.gps_source = usable ? "custom" : c.has_class_gps_device_location ? "class-default" : "midpoint-default";
  r.invalid_override = gps_offset_from_bow_m.has_value() && !usable;
  if (r.gps_source != "midpoint-default") r.gps_device_point = SailingClassPoint{0, 0};
  r.effective_gps_device_location = {c.default_gps_device_location.x, offset / c.length_m};
  r.gps_device_offset_from_bow_m = offset;
  r.hull_polygons_meters = shifted(c.hull_polygons_meters, offset - default_offset);
  r.appendage_polygons_meters = shifted(c.appendage_polygons_meters, offset - default_offset);
  return r;
}

Result<SailingClassResolution> resolve_log_sailing_class(std::string_view text,
                                                         std::optional<double> gps_offset_from_bow_m,
                                                         bool infer_from_text) {
  const auto& registry = sailing_class_registry();
  if (!registry.ok()) return fail(registry.error());
  return resolve_sailing_class(registry.value(), text, gps_offset_from_bow_m, infer_from_text);
}

Result<SailingClassResolveBatchResult> resolve_sailing_class_batch(const SailingClassResolveBatchRequest& request) {
  if (request.contract_name != kResolveRequestContract || request.contract_version != kResolveRequestVersion) {
    return fail("Sailing class resolve request contract is unsupported");
  }
  // The registry is needed from the first resolved row on (or for the hash of an empty answer),
  // so an id fault in the first row is reported before a registry failure.
  const auto registry = &sailing_class_registry;
  SailingClassResolveBatchResult result;
  std::set<std::string_view> ids;
  for (const SailingClassResolveRowRequest& row : request.rows) {
    if (trim(row.request_id).empty() || !ids.insert(row.request_id).second) {
      return fail("Sailing class resolve request ids must be non-empty and unique");
    }
    if (!registry().ok()) return fail(registry().error());
    SailingClassResolution r =
        resolve_sailing_class(registry().value(), row.sailing_class, row.gps_device_offset_from_bow_m,
                              row.infer_from_text);
    r.request_id = row.request_id;
    result.rows.push_back(std::move(r));
  }
  if (!registry().ok()) return fail(registry().error());
  result.registry_hash = registry().value().registry.registry_hash;
  return result;
}

Result<std::string> resolve_sailing_classes(std::string_view request_text) {
  auto request = deserialize_sailing_class_resolve_batch_request(request_text);
  if (!request.ok()) return fail("Sailing class resolve request is invalid: " + request.error());
  auto result = resolve_sailing_class_batch(request.value());
  if (!result.ok()) return fail(result.error());
  return json::write_contract_compact(result.value());
}

}  // namespace bw::core
