// The graph's marker-only mode: roundings and maneuvers of chosen logs over a chosen time range,
// refused as stale when the session moved on since the options were made.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "brightwake/core/windows/graph/graph_window_payload.h"

namespace bw::core {

// The first member, in order, that is a number or a trimmed text reading as one, and finite.
std::optional<double> first_finite_json_number(const json::Value& object, std::span<const std::string_view> keys);
// null and false 0, true 1, a finite number or trimmed numeric text rounded half up; else none.
std::optional<std::int64_t> json_value_rounded_label(const json::Value& value);

Result<GraphWindowPayload, CoreError> build_graph_analysis_marker_payload(ResidentSession& session,
                                                                          const GraphWindowRequest& request,
                                                                          const GraphAnalysisMarkerOptions& options);

}  // namespace bw::core
