// Course furniture of the track window from the logs' annotations: start and finish lines, the
// bias lines of detected gates, offset-mark suggestions, and the manual reach-start mark. One set of
// keys per payload build keeps the first of equal overlays.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/session/resident_session.h"
#include "brightwake/core/windows/track/request/track_labels.h"
#include "brightwake/core/windows/track/overlays/track_overlay_items.h"
#include "brightwake/core/windows/track/request/track_window_request.h"

namespace bw::core {

inline constexpr std::string_view kOffsetLegOverlayAnnotation = "offsetLegOverlay";
inline constexpr std::string_view kReachStartM1Annotation = "reachStartM1";
inline constexpr std::string_view kJointOffsetAlgorithm = "joint_offset_v1";

using TrackOverlayKeys = std::set<std::string, std::less<>>;

struct TrackGeoEndpoint {
  std::optional<double> lat;
  std::optional<double> lon;
};

// A start or finish line between two geographic ends, placed in the local plane; nothing unless
// all four coordinates are finite. Keyed by kind and the ends to three decimals.
void push_line_overlay(std::vector<TrackSceneLine>& overlays, TrackOverlayKeys& keys, std::string_view kind,
                       std::string_view label, const TrackGeoEndpoint& a, const TrackGeoEndpoint& b,
                       std::optional<double> time, const TrackLocalPlane& projection);

// One "gate" line ("Gate bias") from port to starboard mark per gate event, keyed by event id.
void collect_gate_bias_overlays(std::vector<TrackSceneLine>& overlays, TrackOverlayKeys& keys, const ResidentLog& log);

// The windward and offset marks of each offset episode in the request's time window, each with a
// one-metre stroke towards the wind, and the connector between them.
void push_offset_suggestion_overlays(const ResidentLog& log, const TrackWindowRequest& request, TrackOverlayKeys& keys,
                                     std::vector<TrackSceneLine>& overlays);

struct ReachStartM1 {
  std::string source;  // "auto" unless the annotation names one
  double x = 0;
  double y = 0;
  bool manual = false;
  bool operator==(const ReachStartM1&) const = default;
};
std::optional<ReachStartM1> read_reach_start_m1(const ResidentLog& log);

}  // namespace bw::core
