// Bearing source metadata of imported logs.
#include "brightwake/core/imports/bearing_metadata.h"

#include <map>

#include "brightwake/core/imports/csv/csv_header.h"
#include "brightwake/json/record.h"

namespace bw::core {

namespace {

// Describes which north reference, true, magnetic or unknown, the bearing columns of an imported
// log use. One path guesses the reference from the raw CSV header text paired by index with the
// column names; the other reads it from a column mapping and yields entries that can then be
// wrapped as metadata. Both wrappers carry the same contract name and version.
constexpr const char* kBearingContractName = "BrightwakeBearingSourceMetadata";
constexpr std::uint32_t kBearingContractVersion = 1;

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Returns nothing for a name that is not a listed bearing, which keeps that column out of the
// metadata. A "cog" column whose raw text is "cog_m" is magnetic, and with neither marker it
// counts as true.
std::optional<std::string> reference_for(std::string_view name, std::string_view raw) {
  if (name == "cog") return std::string(contains(raw, "mag") || raw.ends_with("_m") ? "magnetic" : "true");
  if (name == "twd" || name == "swd") return std::string(contains(raw, "mag") ? "magnetic" : "true");
  if (name == "twd_mag") return std::string("magnetic");
  if (name == "heading" || name == "heading_deg") {
    // The tests for true come first, so raw text holding both "true" and "mag" counts as true.
    // Without a marker a heading stays unknown, unlike the course and wind names above.
    if (contains(raw, "true") || raw.starts_with("hdt")) return std::string("true");
    if (contains(raw, "mag") || raw.starts_with("hdg")) return std::string("magnetic");
    return std::string("unknown");
  }
  return std::nullopt;
}

}  // namespace

json::Array bearing_entries_to_json(std::span<const BearingSourceValue> entries) {
  json::Array values;
  values.reserve(entries.size());
  for (const auto& entry : entries) values.push_back(json::contract_to_value(entry));
  return values;
}

json::Array bearing_reference_map_to_json(const std::map<std::string, std::string>& references) {
  json::Array values;
  values.reserve(references.size());
  for (const auto& [key, reference] : references) {
    values.push_back(json::Value(json::make_object({{"key", key}, {"reference", reference}})));
  }
  return values;
}

json::Value build_bearing_source_metadata_value(std::span<const BearingSourceValue> entries) {
  const BearingSourceMetadata metadata{kBearingContractName, kBearingContractVersion,
                                       std::vector<BearingSourceValue>(entries.begin(), entries.end())};
  return json::contract_to_value(metadata);
}

json::Value build_bearing_source_metadata(std::span<const std::string> raw_cells, std::span<const std::string> names) {
  std::map<std::string, std::string> by_name;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // A name without a raw cell is judged on empty text, so "cog" becomes true and "heading"
    // unknown. If a name occurs twice, the later column decides.
    std::string raw = i < raw_cells.size() ? clean_csv_header(raw_cells[i]) : std::string();
    if (auto reference = reference_for(names[i], raw)) by_name[names[i]] = *reference;
  }
  // No bearing column gives a null value, not a contract with an empty list.
  if (by_name.empty()) return json::Value();
  return json::Value(json::make_object({{"contractName", kBearingContractName},
                                       {"contractVersion", kBearingContractVersion},
                                       {"values", bearing_reference_map_to_json(by_name)}}));
}

std::vector<BearingSourceValue> universal_csv_bearing_values(std::span<const std::string> keys, const json::Value& mapping) {
  std::vector<BearingSourceValue> out;
  const json::Value* optional = mapping.find("optional");
  for (const auto& key : keys) {
    const json::Value* entry = optional ? optional->find(key) : nullptr;
    const json::Value* reference = entry ? entry->find("reference") : nullptr;
    std::string chosen = "unknown";
    if (reference && reference->is_string()) {
      // A reference string in the mapping wins and is taken as it stands, without a check against
      // the known words.
      chosen = reference->as_string();
    } else if (key == "cog") {
      const json::Value* cog = optional && optional->is_object() ? optional->find("cog") : nullptr;
      // Only "cog" has a default: true when the mapping has no entry for it or a null one. An
      // entry without a reference string stays unknown.
      chosen = (cog == nullptr || cog->is_null()) ? "true" : "unknown";
    }
    out.push_back({key, chosen, std::nullopt});
  }
  return out;
}

}  // namespace bw::core
