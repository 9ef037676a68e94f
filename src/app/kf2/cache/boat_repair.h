// The one-time repair of saved boat numbers over the cache folder, its completion marker and the
// folder state that the library asks for when it opens.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "brightwake/foundation/result.h"
#include "brightwake/json/record_fwd.h"
#include "brightwake/json/value.h"

namespace bw::app {

// The marker's exact content: the repair counts as complete only when the file holds these 30 bytes.
inline constexpr std::string_view kKf2RepairMarkerContent = "BrightwakeBoatNumberRepair/v1\n";

struct Kf2CacheDirState {
  std::string name = "Brightwake app cache";
  std::optional<std::string> boatNumberRepairError;

  static const json::RecordSpec& json_record();
};

struct BoatNumberRepairOutcome {
  std::size_t repaired = 0;
};

// The boat number the library derives for a stored "boatNumber" value (nullptr when absent).
std::int32_t derived_boat_number(const json::Value* stored);
// True unless the value is stored as an integer equal to its derived number.
bool boat_number_needs_repair(const json::Value* stored);

// Runs the pass unless the marker is complete; the failure is the first that kept it from completing.
Result<BoatNumberRepairOutcome> repair_boat_numbers(const std::filesystem::path& cache_dir);

}  // namespace bw::app
