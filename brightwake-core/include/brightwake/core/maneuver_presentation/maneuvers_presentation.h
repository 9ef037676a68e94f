// The built-in maneuvers presentation document ("BrightwakeManeuversPresentationContract" version 2):
// the part the core reads (types, columns, defaults, actions, host profiles, texts), its load checks,
// and the lookups of a type's and a column's presentation.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/foundation/result.h"
#include "brightwake/json/record.h"

namespace bw::core {

// `ManeuverDefaultWindowSec`: seconds relative to the event.
struct ManeuverDefaultWindowSec {
  double start = 0;
  double end = 0;
  double focus_start = 0;
  double focus_end = 0;

  static const json::RecordSpec& json_record();
  bool operator==(const ManeuverDefaultWindowSec&) const = default;
};

// `ManeuverTypePresentation`.
struct ManeuverTypePresentation {
  std::string type;
  std::string family;
  std::string label;
  std::string short_label;
  std::string cross_label;
  std::vector<std::string> default_graph_values;
  ManeuverDefaultWindowSec default_window_sec;
  std::vector<std::string> list_column_order;
  bool supports_typical_track = false;
  bool supports_same_side_mirror = false;

  static const json::RecordSpec& json_record();
  bool operator==(const ManeuverTypePresentation&) const = default;
};

// `ManeuverDynamicTypePresentation`: the template of the types whose id begins with `prefix`.
struct ManeuverDynamicTypePresentation {
  std::string prefix;
  std::string family;
  std::string label;
  std::string short_label;
  std::string cross_label;
  std::vector<std::string> default_graph_values;
  ManeuverDefaultWindowSec default_window_sec;
  std::vector<std::string> list_column_order;
  bool supports_typical_track = false;
  bool supports_same_side_mirror = false;

  static const json::RecordSpec& json_record();
};

// `ManeuverColumnPresentation`.
struct ManeuverColumnPresentation {
  std::string key;
  std::string label;
  std::string kind;
  std::string metric_key;
  std::string units;
  std::optional<std::uint32_t> digits;
  std::string alignment;
  bool sortable = false;
  bool visible_when_present = false;

  static const json::RecordSpec& json_record();
  bool operator==(const ManeuverColumnPresentation&) const = default;
};

// `ManeuversPresentationDefaults`: the maneuvers window's initial settings.
struct ManeuversPresentationDefaults {
  std::string active_type;
  std::string view_mode;
  std::string aggregate_mode;
  std::string sort_key;
  std::string sort_direction;
  std::string selected_draw_mode;
  std::uint32_t font_size_px = 0;

  static const json::RecordSpec& json_record();
};

// `ManeuverPresentationAction`.
struct ManeuverPresentationAction {
  std::string id;
  std::string label;
  std::string family;

  static const json::RecordSpec& json_record();
};

// `ManeuverHostProfile`: what a kind of host does not offer.
struct ManeuverHostProfile {
  std::vector<std::string> hidden_type_families;
  std::vector<std::string> hidden_type_ids;
  std::vector<std::string> hidden_action_ids;

  static const json::RecordSpec& json_record();
};

// `ManeuversPresentationCopy`: user texts.
struct ManeuversPresentationCopy {
  std::string no_maneuvers;
  std::string no_checked_maneuvers;
  std::string loading;
  std::string error;

  static const json::RecordSpec& json_record();
};

// `ManeuversPresentationContract`: the fields of the document the core reads.
struct ManeuversPresentationContract {
  std::string contract_name;
  std::uint32_t contract_version = 0;
  std::string source_payload_contract_name;
  std::uint32_t source_payload_contract_version = 0;
  std::string source_settings_contract_name;
  std::uint32_t source_settings_contract_version = 0;
  std::string source_selection_state_contract_name;
  std::uint32_t source_selection_state_contract_version = 0;
  ManeuversPresentationDefaults defaults;
  std::vector<ManeuverTypePresentation> types;
  ManeuverDynamicTypePresentation dynamic_type_defaults;
  std::vector<ManeuverColumnPresentation> columns;
  std::vector<std::string> hidden_event_value_keys;
  std::vector<ManeuverPresentationAction> toolbar_actions;
  std::vector<ManeuverPresentationAction> row_actions;
  std::vector<ManeuverPresentationAction> header_actions;
  std::map<std::string, ManeuverHostProfile> host_profiles;
  ManeuversPresentationCopy copy;

  static const json::RecordSpec& json_record();
};

Result<ManeuversPresentationContract> deserialize_maneuvers_presentation_contract(std::string_view text);
// Reads and checks a document text (the built-in one through `maneuvers_presentation_contract`).
Result<ManeuversPresentationContract> load_maneuvers_presentation_contract(std::string_view text);
// The one-time initialiser of the process-wide document: loads the built-in text.
Result<ManeuversPresentationContract> maneuvers_presentation_contract_once_init();
// The built-in document, loaded once per process from any thread.
const Result<ManeuversPresentationContract>& maneuvers_presentation_contract();
std::string_view maneuvers_presentation_text();

// A presentation as a JSON object with all ten keys, crossLabel written even when empty.
json::Value maneuver_type_presentation_to_value(const ManeuverTypePresentation& presentation);
json::Value maneuver_default_window_sec_to_value(const ManeuverDefaultWindowSec& window);
// The readers of the two records: an object by key, an array by position, anything else refused.
Result<ManeuverTypePresentation> maneuver_type_presentation_from_value_object(json::Value value);
Result<ManeuverDefaultWindowSec> maneuver_default_window_sec_from_value_object(json::Value value);
Result<ManeuverDefaultWindowSec> deserialize_maneuver_default_window_sec(std::string_view text);

// A type id (trimmed, ASCII lower-cased) to its presentation: a document type, a dynamic type by
// prefix, else the default type. A built-in document that failed to load gives an empty record.
ManeuverTypePresentation lookup_maneuver_type_presentation(std::string_view type_id);
// A column key (trimmed, case kept) to its presentation, else a generated two-decimal number column.
ManeuverColumnPresentation lookup_maneuver_column_presentation(std::string_view key);
// "tws_sgp_km_h_1" -> "Tws Sgp Km H 1": separators become one space, word starts upper-cased.
std::string maneuver_column_title(std::string_view key);

}  // namespace bw::core
