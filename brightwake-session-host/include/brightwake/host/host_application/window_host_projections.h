// The host application's built-in documents: the window host projections, the analysis filters
// projection, the mobile settings presentation and the value picker presentation. The host reads
// the feature settings defaults from them, the option lists and ranges a family's values may take,
// the table's default value keys and the pickers' largest selections.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brightwake/json/value.h"

namespace bw::host {

struct FeatureSettingBounds {
  double minimum = 0;
  double maximum = 0;
};

// What a family's document offers: the choices of a field (a list "<field>s" of {"value", "label"})
// and the range of a numeric field ({"minimum", "maximum"} under the field's own name).
struct FeatureOptionLists {
  std::vector<std::pair<std::string, std::vector<std::string>>> choices;
  std::vector<std::pair<std::string, FeatureSettingBounds>> bounds;

  const std::vector<std::string>* choices_of(std::string_view field) const;
  std::optional<FeatureSettingBounds> bounds_of(std::string_view field) const;
};

// The built-in document a feature settings family takes its defaults and options from, parsed once;
// null for a family without one.
const json::Value* feature_family_document(std::string_view family_key);
// The family's option lists (empty for a family without a document).
const FeatureOptionLists& feature_family_options(std::string_view family_key);

// A copy of the "defaults" member of a projection text; an empty object when the text does not
// parse, is not an object or has no "defaults".
json::Value window_host_projection_defaults(std::string_view text);
// The "defaults" of a family's document (its settings group for the mobile settings families); an
// empty object when there is none.
json::Value feature_family_document_defaults(std::string_view family_key);
// The analysis filters projection's "featureSettingsDefaults", or an empty object.
json::Value analysis_filters_feature_settings_defaults();
// The start projection's "defaults"."fontSizePx" as stored; 14 when missing.
json::Value start_default_font_size();
// The table projection's "defaultValueKeys".
json::Value table_default_value_keys();
// The "value" strings of the boxplot projection's "options"."zoomModes", in stored order.
std::vector<std::string> boxplot_zoom_modes();
// The value picker presentation, parsed on first use and kept.
const json::Value& value_picker_presentation();

}  // namespace bw::host
