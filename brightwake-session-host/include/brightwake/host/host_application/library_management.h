// Library management plans: before the page archives, restores or edits saved logs in bulk, the
// host checks the selection against the page's library records and answers with what to change.
// The host changes no log and keeps nothing of the plan.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/foundation/result.h"
#include "brightwake/host/host_application/host_command.h"
#include "brightwake/json/record_fwd.h"
#include "brightwake/json/value.h"

namespace bw::host {

inline constexpr std::string_view kLibraryManagementPlanContractName = "BrightwakeLibraryManagementPlan";
inline constexpr std::uint32_t kLibraryManagementPlanContractVersion = 1;

struct LibraryRecordEvidence {
  std::string log_id;
  bool archived = false;
  bool is_open = false;

  static const json::RecordSpec& json_record();
  bool operator==(const LibraryRecordEvidence& other) const = default;
};

struct LibraryManagementPlan {
  std::string contract_name{kLibraryManagementPlanContractName};
  std::uint32_t contract_version = kLibraryManagementPlanContractVersion;
  std::string action;
  std::vector<std::string> log_ids;
  std::vector<std::string> close_log_ids;
  std::optional<std::string> confirmation_message;
  // Field name -> new value; an object keeps its members in ascending name order.
  json::Value metadata_patch{json::Object()};
  std::optional<double> time_offset_ms;
  std::optional<double> location_cleanup_km;

  static const json::RecordSpec& json_record();
  bool operator==(const LibraryManagementPlan& other) const = default;
};

// Seconds, mm:ss or hh:mm:ss with a sign, in whole milliseconds; none for a blank text.
Result<std::optional<double>> parse_time_offset(std::string_view text);

Result<LibraryManagementPlan> plan_library_management(std::string_view action,
                                                      std::span<const LibraryRecordEvidence> records,
                                                      std::span<const std::string> item_ids,
                                                      const std::map<std::string, std::string>& fields);

struct PlanLibraryManagement {
  std::string action;
  std::vector<std::string> item_ids;
  std::vector<LibraryRecordEvidence> records;
  std::map<std::string, std::string> fields;
  static const json::RecordSpec& json_record();
};

// The kind's reader: the members the kind tag reader held, in the order of the command object.
Result<PlanLibraryManagement> deserialize_plan_library_management_command(std::span<json::Member> members);

// The plan becomes one "library-management-planned" effect.
Status execute_plan_library_management(HostCommandContext& context, const PlanLibraryManagement& command);

}  // namespace bw::host
