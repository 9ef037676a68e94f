// The built-in host documents, parsed once: they are constant, and the settings normaliser reads
// them for every value it checks.
#include "brightwake/host/host_application/window_host_projections.h"

#include <array>
#include <cstdio>
#include <cstdlib>

#include "brightwake/embedded/host_projection_documents.h"
#include "brightwake/json/reader.h"

namespace bw::host {

namespace {

// One row per settings family: its key, the function that yields its document, and the part of
// that document that belongs to it.
struct FamilyDocument {
  std::string_view family;
  std::string_view (*text)();
  std::string_view group;  // the settings group of the mobile settings presentation, or empty
};

// The last three rows share one document and differ in their group. A new row with a group must
// also be named in the test in parsed_families, or its options will be looked for under "options".
constexpr std::array kFamilyDocuments = {
    FamilyDocument{"table", embedded::table_window_host_projection_json, ""},
    FamilyDocument{"graph", embedded::graph_window_host_projection_json, ""},
    FamilyDocument{"race", embedded::race_window_host_projection_json, ""},
    FamilyDocument{"maneuvers", embedded::maneuvers_list_window_host_projection_json, ""},
    FamilyDocument{"boxplot", embedded::boxplot_window_host_projection_json, ""},
    FamilyDocument{"segments", embedded::segments_window_host_projection_json, ""},
    FamilyDocument{"distribution", embedded::distribution_window_host_projection_json, ""},
    FamilyDocument{"values", embedded::values_window_host_projection_json, ""},
    FamilyDocument{"xy", embedded::xy_window_host_projection_json, ""},
    FamilyDocument{"polar", embedded::polar_window_host_projection_json, ""},
    FamilyDocument{"boat", embedded::boat_window_host_projection_json, ""},
    FamilyDocument{"start", embedded::start_window_host_projection_json, ""},
    FamilyDocument{"track", embedded::track_window_host_projection_json, ""},
    FamilyDocument{"filters", embedded::analysis_filters_host_projection_json, ""},
    FamilyDocument{"display", embedded::mobile_settings_presentation_json, "display"},
    FamilyDocument{"race_setup", embedded::mobile_settings_presentation_json, "raceSetup"},
    FamilyDocument{"maneuver_detection", embedded::mobile_settings_presentation_json, "maneuvers"},
};

// A built-in document that does not parse is a build defect, not an input condition.
[[noreturn]] void built_in_document_defect(std::string_view what) {
  // The precision form is needed because a string_view need not end in a null character.
  std::fprintf(stderr, "%.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

// A text that does not parse becomes an empty object, so lookups simply find nothing. The
// functions that cannot do without a member call built_in_document_defect themselves.
json::Value parse_or_empty(std::string_view text) {
  auto parsed = json::parse(text);
  return parsed ? std::move(parsed).value() : json::Value(json::Object{});
}

// The field a choice list offers values for: "zoomModes" -> "zoomMode", "densities" -> "density".
std::string field_of_list(std::string_view list) {
  // "ies" has to be tested before "s", or "densities" would become "densitie". A name with neither
  // ending is returned unchanged.
  if (list.ends_with("ies")) return std::string(list.substr(0, list.size() - 3)) + "y";
  if (list.ends_with('s')) return std::string(list.substr(0, list.size() - 1));
  return std::string(list);
}

// Gives nothing for a missing or non-numeric member. Integers become doubles, which are exact up
// to 2^53.
std::optional<double> number_member(const json::Value& o, std::string_view name) {
  const json::Value* v = o.find(name);
  if (v == nullptr || !v->is_number()) return std::nullopt;
  if (v->is_float()) return v->as_float();
  return v->is_unsigned() ? static_cast<double>(v->as_unsigned()) : static_cast<double>(v->as_signed());
}

// Sorts the members by shape: an array becomes a list of choices under its singular name, an
// object becomes a range under its own name, and anything else is ignored. A null source gives
// empty lists.
FeatureOptionLists option_lists_of(const json::Value* source) {
  FeatureOptionLists out;
  if (source == nullptr || !source->is_object()) return out;
  for (const json::Member& member : source->as_object()) {
    if (member.value.is_array()) {
      std::vector<std::string> values;
      for (const json::Value& choice : member.value.as_array()) {
        const json::Value* value = choice.is_object() ? choice.find("value") : nullptr;
        if (value != nullptr && value->is_string()) values.push_back(value->as_string());
      }
      // A list without a single usable string is left out, so choices_of reports null for that
      // field and not an empty list.
      if (!values.empty()) out.choices.emplace_back(field_of_list(member.key), std::move(values));
    } else if (member.value.is_object()) {
      const auto minimum = number_member(member.value, "minimum");
      const auto maximum = number_member(member.value, "maximum");
      // A range needs both ends in order; equal ends are allowed and admit one value.
      if (minimum && maximum && *minimum <= *maximum) out.bounds.emplace_back(member.key, FeatureSettingBounds{*minimum, *maximum});
    }
  }
  return out;
}

struct ParsedFamily {
  std::string_view family;
  json::Value document;        // the settings group for the mobile settings families
  // Because this points into the same object's document, copying or moving a ParsedFamily could
  // leave it pointing at the old one.
  const json::Value* options;  // inside `document`
  FeatureOptionLists lists;
};

const std::vector<ParsedFamily>& parsed_families() {
  // The static is initialised once, even with several threads calling, and lives until the program
  // ends; the pointers handed out by the functions below rest on that.
  static const std::vector<ParsedFamily> parsed = [] {
    std::vector<ParsedFamily> out;
    out.reserve(kFamilyDocuments.size());
    for (const FamilyDocument& d : kFamilyDocuments) {
      json::Value document = parse_or_empty(d.text());
      if (!d.group.empty()) {
        const json::Value* group = document.find(d.group);
        // The conditional yields a separate copy of the group, so the assignment does not read
        // from the document it is replacing.
        document = group != nullptr ? *group : json::Value(json::Object{});
      }
      out.push_back(ParsedFamily{d.family, std::move(document), nullptr, {}});
    }
    // A second pass, because the options pointers may be taken only when each document has reached
    // its final place in the vector. Returning the vector does not move its elements.
    for (ParsedFamily& p : out) {
      const bool group = p.family == "display" || p.family == "race_setup" || p.family == "maneuver_detection";
      // For the group families the whole group is the option source; the others keep theirs under
      // "options". If that is missing the pointer is null and the lists stay empty.
      p.options = group ? &p.document : p.document.find("options");
      p.lists = option_lists_of(p.options);
    }
    return out;
  }();
  return parsed;
}

const ParsedFamily* parsed_family(std::string_view family) {
  for (const ParsedFamily& p : parsed_families()) {
    if (p.family == family) return &p;
  }
  return nullptr;
}

}  // namespace

// Null means the field has no choice list, which callers can tell from a list that lacks a value.
const std::vector<std::string>* FeatureOptionLists::choices_of(std::string_view field) const {
  for (const auto& [name, values] : choices) {
    if (name == field) return &values;
  }
  return nullptr;
}

std::optional<FeatureSettingBounds> FeatureOptionLists::bounds_of(std::string_view field) const {
  for (const auto& [name, range] : bounds) {
    if (name == field) return range;
  }
  return std::nullopt;
}

// The result points into the shared parsed table and is null for an unknown family.
const json::Value* feature_family_document(std::string_view family_key) {
  const ParsedFamily* p = parsed_family(family_key);
  return p != nullptr ? &p->document : nullptr;
}

const FeatureOptionLists& feature_family_options(std::string_view family_key) {
  // A static empty value lets an unknown family be answered by reference.
  static const FeatureOptionLists kNone;
  const ParsedFamily* p = parsed_family(family_key);
  return p != nullptr ? p->lists : kNone;
}

// Parses the text it is given on every call, unlike feature_family_document_defaults, which reads
// the shared table. Broken text and a missing "defaults" both give an empty object.
json::Value window_host_projection_defaults(std::string_view text) {
  auto parsed = json::parse(text);
  const json::Value* defaults = parsed && parsed->is_object() ? parsed->find("defaults") : nullptr;
  return defaults != nullptr ? *defaults : json::Value(json::Object{});
}

json::Value feature_family_document_defaults(std::string_view family_key) {
  const json::Value* document = feature_family_document(family_key);
  const json::Value* defaults = document != nullptr && document->is_object() ? document->find("defaults") : nullptr;
  return defaults != nullptr ? *defaults : json::Value(json::Object{});
}

// The filters document keeps these under "featureSettingsDefaults", so the general defaults
// function would not find them.
json::Value analysis_filters_feature_settings_defaults() {
  const json::Value* document = feature_family_document("filters");
  const json::Value* defaults =
      document != nullptr && document->is_object() ? document->find("featureSettingsDefaults") : nullptr;
  return defaults != nullptr ? *defaults : json::Value(json::Object{});
}

json::Value start_default_font_size() {
  const json::Value defaults = feature_family_document_defaults("start");
  const json::Value* size = defaults.is_object() ? defaults.find("fontSizePx") : nullptr;
  // The size from the start document wins in whatever JSON form it has; 14 applies only when the
  // member is absent.
  return size != nullptr ? *size : json::Value(std::uint64_t{14});
}

json::Value table_default_value_keys() {
  const json::Value* document = feature_family_document("table");
  const json::Value* keys = document != nullptr && document->is_object() ? document->find("defaultValueKeys") : nullptr;
  // There is no fallback for the table's keys: the picker defaults are built from them, so a
  // missing member ends the process.
  if (keys == nullptr) built_in_document_defect("generated table projection");
  return *keys;
}

std::vector<std::string> boxplot_zoom_modes() {
  const ParsedFamily* boxplot = parsed_family("boxplot");
  // boxplot is used without a null test because kFamilyDocuments has a row of that name; removing
  // the row would break this line.
  const json::Value* modes = boxplot->options != nullptr ? boxplot->options->find("zoomModes") : nullptr;
  if (modes == nullptr || !modes->is_array()) built_in_document_defect("generated boxplot projection");
  std::vector<std::string> out;
  for (const json::Value& mode : modes->as_array()) {
    const json::Value* value = mode.is_object() ? mode.find("value") : nullptr;
    // Modes keep the document's order, and entries without a string value are skipped.
    if (value != nullptr && value->is_string()) out.push_back(value->as_string());
  }
  return out;
}

const json::Value& value_picker_presentation() {
  static const json::Value presentation = [] {
    auto parsed = json::parse(embedded::value_picker_presentation_json());
    const json::Value* pickers = parsed && parsed->is_object() ? parsed->find("pickers") : nullptr;
    // Callers rely on this check: picker_maximum_selection_count reads "pickers" as an array
    // without testing it.
    if (pickers == nullptr || !pickers->is_array()) built_in_document_defect("generated picker projection");
    // pickers points into parsed, so the move has to come after its last use.
    return std::move(parsed).value();
  }();
  return presentation;
}

}  // namespace bw::host
