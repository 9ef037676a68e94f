// The one entry through which the page reads and changes the session's start and finish lines: one
// action on the session's Lines state, the refreshed projection, and what the page must store.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "brightwake/core/lines/events_csv.h"
#include "brightwake/core/lines/legacy_events_migration.h"
#include "brightwake/core/lines/line_observations.h"
#include "brightwake/core/lines/lines_projection.h"
#include "brightwake/core/lines/race_lines.h"
#include "brightwake/core/diagnostics/diagnostics.h"
#include "brightwake/foundation/result.h"
#include "brightwake/json/record_fwd.h"
#include "brightwake/json/value.h"

namespace bw::core {

struct ResidentSession;

struct LinesRequest {
  std::string contract_name;
  std::uint32_t contract_version = 0;
  std::string action;
  std::string context_id;
  std::optional<double> now_ms;
  std::vector<LineObservation> observations;
  std::optional<LineObservation> observation;
  std::string observation_id;
  std::string selection_slot;
  std::optional<bool> active;
  std::optional<LinesQuery> query;
  std::optional<LineSelection> persisted_selection;
  std::vector<RaceLines> embedded_race_lines;
  std::optional<double> anchor_ts_ms;
  std::optional<double> race_start_time;
  std::optional<LegacyEventsState> legacy_state;
  std::optional<json::Value> legacy_active;
  std::optional<std::string> events_csv_text;

  static const json::RecordSpec& json_record();
};

// `BrightwakeLinesResult`.
struct LinesResultRecord {
  std::string contract_name = "BrightwakeLinesResult";
  std::uint32_t contract_version = 1;
  std::string action;
  std::string context_id;
  std::vector<LineObservation> upserts;
  LineSelection persisted_selection = empty_line_selection();
  LinesProjection projection;
  std::optional<LinesMigrationSummary> migration;
  std::optional<EventsCsvSummary> events_csv;
  std::optional<RaceLines> race_lines;
  std::vector<std::string> summary;
  std::vector<SessionDiagnostic> diagnostics;

  static const json::RecordSpec& json_record();
};

Result<void, CoreError> check_lines_request_contract(const LinesRequest& request);
// Replaces the observation of the same id, else inserts the upsert in id order: upserts checked as
// the store's observations are keep the store normalised.
void merge_line_upserts(std::vector<LineObservation>& observations, const std::vector<LineObservation>& upserts);
// Taken by value: a migration's observations move from the request into the answer.
Result<LinesResultRecord, CoreError> apply_lines_request(ResidentSession& session, LinesRequest request);

}  // namespace bw::core
