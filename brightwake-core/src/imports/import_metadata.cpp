// Shared metadata builders of the importers.
#include "brightwake/core/imports/import_metadata.h"

#include "brightwake/json/record.h"

namespace bw::core {

// Builds the metadata of a TF35 import: the sailing class name and one registry patch for each
// height channel, turned into JSON through the record spec that pairs member names with struct
// fields.
const json::RecordSpec& ValueRegistryPatch::json_record() {
  using json::field;
  static const json::RecordSpec record_spec("ValueRegistryPatch", {
      field("key", &ValueRegistryPatch::key),
      field("patch", &ValueRegistryPatch::patch),
  });
  return record_spec;
}

json::Value tf35_height_registry_patches() {
  struct Height {
    const char* key;
    const char* title;
  };
  constexpr Height kHeights[] = {
      {"heightport", "Height Port"}, {"heightstbd", "Height Stbd"}, {"heightww", "Height WW"}, {"heightlw", "Height LW"}};
  std::vector<ValueRegistryPatch> patches;
  // The first entry gives the key "heightport" and a patch whose "showname" and "abbreviation" are
  // both "Height Port".
  for (const Height& h : kHeights) {
    // Precision is a text, as every display setting is.
    patches.push_back({h.key, {{"showname", h.title}, {"abbreviation", h.title}, {"units", "m"}, {"digitsshow", "2"}}});
  }
  return json::contract_to_value(patches);
}

json::Value build_tf35_class_metadata() {
  return json::make_object({{"sailingClass", kTf35SailingClass}, {"valueRegistryPatches", tf35_height_registry_patches()}});
}

}  // namespace bw::core
