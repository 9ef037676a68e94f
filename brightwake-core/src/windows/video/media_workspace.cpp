// The media workspace document: defaults, repair and migration, checks, and the timing of its media.
#include "brightwake/core/windows/video/media_workspace.h"

#include <algorithm>
#include <cmath>
#include <compare>
#include <unordered_set>

#include "brightwake/core/numeric/numbers.h"
#include "brightwake/core/session/list_orderings.h"
#include "brightwake/foundation/text.h"

namespace bw::core {

namespace {

// Fallbacks written by normalised_sources when a source has no usable colour or no visible name;
// sources made from version-1 lanes start with this colour too.
constexpr std::string_view kDefaultSourceColor = "#57a9e5";
constexpr std::string_view kDefaultSourceName = "Source";

// Ties one saved on/off setting to the timeline events it governs. maneuver_type is compared only
// when kind is "maneuver", so rows of other kinds leave it empty.
struct TimelineSwitch {
  std::string_view key;
  std::string_view label;
  std::string_view kind;
  std::string_view maneuver_type;
};
// This table drives the default settings, the input keys accepted by the builder, the option list
// and the event filter, so a new row takes effect in all four. Row order is the order of the
// options.
constexpr TimelineSwitch kTimelineSwitches[] = {
    {"tacks", "Tacks", "maneuver", "tack"},
    {"gybes", "Gybes", "maneuver", "gybe"},
    {"starts", "Start times", "start", ""},
    {"legs", "Leg changes", "leg", ""},
};

// Accepts null so that the result of find can be passed straight in; a missing member simply does
// not match.
bool is_string(const json::Value* v, std::string_view text) {
  return v != nullptr && v->is_string() && v->as_string() == text;
}

// A missing member, a value that does not convert to a double, NaN and the infinities all give
// nullopt. Each caller then chooses its own fallback, and the timing sums start from finite terms.
std::optional<double> finite_number(const json::Value* v) {
  double x = 0;
  if (v == nullptr || !v->to_double(x) || !std::isfinite(x)) return std::nullopt;
  return x;
}

bool is_bool(const json::Value* v) { return v != nullptr && v->is_bool(); }

// A non-negative integer of at least 2, written as an integer.
bool integer_at_least_two(const json::Value* v) { return v != nullptr && v->is_unsigned() && v->as_unsigned() >= 2; }

// Text that is empty after trimming counts as missing, so a name made of spaces is replaced and a
// blank metric key is skipped.
bool has_visible_character(const json::Value* v) {
  return v != nullptr && v->is_string() && !trim(v->as_string()).empty();
}

// Accepts exactly '#' and six hex digits in either case; "#fff" fails on length. The size test
// comes first, so s[0] exists when it is read.
bool is_hex_color7(const json::Value* v) {
  if (v == nullptr || !v->is_string()) return false;
  const std::string& s = v->as_string();
  return s.size() == 7 && s[0] == '#' && std::all_of(s.begin() + 1, s.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

bool is_one_of(const json::Value* v, std::initializer_list<std::string_view> texts) {
  return v != nullptr && v->is_string() &&
         std::find(texts.begin(), texts.end(), std::string_view(v->as_string())) != texts.end();
}

json::Value default_display() {
  return json::make_object({{"showData", true}, {"showClock", true}, {"textSize", "medium"}, {"background", "clear"}});
}

json::Object& object_of(json::Value& value) { return value.as_object(); }

// Compares whole JSON values, so a null or numeric id does not match a string id. normalise_item
// relies on this for items without a group.
bool source_has_id(const json::Array& sources, const json::Value& id) {
  return std::any_of(sources.begin(), sources.end(), [&](const json::Value& s) {
    const json::Value* sid = s.find("id");
    return sid != nullptr && *sid == id;
  });
}

// Keeps the sources in their given order and drops those with a missing, non-string, empty or
// reserved id. Of several sources with the same id the first one wins, so later lookups by id have
// a single answer.
json::Array normalised_sources(const json::Value* groups) {
  json::Array kept;
  for (const json::Value& source : list_items_of(groups)) {
    const json::Value* id = source.find("id");
    if (id == nullptr || !id->is_string() || id->as_string().empty() || id->as_string() == kUnassignedSource) continue;
    if (source_has_id(kept, *id)) continue;
    // Repairs are made on a copy of the source, so members not touched below are carried along
    // unchanged.
    json::Value s = source;
    json::Object& o = object_of(s);
    if (!has_visible_character(o.find("name"))) o.insert("name", std::string(kDefaultSourceName));
    o.insert("offsetMs", finite_number(o.find("offsetMs")).value_or(0.0));
    // Sources may keep "auto" or "end"; everything else, a missing value included, becomes
    // "start". Items accept only "start" and "end".
    if (!is_one_of(o.find("timestampReference"), {"auto", "end"})) o.insert("timestampReference", "start");
    if (!is_hex_color7(o.find("color"))) o.insert("color", std::string(kDefaultSourceColor));
    kept.push_back(std::move(s));
  }
  return kept;
}

// The version-1 lane of an item becomes its source, created on first use.
void migrate_lane_item(json::Value& item, json::Array& sources) {
  // Must run before normalise_item, which erases the effectiveOffsetMs read here and replaces a
  // groupId that has no source. Adding the lane to the sources first is what lets the item keep
  // it.
  json::Object& o = object_of(item);
  const json::Value* lane_value = o.find("laneId");
  // The lane id is copied into a string, so it does not depend on the item's members while they
  // are being changed below.
  const std::string lane = lane_value != nullptr && lane_value->is_string() ? lane_value->as_string() : "camera-1";
  if (!source_has_id(sources, json::Value(lane))) {
    sources.push_back(json::make_object({{"id", lane},
                                         {"name", lane == "camera-2" ? "Camera 2" : "Camera 1"},
                                         {"color", std::string(kDefaultSourceColor)},
                                         {"offsetMs", 0.0},
                                         {"timestampReference", "start"}}));
  }
  // Read before timingKnown is written below, because media_recorded_start looks at that flag. The
  // item's own duration and timestamp reference are still in their saved form here.
  const std::optional<double> recorded = media_recorded_start(item);
  double individual = 0;
  const json::Value* anchor = o.find("syncAnchor");
  const auto session_ts = anchor != nullptr ? finite_number(anchor->find("sessionTsMs")) : std::nullopt;
  const auto media_time = anchor != nullptr ? finite_number(anchor->find("mediaTimeMs")) : std::nullopt;
  if (session_ts && media_time && recorded) {
    // The anchor says that a point inside the media matches a session time. With session 10,000,
    // recorded start 7,000 and media time 2,000 the offset is 1,000: the media then starts at
    // 8,000 with no source correction, and its point at 2,000 falls on 10,000.
    individual = (*session_ts - *recorded) - *media_time;
  } else if (const auto effective = finite_number(o.find("effectiveOffsetMs"))) {
    individual = *effective;
  } else if (const auto offset = finite_number(o.find("offsetMs"))) {
    individual = *offset;
  }
  // A manual start does not count here, yet it still works when this is false, since
  // media_recorded_start checks it before the flag.
  const bool timing_known = finite_number(o.find("captureTimestampMs")) || finite_number(o.find("recordedStartTsMs"));
  o.insert("groupId", lane);
  o.insert("individualOffsetMs", individual);
  o.insert("timingKnown", timing_known);
}

// Brings one item into the form the timing code reads: a known group or the unassigned one, finite
// offsets, a duration of at least 0 and a reference of "start" or "end".
void normalise_item(json::Value& item, const json::Array& sources) {
  json::Object& o = object_of(item);
  const json::Value* group = o.find("groupId");
  // A missing groupId is looked up as JSON null. Source ids are strings, so it finds nothing and
  // the item becomes unassigned, as does one whose source was dropped.
  if (!source_has_id(sources, group != nullptr ? *group : json::Value()))
    o.insert("groupId", std::string(kUnassignedSource));
  o.insert("individualOffsetMs", finite_number(o.find("individualOffsetMs")).value_or(0.0));
  const auto duration = finite_number(o.find("durationMs"));
  // Zero stands for an unknown duration, and a negative one becomes zero as well. Such an item can
  // still have a start, but it does not become active.
  o.insert("durationMs", duration && *duration > 0 ? *duration : 0.0);
  // A photo is forced to "start", so its capture time is used as it stands with no duration
  // subtracted.
  const bool end = is_string(o.find("timestampReference"), "end") && !is_string(o.find("kind"), "photo");
  o.insert("timestampReference", end ? "end" : "start");
  // These values follow from the offsets, the sources and the open logs. Dropping saved copies
  // keeps stale results out of the document; annotate_media_timing writes the mapped and overlap
  // values afresh.
  for (std::string_view derived :
       {"mappedStartTsMs", "mappedEndTsMs", "firstOverlapTsMs", "overlapsLogs", "effectiveOffsetMs"}) {
    o.erase(derived);
  }
}

// Keeps the first copy of each non-blank key in the given order, up to the limit.
json::Array normalised_metric_keys(const json::Value* keys, bool version_one, const json::Value* defaults_version) {
  json::Array kept;
  for (const json::Value& key : list_items_of(keys)) {
    // The limit counts kept keys, not keys read, so blanks and duplicates do not use up places.
    if (kept.size() >= kMediaOverlayMetricLimit) break;
    if (!has_visible_character(&key) || std::find(kept.begin(), kept.end(), key) != kept.end()) continue;
    kept.push_back(key);
  }
  // Version-1 documents saved before the wider defaults held "sog" alone.
  if (version_one && !integer_at_least_two(defaults_version) && kept.size() == 1 && kept[0] == json::Value("sog")) {
    // A saved metricDefaultsVersion of 2 or more prevents this widening, so a list holding only
    // "sog" then stays as it is.
    kept = {json::Value("sog"), json::Value("vmg"), json::Value("heel")};
  }
  return kept;
}

// Place of the first source whose id equals the group id; after every source without one.
std::size_t source_position(const json::Value& workspace, const json::Value* group_id) {
  const auto sources = list_items_of(workspace.find("groups"));
  for (std::size_t i = 0; i < sources.size(); ++i) {
    const json::Value* id = sources[i].find("id");
    if (id != nullptr && group_id != nullptr && *id == *group_id) return i;
  }
  // The list size is one past the last index, so with three sources an item without one gets 3 and
  // takes a later position than items with a source.
  return sources.size();
}

// The view points into the item's own string, so the item must outlive it. A missing or non-string
// id gives empty text.
std::string_view id_text(const json::Value& item) {
  const json::Value* id = item.find("id");
  return id != nullptr && id->is_string() ? std::string_view(id->as_string()) : std::string_view();
}

}  // namespace

// The span borrows the array, so the value must stay alive and its array unchanged while the span
// is in use. Null and non-array values give an empty span, which lets callers loop without a
// check.
std::span<const json::Value> list_items_of(const json::Value* value) {
  if (value == nullptr || !value->is_array()) return {};
  return value->as_array();
}

// Serves both as the starting point for every repaired document and as the source of the default
// metric keys sent with the form. Each timeline switch starts on.
json::Value default_media_workspace() {
  json::Object timeline;
  for (const TimelineSwitch& s : kTimelineSwitches) timeline.insert(std::string(s.key), true);
  return json::make_object(
      {{"contractName", std::string(kMediaWorkspaceContract)},
       {"contractVersion", kMediaWorkspaceVersion},
       {"catalogRevision", std::uint64_t{0}},
       {"groups", json::Array{}},
       {"associations", json::Array{}},
       {"selectedMetricKeys", json::Array{json::Value("sog"), json::Value("vmg"), json::Value("heel")}},
       {"metricDefaultsVersion", std::uint64_t{2}},
       {"boatChoices", json::Object{}},
       {"referenceLogId", ""},
       {"timelineEvents", std::move(timeline)},
       {"display", default_display()}});
}

// Lays the input over the defaults, then repairs it. Top-level members that are not read by name
// here are not carried over. Some faults remain, such as duplicate media ids or unsupported kinds,
// so validate_media_workspace should follow.
json::Value build_media_workspace(const json::Value& input) {
  json::Value ws = default_media_workspace();
  json::Object& out = object_of(ws);
  if (const json::Value* events = input.find("timelineEvents")) {
    for (const TimelineSwitch& s : kTimelineSwitches) {
      // Only a real boolean replaces the default, so a switch saved as a number or string stays
      // on.
      if (const json::Value* flag = events->find(s.key); is_bool(flag))
        object_of(*out.find("timelineEvents")).insert(std::string(s.key), *flag);
    }
  }
  // The contract and metric-defaults versions are not in this list: the result carries the current
  // ones, whatever the input said.
  for (std::string_view key : {"catalogRevision", "groups", "associations", "selectedMetricKeys", "boatChoices",
                               "referenceLogId", "display"}) {
    // An explicit null counts as missing and leaves the default in place.
    if (const json::Value* v = input.find(key); v != nullptr && !v->is_null()) out.insert(std::string(key), *v);
  }
  json::Array sources = normalised_sources(out.find("groups"));
  // Tested on the input, because the output already holds the current version. A missing or
  // non-integer version counts as version 1 and sends the items through migration.
  const bool version_one = !integer_at_least_two(input.find("contractVersion"));
  json::Array items;
  for (const json::Value& item : list_items_of(out.find("associations"))) {
    // Later steps write members through as_object, so anything that is not an object is left out
    // here.
    if (item.is_object()) items.push_back(item);
  }
  for (json::Value& item : items) {
    // Migration may append to sources, and the normalisation that follows must see that addition;
    // otherwise the item would be moved to the unassigned group.
    if (version_one) migrate_lane_item(item, sources);
    normalise_item(item, sources);
  }
  // Stored only after the loop, when every lane used by a version-1 item has its source.
  out.insert("groups", std::move(sources));
  out.insert("associations", std::move(items));
  out.insert("selectedMetricKeys",
             normalised_metric_keys(out.find("selectedMetricKeys"), version_one, input.find("metricDefaultsVersion")));
  // With an empty object here, the form treats every log as selected.
  if (const json::Value* choices = out.find("boatChoices"); choices == nullptr || !choices->is_object()) {
    out.insert("boatChoices", json::Object{});
  }
  // Display is rebuilt field by field from the defaults and replaces the raw copy taken above. One
  // bad field thus loses only its own value, and unknown fields disappear.
  json::Value display = default_display();
  if (const json::Value* given = input.find("display")) {
    for (std::string_view flag : {"showData", "showClock"}) {
      if (const json::Value* v = given->find(flag); is_bool(v)) object_of(display).insert(std::string(flag), *v);
    }
    if (const json::Value* v = given->find("textSize"); is_one_of(v, {"small", "medium", "large"})) {
      object_of(display).insert("textSize", *v);
    }
    if (const json::Value* v = given->find("background"); is_one_of(v, {"clear", "subtle", "strong"})) {
      object_of(display).insert("background", *v);
    }
  }
  out.insert("display", std::move(display));
  return ws;
}

// Returns the message for the first rule broken, or nullopt when all hold. It changes nothing, and
// its set holds views into the workspace's own strings.
std::optional<std::string> validate_media_workspace(const json::Value& workspace) {
  // Identities are strings by the time they are kept: a set keeps the test linear in the catalog.
  std::unordered_set<std::string_view> seen;
  for (const json::Value& source : list_items_of(workspace.find("groups"))) {
    const json::Value* id = source.find("id");
    // The insert comes last in the chain, so only a usable string id reaches the set; a failed
    // insert means the id was seen before.
    if (id == nullptr || !id->is_string() || id->as_string().empty() || id->as_string() == kUnassignedSource ||
        !seen.insert(id->as_string()).second) {
      return "Source identities must be unique.";
    }
    if (!finite_number(source.find("offsetMs"))) return "Enter a valid source clock correction.";
  }
  const auto items = list_items_of(workspace.find("associations"));
  // Checked before the loop, so an oversized catalog is refused without walking its items.
  if (items.size() > kMediaCatalogLimit) return "The media catalog is limited to 10,000 files.";
  // Sources and media have separate id spaces: an item may share its id with a source.
  seen.clear();
  for (const json::Value& item : items) {
    const json::Value* id = item.find("id");
    if (id == nullptr || !id->is_string() || id->as_string().empty() || !seen.insert(id->as_string()).second) {
      return "Media identities must be unique.";
    }
    if (!is_one_of(item.find("kind"), {"video", "photo", "audio"})) return "Unsupported media type.";
    const json::Value* reference = item.find("timestampReference");
    // A missing or null reference is accepted and treated like "start" by the timing code.
    if (reference != nullptr && !reference->is_null() && !is_one_of(reference, {"start", "end"}))
      return "Choose Start or End.";
    if (is_string(reference, "end")) {
      // With an End timestamp the start is found by subtracting the duration, so a missing or zero
      // one would leave the item without a start.
      const auto duration = finite_number(item.find("durationMs"));
      if (!duration || !(*duration > 0)) return "A recording duration is required for End timestamps.";
    }
  }
  return std::nullopt;
}

// Gives the start on the recording device's clock, before any correction. A manual start wins over
// everything, then timingKnown set to false stops the search; a capture time is preferred to
// recordedStartTsMs.
std::optional<double> media_recorded_start(const json::Value& item) {
  if (const auto manual = finite_number(item.find("manualStartTsMs"))) return manual;
  if (const json::Value* known = item.find("timingKnown"); is_bool(known) && !known->as_bool()) return std::nullopt;
  if (const auto capture = finite_number(item.find("captureTimestampMs"))) {
    if (!is_string(item.find("timestampReference"), "end")) return capture;
    const auto duration = finite_number(item.find("durationMs"));
    // A capture stamp of 60,000 taken at the end of a 15,000 ms recording gives a start of 45,000.
    if (duration && *duration > 0) return *capture - *duration;
    // An End stamp without a positive duration gives no start at all; recordedStartTsMs is not
    // tried in its place.
    return std::nullopt;
  }
  return finite_number(item.find("recordedStartTsMs"));
}

// An item that is unassigned, has no group or names an unknown source gets a correction of 0, so
// only its individual offset applies.
double source_clock_correction(const json::Value& workspace, const json::Value* group_id) {
  const json::Value null;
  const json::Value& wanted = group_id != nullptr ? *group_id : null;
  for (const json::Value& source : list_items_of(workspace.find("groups"))) {
    const json::Value* id = source.find("id");
    if (id != nullptr && *id == wanted) return finite_number(source.find("offsetMs")).value_or(0.0);
  }
  return 0;
}

// Moves the recorded start onto the session clock by adding the source's correction and the item's
// own. A start of 45,000 with corrections of 2,000 and -500 maps to 46,500; without a recorded
// start there is no result.
std::optional<double> media_mapped_start(const json::Value& workspace, const json::Value& item) {
  const auto recorded = media_recorded_start(item);
  if (!recorded) return std::nullopt;
  return (*recorded + source_clock_correction(workspace, item.find("groupId"))) +
         finite_number(item.find("individualOffsetMs")).value_or(0.0);
}

json::Value timeline_event_options() {
  json::Array options;
  for (const TimelineSwitch& s : kTimelineSwitches) {
    options.push_back(json::make_object({{"key", std::string(s.key)}, {"label", std::string(s.label)}}));
  }
  return options;
}

// A missing or non-boolean flag counts as on, but an event that matches no row is off. A maneuver
// that is neither a tack nor a gybe is therefore not shown.
bool timeline_event_enabled(const json::Value& workspace, std::string_view kind, std::string_view maneuver_type) {
  for (const TimelineSwitch& s : kTimelineSwitches) {
    if (s.kind != kind || (kind == "maneuver" && s.maneuver_type != maneuver_type)) continue;
    const json::Value* events = workspace.find("timelineEvents");
    const json::Value* flag = events != nullptr ? events->find(s.key) : nullptr;
    return is_bool(flag) ? flag->as_bool() : true;
  }
  return false;
}

// Keeps the order of the entries, which matters because the form takes the first id as its
// fallback reference log.
std::vector<std::string> selected_log_ids(std::span<const json::Value> log_entries) {
  std::vector<std::string> ids;
  for (const json::Value& entry : log_entries) {
    const json::Value* selected = entry.find("selected");
    const json::Value* id = entry.find("logId");
    if (is_bool(selected) && selected->as_bool() && id != nullptr && id->is_string()) ids.push_back(id->as_string());
  }
  return ids;
}

// Works on its own copy of the items and gives each object its mapped start and end and its first
// overlap with a log. Entries that are not objects pass through unchanged.
json::Array annotate_media_timing(json::Array items, const json::Value& workspace,
                                  std::span<const MediaLogSpan> spans) {
  for (json::Value& item : items) {
    if (!item.is_object()) continue;
    const auto start = media_mapped_start(workspace, item);
    json::Object& o = item.as_object();
    if (!start) {
      // Nulls are written instead of leaving old values, so an item with no start cannot be picked
      // as active from an earlier annotation.
      for (std::string_view key : {"mappedStartTsMs", "mappedEndTsMs", "firstOverlapTsMs"})
        o.insert(std::string(key), json::Value());
      o.insert("overlapsLogs", false);
      continue;
    }
    const double end = *start + finite_number(o.find("durationMs")).value_or(0.0);
    const bool photo = is_string(o.find("kind"), "photo");
    std::optional<double> first;
    for (const MediaLogSpan& span : spans) {
      if (!std::isfinite(span.from_ts_ms) || !std::isfinite(span.to_ts_ms)) continue;
      // A photo on either edge of a log counts. A recording must end after the log begins: for a
      // log from 1,000 to 5,000, one from 0 to 1,000 does not meet it, while one starting at 5,000
      // does.
      const bool meets = photo ? span.from_ts_ms <= *start && *start <= span.to_ts_ms
                               : *start <= span.to_ts_ms && end > span.from_ts_ms;
      if (!meets) continue;
      // A recording that began before the log first overlaps at the log's start: 0 to 3,000
      // against a log from 1,000 gives 1,000.
      const double at = photo ? *start : std::max(*start, span.from_ts_ms);
      // Keeps the earliest overlap, so the spans need not be sorted.
      if (!first || total_order_less(at, *first)) first = at;
    }
    o.insert("mappedStartTsMs", *start);
    o.insert("mappedEndTsMs", end);
    o.insert("firstOverlapTsMs", first ? json::Value(*first) : json::Value());
    o.insert("overlapsLogs", first.has_value());
  }
  return items;
}

// Needs items already annotated, since it reads their mapped times. The end is exclusive, so of
// two recordings that join at 5,000 only the second is active there, and an item of zero length is
// not active at any cursor.
bool is_active_media_candidate(const json::Value& item, std::string_view kind, std::string_view group, double cursor) {
  if (!is_string(item.find("kind"), kind)) return false;
  if (group != "auto" && !is_string(item.find("groupId"), group)) return false;
  const auto start = finite_number(item.find("mappedStartTsMs"));
  const auto end = finite_number(item.find("mappedEndTsMs"));
  return start && end && *start <= cursor && cursor < *end;
}

// Picks the item that covers the cursor. The preferred item wins if it is a candidate; otherwise
// the first in active_media_order does. No cursor or no candidate gives nullopt.
std::optional<std::string> choose_active_media(const json::Value& workspace, std::span<const json::Value> items,
                                               const ActiveMediaChoice& choice) {
  if (!choice.cursor_ts_ms) return std::nullopt;
  const double cursor = *choice.cursor_ts_ms;
  const json::Value* preferred_source = nullptr;
  // The preferred item is looked up among all items, not just active ones. When it does not cover
  // the cursor, its source can still favour other recordings from that source.
  for (const json::Value& item : items) {
    const json::Value* id = item.find("id");
    if (id != nullptr && id->is_string() && id->as_string() == choice.preferred_id) {
      preferred_source = item.find("groupId");
      break;
    }
  }
  struct Candidate {
    const json::Value* item;
    bool preferred;
    std::size_t source;
    double start;
  };
  std::vector<Candidate> candidates;
  for (const json::Value& item : items) {
    if (!is_active_media_candidate(item, choice.kind, choice.group, cursor)) continue;
    const json::Value* group = item.find("groupId");
    // The mapped start is dereferenced without a check because is_active_media_candidate has just
    // required it to be finite.
    candidates.push_back({&item, preferred_source != nullptr && group != nullptr && *group == *preferred_source,
                          source_position(workspace, group), *finite_number(item.find("mappedStartTsMs"))});
  }
  // A stable sort keeps catalog order between candidates that the ordering does not separate.
  std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    return active_media_order({a.preferred, a.source, a.start, id_text(*a.item)},
                               {b.preferred, b.source, b.start, id_text(*b.item)});
  });
  if (candidates.empty()) return std::nullopt;
  for (const Candidate& c : candidates) {
    if (is_string(c.item->find("id"), choice.preferred_id)) return std::string(choice.preferred_id);
  }
  return std::string(id_text(*candidates.front().item));
}

json::Object build_media_state(const json::Value& workspace, std::span<const MediaLogSpan> spans,
                               const MediaPlayback& playback) {
  const auto items = list_items_of(workspace.find("associations"));
  // Annotates a copy, so the derived times appear in the state's media list and not in the
  // workspace itself.
  json::Array media = annotate_media_timing(json::Array(items.begin(), items.end()), workspace, spans);
  const auto active = [&](std::string_view kind, std::string_view group, std::string_view preferred) {
    const auto id = choose_active_media(workspace, media, {kind, group, preferred, playback.cursor_ts_ms});
    return id ? json::Value(*id) : json::Value();
  };
  // Both choices read the annotated list, so they must be made before it is moved into the state
  // below.
  json::Value video = active("video", playback.video_group, playback.preferred_video_id);
  json::Value audio = active("audio", playback.audio_group, playback.preferred_audio_id);
  json::Object state;
  state.insert("media", std::move(media));
  state.insert("activeVideoId", std::move(video));
  state.insert("activeAudioId", std::move(audio));
  return state;
}

}  // namespace bw::core
