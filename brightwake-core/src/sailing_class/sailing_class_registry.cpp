// The sailing class registry: field tables, loading with its checks and hash, the class lookup.
#include "brightwake/core/sailing_class/sailing_class_registry.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "brightwake/core/embedded/builtin_document.h"
#include "brightwake/core/numeric/hashes.h"
#include "brightwake/embedded/core_documents.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

using json::field;

// The loader compares the registry's contractName with this text exactly, and a mismatch refuses
// the whole registry.
constexpr std::string_view kRegistryContract = "BrightwakeSailingClassRegistry";
// Versions are compared for equality, so a registry marked 2 is refused just like one marked 0.
constexpr std::uint32_t kRegistryVersion = 1;
// The unknown class is measured as a 7 m boat; its lengths may differ from that by one epsilon.
constexpr double kUnknownClassLengthM = 7.0;
// Doubles next to 7.0 are about 8.9e-16 apart, wider than this tolerance, so in effect a length
// passes only when it parses to exactly 7.0.
constexpr double kUnknownClassLengthTolerance = 2.220446049250313e-16;

// Text made only of whitespace counts as blank, because it is trimmed before the test.
bool blank(std::string_view text) { return trim(text).empty(); }
bool positive_finite(double v) { return std::isfinite(v) && v > 0; }

// The first failing outline of a list, named "<id>.<list>[<index>] ...".
std::optional<std::string> check_polygons(const std::string& id, std::string_view list,
                                          const std::vector<SailingClassPolygon>& polygons) {
  // An empty list passes, so a class may have no outlines. The index in the label is zero-based:
  // the second hull outline of class "nova" is reported as "nova.hullPolygonsMeters[1] ...".
  for (std::size_t i = 0; i < polygons.size(); ++i) {
    const std::string label = id + "." + std::string(list) + "[" + std::to_string(i) + "]";
    // Fewer than three points cannot enclose an area. The count is tested before the coordinates,
    // so a short outline with a bad point is reported as short.
    if (polygons[i].size() < 3) return label + " has fewer than three points";
    for (const SailingClassPoint& p : polygons[i]) {
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) return label + " contains a non-finite point";
    }
  }
  return std::nullopt;
}

// Returns the first failure only, in a fixed order: sizes, GPS position, shape ids, then outlines.
// Messages start with the class id, which the loader has already found to be non-blank.
std::optional<std::string> check_class(const SailingClassDefinition& c) {
  // Zero is refused along with negative and non-finite values. Resolution divides an offset by
  // length_m, so a zero length must never get past this table.
  const std::pair<std::string_view, double> positives[] = {{"lengthM", c.length_m},
                                                           {"beamM", c.beam_m},
                                                           {"maxWidthPosition", c.max_width_position},
                                                           {"maneuverReferenceLengthM", c.maneuver_reference_length_m}};
  for (const auto& [name, value] : positives) {
    if (!positive_finite(value)) return c.id + " has invalid " + std::string(name);
  }
  const SailingClassPoint& gps = c.default_gps_device_location;
  // The position is given as fractions of the boat, both ends included. Resolution multiplies y by
  // the length to get metres from the bow, so y = 0.5 on a 7 m boat means 3.5 m.
  if (!(std::isfinite(gps.x) && std::isfinite(gps.y) && gps.x >= 0 && gps.x <= 1 && gps.y >= 0 && gps.y <= 1)) {
    return c.id + " has an invalid GPS device location";
  }
  // Only blankness is tested here. The ids are not compared with a list of shapes, and
  // swd_heel_policy is not checked at all, since an unrecognised policy later reads as none.
  if (blank(c.hull_family) || blank(c.top_view_shape_id) || blank(c.side_view_profile_id) ||
      blank(c.stern_view_profile_id)) {
    return c.id + " has an incomplete shape profile";
  }
  if (auto e = check_polygons(c.id, "hullPolygonsMeters", c.hull_polygons_meters)) return e;
  return check_polygons(c.id, "appendagePolygonsMeters", c.appendage_polygons_meters);
}

Result<LoadedSailingClassRegistry> load_builtin_registry() {
  return load_sailing_class_registry(sailing_class_registry_text());
}

}  // namespace

const json::RecordSpec& SailingClassPoint::json_record() {
  // A function-local static is built on the first call, with initialisation that is thread-safe in
  // C++, and the returned reference stays valid afterwards.
  static const json::RecordSpec record_spec("SailingClassPoint", {
                                                                     field("x", &SailingClassPoint::x),
                                                                     field("y", &SailingClassPoint::y),
                                                                 });
  return record_spec;
}

