// Feature settings and picker state as the load keeps them.
#include "brightwake/host/host_application/settings_normalization.h"

#include <algorithm>
#include <string_view>
#include <vector>
#include <utility>

#include "brightwake/core/text/ascii.h"
#include "brightwake/host/host_application/feature_settings_values.h"
#include "brightwake/host/host_application/window_host_projections.h"
#include "brightwake/json/record.h"
#include "brightwake/json/writer.h"

namespace bw::host {

namespace {

json::Value texts(std::initializer_list<std::string_view> items) {
  json::Array a;
  a.reserve(items.size());
  for (std::string_view item : items) a.emplace_back(item);
  return json::Value(std::move(a));
}

// The seventeen picker slots with their defaults.
json::Value default_pickers() {
  // This table also decides which slots exist after a load: normalize_picker_state walks it, so
  // each slot here appears in the result even if nothing was stored for it.
  return json::Value(json::make_object({
      {"tableValues", table_default_value_keys()},
      {"graphValues", texts({"sog"})},
      {"raceValues", texts({"sog", "vmg", "atw"})},
      {"maneuverValues", texts({"sog", "vmg", "heel", "pitch"})},
      {"boxplotValues", texts({"sog", "vmg", "atw", "heel"})},
      {"xyXValueKey", "sog"},
      {"xyYValueKey", "vmg"},
      {"polarAngleSource", "atw"},
      {"startValueMetricKey", "sog"},
      {"boxplotSortValueKey", "vmg"},
      {"distributionValueKey", "heel"},
      {"segmentsValueKey", "sog"},
      {"boatLabelValueKey", "sog"},
      {"trackColorValueKey", "vmg"},
      {"maneuverTrackBoat", "__all"},
      {"maneuverGraphBoat", "__all"},
      {"raceCutSailingClass", "__source__"},
  }));
}

// A picker's largest selection: the "maximumSelectionCount" of the value picker presentation's
// picker of that id; 200 for a slot no picker names.
std::size_t picker_maximum_selection_count(std::string_view slot) {
  constexpr std::size_t kAnySlot = 200;
  // find("pickers") is used without a null test because value_picker_presentation aborts unless
  // that member is an array.
  for (const json::Value& picker : value_picker_presentation().find("pickers")->as_array()) {
    const json::Value* id = picker.is_object() ? picker.find("id") : nullptr;
    if (id == nullptr || !id->is_string() || id->as_string() != slot) continue;
    const json::Value* count = picker.find("maximumSelectionCount");
    // The first picker with the id settles the answer; if its count is missing or not an unsigned
    // number, the limit is 200 as well.
    return count != nullptr && count->is_unsigned() ? static_cast<std::size_t>(count->as_unsigned()) : kAnySlot;
  }
  return kAnySlot;
}

}  // namespace

FeatureSettingsState empty_feature_settings_state() {
  FeatureSettingsState state;
  state.contract_name = std::string(kFeatureSettingsContractName);
  state.contract_version = kFeatureSettingsContractVersion;
  return state;
}

// Works in passes whose order matters: known slots, extra stored slots, table clean-up, the older
// table key, markers and limits, and last the boxplot sort key, which depends on the filtered
// list. A missing or non-object value goes through the same passes with nothing stored.
json::Value normalize_picker_state(std::optional<json::Value> value) {
  const json::Value defaults = default_pickers();
  // input, stored_pickers and stored point into value, which this function owns until it returns.
  const json::Object* input = value && value->is_object() ? &value->as_object() : nullptr;
  const json::Value* stored_pickers = input != nullptr ? input->find("pickers") : nullptr;
  const json::Object* stored = stored_pickers != nullptr && stored_pickers->is_object() ? &stored_pickers->as_object() : nullptr;

  json::Object slots;
  for (const json::Member& slot : defaults.as_object()) {
    const json::Value* given = stored != nullptr ? stored->find(slot.key) : nullptr;
    // given is null for a slot that was not stored; the default goes along as the last argument.
    slots.insert(slot.key, normalize_feature_value(std::nullopt, slot.key, given, slot.value));
  }
  if (stored != nullptr) {
    const json::Value no_text("");
    const json::Value no_list{json::Array()};
    for (const json::Member& slot : *stored) {
      // Slots outside the defaults survive only as a string or a list, each with an empty value of
      // its own type as the default; other types are dropped.
      if (slots.contains(slot.key)) continue;
      if (slot.value.is_string()) slots.insert(slot.key, normalize_feature_value(std::nullopt, slot.key, &slot.value, no_text));
      if (slot.value.is_array()) slots.insert(slot.key, normalize_feature_value(std::nullopt, slot.key, &slot.value, no_list));
    }
  }
  if (json::Value* table = slots.find("tableValues"); table != nullptr && table->is_array()) {
    json::Array kept;
    std::vector<std::string> seen;
    for (json::Value& item : table->as_array()) {
      // The rename comes before the duplicate test, so both spellings collapse into one: ["sog",
      // "!UPDIST", "!Progress"] becomes ["sog", "!Progress"]. The size test matches the seven
      // characters of "!updist".
      if (item.is_string() && item.as_string().size() == 7 && core::ascii_iequals(item.as_string(), "!updist")) {
        item = json::Value("!Progress");
      }
      // Items are compared by their compact text, which works for any JSON type. The first
      // occurrence keeps its place.
      std::string text = json::to_compact(item);
      if (std::find(seen.begin(), seen.end(), text) != seen.end()) continue;
      seen.push_back(std::move(text));
      kept.push_back(std::move(item));
    }
    *table = json::Value(std::move(kept));
  }
  // tableMetricKeys is read only when the input has no pickers object, so it cannot override a
  // stored selection.
  if (stored == nullptr && input != nullptr) {
    if (const json::Value* legacy = input->find("tableMetricKeys")) {
      slots.insert("tableValues", normalize_feature_value(std::nullopt, "tableValues", legacy, json::Value(json::Array())));
    }
  }
  // Markers belong among the table's values alone; the loop below removes them from every other
  // slot.
  const auto is_marker = [](std::string_view text) { return text.starts_with("!") || text.starts_with("divider:"); };
  for (json::Member& slot : slots) {
    if (slot.value.is_string() && slot.key != "tableValues" && is_marker(slot.value.as_string())) {
      const json::Value* fallback = defaults.find(slot.key);
      // A slot outside the defaults has no fallback and becomes null.
      slot.value = fallback != nullptr ? *fallback : json::Value();
    } else if (slot.value.is_array()) {
      const std::size_t limit = picker_maximum_selection_count(slot.key);
      json::Array kept;
      for (json::Value& item : slot.value.as_array()) {
        // The limit counts kept items, so rejected ones use up no place: with a limit of 2,
        // ["!Progress", "sog", "vmg", "atw"] in a slot other than tableValues gives ["sog",
        // "vmg"].
        if (kept.size() == limit) break;
        if (!item.is_string() || (slot.key != "tableValues" && is_marker(item.as_string()))) continue;
        kept.push_back(std::move(item));
      }
      slot.value = json::Value(std::move(kept));
    }
  }
  // The sort key must be one of the values shown. With ["sog", "heel"] and a sort key of "vmg", it
  // becomes "sog"; an empty list leaves the key alone.
  const json::Value* boxplot = slots.find("boxplotValues");
  const json::Value* sort_key = slots.find("boxplotSortValueKey");
  if (boxplot != nullptr && boxplot->is_array() && !boxplot->as_array().empty() &&
      (sort_key == nullptr ||
       std::find(boxplot->as_array().begin(), boxplot->as_array().end(), *sort_key) == boxplot->as_array().end())) {
    slots.insert("boxplotSortValueKey", boxplot->as_array().front());
  }
  // A revision that is absent, negative or not an integer restarts at 0.
  const json::Value* revision = input != nullptr ? input->find("revision") : nullptr;
  return json::Value(json::make_object({
      {"v", std::uint64_t{1}},
      {"revision", revision != nullptr && revision->is_unsigned() ? revision->as_unsigned() : std::uint64_t{0}},
      {"pickers", json::Value(std::move(slots))},
  }));
}

}  // namespace bw::host
