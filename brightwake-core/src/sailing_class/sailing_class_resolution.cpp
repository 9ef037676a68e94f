// Sailing class resolution: a class text to a class with its geometry and GPS device position.
#include "brightwake/core/sailing_class/sailing_class_resolution.h"

#include <bit>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "brightwake/foundation/text.h"
#include "brightwake/json/writer.h"

namespace bw::core {

namespace {

using json::field;

// resolve_rows refuses a request whose name or version differs from these two values before it
// looks at any row.
constexpr std::string_view kResolveRequestContract = "BrightwakeSailingClassResolveBatchRequest";
constexpr std::uint32_t kResolveRequestVersion = 1;

// Works on a copy, because the outlines passed in belong to the shared registry and must keep
// their stored positions for later resolutions.
std::vector<SailingClassPolygon> shifted(const std::vector<SailingClassPolygon>& polygons, double dy) {
  std::vector<SailingClassPolygon> out = polygons;
  for (SailingClassPolygon& polygon : out) {
    for (SailingClassPoint& p : polygon) p.y += dy;
  }
  return out;
}

}  // namespace

const json::RecordSpec& SailingClassResolveRow::json_record() {
  using R = SailingClassResolveRow;
  // requestId has to remain the first field: resolve_sailing_classes cuts the empty id off the
  // front of the written row and puts the real one in its place.
  static const json::RecordSpec record_spec(
      "SailingClassResolveRow",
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
  // The offset and the inference flag may be omitted. Unknown keys are refused, so a misspelt
  // optional field becomes an error rather than being silently ignored.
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
  // The row limit is applied while reading, so a request over the limit fails before any row is
  // resolved. A request without rows is accepted.
  static const json::RecordSpec record_spec = json::RecordSpec("SailingClassResolveBatchRequest",
                                                               {
                                                                   field("contractName", &R::contract_name),
                                                                   field("contractVersion", &R::contract_version),
                                                                   field("rows", &R::rows)
                                                                       .at_most<kMaxSailingClassResolveRows>()
                                                                       .defaulted(),
                                                               })
                                                  .deny_unknown_keys();
  return record_spec;
}

const json::RecordSpec& SailingClassResolveBatchResult::json_record() {
  using R = SailingClassResolveBatchResult;
  // rows has to remain the last field, since resolve_sailing_classes reopens the written array by
  // removing the closing characters after it.
  static const json::RecordSpec record_spec("SailingClassResolveBatchResult",
                                            {
                                                field("contractName", &R::contract_name),
                                                field("contractVersion", &R::contract_version),
                                                field("registryHash", &R::registry_hash),
                                                field("rows", &R::rows),
                                            });
  return record_spec;
}

Result<SailingClassResolveRowRequest> deserialize_sailing_class_resolve_row(std::string_view text) {
  return json::read_contract_from_text<SailingClassResolveRowRequest>(text);
}

void serialize_sailing_class_resolve_row(const SailingClassResolveRow& row, std::string& out) {
  json::write_contract_compact(row, out);
}

// Checks the shape of the JSON only. The contract name, the version and the request ids are
// checked later, in resolve_rows.
Result<SailingClassResolveBatchRequest> deserialize_sailing_class_resolve_batch_request(std::string_view text) {
  return json::read_contract_from_text<SailingClassResolveBatchRequest>(text);
}

// Finds the class, copies its data and works out the GPS device position, then moves the outlines
// to match. It always returns a row: unmatched text gets the unknown class and a bad offset gets
// the default one.
SailingClassResolveRow resolve_sailing_class(const LoadedSailingClassRegistry& registry, std::string_view text,
                                             std::optional<double> gps_offset_from_bow_m, bool infer_from_text) {
  const std::string_view trimmed = trim(text);
  const auto index = lookup_sailing_class(registry, trimmed, infer_from_text);
  // c refers into the registry, so the registry must outlive this call. unknown_index is a valid
  // position because the loader insists that the class exists.
  const SailingClassDefinition& c = registry.registry.classes[index.value_or(registry.unknown_index)];

  // The request id stays empty here. The batch functions add it, which lets several rows share one
  // resolution.
  SailingClassResolveRow r;
  r.source_text = std::string(trimmed);
  r.canonical_class_id = c.id;
  // known means that the lookup matched something, so text that names the unknown class by its own
  // id also counts as known.
  r.known = index.has_value();
  // An unmatched text is shown as the user wrote it, trimmed, while the geometry comes from the
  // unknown class. Empty text shows that class's own name.
  r.display_name = !r.known && !trimmed.empty() ? std::string(trimmed) : c.display_name;
  r.length_m = c.length_m;
  r.beam_m = c.beam_m;
  r.hull_family = c.hull_family;
  r.top_view_shape_id = c.top_view_shape_id;
  r.side_view_profile_id = c.side_view_profile_id;
  r.stern_view_profile_id = c.stern_view_profile_id;
  r.maneuver_reference_length_m = c.maneuver_reference_length_m;

  // The stored position is a fraction of the length: y = 0.5 on a 7 m boat gives 3.5 m from the
  // bow.
  const double default_offset = c.default_gps_device_location.y * c.length_m;
  // Both ends count as on the boat. At 7 m long, offsets 0 and 7 are usable, while -0.1, 7.1 and
  // NaN fall back to the default.
  const bool usable = gps_offset_from_bow_m && std::isfinite(*gps_offset_from_bow_m) &&
                      *gps_offset_from_bow_m >= 0 && *gps_offset_from_bow_m <= c.length_m;
  // + 0.0 writes -0 (the bow) as 0.
  const double offset = usable ? *gps_offset_from_bow_m + 0.0 : default_offset;
  // A usable offset from the caller outranks the class's own position, and the midpoint label
  // applies only when neither is present.
  r.gps_source = usable ? "custom" : c.has_class_gps_device_location ? "class-default" : "midpoint-default";
  // Set only when an offset was given and refused. A missing offset is not an error.
  r.invalid_override = gps_offset_from_bow_m.has_value() && !usable;
  // The device point is the origin of the shifted outlines. It is filled in only when the position
  // comes from the caller or the class, not from the midpoint default.
  if (r.gps_source != "midpoint-default") r.gps_device_point = SailingClassPoint{0, 0};
  // Converts metres back to a fraction, so 2.1 m on a 7 m boat gives 0.3. The division relies on
  // the loader having refused lengths of zero.
  r.effective_gps_device_location = {c.default_gps_device_location.x, offset / c.length_m};
  r.gps_device_offset_from_bow_m = offset;
  // Outlines are stored relative to the default position, so they move by the difference only.
  // With a default of 3.5 m and a custom 2.1 m, each y changes by -1.4; without a usable override
  // the shift is 0.
  r.hull_polygons_meters = shifted(c.hull_polygons_meters, offset - default_offset);
  r.appendage_polygons_meters = shifted(c.appendage_polygons_meters, offset - default_offset);
  return r;
}

// Uses the built-in registry. It fails only when that registry did not load, since resolution
// itself has no failure case.
Result<SailingClassResolveRow> resolve_log_sailing_class(std::string_view text,
                                                         std::optional<double> gps_offset_from_bow_m,
                                                         bool infer_from_text) {
  const auto& registry = sailing_class_registry();
  if (!registry.ok()) return fail(registry.error());
  return resolve_sailing_class(registry.value(), text, gps_offset_from_bow_m, infer_from_text);
}

namespace {

// A batch's rows checked and resolved, each distinct resolution once: the rows of a fleet name a few
// classes, and a resolution (with its outlines) is most of a row's answer.
struct ResolvedRows {
  // Kept in order of first appearance, with empty request ids.
  std::vector<SailingClassResolveRow> distinct;
  std::vector<std::size_t> of_row;  // each row's index in `distinct`
  std::string registry_hash;
};

// Shared by the two batch entry points, so both apply the same checks. One bad row fails the whole
// request and no partial answer is returned.
Result<ResolvedRows> resolve_rows(const SailingClassResolveBatchRequest& request) {
  if (request.contract_name != kResolveRequestContract || request.contract_version != kResolveRequestVersion) {
    return fail("Sailing class resolve request contract is unsupported");
  }
  // The registry is needed from the first resolved row on (or for the hash of an empty answer),
  // so an id fault in the first row is reported before a registry failure.
  const auto registry = &sailing_class_registry;
  ResolvedRows out;
  out.of_row.reserve(request.rows.size());
  // The views point into the request's own strings, which stay alive and unchanged for the whole
  // call.
  std::unordered_set<std::string_view> ids;
  ids.reserve(request.rows.size());
  // A resolution depends on the trimmed text, the offset and the inference flag only.
  std::unordered_map<std::string, std::size_t> by_input;
  std::string input;
  for (const SailingClassResolveRowRequest& row : request.rows) {
    // Blankness is judged on the trimmed id but uniqueness on the id as given, so "a" and "a " are
    // two different ids. The insert is part of the test and records the id for later rows.
    if (trim(row.request_id).empty() || !ids.insert(row.request_id).second) {
      return fail("Sailing class resolve request ids must be non-empty and unique");
    }
    if (!registry().ok()) return fail(registry().error());
    // The buffer is reused for each row. The key is the trimmed text, one byte for the inference
    // flag and, when an offset is given, its eight bytes.
    input.assign(trim(row.sailing_class));
    input.push_back(row.infer_from_text ? '\1' : '\0');
    if (const auto& offset = row.gps_device_offset_from_bow_m) {
      // Comparing bit patterns lets equal NaN values share a key. 0 and -0 get separate keys,
      // which costs one extra resolution but does not change the result.
      const auto bits = std::bit_cast<std::uint64_t>(*offset);
      for (int shift = 0; shift < 64; shift += 8) input.push_back(static_cast<char>(bits >> shift));
    }
    // The candidate index is the position the next push_back will fill. For inputs A, B, A,
    // distinct holds two resolutions and of_row becomes 0, 1, 0.
    const auto [at, added] = by_input.try_emplace(input, out.distinct.size());
    if (added) {
      out.distinct.push_back(resolve_sailing_class(registry().value(), row.sailing_class,
                                                   row.gps_device_offset_from_bow_m, row.infer_from_text));
    }
    out.of_row.push_back(at->second);
  }
  if (!registry().ok()) return fail(registry().error());
  out.registry_hash = registry().value().registry.registry_hash;
  return out;
}

}  // namespace

// Returns rows in request order. Each is a full copy, since several rows may share one resolution
// and differ only in their id.
Result<SailingClassResolveBatchResult> resolve_sailing_class_batch(const SailingClassResolveBatchRequest& request) {
  auto resolved = resolve_rows(request);
  if (!resolved.ok()) return fail(resolved.error());
  SailingClassResolveBatchResult result;
  result.registry_hash = std::move(resolved.value().registry_hash);
  result.rows.reserve(request.rows.size());
  for (std::size_t i = 0; i < request.rows.size(); ++i) {
    SailingClassResolveRow& r = result.rows.emplace_back(resolved.value().distinct[resolved.value().of_row[i]]);
    r.request_id = request.rows[i].request_id;
  }
  return result;
}

// Takes and returns JSON text. It avoids building a row object per request by joining resolutions
// that have already been written.
Result<std::string> resolve_sailing_classes(std::string_view request_text) {
  auto request = deserialize_sailing_class_resolve_batch_request(request_text);
  if (!request.ok()) return fail("Sailing class resolve request is invalid: " + request.error());
  auto resolved = resolve_rows(request.value());
  if (!resolved.ok()) return fail(resolved.error());
  // Each distinct resolution is written once, its requestId empty; a row is that text with the row's
  // own id in its place (requestId is a resolution's first member, rows the result's last).
  constexpr std::string_view kEmptyIdHead = R"({"requestId":"")";
  std::vector<std::string> written;
  written.reserve(resolved.value().distinct.size());
  std::size_t length = 0;
  for (const SailingClassResolveRow& r : resolved.value().distinct) {
    serialize_sailing_class_resolve_row(r, written.emplace_back());
  }
  // The replaced head is 15 characters long; the new key, quoted id and comma take 16 plus the id,
  // a net growth of the id's length plus one. The 16 therefore covers plain ids of up to 15
  // characters, and longer ones merely cause a reallocation.
  for (std::size_t k : resolved.value().of_row) length += written[k].size() + 16;
  // Writing a result without rows produces the members before the array, so they follow the same
  // record definition as the ordinary result.
  SailingClassResolveBatchResult head;
  head.registry_hash = std::move(resolved.value().registry_hash);
  std::string out = json::write_contract_compact(head);
  // Leaves the text ending in an open "[", ready for rows to be appended.
  out.resize(out.size() - 2);  // the empty rows' "]}"
  out.reserve(out.size() + length + 2);
  const auto& rows = request.value().rows;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) out.push_back(',');
    out.append(R"({"requestId":)");
    // The id comes from the caller, so it must go through the JSON string writer to have quotes
    // and control characters escaped.
    json::write_string(rows[i].request_id, out);
    // Copies from just after the empty id to the end, so the appended part begins with the comma
    // before sourceText and already includes the row's closing brace.
    out.append(written[resolved.value().of_row[i]], kEmptyIdHead.size());
  }
  // Restores the two characters removed above, so a request with no rows ends in "[]}" again.
  out.append("]}");
  return out;
}

}  // namespace bw::core
