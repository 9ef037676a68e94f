// How the track window frames its view: the camera fitted to the content or placed by the page, the
// recommended level of detail and the map tiles warped into the local frame.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "brightwake/core/windows/track/payload/track_window_payload.h"

namespace bw::core {

// Width and height of the viewport, each at least one pixel.
struct TrackViewportSize {
  double width = 1;
  double height = 1;
};
TrackViewportSize track_viewport_size(const TrackWindowViewport& viewport);

// Content bounds [-1, 1] x [-1, 1] when nothing contributed, then padded.
TrackWindowBounds finish_content_bounds(std::optional<TrackWindowBounds> content, double padding_meters);

TrackWindowCamera frame_track_camera(const TrackWindowBounds& content, const TrackWindowViewport& viewport,
                                     const TrackWindowViewState& view_state);

// The coarsest level whose error stays within the pixel target and whose points fit the budget.
std::uint32_t recommended_track_lod(double pixels_per_meter, std::uint64_t point_budget,
                                    const std::array<std::uint64_t, 5>& level_point_counts);

// The tile source the style (then the provider) picks.
TrackMapTileSource track_tile_source(std::string_view style, std::string_view provider);

TrackMapUnderlay build_track_map_underlay(const TrackWindowFeatureSettings& resolved,
                                          const std::optional<TrackLocalProjection>& projection,
                                          const TrackWindowCamera& camera);

}  // namespace bw::core
