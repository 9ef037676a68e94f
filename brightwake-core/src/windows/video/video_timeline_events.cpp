// Timeline events and leg bands of the video window.
#include "brightwake/core/windows/video/video_timeline_events.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/text/ascii.h"
#include "brightwake/core/windows/window_context.h"

namespace bw::core {

namespace {

// Turns the race start, legs and maneuvers stored with each visible log into one time-ordered list
// of labelled events, and turns a single leg into a time band. build_video_timeline_events walks
// the visible logs and lets a leg pass and a maneuver pass append to a shared vector, which it
// then sorts and thins by id. Each event goes through make_video_timeline_event, so the id format
// is fixed in one place. Entries with a missing or unusable kind or time are skipped without an
// error, so a poor log yields fewer events rather than a failure.
struct LegKindName {
  std::string_view kind;
  std::string_view subtype;
  std::string_view name;
};

constexpr LegKindName kLegKindNames[] = {
    {"uw", "upwind", "Upwind"},           {"upwind", "upwind", "Upwind"}, {"dw", "downwind", "Downwind"},
    {"downwind", "downwind", "Downwind"}, {"reach", "reach", "Reach"},    {"offset", "offset", "Offset"},
};

// An index counts only when the JSON holds an unsigned integer; a missing, negative or text value
// gives an empty optional. Index 0 is valid, so callers test the optional and not the number.
std::optional<std::uint64_t> sample_index(const json::Value* value) {
  if (value == nullptr || !value->is_unsigned()) return std::nullopt;
  return value->as_unsigned();
}

std::optional<double> timeline_number(const json::Value* value) {
  double x = 0;
  if (value == nullptr || !value->to_double(x)) return std::nullopt;
  return x;
}

// The time of a leg's end: the ts value at the index member when the sample has one, else the
// first of the time members that holds a number, which must be finite.
std::optional<double> leg_time(const ResidentColumn* ts, const json::Value& leg, std::string_view index_key,
                               std::initializer_list<std::string_view> time_keys) {
  // The index wins over the stored times, but only when the log has a ts column and value_at finds
  // a sample there. Otherwise the lookup falls through to the keys below.
  if (const auto index = sample_index(leg.find(index_key)); index && ts != nullptr) {
    if (const auto value = value_at(*ts, *index)) return value;
  }
  // Key order is priority order. The first key holding a number ends the search even when that
  // number is not finite, so a bad startTs is not replaced by a good startTsMs.
  for (std::string_view key : time_keys) {
    if (const auto time = timeline_number(leg.find(key))) {
      return std::isfinite(*time) ? time : std::nullopt;
    }
  }
  return std::nullopt;
}

void add_leg_events(const ResidentLog& log, const ResidentColumn* ts, std::vector<VideoTimelineEvent>& out) {
  const json::Value* legs = video_leg_list(log);
  if (legs == nullptr || !legs->is_array()) return;
  std::uint64_t position = 0;
  for (const json::Value& leg : legs->as_array()) {
    // Counted before any check, so skipped legs still use up a number: if the second of three legs
    // has an unknown kind, the third is still labelled 3.
    ++position;
    const json::Value* kind = leg.find("kind");
    if (kind == nullptr || !kind->is_string() || kind->as_string().empty()) continue;
    // The table holds lowercase kinds, so the stored text is lowered first and "UW" finds the "uw"
    // row. Kinds outside the table produce no event.
    const std::string lowered = ascii_lower(kind->as_string());
    const auto* named = std::find_if(std::begin(kLegKindNames), std::end(kLegKindNames),
                                     [&](const LegKindName& n) { return n.kind == lowered; });
    if (named == std::end(kLegKindNames)) continue;
    const auto time = leg_time(ts, leg, "startIndex", {"startTs", "startTsMs", "ts"});
    if (!time) continue;
    // The leg's own legNo is preferred; the one-based list position stands in when it is missing
    // or not an unsigned integer.
    const std::uint64_t number = sample_index(leg.find("legNo")).value_or(position);
    out.push_back(make_video_timeline_event(log.log_id, "leg", named->subtype, *time,
                                            std::string(named->name) + " leg " + std::to_string(number)));
  }
}

void add_maneuver_events(const ResidentLog& log, std::vector<VideoTimelineEvent>& out) {
  if (!log.maneuver_data) return;
  const json::Value& data = *log.maneuver_data;
  std::vector<const json::Value*> events;
  // An events array takes precedence even when it is empty; eventsByType is read only when events
  // is missing or not an array. The collected pointers refer into the log's JSON, which must stay
  // unchanged until the loop below ends.
  if (const json::Value* list = data.find("events"); list != nullptr && list->is_array()) {
    for (const json::Value& e : list->as_array()) events.push_back(&e);
  } else if (const json::Value* by_type = data.find("eventsByType"); by_type != nullptr && by_type->is_object()) {
    for (const auto& member : by_type->as_object()) {
      if (!member.value.is_array()) continue;
      for (const json::Value& e : member.value.as_array()) events.push_back(&e);
    }
  }
  for (const json::Value* event : events) {
    const json::Value* type = event->find("type");
    if (type == nullptr || !type->is_string()) continue;
    const std::string lowered = ascii_lower(type->as_string());
    if (lowered != "tack" && lowered != "gybe") continue;
    auto time = timeline_number(event->find("eventTs"));
    // htwTs is tried only when eventTs holds no number. A non-finite eventTs drops the event
    // instead of falling back.
    if (!time) time = timeline_number(event->find("htwTs"));
    if (!time || !std::isfinite(*time)) continue;
    out.push_back(
        make_video_timeline_event(log.log_id, "maneuver", lowered, *time, lowered == "tack" ? "Tack" : "Gybe"));
  }
}

}  // namespace

// The id joins log, category, subtype and the time rounded to whole milliseconds, such as
// "a|maneuver|tack|1000" for 1000.4, while the event keeps the unrounded time. Two events of one
// log and subtype that round alike therefore share an id, which the list builder uses to drop
// repeats.
VideoTimelineEvent make_video_timeline_event(std::string_view log_id, std::string_view category,
                                             std::string_view subtype, double timestamp_ms, std::string label) {
  char rounded[64];
  // + 0.0 writes a rounded -0 as 0.
  std::snprintf(rounded, sizeof rounded, "%.0f", round_half_away(timestamp_ms) + 0.0);
  std::string id;
  id.reserve(log_id.size() + category.size() + subtype.size() + 24);
  id.append(log_id).append("|").append(category).append("|").append(subtype).append("|").append(rounded);
  return {std::move(id), std::string(category), std::string(subtype),
          timestamp_ms,  std::string(log_id),   std::move(label)};
}

// Returns the first annotation with the leg list key, or null when there is none. The pointer
// refers into the log, so it must not outlive the log's annotations.
const json::Value* video_leg_list(const ResidentLog& log) {
  for (const PortableAnnotation& annotation : log.annotations) {
    if (annotation.key == kLegListAnnotationKey) return &annotation.value;
  }
  return nullptr;
}

std::vector<VideoTimelineEvent> build_video_timeline_events(const ResidentSession& session,
                                                            const FleetRoleScope& scope) {
  std::vector<VideoTimelineEvent> events;
  for (const WindowLog& entry : visible_window_logs(session, scope)) {
    const ResidentLog& log = *entry.log;
    if (const auto start = log.metadata.race_start_time; start && std::isfinite(*start)) {
      events.push_back(make_video_timeline_event(log.log_id, "start", "race-start", *start, "Start"));
    }
    // The column may be null for a log without ts values; legs can then still be placed by their
    // stored times.
    add_leg_events(log, resolve_value_column(log, "ts", std::nullopt), events);
    add_maneuver_events(log, events);
  }
  // Equal times are ordered by id, so the result does not depend on the order in which logs were
  // visited.
  std::sort(events.begin(), events.end(), [](const VideoTimelineEvent& a, const VideoTimelineEvent& b) {
    if (const int c = compare_total(a.timestamp_ms, b.timestamp_ms); c != 0) return c < 0;
    return a.id < b.id;
  });
  // std::unique compares neighbours only, so it has to follow the sort. Of two adjacent events
  // with one id, the earlier stays.
  events.erase(
      std::unique(events.begin(), events.end(),
                  [](const VideoTimelineEvent& kept, const VideoTimelineEvent& next) { return kept.id == next.id; }),
      events.end());
  return events;
}

std::optional<json::Value> video_leg_band(const ResidentColumn* ts, const json::Value& leg) {
  // A band's ends take the stored sample as it is, then only the millisecond member.
  const auto end_of = [&](std::string_view index_key, std::string_view time_key) -> std::optional<double> {
    if (const auto index = sample_index(leg.find(index_key)); index && ts != nullptr) {
      if (const auto value = value_at(*ts, *index)) return value;
    }
    const auto time = timeline_number(leg.find(time_key));
    return time && std::isfinite(*time) ? time : std::nullopt;
  };
  const auto from = end_of("startIndex", "startTsMs");
  const auto to = end_of("endIndex", "endTsMs");
  // A band needs both ends; with one missing there is no band at all.
  if (!from || !to) return std::nullopt;
  const json::Value* kind = leg.find("kind");
  const json::Value* label = leg.find("label");
  // kind and label are copied as stored, whatever their JSON type. A missing one becomes a default
  // json::Value, so both keys are present in each band.
  return json::Value(json::make_object({{"fromTsMs", *from},
                                        {"toTsMs", *to},
                                        {"kind", kind != nullptr ? *kind : json::Value()},
                                        {"label", label != nullptr ? *label : json::Value()}}));
}

}  // namespace bw::core
