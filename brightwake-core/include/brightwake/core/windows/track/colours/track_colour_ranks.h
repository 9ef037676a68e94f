// Colours of the track window's points and where they make every level keep a vertex: each row's
// percentile rank among the log's or the fleet's colour values, the colour formatting of the
// fleet scope, and the break rows where a piece of level 0 starts, ends or turns colour, added to
// the simplified levels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "brightwake/core/windows/track/colours/track_percentile_scale.h"
#include "brightwake/core/windows/track/geometry/track_level_points.h"
#include "brightwake/core/windows/track/request/track_session_context.h"
#include "brightwake/core/windows/track/request/track_window_request.h"

namespace bw::core {

// The rank of a point without a colour value.
inline constexpr std::uint8_t kTrackNoColourRank = 255;

// The log's finite colour values within its selected ranges, appended to `out`.
void gather_finite_colour_values(const TrackLogContext& log, std::vector<float>& out);

// Every row's colour rank, 0 to 254 (flipped when lower is better), against the ranker's values;
// rows of the log's selected ranges are among them. No rank without values.
std::vector<std::uint8_t> colour_ranks(const TrackLogContext& log, const TrackColourRanker& ranker, bool lower_better);

// The rows of the log's colour series outside its selected ranges, as [start, end) pairs: those
// `colour_ranks` ranks by their position in full.
std::vector<std::uint32_t> unlisted_colour_rows(const TrackLogContext& log);

// The context's colour formatting with the palette's colours, and for the fleet scope (an order
// given) its edges and ticks over the fleet's values.
TrackMetricFormatting colour_formatting(TrackMetricFormatting f, const TrackWindowFeatureSettings& resolved,
                                        const ColourValueOrder* fleet);

// A continuous piece of level 0, rows [first, last]: finite points whose seq numbers follow on and
// whose times rise by at most the gap. The pieces depend on the tracks alone, not on the colours.
struct TrackLevelPiece {
  std::size_t first = 0;
  std::size_t last = 0;
};
std::vector<TrackLevelPiece> level_pieces(const TrackLevelPoints& level0, std::span<const std::int32_t> ranges,
                                          double gap_ms);

// The source rows, ascending, where a piece starts or ends or its colour turns: every level keeps
// a vertex there.
std::vector<std::uint64_t> level_break_points(const TrackLevelPoints& level0, std::span<const TrackLevelPiece> pieces,
                                              std::span<const std::uint8_t> ranks);

TrackLevelPoints with_break_points(const TrackLevelPoints& level, const TrackLevelPoints& level0,
                                   std::span<const std::uint64_t> breaks);

}  // namespace bw::core
