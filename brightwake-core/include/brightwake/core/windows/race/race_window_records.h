// The records the race window hands out: the payload with its boats, sections, rows and cells, its
// build counters, and the race progress report nested in it. Every field is written; absent values
// as null.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/diagnostics/diagnostics.h"
#include "brightwake/core/windows/fleet_role_scope.h"
#include "brightwake/core/windows/window_answer.h"
#include "brightwake/json/record_fwd.h"

namespace bw::core {

// The payload's constructor stamps this name and the version below on each new payload. The race
// progress report nested in it carries its own pair, so the two contracts are versioned apart
// although both stand at 2.
inline constexpr std::string_view kRaceWindowPayloadContractName = "BrightwakeRaceWindowPayload";
inline constexpr std::uint32_t kRaceWindowPayloadContractVersion = 2;
inline constexpr std::string_view kRaceProgressContractName = "BrightwakeRaceProgressResult";
inline constexpr std::uint32_t kRaceProgressContractVersion = 2;

// Made by race_window_log_identity, whose caller passes the handle and the fleet role next to the
// log itself.
struct RaceWindowLog {
  std::string log_id;
  std::uint64_t log_handle = 0;
  std::string name;
  std::string short_name;
  std::string team_name;
  // Optional, so that a boat without a number differs from a boat numbered 0.
  std::optional<std::int32_t> boat_number;
  std::string time_zone;
  FleetRole fleet_role = FleetRole::normal;

  static const json::RecordSpec& json_record();
  // Being defaulted, this takes in a new member by itself, whereas json_record has its own
  // definition to keep in step.
  bool operator==(const RaceWindowLog&) const = default;
};

// Filled by build_measurement_cells, which makes the section's first boat the baseline.
struct RaceWindowCell {
  std::string log_id;
  std::optional<double> value;
  // Difference to the baseline boat's value, set only in rows that compare. Value keeps the boat's
  // own measure beside it.
  std::optional<double> delta;
  bool baseline = false;
  std::string display_value;
  std::string sign;  // "empty", "neutral", "positive" or "negative"

  static const json::RecordSpec& json_record();
  // Doubles compare by value, so a cell holding NaN is unequal even to its own copy, while two
  // absent values are equal.
  bool operator==(const RaceWindowCell&) const = default;
};

struct RaceWindowRow {
  std::string key;
  std::string label;
  std::string format;
  bool compare = false;
  std::string metric_key;
  std::string unit;
  // Cells stop at the shorter of the boat and value lists, so match them to boats by log_id rather
  // than by count.
  std::vector<RaceWindowCell> cells;

  static const json::RecordSpec& json_record();
  bool operator==(const RaceWindowRow&) const = default;
};

struct RaceWindowSection {
  std::string id;
  std::string kind;
  std::string title;
  // Optional because 0 and negative numbers are real legs and cannot stand for "no leg".
  std::optional<std::int32_t> leg_value;
  std::string kind_label;
  // A leg section lists its boats in leg order, so the first boat, and with it the baseline, can
  // change from section to section.
  std::vector<std::string> log_ids;
  std::vector<RaceWindowRow> rows;

  static const json::RecordSpec& json_record();
  bool operator==(const RaceWindowSection&) const = default;
};

struct RaceWindowDiagnostics {
  std::uint64_t log_count = 0;
  std::uint64_t section_count = 0;
  std::uint64_t leg_count = 0;
  bool has_prestart = false;
  std::uint64_t next_mark_target_count = 0;
  std::uint64_t missing_next_mark_target_count = 0;

  static const json::RecordSpec& json_record();
  bool operator==(const RaceWindowDiagnostics&) const = default;
};

struct RaceProgressCheckpoint {
  std::string id;
  std::string label;
  std::int32_t leg_value = 0;
  std::string kind;
  std::uint64_t coverage_count = 0;

  static const json::RecordSpec& json_record();
  bool operator==(const RaceProgressCheckpoint&) const = default;
};

struct RaceProgressPassage {
  std::string checkpoint_id;
  std::optional<double> timestamp_ms;
  // Equal values share a rank and the next one is skipped, as in 1, 2, 2, 4.
  std::optional<std::uint64_t> estimated_rank;

  static const json::RecordSpec& json_record();
  bool operator==(const RaceProgressPassage&) const = default;
};

struct RaceProgressPlaces {
  std::string log_id;
  std::int32_t places = 0;  // positive: places gained

  static const json::RecordSpec& json_record();
  bool operator==(const RaceProgressPlaces&) const = default;
};

struct RaceProgressBoat {
  std::string log_id;
  std::string boat_key;
  std::string name;
  std::optional<std::int32_t> boat_number;
  std::vector<RaceProgressPassage> passages;
  // Absent means no net figure, while 0 means as many places gained as lost.
  std::optional<std::int32_t> net_from_m1;

  static const json::RecordSpec& json_record();
  bool operator==(const RaceProgressBoat&) const = default;
};

struct RaceProgressLeg {
  std::string from_checkpoint_id;
  std::string to_checkpoint_id;
  std::uint64_t cohort_count = 0;
  // True fits an empty list of gains, whose sum is 0. Gains such as 2, -1 and -1 cancel out, but
  // shared ranks can upset this: 1, 2, 2, 4 add up to 9, and 1, 2, 3, 4 to 10.
  bool zero_sum = true;
  std::vector<RaceProgressPlaces> gains;

  static const json::RecordSpec& json_record();
  bool operator==(const RaceProgressLeg&) const = default;
};

struct RaceProgressScope {
  std::uint64_t fleet_count = 0;
  std::vector<RaceProgressCheckpoint> checkpoints;
  std::vector<RaceProgressBoat> boats;
  std::vector<RaceProgressLeg> legs;
  std::vector<RaceProgressPlaces> biggest_gains;
  std::vector<RaceProgressPlaces> biggest_losses;
  std::string coverage_text;
  std::vector<std::string> diagnostics;

  static const json::RecordSpec& json_record();
  bool operator==(const RaceProgressScope&) const = default;
};

struct RaceProgressResult {
  // Braces are needed here, since a std::string is built from a string_view only explicitly and
  // "=" would not compile.
  std::string contract_name{kRaceProgressContractName};
  std::uint32_t contract_version = kRaceProgressContractVersion;
  std::string checkpoint_label_basis{"canonical_leg_transitions_from_m1"};
  std::string finish_basis{"measured_finish_or_saved_cut"};
  RaceProgressScope report_logs;

  static const json::RecordSpec& json_record();
  bool operator==(const RaceProgressResult&) const = default;
};

// The full envelope with an empty scope whose one diagnostic is the reason.
RaceProgressResult unavailable_race_progress(std::string reason);

struct RaceWindowPayload : WindowAnswer {
  RaceWindowPayload() : WindowAnswer(kRaceWindowPayloadContractName, kRaceWindowPayloadContractVersion) {}
  std::string race_filter;
  std::optional<double> race_start_ts;
  std::vector<RaceWindowLog> logs;
  std::vector<RaceWindowSection> sections;
  std::vector<std::string> selected_metric_keys;
  std::string summary_text;
  std::string empty_reason;
  RaceWindowDiagnostics race_diagnostics;
  RaceProgressResult race_progress;

  static const json::RecordSpec& json_record();
  // The comparison covers the WindowAnswer base too, so payloads with equal members here still
  // differ when their bases do.
  bool operator==(const RaceWindowPayload&) const = default;
};

}  // namespace bw::core