const json::RecordSpec& SailingClassDefinition::json_record() {
  using D = SailingClassDefinition;
  // In the array form the defaulted swdHeelPolicy needs its element too.
  static const json::RecordSpec record_spec = json::RecordSpec(
      "SailingClassDefinition",
      {
          field("id", &D::id),
          field("displayName", &D::display_name),
          field("displayOrder", &D::display_order),
          field("lengthM", &D::length_m),
          field("beamM", &D::beam_m),
          field("maxWidthPosition", &D::max_width_position),
          field("hullFamily", &D::hull_family),
          field("swdHeelPolicy", &D::swd_heel_policy).defaulted(),
          field("topViewShapeId", &D::top_view_shape_id),
          field("sideViewProfileId", &D::side_view_profile_id),
          field("sternViewProfileId", &D::stern_view_profile_id),
          field("defaultGpsDeviceLocation", &D::default_gps_device_location),
          field("hasClassGpsDeviceLocation", &D::has_class_gps_device_location),
          field("maneuverReferenceLengthM", &D::maneuver_reference_length_m),
          field("hullPolygonsMeters", &D::hull_polygons_meters),
          field("appendagePolygonsMeters", &D::appendage_polygons_meters),
      }).every_element_required();
  return record_spec;
}

const json::RecordSpec& SailingClassRegistry::json_record() {
  using R = SailingClassRegistry;
  // registryHash may be left out of the object form because the loader computes it and overwrites
  // whatever was read.
  static const json::RecordSpec record_spec = json::RecordSpec("SailingClassRegistry",
                                            {
                                                field("contractName", &R::contract_name),
                                                field("contractVersion", &R::contract_version),
                                                field("unknownClassId", &R::unknown_class_id),
                                                field("registryHash", &R::registry_hash).defaulted(),
                                                field("aliases", &R::aliases),
                                                field("classes", &R::classes),
                                            }).every_element_required().check_skipped_values();
  return record_spec;
}

// Parses only. The contract, the uniqueness of ids and the hash are handled by
// load_sailing_class_registry, so a registry read here has no lookup tables yet.
Result<SailingClassRegistry> deserialize_sailing_class_registry(std::string_view text) {
  return json::read_contract_from_text<SailingClassRegistry>(text);
}

void serialize_sailing_class_point(const SailingClassPoint& point, std::string& out) {
  json::write_contract_compact(point, out);
}

void serialize_sailing_class_definition(const SailingClassDefinition& definition, std::string& out) {
  json::write_contract_compact(definition, out);
}

// Reduces text to lowercase ASCII letters and digits so that spelling variants meet: " Class 4.7"
// and "class-47" both give "class47". Text with no such characters gives an empty key.
std::string sailing_class_compact_key(std::string_view text) {
  std::string lower = to_lower(trim(text));
  std::string out;
  for (char c : lower) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out.push_back(c);
  }
  return out;
}

std::string_view sailing_class_registry_text() { return embedded::sailing_class_registry_json(); }

// Builds the registry and its lookup tables in one pass over the classes, then checks what refers
// to them: the unknown class and the aliases. The first failure ends the load, so a caller never
// receives a partly built registry.
Result<LoadedSailingClassRegistry> load_sailing_class_registry(std::string_view text) {
  auto read = deserialize_sailing_class_registry(text);
  if (!read.ok()) return fail("Sailing class registry JSON is invalid: " + read.error());
  LoadedSailingClassRegistry loaded;
  loaded.registry = std::move(read).value();
  SailingClassRegistry& reg = loaded.registry;
  if (reg.contract_name != kRegistryContract || reg.contract_version != kRegistryVersion) {
    return fail("Sailing class registry contract is unsupported");
  }
  // The hash covers the text exactly as given, so even a whitespace change alters it. It replaces
  // any registryHash found in the text.
  reg.registry_hash = fnv1a64_text(fnv1a64(text));

  std::set<std::uint32_t> orders;
  // Tables store positions in reg.classes, so the vector must not be reordered or have elements
  // removed once this loop has run.
  for (std::size_t k = 0; k < reg.classes.size(); ++k) {
    const SailingClassDefinition& c = reg.classes[k];
    if (blank(c.id) || blank(c.display_name)) return fail("Sailing class id and display name must be non-empty");
    // Ids are compared exactly here, so two ids that differ only in case both pass.
    if (!loaded.by_id.emplace(c.id, k).second) return fail("Duplicate sailing class id: " + c.id);
    if (!orders.insert(c.display_order).second) {
      return fail("Duplicate sailing class display order: " + std::to_string(c.display_order));
    }
    if (auto e = check_class(c)) return fail(std::move(*e));
    // When two ids share a lowercase or compact form, the later class takes the key. For example,
    // "nova-20" and "nova20" are distinct ids, but both have the compact key "nova20".
    loaded.by_lower_id.insert_or_assign(to_lower(c.id), k);
    loaded.by_compact_id.insert_or_assign(sailing_class_compact_key(c.id), k);
  }

  // The unknown class must be an ordinary entry of the list, named by its exact id. Resolution
  // falls back to it whenever a text matches nothing.
  auto unknown = loaded.by_id.find(reg.unknown_class_id);
  if (unknown == loaded.by_id.end()) return fail("Sailing class registry is missing its unknown class");
  loaded.unknown_index = unknown->second;
  const SailingClassDefinition& u = reg.classes[loaded.unknown_index];
  if (!(std::fabs(u.length_m - kUnknownClassLengthM) <= kUnknownClassLengthTolerance) ||
      !(std::fabs(u.maneuver_reference_length_m - kUnknownClassLengthM) <= kUnknownClassLengthTolerance)) {
    return fail("Unknown sailing class must use 7 m for geometry and calculations");
  }
  // An alias must point to an exact class id. Lookup compares the compact form of a text with the
  // key as written, so only a key already in compact form can match directly.
  for (const auto& [key, id] : reg.aliases) {
    if (blank(key) || !loaded.by_id.contains(id)) return fail("Invalid sailing class alias: " + key + " -> " + id);
  }

  for (std::size_t k = 0; k < reg.classes.size(); ++k) {
    std::string lower = to_lower(reg.classes[k].id);
    // These words are too common to search for inside free text: "other" would match "another
    // boat". The classes can still be found by their full id.
    if (lower == "other" || lower == "unknown") continue;
    loaded.inference.push_back({std::move(lower), sailing_class_compact_key(reg.classes[k].id), k});
  }
  // Aliases take part with an empty name, so they are searched for in compact form only. The find
  // cannot miss, since the alias check above has confirmed each target.
  for (const auto& [key, id] : reg.aliases) {
    loaded.inference.push_back({"", sailing_class_compact_key(key), loaded.by_id.find(id)->second});
  }
  // Longer names come first because inference takes the first hit: with "nova" and "nova20"
  // present, the text "nova20 red" must reach "nova20". The stable sort keeps ties in insertion
  // order, classes before aliases.
  std::stable_sort(loaded.inference.begin(), loaded.inference.end(),
                   [](const SailingClassInferenceName& a, const SailingClassInferenceName& b) {
                     return std::max(a.name.size(), a.compact.size()) > std::max(b.name.size(), b.compact.size());
                   });
  return loaded;
}

