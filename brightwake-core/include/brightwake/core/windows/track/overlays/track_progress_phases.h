// Progress along the course axis for the track payload's comparisons: the start phase of the
// segment winners, the per-boat steps of the leg and rounding phases, podium candidates and the
// selected paths of a boat. Progress is the track-frame y times the fleet's course factor g, so
// that it grows as a boat advances.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/windows/track/overlays/track_elapsed_coverage.h"
#include "brightwake/core/windows/track/overlays/track_leg_runs.h"
#include "brightwake/core/windows/track/geometry/track_level_points.h"
#include "brightwake/core/windows/track/overlays/track_phase_spans.h"
#include "brightwake/core/windows/track/overlays/track_segment_winners.h"

namespace bw::core {

// A boat's selected stretch: source rows [source_start, source_end) and optional time bounds.
struct TrackSelectionWindow {
  std::int32_t source_start = 0;
  std::int32_t source_end = 0;
  std::optional<double> lower_ts;
  std::optional<double> upper_ts;
};

struct TrackBoatContext {
  std::string log_id;
  std::uint64_t log_index = 0;
  const TrackLevelPoints* level = nullptr;
  TrackSelectionWindow window;
};

// The step from point i to i + 1 clipped to the window (and the extra lower bound), with progress
// g * y at its clipped ends.
ClippedStep track_segment_between(const TrackLevelPoints& level, std::size_t i, double g,
                                  const TrackSelectionWindow& window, double max_gap_ms,
                                  std::optional<double> extra_lower_ts);

// The first passage from progress a to b (after the lower bound); a break after entering cancels it.
std::optional<BandTraversal> level_passage_time(const TrackLevelPoints& level, double a, double b, double g,
                                                const TrackSelectionWindow& window, std::optional<double> lower_ts);

struct TrackStartReference {
  const TrackBoatContext* boat = nullptr;
  double start_progress = 0;
  double lowest = 0;
  double highest = 0;
};
std::optional<TrackStartReference> start_reference_of_boat(double start_ms, double g, const TrackBoatContext& boat);
// Segment 1 runs from the start signal itself; later segments from the crossing of their lower level.
std::optional<BandTraversal> segment_passage_of_boat(std::uint64_t segment_number, double start_ms, double lower,
                                                     double upper, double g, const TrackStartReference& reference);

// A boat of the start comparison: its course factor and the start time it was given.
struct StartFleetBoat {
  const TrackBoatContext* boat = nullptr;
  double g = 1;
  double start_ms = 0;
};
// Start segment `segment_number` (1-based; two segments, three with a count setting of 3 or more).
std::optional<TrackSegmentWinner> build_start_segment_winner(std::span<const StartFleetBoat> fleet,
                                                             std::uint64_t segment_count_setting,
                                                             const TrackLabelMap& labels, std::uint64_t segment_number);
// Every start segment's winner in order.
std::vector<TrackSegmentWinner> start_segment_winners(std::span<const StartFleetBoat> fleet,
                                                      std::uint64_t segment_count_setting, const TrackLabelMap& labels);

using TrackLegRunsByLog = std::map<std::string, std::vector<TrackLegRun>, std::less<>>;
using TrackRoundingsByLog = std::map<std::string, std::vector<TrackRoundingSide>, std::less<>>;

// Where a boat's run of a leg begins and ends in progress: the run's start time and the progress
// there, and the progress at the run's end when the run has an end time the track reaches.
struct LegProgressWindow {
  double leg_start_ms = 0;
  double start_progress = 0;
  std::optional<double> end_progress;
};
// From the first of the boat's runs of the leg's race and label with a usable kind, a known
// direction and a start time; none when the track has no progress at that start.
std::optional<LegProgressWindow> leg_progress_window(const TrackLevelPoints& level, const TrackSelectionWindow& window,
                                                     std::span<const TrackLegRun> runs, const TrackLegRun& leg,
                                                     double g);

struct LegReference {
  const TrackBoatContext* boat = nullptr;
  double lowest = 0;
  double highest = 0;
  double leg_start_ms = 0;
};
// The boat's progress over the leg (its runs of the leg's race and label), from the leg's start.
std::optional<LegReference> leg_reference_of_boat(const TrackLegRunsByLog& runs, const TrackLegRun& leg, double g,
                                                  const TrackBoatContext& boat);

// The boat has exactly one entry with a finite mark on this side of the run's race and leg.
bool has_unique_rounding_side(const TrackRoundingsByLog& roundings, bool is_before, const TrackLegRun& run,
                              const TrackBoatContext& boat);

// The next run of `rest` of the entry's leg (label and race equal) with a usable kind and a
// direction of magnitude above 0.5; `rest` moves past it. None when `rest` runs out.
const TrackLegRun* find_leg_run_for_entry(std::span<const TrackLegRun>& rest, const TrackRoundingSide& entry);

struct TrackRoundingKey {
  std::optional<std::string> race_key;
  std::string event_id;
  std::string mark_role;
};
struct RoundingMatch {
  const TrackBoatContext* boat = nullptr;
  const TrackLegRun* run = nullptr;
  const TrackRoundingSide* entry = nullptr;
};
// The boat's one entry of the rounding on this side and its one usable run of the entry's leg.
std::optional<RoundingMatch> match_rounding_entry(const TrackRoundingsByLog& roundings, const TrackLegRunsByLog& runs,
                                                  bool is_before, const TrackRoundingKey& key,
                                                  const TrackBoatContext& boat);

// Runs of consecutive points with a source row and finite x, y and ts.
struct ValidPointRun {
  std::size_t first = 0;
  std::size_t count = 0;
  std::int32_t first_source = 0;
  std::int32_t last_source = 0;
};
std::vector<ValidPointRun> valid_point_runs(const TrackLevelPoints& level);
// Whether any point would start a valid run; stops at the first.
bool has_valid_point(const TrackLevelPoints& level);

struct TrackPointState {
  double x = 0;
  double y = 0;
  double ts = 0;
  bool operator==(const TrackPointState&) const = default;
};
// The points at fractions (clamped to [0, 1]) of the distance sailed within the valid runs; none
// for a track of no length.
std::vector<TrackPointState> track_points_at_distance_fractions(const TrackLevelPoints& level,
                                                                std::span<const double> fractions);

struct PodiumBasis {
  std::optional<std::string> race_id;
  std::optional<std::string> leg_id;
  std::optional<std::uint64_t> expected_leg_count;
};
struct PodiumCandidate {
  const TrackBoatContext* boat = nullptr;
  double value = 0;
};
using TrackCoverageByLog = std::map<std::string, TrackElapsedCoverage, std::less<>>;
// The boat's elapsed metric for the podium ("leg_elapsed", "race_elapsed", "rounding_elapsed", or
// the mean VMG for any other key); none when its coverage does not match or is not available.
std::optional<PodiumCandidate> build_podium_candidate(const TrackCoverageByLog& coverage, std::string_view metric_key,
                                                      const PodiumBasis& basis, const TrackBoatContext& boat);

struct SelectedPath {
  TrackPointState start;
  TrackPointState end;
  std::int32_t first_source = 0;
  std::int32_t last_source = 0;
};
// The run's states at its clipped start and end.
std::optional<SelectedPath> build_selected_path(const TrackLevelPoints& level, std::optional<double> lower_ts,
                                                std::optional<double> upper_ts, const ValidPointRun& run);

}  // namespace bw::core
