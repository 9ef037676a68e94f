// The XY window: one metric of every visible boat against another, as dots or density grids, with
// the regression of each boat and of the fleet, the two axes and the metrics the user can pick.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/diagnostics/diagnostics.h"
#include "brightwake/core/session/resident_session.h"
#include "brightwake/core/windows/window_requests.h"
#include "brightwake/core/windows/xy/xy_window_payload.h"
#include "brightwake/foundation/executor.h"
#include "brightwake/foundation/result.h"

namespace bw::core {

inline constexpr std::string_view kXyWindowRequestContract = "BrightwakeXyWindowRequest";
inline constexpr std::uint32_t kXyWindowRequestVersion = 2;
// Bounds of the packed dots a request may ask for.
inline constexpr std::uint64_t kXyMinMaxPoints = 1000;
inline constexpr std::uint64_t kXyMaxMaxPoints = 200000;
// Bounds of a positive render cadence, in Hz.
inline constexpr double kXyMinCadenceHz = 0.05;
inline constexpr double kXyMaxCadenceHz = 60.0;

// The request as the builder uses it, with every failed check.
struct XyRequestCheck {
  std::string x_key;
  std::string y_key;
  std::string display_mode;       // trimmed, lower-cased
  std::string bearing_reference;  // trimmed, lower-cased
  std::string speed_unit;         // "kn", "kmh" or "ms"
  double render_cadence_hz = 0;   // 0: every sample
  std::uint64_t max_points = kXyMinMaxPoints;
  CoreError diagnostics;
};

XyRequestCheck validate_xy_window_request(const XyWindowRequest& request);

Result<XyWindowRequest> deserialize_xy_window_request(std::string_view text);

// The payload and its packed dots or grids (in `packed`). Each log's row pass and its density grid
// run on parts of the executor; the payload is the same whatever the executor.
Result<XyWindowPayload, CoreError> build_xy_window_payload(ResidentSession& session, const XyWindowRequest& request,
                                                           Executor& executor = sequential_executor());

// The normalised value, derived and subset keys of the open logs without their windward and
// leg-wise variants, with the two requested keys, sorted and unique.
std::vector<std::string> collect_available_metric_keys(const ResidentSession& session, std::string_view x_key,
                                                       std::string_view y_key);

}  // namespace bw::core
