// The graph's event markers: leg changes (from the leg list, else the leg column), tacks and gybes
// of the maneuver data, and start- and finish-line events, each inside the drawn time domain.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/windows/graph/graph_window_request.h"
#include "brightwake/core/windows/window_context.h"
#include "brightwake/json/record_fwd.h"
#include "brightwake/json/value.h"

namespace bw::core {

struct ResidentLog;

// `GraphLegChangeMarker`.
struct GraphLegChangeMarker {
  std::uint64_t log_index = 0;
  double timestamp_ms = 0;

  bool operator==(const GraphLegChangeMarker&) const = default;
  static const json::RecordSpec& json_record();
};

// `GraphManeuverMarker`.
struct GraphManeuverMarker {
  std::uint64_t log_index = 0;
  double timestamp_ms = 0;
  std::string maneuver_type;  // "tack" or "gybe"
  std::optional<std::int64_t> updist_label;
  std::optional<std::int64_t> loss_label;

  bool operator==(const GraphManeuverMarker&) const = default;
  static const json::RecordSpec& json_record();
};

// `GraphStartEventMarker`.
struct GraphStartEventMarker {
  std::string event_id;
  std::string event_type;
  double timestamp_ms = 0;
  bool active = false;

  bool operator==(const GraphStartEventMarker&) const = default;
  static const json::RecordSpec& json_record();
};

// A JSON number, or a text that reads as a decimal number as it stands; none when missing or not finite.
std::optional<double> graph_json_number(const json::Value* value);

// Leg change times of one log inside [from_ms, to_ms], in discovery order, each once per rounded
// millisecond: from its "legList" annotation, else from changes of its "leg" column.
std::vector<GraphLegChangeMarker> graph_leg_change_times(const ResidentLog& log, std::uint64_t log_index,
                                                         double from_ms, double to_ms);

// The tacks and gybes of one log's maneuver data inside the domain, once per type and millisecond.
std::vector<GraphManeuverMarker> graph_maneuver_markers_of_log(const ResidentLog& log, std::uint64_t log_index,
                                                               const GraphTimeDomain& domain);

// The three lists of the payload over the drawn logs, each sorted.
std::vector<GraphLegChangeMarker> collect_graph_leg_change_markers(std::span<const WindowLog> logs,
                                                                   const GraphTimeDomain& domain);
std::vector<GraphManeuverMarker> collect_graph_maneuver_markers(std::span<const WindowLog> logs,
                                                                const GraphTimeDomain& domain);
// The session's line events (its Lines projection rows) inside the domain; active when a line slot
// uses the event. Line events belong to the session, so every log shares them.
std::vector<GraphStartEventMarker> collect_graph_start_event_markers(const ResidentSession& session,
                                                                     const GraphTimeDomain& domain);

}  // namespace bw::core
