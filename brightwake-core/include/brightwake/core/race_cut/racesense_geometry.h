// Line and track helpers of the RaceSense race finder: the gun records a VKX import keeps, a boat's
// sample placed against a line, the crossings of a line, and the thinned route of a boat.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "brightwake/core/lines/track_line_projection.h"
#include "brightwake/core/race_cut/race_cut_records.h"
#include "brightwake/core/snapshot/race_cut_finish_gap.h"
#include "brightwake/json/value.h"

namespace bw::core {

// A boat's position columns; times in Unix ms, taken to be ascending.
struct BoatTrack {
  std::span<const double> ts;
  std::span<const double> lat;
  std::span<const double> lon;
  std::size_t size() const { return std::min({ts.size(), lat.size(), lon.size()}); }
};

// One RaceSense gun packet: the start and the line ends the device received (0 where missing).
struct RaceSenseGunRecord {
  bool line_valid = false;
  RaceCutLine line;
  double start_time = 0;
};

// None unless "startTime" is a finite number.
std::optional<RaceSenseGunRecord> parse_racesense_gun_record(const json::Value& entry);

// A sample against a line from its port to its starboard end: `along` metres from the port end,
// `across` signed metres from the line, positive on the left of that direction times `sign`.
struct LineFrame {
  double along = 0;
  double across = 0;
};
std::optional<LineFrame> line_frame_at_sample(const BoatTrack& track, const RaceCutLine& line, double sign,
                                              std::size_t i);

// The frames of one track's samples against one line, the line's plane set up once.
class TrackLineFrames {
 public:
  TrackLineFrames(const BoatTrack& track, const RaceCutLine& line, double sign);
  std::optional<LineFrame> at(std::size_t i) const;

 private:
  TrackSamples samples_;
  TrackLineProjector projector_;
};

struct RaceSenseCrossing {
  double ts = 0;
  std::size_t index = 0;  // the later of the two samples
  double line_fraction = 0;
};
// Entering: from the negative to the non-negative side; leaving: from positive to non-positive.
std::vector<RaceSenseCrossing> line_crossings_between(const BoatTrack& track, const RaceCutLine& line, double sign,
                                                      double from, double to, bool leaving);

// On the segment or within 20 m beyond either end.
bool within_line_allowance(const RaceCutLine& line, double fraction);

// The rounded median of the signed distances of every 20th sample two to five minutes after the gun;
// 0 when there is none.
double first_leg_progress(const BoatTrack& track, const RaceCutLine& line, double gun_ts);

// The first index whose time is not below `t`, and the count of times not above `t`.
std::size_t first_sample_at_or_after(std::span<const double> ts, double t);
std::size_t samples_up_to(std::span<const double> ts, double t);

}  // namespace bw::core
