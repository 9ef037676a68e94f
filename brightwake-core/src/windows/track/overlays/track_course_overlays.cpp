// Course overlays read from log annotations; a malformed annotation, event or search is skipped.
#include "brightwake/core/windows/track/overlays/track_course_overlays.h"

#include <cmath>
#include <cstdio>
#include <numbers>

#include "brightwake/core/offset_marks/offset_mark_records.h"
#include "brightwake/foundation/text.h"
#include "brightwake/json/record.h"

namespace bw::core {
namespace {

// The first annotation with the key wins. The pointer leads into the log, so it holds only as long
// as the log's annotations are left in place.
const json::Value* annotation_of(const ResidentLog& log, std::string_view key) {
  for (const PortableAnnotation& annotation : log.annotations) {
    if (annotation.key == key) return &annotation.value;
  }
  return nullptr;
}

// A missing value, a value of another type and a failed conversion all come back empty. Finiteness
// is not tested here.
std::optional<double> json_number(const json::Value* value) {
  double v = 0;
  if (value == nullptr || !value->is_number() || !value->to_double(v)) return std::nullopt;
  return v;
}

std::optional<double> finite_json_number(const json::Value* value) {
  const auto v = json_number(value);
  return v && std::isfinite(*v) ? v : std::nullopt;
}

struct OverlayPlanePoint {
  double x = 0;
  double y = 0;
};

// Both coordinates must be finite numbers; half a point is no point.
std::optional<OverlayPlanePoint> mark_point(const json::Value* mark) {
  if (mark == nullptr) return std::nullopt;
  const auto x = finite_json_number(mark->find("x")), y = finite_json_number(mark->find("y"));
  if (!x || !y) return std::nullopt;
  return OverlayPlanePoint{*x, *y};
}

// " · " joins the parts of an offset label (U+00B7 with a space on each side).
constexpr std::string_view kLabelSeparator = " \xC2\xB7 ";

}  // namespace

// Turns both ends from degrees into metres from the plane's reference point and adds the line
// unless its key is already there. An end without a finite latitude and longitude drops the whole
// line.
void push_line_overlay(std::vector<TrackSceneLine>& overlays, TrackOverlayKeys& keys, std::string_view kind,
                       std::string_view label, const TrackGeoEndpoint& a, const TrackGeoEndpoint& b,
                       std::optional<double> time, const TrackLocalPlane& projection) {
  const auto finite = [](const std::optional<double>& v) { return v && std::isfinite(*v); };
  if (!finite(a.lat) || !finite(a.lon) || !finite(b.lat) || !finite(b.lon)) return;
  // With 70000 metres per degree, a longitude 0.01 degrees east of the reference gives x = 700.
  const double ax = (*a.lon - projection.reference_lon) * projection.meters_per_degree_lon;
  const double ay = (*a.lat - projection.reference_lat) * projection.meters_per_degree_lat;
  const double bx = (*b.lon - projection.reference_lon) * projection.meters_per_degree_lon;
  const double by = (*b.lat - projection.reference_lat) * projection.meters_per_degree_lat;
  char coordinates[256];
  // Lines of one kind whose ends agree to three decimals, that is to the millimetre, count as one.
  // Label and time are not in the key, so the first line added keeps its own; swapped ends make a
  // different key.
  std::snprintf(coordinates, sizeof coordinates, ":%.3f:%.3f:%.3f:%.3f", ax, ay, bx, by);
  if (!keys.insert(std::string(kind) + coordinates).second) return;
  overlays.push_back({std::string(kind), std::string(label), ax, ay, bx, by, time, std::nullopt});
}

// Adds a line from port mark to starboard mark for each event that has both. Time and bias are
// optional and stay empty when they are not numbers.
void collect_gate_bias_overlays(std::vector<TrackSceneLine>& overlays, TrackOverlayKeys& keys, const ResidentLog& log) {
  const json::Value* gates = annotation_of(log, "gateDetection");
  const json::Value* events = gates ? gates->find("events") : nullptr;
  if (events == nullptr || !events->is_array()) return;
  const json::Array& list = events->as_array();
  for (std::size_t i = 0; i < list.size(); ++i) {
    const json::Value& event = list[i];
    const auto port = mark_point(event.find("portMark")), starboard = mark_point(event.find("starboardMark"));
    if (!port || !starboard) continue;
    const json::Value* id = event.find("eventId");
    // The trim only tests for a blank id, and a usable id is kept untrimmed. The fallback counts
    // positions in the full list, skipped events included: the third event of log "a" becomes
    // "a:2".
    const std::string event_id = id && id->is_string() && !trim(id->as_string()).empty()
                                     ? id->as_string()
                                     : log.log_id + ":" + std::to_string(i);
    // The prefix keeps event ids apart from the other entries in the shared key set.
    if (!keys.insert("gate:" + event_id).second) continue;
    overlays.push_back({"gate", "Gate bias", port->x, port->y, starboard->x, starboard->y,
                        json_number(event.find("clusterTs")), json_number(event.find("biasMeters"))});
  }
}

void push_offset_suggestion_overlays(const ResidentLog& log, const TrackWindowRequest& request, TrackOverlayKeys& keys,
                                     std::vector<TrackSceneLine>& overlays) {
  const json::Value* overlay = annotation_of(log, kOffsetLegOverlayAnnotation);
  const json::Value* searches = overlay ? overlay->find("searches") : nullptr;
  if (searches == nullptr || !searches->is_array()) return;
  for (const json::Value& search : searches->as_array()) {
    const json::Value* algorithm = search.find("algorithm");
    // Searches by another algorithm are passed over before the full record is read.
    if (algorithm == nullptr || !algorithm->is_string() || algorithm->as_string() != kJointOffsetAlgorithm) continue;
    auto read = json::read_contract_from_value<Episode>(search);
    if (!read) continue;
    const Episode& episode = *read;
    if (request.time_window) {
      const auto& w = *request.time_window;
      // An episode stays if it overlaps the window, ends included, and a missing bound is open.
      // For a window of 100 to 200, an episode from 200 to 250 stays and one from 201 is skipped.
      if ((w.from_ts_ms && *w.from_ts_ms > episode.end_ts) || (w.to_ts_ms && episode.start_ts > *w.to_ts_ms)) continue;
    }
    // The id is entered only after the window test, so an episode outside the window does not
    // claim it.
    if (!keys.insert(episode.id).second) continue;
    const std::string prefix = episode.applied ? "" : "Suggestion" + std::string(kLabelSeparator);
    // The angle runs clockwise from the y axis, hence sine for x and cosine for y. A wind of 90
    // degrees puts the second end one unit along x from the mark, so the line carries the
    // direction.
    const double theta = episode.wind_deg * std::numbers::pi / 180.0;
    for (const auto& [name, mark] : {std::pair<std::string_view, const Mark*>{"WW", &episode.ww_mark},
                                     std::pair<std::string_view, const Mark*>{"OFFSET", &episode.offset_mark}}) {
      // The status is lowercased in the kind but keeps its spelling in the label, where an
      // unapplied episode also gets "Suggestion" in front.
      overlays.push_back({"offset_" + to_lower(mark->status),
                          prefix + std::string(name) + std::string(kLabelSeparator) + mark->status, mark->x, mark->y,
                          mark->x + std::sin(theta), mark->y + std::cos(theta), episode.center_ts, std::nullopt});
    }
    overlays.push_back({"offset_connector", "", episode.ww_mark.x, episode.ww_mark.y, episode.offset_mark.x,
                        episode.offset_mark.y, episode.center_ts, std::nullopt});
  }
}

// Without a usable point there is no result, while the other two fields have defaults.
std::optional<ReachStartM1> read_reach_start_m1(const ResidentLog& log) {
  const json::Value* mark = annotation_of(log, kReachStartM1Annotation);
  const auto point = mark_point(mark);
  if (!point) return std::nullopt;
  // A point was found, so mark is not null here.
  const json::Value* source = mark->find("source");
  const json::Value* manual = mark->find("manual");
  // A missing, non-string or blank source reads as "auto", and manual is true only for a JSON
  // true.
  return ReachStartM1{source && source->is_string() && !trim(source->as_string()).empty() ? source->as_string() : "auto",
                      point->x, point->y, manual && manual->is_bool() && manual->as_bool()};
}

}  // namespace bw::core