// Callers share one document and must test ok() before using the value, because a failed load is
// handed out through the same reference.
const Result<LoadedSailingClassRegistry>& sailing_class_registry() {
  static const BuiltinDocument<LoadedSailingClassRegistry> document(load_builtin_registry);
  return document.get();
}

// Tries the strictest match first: lowercase id, then alias, then compact id, and only on request
// a search inside the text. Returns a position in registry.classes, or nothing for blank or
// unmatched text.
std::optional<std::size_t> lookup_sailing_class(const LoadedSailingClassRegistry& registry, std::string_view text,
                                                bool infer_from_text) {
  const std::string_view trimmed = trim(text);
  if (trimmed.empty()) return std::nullopt;
  const std::string lower = to_lower(trimmed);
  if (auto it = registry.by_lower_id.find(lower); it != registry.by_lower_id.end()) return it->second;
  const std::string compact = sailing_class_compact_key(trimmed);
  // Aliases are consulted before compact ids, so an alias wins when its key equals the compact
  // form of some class id.
  if (auto alias = registry.registry.aliases.find(compact); alias != registry.registry.aliases.end()) {
    auto target = registry.by_id.find(alias->second);
    // The loader rules this out for its own registries. For one assembled in another way, the
    // lookup stops here without trying the later steps.
    if (target == registry.by_id.end()) return std::nullopt;
    return target->second;
  }
  if (auto it = registry.by_compact_id.find(compact); it != registry.by_compact_id.end()) return it->second;
  if (!infer_from_text) return std::nullopt;
  for (const SailingClassInferenceName& entry : registry.inference) {
    // Searching for an empty string succeeds at position 0, so without the empty test the first
    // alias entry would match every text.
    if (!entry.name.empty() && lower.find(entry.name) != std::string::npos) return entry.class_index;
    // The compact search ignores spaces and punctuation: "Team Nova 20 Red" becomes
    // "teamnova20red", which contains "nova20".
    if (!entry.compact.empty() && compact.find(entry.compact) != std::string::npos) return entry.class_index;
  }
  return std::nullopt;
}

// Looks the class up without inference, so a boat name that merely contains a class name does not
// change the heel policy. A failed registry, an unmatched class and an unrecognised policy text
// all give none.
SwdHeelPolicy sailing_class_heel_policy(std::string_view sailing_class) {
  const auto& registry = sailing_class_registry();
  if (!registry.ok()) return SwdHeelPolicy::none;
  auto index = lookup_sailing_class(registry.value(), sailing_class, false);
  if (!index) return SwdHeelPolicy::none;
  const std::string& policy = registry.value().registry.classes[*index].swd_heel_policy;
  if (policy == "leeward") return SwdHeelPolicy::leeward;
  if (policy == "windward") return SwdHeelPolicy::windward;
  return SwdHeelPolicy::none;
}

// Writes the loaded registry rather than the embedded text, so the output carries the computed
// hash.
Result<std::string> encode_sailing_class_registry() {
  const auto& registry = sailing_class_registry();
  if (!registry.ok()) return fail(registry.error());
  return json::write_contract_compact(registry.value().registry);
}

}  // namespace bw::core
