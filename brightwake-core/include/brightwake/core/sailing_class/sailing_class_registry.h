// The built-in sailing class registry ("BrightwakeSailingClassRegistry" version 1): its records,
// the checks made on load, the registry hash and the indexes the class lookup uses.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/swd/swd_estimation.h"
#include "brightwake/foundation/result.h"
#include "brightwake/json/record.h"

namespace bw::core {

// `SailingClassPoint`: a fractional location, or an outline point in metres.
struct SailingClassPoint {
  double x = 0;
  double y = 0;

  static const json::RecordSpec& json_record();
  bool operator==(const SailingClassPoint&) const = default;
};

using SailingClassPolygon = std::vector<SailingClassPoint>;

// `SailingClassDefinition`: one class, in the declaration order the registry is written in.
struct SailingClassDefinition {
  std::string id;
  std::string display_name;
  std::uint32_t display_order = 0;
  double length_m = 0;
  double beam_m = 0;
  double max_width_position = 0;
  std::string hull_family;
  std::string swd_heel_policy;  // "leeward" or "windward"; anything else is no policy
  std::string top_view_shape_id;
  std::string side_view_profile_id;
  std::string stern_view_profile_id;
  SailingClassPoint default_gps_device_location;  // fractions: x of the beam, y of the length from the bow
  bool has_class_gps_device_location = false;
  double maneuver_reference_length_m = 0;
  std::vector<SailingClassPolygon> hull_polygons_meters;
  std::vector<SailingClassPolygon> appendage_polygons_meters;

  static const json::RecordSpec& json_record();
};

// `SailingClassRegistry`: the document's top level.
struct SailingClassRegistry {
  std::string contract_name;
  std::uint32_t contract_version = 0;
  std::string unknown_class_id;
  std::string registry_hash;
  std::map<std::string, std::string> aliases;  // compact key -> class id
  std::vector<SailingClassDefinition> classes;

  static const json::RecordSpec& json_record();
};

Result<SailingClassRegistry> deserialize_sailing_class_registry(std::string_view text);
// Compact text of one record appended to `out`, members in declaration order.
void serialize_sailing_class_point(const SailingClassPoint& point, std::string& out);
void serialize_sailing_class_definition(const SailingClassDefinition& definition, std::string& out);

// One name the inference looks for in free text.
struct SailingClassInferenceName {
  std::string name;     // lower-case id, empty for an alias
  std::string compact;  // compact key
  std::size_t class_index = 0;
};

// The registry as loaded: the document with its hash, and the lookup indexes.
struct LoadedSailingClassRegistry {
  SailingClassRegistry registry;
  std::size_t unknown_index = 0;
  std::map<std::string, std::size_t, std::less<>> by_id;
  std::map<std::string, std::size_t, std::less<>> by_lower_id;
  std::map<std::string, std::size_t, std::less<>> by_compact_id;
  std::vector<SailingClassInferenceName> inference;  // longest names first
};

// Trimmed of Unicode white space, Unicode lower-cased, only ASCII letters and digits kept.
std::string sailing_class_compact_key(std::string_view text);

// Reads and checks a registry text; the hash is taken over the text's exact bytes.
Result<LoadedSailingClassRegistry> load_sailing_class_registry(std::string_view text);
// The built-in registry, loaded once per process; a failure is kept and answered to every use.
const Result<LoadedSailingClassRegistry>& sailing_class_registry();
// The built-in document text, closing CR LF included.
std::string_view sailing_class_registry_text();

// The class index a text names; with `infer_from_text`, also a class name contained in free text.
std::optional<std::size_t> lookup_sailing_class(const LoadedSailingClassRegistry& registry, std::string_view text,
                                                bool infer_from_text);

// Heel policy of a class text from the built-in registry, without inference; none when unknown.
SwdHeelPolicy sailing_class_heel_policy(std::string_view sailing_class);

// The registry as the operation "sailingClassRegistry" answers it (compact JSON).
Result<std::string> encode_sailing_class_registry();

}  // namespace bw::core
