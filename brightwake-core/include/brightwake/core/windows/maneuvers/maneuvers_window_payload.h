// The maneuvers window: one maneuver type's detected maneuvers across the open logs, with the type
// options, the columns, both tables and their counts.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/diagnostics/diagnostics.h"
#include "brightwake/core/windows/maneuvers/maneuver_table.h"
#include "brightwake/core/session/resident_session.h"
#include "brightwake/core/windows/window_requests.h"
#include "brightwake/foundation/executor.h"
#include "brightwake/foundation/result.h"

namespace bw::core {

// Declares the records and helper functions behind one window answer, with
// build_maneuvers_window_payload as the entry point that turns a resident session and a request
// into a filled payload or a CoreError. The type helpers have an order:
// build_maneuver_type_options makes the list that resolve_maneuvers_active_type takes as input, so
// the options must exist before the active type is settled. Inputs arrive as const references or
// views and results return by value, so the helpers' signatures share no mutable state.
struct ManeuverTypeOption {
  std::string type;
  std::string family;
  std::string label;
  std::string short_label;
  std::string cross_label;
  std::uint64_t event_count = 0;

  static const json::RecordSpec& json_record();
  // Compares every member, event_count included: two options of the same type with counts 3 and 4
  // are unequal.
  bool operator==(const ManeuverTypeOption&) const = default;
};

// A column presentation without its digits and its presence rule.
struct ManeuversWindowColumn {
  std::string key;
  std::string label;
  std::string kind;
  std::string metric_key;
  std::string units;
  std::string alignment;
  // A column stays unsortable unless its builder sets this.
  bool sortable = false;

  static const json::RecordSpec& json_record();
};

struct BrightwakeManeuversWindowPayload {
  // Name and version are filled by default, so even a payload with no rows identifies its
  // contract.
  std::string contract_name = "BrightwakeManeuversWindowPayload";
  std::uint32_t contract_version = 1;
  std::uint64_t model_revision = 0;
  std::uint64_t selection_revision = 0;
  std::uint64_t wind_revision = 0;
  std::uint64_t maneuver_revision = 0;
  std::uint64_t fleet_role_revision = 0;
  std::string active_type;
  std::string view_mode;
  std::string aggregate_mode;
  std::string sort_key;
  std::string sort_direction;
  std::string speed_unit;
  ManeuverTypePresentation active_type_presentation;
  std::vector<ManeuverTypeOption> type_options;
  std::vector<ManeuversWindowColumn> detail_columns;
  std::vector<ManeuversWindowColumn> overall_columns;
  std::vector<ManeuverDetailRow> detail_rows;
  std::vector<ManeuverOverallRow> overall_rows;
  // The counts are stored separately from the row vectors and nothing in the struct ties them
  // together; code that adds or drops rows must set them itself.
  std::uint64_t total_count = 0;
  std::uint64_t visible_count = 0;
  std::uint64_t selected_count = 0;
  std::uint64_t alternate_color_count = 0;
  std::uint64_t boat_count = 0;
  std::string filter_context_label;
  std::string empty_reason;
  std::vector<SessionDiagnostic> diagnostics;

  static const json::RecordSpec& json_record();
};

using ManeuverTypePresentations = std::map<std::string, ManeuverTypePresentation>;

std::vector<SessionDiagnostic> validate_maneuvers_window_request(const ManeuversWindowRequest& request);

// The transparent std::less<> lets the sets be searched with the string_view directly, without
// building a std::string.
bool maneuver_type_allowed(const std::set<std::string, std::less<>>& allowed_ids,
                           const std::set<std::string, std::less<>>& allowed_prefixes, std::string_view type);
// A const map has no operator[], so a type without an entry in event_counts must be looked up with
// find or similar.
std::vector<ManeuverTypeOption> build_maneuver_type_options(
    const std::set<std::string, std::less<>>& allowed_ids, const std::set<std::string, std::less<>>& allowed_prefixes,
    const std::set<std::string, std::less<>>& seen_types, const std::map<std::string, std::uint64_t>& event_counts,
    const ManeuverTypePresentations& dataset_specs);
// Returns an owned string, so the result stays valid after the requested view and the options are
// gone.
std::string resolve_maneuvers_active_type(std::string_view requested,
                                          const std::set<std::string, std::less<>>& allowed_ids,
                                          const std::set<std::string, std::less<>>& allowed_prefixes,
                                          std::span<const ManeuverTypeOption> options);

// "log id|rounded milliseconds".
std::string maneuver_event_id(std::string_view log_id, double event_ts);

// The executor builds the detail rows in parts; the payload is the same either way.
Result<BrightwakeManeuversWindowPayload, CoreError> build_maneuvers_window_payload(
    const ResidentSession& session, const ManeuversWindowRequest& request, Executor& executor = sequential_executor());

}  // namespace bw::core
