// `BrightwakeSelectionResult`: the committed (or reused) selection as the page reads it, with the
// effect that asks for filtered averages again whenever the selection changed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "brightwake/core/selection/selection_intervals.h"
#include "brightwake/core/selection/selection_request.h"
#include "brightwake/core/session/resident_session.h"
#include "brightwake/core/session/selection/selection_cache.h"
#include "brightwake/json/record.h"

namespace bw::core {

inline constexpr std::string_view kSelectionResultContractName = "BrightwakeSelectionResult";
inline constexpr std::uint32_t kSelectionResultContractVersion = 1;

struct SelectionResultDiagnostic {
  std::string level;
  std::string code;
  std::string message;
  std::string log_id;
  static const json::RecordSpec& json_record();
  bool operator==(const SelectionResultDiagnostic&) const = default;
};

struct SelectionEffect {
  std::string type;
  std::vector<std::string> log_ids;
  std::string reason;
  static const json::RecordSpec& json_record();
  bool operator==(const SelectionEffect&) const = default;
};

struct BrightwakeSelectionResult {
  std::string contract_name{kSelectionResultContractName};
  std::uint32_t contract_version = kSelectionResultContractVersion;
  bool changed = false;
  std::string request_reason;
  double wind_angle_deg = 0;
  SelectionTimeRange time_range;
  SelectionRevisions revisions;
  std::string selected_key;
  std::string filter_key;
  std::uint64_t selected_count = 0;
  std::uint64_t log_count = 0;
  std::vector<SelectionLogIntervals> intervals_by_log;  // ascending by log id
  std::vector<RoundingCutPosition> overall_rounding_cut_positions;
  std::vector<SelectionResultDiagnostic> diagnostics;  // always empty
  std::vector<SelectionEffect> effects;
  static const json::RecordSpec& json_record();
};

// The result from the session's selection cache.
BrightwakeSelectionResult selection_result_to_value(const ResidentSession& session, const SelectionRequest& request,
                                                    std::string selected_key, std::string filter_key, bool changed);

}  // namespace bw::core
