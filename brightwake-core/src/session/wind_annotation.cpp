// Compact storage of wind annotations and the normalisation of wind-derived keys.
#include "brightwake/core/session/wind_annotation.h"

#include <array>

#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

// Longest lists kept of searches, visits and debug entries, and of gate cluster summaries.
constexpr std::size_t kAnnotationListLimit = 48;
constexpr std::size_t kClusterSummaryLimit = 12;
constexpr std::string_view kTypeTag = "$brightwakeType";

// An object carrying the type tag does not count as plain, so the functions below put their empty
// form in its place instead of reading its members.
bool plain_object(const json::Value& value) { return value.is_object() && !value.as_object().contains(kTypeTag); }

// The first `limit` elements of an array, or an empty array for anything else.
json::Value head_of(json::Value* value, std::size_t limit) {
  // A null pointer is how callers pass on a member that find did not locate, so a missing list and
  // one of the wrong type both end as an empty array.
  if (value == nullptr || !value->is_array()) return json::Array{};
  json::Array& array = value->as_array();
  if (array.size() > limit) array.resize(limit);
  // The array is moved out rather than copied, so the caller's value must be overwritten or
  // dropped afterwards, as each caller here does.
  return std::move(*value);
}

json::Value compact_gate_detection(json::Value value) {
  if (!plain_object(value)) return json::make_object({{"events", json::Array{}}, {"profile", nullptr}});
  json::Object& object = value.as_object();
  json::Value* events = object.find("events");
  // The events are moved out before the insert under the same name, and the old pointer is not
  // used after it. Their number is not limited here.
  json::Value kept_events = events && events->is_array() ? std::move(*events) : json::Value(json::Array{});
  object.insert("events", std::move(kept_events));
  json::Value* profile = object.find("profile");
  if (profile && plain_object(*profile)) {
    json::Object& members = profile->as_object();
    // Only the summaries are cut: 20 of them become the first 12, while the other members of the
    // profile stay as they are.
    members.insert("clusterSummaries", head_of(members.find("clusterSummaries"), kClusterSummaryLimit));
  } else {
    object.insert("profile", nullptr);
  }
  return value;
}

}  // namespace

// Each known key has its own shape rule, and a value that breaks it becomes an empty form rather
// than an error. A key with no rule returns its value unchanged.
json::Value compact_wind_annotation(std::string_view key, json::Value value) {
  if (key == "legList") return value.is_array() ? std::move(value) : json::Value(json::Array{});
  if (key == "reachStartDebug") return head_of(&value, kAnnotationListLimit);
  if (key == "reachStartM1" || key == "reachStartFirstLeg") return plain_object(value) ? std::move(value) : json::Value();
  if (key == "offsetLegOverlay") {
    json::Value* searches = plain_object(value) ? value.as_object().find("searches") : nullptr;
    json::Object kept;  // not a listed object: its values would be copied
    kept.insert("searches", head_of(searches, kAnnotationListLimit));
    return json::Value(std::move(kept));
  }
  if (key == "windwardArrangement") {
    if (!plain_object(value)) return json::make_object({{"visits", json::Array{}}});
    json::Object& object = value.as_object();
    // Other members of the arrangement survive, unlike those of the overlay above, which keeps
    // nothing but its searches.
    object.insert("visits", head_of(object.find("visits"), kAnnotationListLimit));
    return value;
  }
  if (key == "gateDetection") return compact_gate_detection(std::move(value));
  return value;
}

std::string normalize_wind_derived_key(std::string_view key) {
  const std::string_view trimmed = trim(key);
  std::string out;
  out.reserve(trimmed.size());
  bool in_separator = false;
  for (std::size_t i = 0; i < trimmed.size();) {
    const unsigned char c = static_cast<unsigned char>(trimmed[i]);
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') {
      out += static_cast<char>(c);
      in_separator = false;
      ++i;
      continue;
    }
    if (c >= 'A' && c <= 'Z') {
      out += static_cast<char>(c - 'A' + 'a');
      in_separator = false;
      ++i;
      continue;
    }
    // A run of other characters gives one underscore, so "TWA  (deg)" becomes "twa_deg_".
    // Underscores already in the key are each kept and end the run, so "a_ b" becomes "a__b".
    if (!in_separator) out += '_';
    in_separator = true;
    // A non-ASCII character is one separator however many bytes it takes.
    ++i;
    while (c >= 0x80 && i < trimmed.size() && (static_cast<unsigned char>(trimmed[i]) & 0xC0) == 0x80) ++i;
  }
  return out;
}

}  // namespace bw::core
