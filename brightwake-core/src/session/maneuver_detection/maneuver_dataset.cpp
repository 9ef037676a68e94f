// Assembly of the maneuver dataset and the summary read back from a stored one.
#include "brightwake/core/session/maneuver_detection/maneuver_dataset.h"

#include <algorithm>
#include <cmath>

#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/session/maneuver_detection/maneuver_events.h"
#include "brightwake/foundation/text.h"

namespace bw::core {


namespace {

constexpr std::string_view kRoundingTypes[] = {"roundup", "bearaway", "reachtodw"};
// The order matters: count_transitions_by_type indexes this array with type_code - 1.
constexpr std::string_view kTransitionTypes[] = {"h2h1", "h1f", "h2f"};

// A missing or non-numeric time becomes infinity, so such an event sorts after those with finite
// times instead of being dropped.
double event_time(const json::Value& event) {
  double t = 0;
  const json::Value* v = event.find("eventTs");
  if (v == nullptr || !v->to_double(t)) return std::numeric_limits<double>::infinity();
  return t;
}

// The view points into the event's own string, so it must not outlive the event or a change to it.
// A missing or non-string type gives an empty view.
std::string_view event_type(const json::Value& event) {
  const json::Value* v = event.find("type");
  return v != nullptr && v->is_string() ? std::string_view(v->as_string()) : std::string_view();
}

bool is_one_of(std::string_view type, std::span<const std::string_view> types) {
  return std::find(types.begin(), types.end(), type) != types.end();
}

bool non_empty_array(const json::Value* v) { return v != nullptr && v->is_array() && !v->as_array().empty(); }

json::Value counts_value(const TypeCounts& counts) {
  json::Object o;
  for (const auto& [k, n] : counts) o.insert(k, json::Value(n));
  return json::Value(std::move(o));
}

}  // namespace

// Works on its own copy and hands back a non-object value unchanged. The event and window times
// are repeated under the maneuver field names, each one only if its source is present.
json::Value finish_rounding_event(json::Value rounding) {
  if (!rounding.is_object()) return rounding;
  json::Object& o = rounding.as_object();
  double t = 0;
  if (const json::Value* ts = o.find("eventTs"); ts != nullptr && ts->to_double(t)) o.insert("htwTs", json::Value(t));
  if (const json::Value* v = o.find("windowStartTs")) o.insert("maneuverStartTs", *v);
  if (const json::Value* v = o.find("windowEndTs")) o.insert("maneuverEndTs", *v);
  if (json::Value* values = o.find("values"); values != nullptr && values->is_object()) {
    json::Object& vo = values->as_object();
    vo.erase("legFrom");
    vo.erase("legTo");
    for (const char* key : {"preupdistm", "postupdistm", "updistm"}) {
      // Only an explicit null is turned into 0.0; an absent distance stays absent.
      if (const json::Value* v = vo.find(key); v != nullptr && v->is_null()) vo.insert(key, json::Value(0.0));
    }
  }
  // Copied into a string because the inserts below modify the object that the view would point
  // into, and the type is still needed after the label is inserted.
  const std::string type(event_type(rounding));
  const json::Value* given = o.find("transitionLabel");
  std::string label;
  // A label of nothing but whitespace counts as missing and falls back to one chosen by type. A
  // usable label is kept as given, untrimmed.
  if (given != nullptr && given->is_string() && !trim(given->as_string()).empty()) {
    label = given->as_string();
  } else {
    label = type == "roundup" ? "RoundUp" : type == "bearaway" ? "BearAway" : type == "reachtodw" ? "Reach->DW" : "Rounding";
  }
  o.insert("label", json::Value(std::move(label)));
  o.insert("typeSpec", maneuver_type_spec(type));
  return rounding;
}

// Events without a string type are counted together under the empty key, so the counts still add
// up to the number of roundings.
TypeCounts count_roundings_by_type(std::span<const json::Value> roundings) {
  TypeCounts counts;
  for (const json::Value& r : roundings) ++counts[std::string(event_type(r))];
  return counts;
}

TypeCounts count_transitions_by_type(std::span<const SailGpTransitionRecord> transitions) {
  TypeCounts counts;
  for (const auto& t : transitions) {
    // Codes 1 to 3 map to array positions 0 to 2, so code 2 counts as "h1f". Codes outside that
    // range share the empty key, and the range test also guards the array access.
    ++counts[std::string(t.type_code >= 1 && t.type_code <= 3 ? kTransitionTypes[t.type_code - 1] : "")];
  }
  return counts;
}

// Measures or finishes each kind of event first, then uses those lists twice: copied into one
// time-ordered list, and grouped by type. The copying has to come first because the tack and gybe
// lists are moved into the grouping.
json::Value build_maneuver_dataset(const ResidentLog& log, const ManeuverDatasetInputs& in) {
  const std::size_t tack_count = in.tacks.size();
  // The timing records form one list with the tacks first and the gybes after them, so with 3
  // tacks the first gybe reads position 3. Changing the order or number of tacks shifts the lookup
  // for the gybes. No timing data, or a list that is too short, gives a null pointer for that
  // maneuver.
  const auto invert_record = [&](std::size_t position) -> const SailGpInvertTimingRecord* {
    if (in.invert_timing == nullptr || position >= in.invert_timing->records.size()) return nullptr;
    return &in.invert_timing->records[position];
  };
  json::Array tacks, gybes, roundings, transitions;
  for (std::size_t i = 0; i < in.tacks.size(); ++i) {
    tacks.push_back(measure_maneuver(log, in.tacks[i], in.invert_timing, invert_record(i)));
  }
  for (std::size_t j = 0; j < in.gybes.size(); ++j) {
    gybes.push_back(measure_maneuver(log, in.gybes[j], in.invert_timing, invert_record(tack_count + j)));
  }
  for (const json::Value& r : in.roundings) roundings.push_back(finish_rounding_event(r));
  for (const auto& t : in.transitions) transitions.push_back(measure_sailgp_transition(log, t));

  json::Array events;
  events.reserve(tacks.size() + gybes.size() + roundings.size() + transitions.size() +
                 (in.special_moments ? in.special_moments->events.size() : 0));
  for (const json::Array* list : {&tacks, &gybes, &roundings, &transitions}) {
    events.insert(events.end(), list->begin(), list->end());
  }
  if (in.special_moments) events.insert(events.end(), in.special_moments->events.begin(), in.special_moments->events.end());
  // Sorts by time, then by type name. Events equal in both keep the order in which they were
  // appended: tacks, gybes, roundings, transitions, special moments. The total order keeps the
  // comparison consistent even for times that plain < can't rank.
  std::stable_sort(events.begin(), events.end(), [](const json::Value& a, const json::Value& b) {
    const double ta = event_time(a), tb = event_time(b);
    if (total_order_less(ta, tb)) return true;
    if (total_order_less(tb, ta)) return false;
    return event_type(a) < event_type(b);
  });

  json::Object by_type;
  // Tacks and gybes get an entry even when there are none, unlike the other types, which are added
  // as they occur.
  by_type.insert("tack", json::Value(std::move(tacks)));
  by_type.insert("gybe", json::Value(std::move(gybes)));
  const auto append_to_type = [&](const json::Value& e) {
    const std::string type(event_type(e));
    json::Value* list = by_type.find(type);
    if (list == nullptr) list = &by_type.insert(type, json::Value(json::Array{}));
    list->as_array().push_back(e);
  };
  // A rounding whose type is not in the known list remains in the events list but gets no group
  // here; transitions are treated the same way below.
  for (const json::Value& r : roundings) {
    if (is_one_of(event_type(r), kRoundingTypes)) append_to_type(r);
  }
  for (const json::Value& t : transitions) {
    if (is_one_of(event_type(t), kTransitionTypes)) append_to_type(t);
  }
  if (in.special_moments) {
    for (const auto& [type, list] : in.special_moments->events_by_type) {
      by_type.insert(type, json::Value(json::Array(list.begin(), list.end())));
    }
  }
  // Keys are gathered first and erased afterwards, so that by_type isn't changed while it is being
  // iterated. Tack and gybe are exempt and may stay as empty arrays.
  std::vector<std::string> empty_types;
  for (const auto& member : by_type) {
    if (member.key != "tack" && member.key != "gybe" && !non_empty_array(&member.value)) empty_types.push_back(member.key);
  }
  for (const auto& key : empty_types) by_type.erase(key);

  json::Object type_specs;
  // A spec is added only for a type that has events, so an empty tack group has no spec. Specs
  // from the special moments are added below without that check.
  for (std::string_view type : {"tack", "gybe", "h2h1", "h1f", "h2f", "roundup", "bearaway", "reachtodw"}) {
    if (non_empty_array(by_type.find(type))) type_specs.insert(std::string(type), maneuver_type_spec(type));
  }
  if (in.special_moments) {
    for (const auto& [type, presentation] : in.special_moments->type_specs) type_specs.insert(type, presentation);
  }

  json::Array wind_crosses, diagnostics;
  wind_crosses.reserve(in.wind_crosses.size());
  for (const auto& c : in.wind_crosses) wind_crosses.push_back(wind_cross_event(c));
  diagnostics.reserve(in.diagnostics.size());
  for (const auto& d : in.diagnostics) diagnostics.push_back(candidate_diagnostic_to_value(d));
  // Taken before the array is moved into the dataset, after which its size could no longer be
  // relied on.
  const std::uint64_t diagnostic_count = diagnostics.size();

  json::Object dataset;
  dataset.insert("contractName", json::Value("BrightwakeManeuverDataset"));
  dataset.insert("contractVersion", json::Value(std::uint64_t{1}));
  dataset.insert("source", json::Value("core_session"));
  dataset.insert("key", json::Value(in.dataset_key));
  dataset.insert("windKey", json::Value(in.wind_key));
  dataset.insert("generation", json::Value(in.generation));
  dataset.insert("windAngle", json::Value(in.wind_angle));
  dataset.insert("updatedAtMs", json::Value(in.updated_at_ms));
  dataset.insert("events", json::Value(std::move(events)));
  dataset.insert("eventsByType", json::Value(std::move(by_type)));
  dataset.insert("typeSpecs", json::Value(std::move(type_specs)));
  dataset.insert("windCrossEvents", json::Value(std::move(wind_crosses)));
  dataset.insert("candidateDiagnostics", json::Value(std::move(diagnostics)));
  dataset.insert("candidateDiagnosticCount", json::Value(diagnostic_count));
  dataset.insert("candidateRejectionCounts", counts_value(in.rejection_counts ? *in.rejection_counts : TypeCounts{}));
  // The key is written in either case, with a JSON null when there is no state.
  dataset.insert("specialMomentState",
                 in.special_moments && in.special_moments->state ? *in.special_moments->state : json::Value());
  return json::Value(std::move(dataset));
}

// The two keys, the generation and the update time are required: if one is missing or unusable
// there is no summary at all. The counts and specs read further down are optional, and their
// absence leaves the summary's fields as they were constructed.
std::optional<ManeuverDetectionSummary> summarize_maneuver_dataset(const ResidentLog& log) {
  if (!log.maneuver_data || !log.maneuver_data->is_object()) return std::nullopt;
  const json::Value& d = *log.maneuver_data;
  const json::Value* key = d.find("key");
  const json::Value* wind_key = d.find("windKey");
  const json::Value* generation = d.find("generation");
  const json::Value* updated = d.find("updatedAtMs");
  double updated_ms = 0;
  if (key == nullptr || !key->is_string() || trim(key->as_string()).empty()) return std::nullopt;
  if (wind_key == nullptr || !wind_key->is_string() || trim(wind_key->as_string()).empty()) return std::nullopt;
  // A generation of 0 is treated like a missing one.
  if (generation == nullptr || !generation->is_unsigned() || generation->as_unsigned() == 0) return std::nullopt;
  if (updated == nullptr || !updated->to_double(updated_ms) || !std::isfinite(updated_ms)) return std::nullopt;
  ManeuverDetectionSummary s;
  s.log_handle = log.handle;
  s.log_id = log.log_id;
  s.resident_identity = log.resident_identity;
  s.maneuver_revision = log.maneuver_revision;
  s.dataset_key = std::string(trim(key->as_string()));
  s.wind_key = std::string(trim(wind_key->as_string()));
  s.generation = generation->as_unsigned();
  s.updated_at_ms = updated_ms;
  if (const json::Value* by_type = d.find("eventsByType"); by_type != nullptr && by_type->is_object()) {
    for (const auto& m : by_type->as_object()) {
      // A type whose value is not an array is still listed, with a count of 0.
      s.event_counts[m.key] = m.value.is_array() ? m.value.as_array().size() : 0;
    }
  }
  if (const json::Value* specs = d.find("typeSpecs"); specs != nullptr && specs->is_object()) {
    for (const auto& m : specs->as_object()) s.type_specs[m.key] = m.value;
  }
  const json::Value* count = d.find("candidateDiagnosticCount");
  const json::Value* list = d.find("candidateDiagnostics");
  // The stored count takes precedence; the length of the diagnostics array is used only if that
  // count is missing or not unsigned.
  if (count != nullptr && count->is_unsigned()) {
    s.candidate_diagnostic_count = count->as_unsigned();
  } else if (list != nullptr && list->is_array()) {
    s.candidate_diagnostic_count = list->as_array().size();
  }
  if (const json::Value* counts = d.find("candidateRejectionCounts"); counts != nullptr && counts->is_object()) {
    for (const auto& m : counts->as_object()) {
      // Entries that are not unsigned numbers are left out rather than reported as 0.
      if (m.value.is_unsigned()) s.candidate_rejection_counts[m.key] = m.value.as_unsigned();
    }
  }
  return s;
}

}  // namespace bw::core
