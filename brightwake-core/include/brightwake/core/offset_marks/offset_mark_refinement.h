// Moves a guessed mark position onto one boat's track: the passage row nearest the guess, or,
// within 3 s of it, the row where the track turns most sharply.
#pragma once

#include <cstdint>
#include <span>

namespace bw::core {

// One boat's track in the plane of the offset-mark detection; three columns of one length.
struct OffsetMarkTrack {
  std::span<const double> ts;  // milliseconds, ascending
  std::span<const double> x;   // metres
  std::span<const double> y;
};

// A stretch of a track: rows first..last (both included) and the row it was cut around.
struct OffsetMarkPassage {
  std::uint64_t first_row = 0;
  std::uint64_t last_row = 0;
  std::uint64_t anchor_row = 0;
};

struct OffsetMarkPoint {
  double x = 0;
  double y = 0;
};

// The further row when it is usable (time, x and y finite) and strictly nearer the point, else the
// row chosen so far.
std::uint64_t nearer_track_row(std::uint64_t chosen, std::uint64_t further, const OffsetMarkTrack& track,
                               OffsetMarkPoint point);

// The stored position of the chosen row; NaN when even the anchor row lies outside the track.
OffsetMarkPoint refine_offset_mark_point(const OffsetMarkPassage& passage, const OffsetMarkTrack& track,
                                         OffsetMarkPoint guess);

}  // namespace bw::core
