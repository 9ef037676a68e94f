// Whether an offset mark was sailed at all, how each boat passed the two marks (crossings of the
// rays that run upwind from each mark), and the episode's evidence notes.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "brightwake/core/offset_marks/episode_grouping.h"
#include "brightwake/core/offset_marks/port_side_envelope.h"

namespace bw::core {

// The best single-corner fit of the window; +infinity for too few samples.
double single_mark_residual(const PivotWindow& member, const FrameTrack& track);

// The port-going crossing of the mark's upwind ray nearest the reference time, else the nearest
// approach (guessed); none when no sample after `not_before` is usable.
std::optional<Crossing> find_ray_crossing(const WindowPoints& window, std::size_t from, std::size_t to, FramePoint mark,
                                          double reference_ts, double not_before);

// "Offset likely", "Uncertain" or "No offset evidence".
std::string offset_presence(double single, double pair, double ww_bend_median, double off_bend_median);

Passage member_passage(const PivotWindow& member, const WindowPoints& window, const CorridorCandidate& chosen,
                       FramePoint ww, FramePoint off);

struct EvidenceInputs {
  std::size_t boat_count = 0;
  double chosen_score = 0;
  double single = 0;
  double pair = 0;
  double ww_bend_median = 0;
  double off_bend_median = 0;
  double ww_uncertainty_m = 0;
  double off_uncertainty_m = 0;
  EnvelopeSolution ww_solve;
  EnvelopeSolution off_solve;
  bool interrupted = false;
  std::vector<std::string> borrowed;
};

// The eight notes, always in the same order.
std::vector<std::string> evidence_notes(const EvidenceInputs& in);

}  // namespace bw::core
