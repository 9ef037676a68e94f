// Pivot windows of a fleet grouped into rounding episodes, and each episode's two marks estimated
// from a consensus corridor, refined per boat, borrowed from an earlier lap or placed by hand.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "brightwake/core/offset_marks/offset_detection_request.h"
#include "brightwake/core/offset_marks/offset_frame.h"
#include "brightwake/core/offset_marks/offset_mark_records.h"

namespace bw::core {

using EpisodeGroup = std::vector<PivotWindow>;

// Windows sorted by race key and pivot time; each joins the first group of its race it agrees with.
std::vector<EpisodeGroup> group_offset_episodes(std::span<const PivotWindow> windows,
                                                std::span<const FrameTrack> tracks, double window_ms);

// Mean over the members of each member's best agreement with the candidate. Each member's candidates
// rise in cost, as `fit_corridor_candidates` gives them.
double consensus_score(const CorridorCandidate& candidate, const EpisodeGroup& members);

// The member's candidate nearest the chosen one, cost included (the first of equal ones).
const CorridorCandidate& member_candidate_near(const PivotWindow& member, const CorridorCandidate& chosen);

// The sharpest full-resolution turn within 3 s of `nearest`, the window's usable sample nearest the
// ray's end point; that sample itself when no turn is sharp enough.
FramePoint refine_ray_endpoint(const PivotWindow& member, const FrameTrack& track, std::size_t nearest);

struct FrameMark {
  FramePoint point;
  std::string status;  // "Detected", "Guessed" or "Manual"
  double spread = 0;   // rWW or rOFF
};

// One episode's marks before the envelope solve, with what the notes report.
struct MarkEstimate {
  std::string race_key;
  double center_ts = 0;
  std::vector<CorridorCandidate> rays;  // one per member
  CorridorCandidate chosen;
  double chosen_score = 0;
  double ww_bend_median = 0;
  double off_bend_median = 0;
  std::size_t candidate_count = 0;
  bool interrupted = false;
  FrameMark ww;
  FrameMark off;
  std::vector<std::string> borrowed;  // "WW", "OFFSET"
};

// `windows` holds each member's window points, in member order.
MarkEstimate estimate_marks(const EpisodeGroup& group, std::span<const FrameTrack> tracks,
                            std::span<const WindowPoints> windows, double window_ms,
                            const WindFrame& frame, std::span<const Episode> earlier,
                            std::span<const Override> overrides);

}  // namespace bw::core
