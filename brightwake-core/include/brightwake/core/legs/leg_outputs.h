// Reading a log's leg sources, the keys that group one race's logs, fleet-consistent leg numbers,
// and the mutations that store a log's legs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/legs/leg_records.h"
#include "brightwake/core/legs/leg_segmentation.h"
#include "brightwake/core/columns/column_rows.h"
#include "brightwake/core/diagnostics/diagnostics.h"
#include "brightwake/core/session/mutation_request.h"
#include "brightwake/core/session/resident_session.h"
#include "brightwake/foundation/result.h"
#include "brightwake/json/value.h"

namespace bw::core {

// `PreparedLegLog`: the leg calculation's working record of one log.
struct PreparedLegLog {
  std::optional<double> race_start_time;
  std::string log_id;
  ColumnRows ts;  // read in place from the log where it can be
  std::vector<double> leg;
  std::vector<double> leg_kind;
  std::vector<double> upwindleg;
  std::string source_mode;
  std::string fleet_key;  // extended with the log's sailing area once the fleet areas are known
  std::string race_key;
  std::string sailing_class;
  std::string race_type;  // normalised; "none" is empty
  std::optional<ColumnRows> x;
  std::optional<ColumnRows> y;
  std::uint64_t log_handle = 0;
  bool uses_sail_gp_source_legs = false;
  std::optional<json::Value> reach_start;  // the "reachStartM1" object of a reaching start
};

// `ChangeSubsetSeries`: the samples where a value changes.
struct ChangeSubsetSeries {
  std::vector<std::int32_t> indexes;  // capped at the int32 maximum
  std::vector<double> timestamps;
  std::vector<std::optional<float>> values;
};

// The log's column of a leg source; "leg_source_missing" when the key does not resolve.
Result<const ResidentColumn*, SessionDiagnostic> resolve_leg_source(const ResidentLog& log, std::string_view key);
// Every sample's value, NaN for gaps; "leg_source_missing" when the key does not resolve.
Result<std::vector<double>, SessionDiagnostic> read_leg_source_column(const ResidentLog& log, std::string_view key);
std::optional<std::vector<double>> read_optional_leg_column(const ResidentLog& log, std::string_view key);
// The same rows, read in place where the log's buffer allows.
Result<ColumnRows, SessionDiagnostic> read_leg_source_rows(const ResidentLog& log, std::string_view key);
std::optional<ColumnRows> read_optional_leg_rows(const ResidentLog& log, std::string_view key);

// The decimal race number when above 0, else "all".
std::string race_key_of_log(std::optional<std::int32_t> race_number);
// raceType:raceStart:raceKey:sailingClass:eventName:venueName:day.
std::string leg_fleet_key(const ResidentLog& log, const ColumnRows& ts);
// "auto", "on", "off" or "gate".
std::string normalize_offset_leg_mode(std::string_view text);
std::string slugify_reason(std::string_view text);
// The name of a leg kind code; empty for an unknown one.
std::string_view leg_kind_name(double kind);

ChangeSubsetSeries build_change_subset_series(const std::vector<double>& values, const ColumnRows& ts);
// The same series from runs of samples and one value per run, reading times only where a run starts
// to change the value.
ChangeSubsetSeries change_series_of_runs(const ValueRuns& runs, const std::vector<double>& run_values,
                                         const ColumnRows& ts);

// A log's leg kinds as runs and the leg number of each run.
struct NumberedKindRuns {
  ValueRuns kinds;
  std::vector<double> numbers;
};
// Leg numbers aligned across each fleet: a visit where one boat sailed an offset or reach leg skips
// that number for the boats that went straight downwind. SailGP-sourced logs keep theirs (and get no
// runs); the others' runs are returned, valid while their kinds are unchanged.
std::vector<std::optional<NumberedKindRuns>> renumber_fleet_legs(std::vector<PreparedLegLog>& logs);
std::vector<LegSummary> build_leg_list(const ResidentLog& log, const ChangeSubsetSeries& legs,
                                       const ChangeSubsetSeries& kinds);

// The common builder of the leg calculation's mutations; unset fields stay absent.
CoreSessionMutationRequest mutation_request(std::uint64_t log_handle, std::string command, std::string key);
CoreSessionMutationRequest subset_series_mutation(std::uint64_t log_handle, std::string key, ChangeSubsetSeries series);
// One "setWindAnnotations" carrying a single annotation.
CoreSessionMutationRequest wind_annotation_mutation(std::uint64_t log_handle, std::string annotation_key,
                                                    json::Value value);
CoreSessionMutationRequest wind_annotations_mutation(std::uint64_t log_handle, const std::vector<LegSummary>& legs);

}  // namespace bw::core
