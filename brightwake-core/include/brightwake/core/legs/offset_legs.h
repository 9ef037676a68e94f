// Offset legs: the offset detection queries of the logs whose windward visits wait for an offset
// decision, the decision of every detected episode, the relabelled offset legs, and the per-log
// "offsetLegOverlay" annotation.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/legs/leg_calculation_result.h"
#include "brightwake/core/legs/leg_outputs.h"
#include "brightwake/core/offset_marks/offset_frame.h"
#include "brightwake/core/session/mutation_request.h"
#include "brightwake/core/session/resident_session.h"
#include "brightwake/json/value.h"

namespace bw::core {

bool offset_detection_eligible(const PreparedLegLog& log, std::string_view mode,
                               const std::vector<WindwardVisit>& arrangements);

// One track per eligible log, in log order, anchored at its pending windward visits.
std::vector<OffsetTrackInput> build_offset_detection_input(const std::vector<PreparedLegLog>& logs,
                                                           std::string_view mode,
                                                           const std::vector<WindwardVisit>& arrangements,
                                                           const ResidentSession& session);

// One decision per episode; applied offset legs are relabelled in the logs' series.
std::vector<OffsetDecision> classify_offset_evidence(std::vector<PreparedLegLog>& logs, std::vector<Episode>& episodes,
                                                     std::string_view mode, double min_offset_length_bl);

std::optional<json::Value> write_offset_overlay_entry(const OffsetDecision& decision, std::string_view log_id);
CoreSessionMutationRequest build_offset_overlay_mutation(std::uint64_t log_handle, std::string_view log_id,
                                                         const std::vector<OffsetDecision>& decisions);

// Each decision's overlay entry without a log's own passage, written once for all the fleet's logs.
std::vector<std::optional<json::Value>> offset_overlay_entries(const std::vector<OffsetDecision>& decisions);
// `build_offset_overlay_mutation` from those entries (one per decision).
CoreSessionMutationRequest build_offset_overlay_mutation(std::uint64_t log_handle, std::string_view log_id,
                                                         const std::vector<OffsetDecision>& decisions,
                                                         const std::vector<std::optional<json::Value>>& entries);

}  // namespace bw::core
