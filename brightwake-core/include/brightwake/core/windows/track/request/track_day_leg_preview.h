// The preview of a shared all-day leg: an episode many separately recorded boats sailed, drawn
// over its time window with a margin, one span per boat and selected row range.
#pragma once

#include <vector>

#include "brightwake/core/windows/track/request/track_leg_preview.h"

namespace bw::core {

// Time added before the episode's start and after its end.
inline constexpr double kDayLegPreviewMarginMs = 120000;
inline constexpr double kDayLegPreviewDayMs = 86400000;

// Rewrites the request to the episode named by its preview value (only on success) and answers
// the spans; none when the request asks for no preview.
Result<std::vector<TrackLegPreviewSpan>, CoreError> build_day_leg_preview(ResidentSession& session,
                                                                          TrackWindowRequest& request);

}  // namespace bw::core
