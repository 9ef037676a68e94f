// The answers of the analyses that recompute derived columns (wind, auto-derived values, maneuvers)
// and of the suggested wind direction series: what each wrote, and the batch that committed it.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/session/atomic_batch.h"
#include "brightwake/core/diagnostics/diagnostics.h"
#include "brightwake/core/session/mutation_result.h"
#include "brightwake/json/record.h"
#include "brightwake/json/value.h"

namespace bw::core {

// Plain value records that hand an analysis's outcome to its caller. Each top-level answer starts
// with its contract name and version already filled in, then pairs the result of the batch that
// committed the writes with one entry per log and a list of diagnostics. Members start empty or
// zero, so whoever builds an answer fills in just what applies. The per-log entries carry both
// handle and log id, and the maneuver summary is shared by the commit receipt and the detection
// result.
inline constexpr std::string_view kWindRecomputeResultContractName = "BrightwakeWindRecomputeResult";
inline constexpr std::string_view kAutoDerivedResultContractName = "BrightwakeAutoDerivedResult";
inline constexpr std::string_view kManeuverRecomputeReceiptContractName = "BrightwakeManeuverRecomputeCommitReceipt";
inline constexpr std::string_view kManeuverDetectionResultContractName = "BrightwakeManeuverDetectionResult";

struct WindRecomputeLogOutput {
  std::uint64_t log_handle = 0;
  std::string log_id;
  std::vector<std::string> output_keys;  // in the kernel's packing order

  // Only declared here, while the defaulted comparison below picks up a new member by itself; a
  // member added to the struct has to be considered in this record's definition separately.
  static const json::RecordSpec& json_record();
  bool operator==(const WindRecomputeLogOutput&) const = default;
};

struct BrightwakeWindRecomputeResult {
  // The braces are needed: std::string converts from a string_view only explicitly, so an
  // initializer with "=" would not compile.
  std::string contract_name{kWindRecomputeResultContractName};
  std::uint32_t contract_version = 1;
  double wind_deg = 0;  // normalised to [0, 360)
  // Held by value, so it is present even in a default-built result; its presence alone does not
  // show that something was written.
  AtomicMutationBatchResult mutation;
  std::vector<WindRecomputeLogOutput> logs;
  std::vector<SessionDiagnostic> diagnostics;

  static const json::RecordSpec& json_record();
  // Compares member by member, list order included; a NaN in wind_deg makes a result unequal even
  // to its own copy.
  bool operator==(const BrightwakeWindRecomputeResult&) const = default;
};

// Which bases the automatically derived values are computed for.
enum class AutoDerivedScope : std::uint8_t { all, wind_dependent };
// Names follow the enumerator order (0 is "all", 1 is "wind_dependent"). The array size is
// deduced, so an enumerator added without a name here still compiles.
constexpr auto json_names(AutoDerivedScope) { return std::to_array<std::string_view>({"all", "wind_dependent"}); }

struct AutoDerivedLogOutput {
  std::uint64_t log_handle = 0;
  std::string log_id;
  std::vector<std::string> computed_base_keys;
  std::vector<std::string> output_keys;
  // A key that is absent differs from one counted as 0; reading with operator[] would insert a 0
  // and change how the record compares.
  std::map<std::string, std::uint64_t> point_counts_by_key;

  static const json::RecordSpec& json_record();
  bool operator==(const AutoDerivedLogOutput&) const = default;
};

struct BrightwakeAutoDerivedResult {
  std::string contract_name{kAutoDerivedResultContractName};
  std::uint32_t contract_version = 1;
  // A result whose scope is never set reads as a run over all bases.
  AutoDerivedScope scope = AutoDerivedScope::all;
  std::string reason;
  std::vector<AutoDerivedLogOutput> outputs;
  std::vector<std::string> registry_keys_added;
  std::optional<AtomicMutationBatchResult> mutation_batch;  // absent when nothing was committed
  RevisionChanges revisions;
  std::vector<SessionDiagnostic> diagnostics;

  static const json::RecordSpec& json_record();
  bool operator==(const BrightwakeAutoDerivedResult&) const = default;
};

// The committed maneuver dataset of one log.
struct ManeuverDetectionSummary {
  std::uint64_t log_handle = 0;
  std::string log_id;
  std::string resident_identity;
  std::uint64_t maneuver_revision = 0;
  std::string dataset_key;
  std::string wind_key;
  std::uint64_t generation = 0;
  double updated_at_ms = 0;
  std::map<std::string, std::uint64_t> event_counts;
  // Kept as free-form JSON by name, so this record fixes no members for a spec.
  std::map<std::string, json::Value> type_specs;
  // A number of its own: the type does not tie it to the sum of the rejection counts.
  std::uint64_t candidate_diagnostic_count = 0;
  std::map<std::string, std::uint64_t> candidate_rejection_counts;

  static const json::RecordSpec& json_record();
  bool operator==(const ManeuverDetectionSummary&) const = default;
};

struct BrightwakeManeuverRecomputeCommitReceipt {
  std::string contract_name{kManeuverRecomputeReceiptContractName};
  std::uint32_t contract_version = 1;
  double wind_deg = 0;
  AtomicMutationBatchResult mutation;
  // Entries name their log by handle and id, so look one up by those rather than by position.
  std::vector<ManeuverDetectionSummary> summaries;
  std::vector<SessionDiagnostic> diagnostics;

  static const json::RecordSpec& json_record();
  bool operator==(const BrightwakeManeuverRecomputeCommitReceipt&) const = default;
};

// What the detection found in one log.
struct ManeuverDetectionLogCounts {
  std::uint64_t log_handle = 0;
  std::string log_id;
  std::uint64_t row_count = 0;
  std::uint64_t wind_cross_count = 0;
  std::uint64_t tack_count = 0;
  std::uint64_t gybe_count = 0;
  std::uint64_t rounding_count = 0;
  std::map<std::string, std::uint64_t> rounding_counts;
  std::uint64_t sail_gp_transition_count = 0;
  std::map<std::string, std::uint64_t> sail_gp_transition_counts;
  std::uint64_t sail_gp_transition_diagnostic_count = 0;
  std::map<std::string, std::uint64_t> sail_gp_transition_rejection_counts;
  // Configured, enabled and found are counted apart, so a special_moment_count of 0 with none
  // enabled can be told from 0 with some enabled.
  std::uint64_t special_moment_configured_count = 0;
  std::uint64_t special_moment_enabled_count = 0;
  std::uint64_t special_moment_count = 0;
  std::map<std::string, std::uint64_t> special_moment_counts;
  std::uint64_t candidate_diagnostic_count = 0;
  std::map<std::string, std::uint64_t> candidate_rejection_counts;

  static const json::RecordSpec& json_record();
  bool operator==(const ManeuverDetectionLogCounts&) const = default;
};

// The maneuver step of an analysis control run: the receipt's members plus per-log counts.
struct BrightwakeManeuverDetectionResult {
  std::string contract_name{kManeuverDetectionResultContractName};
  std::uint32_t contract_version = 1;
  double wind_deg = 0;
  AtomicMutationBatchResult mutation;
  // Separate from the summaries below; match the two by log_handle, since the types promise no
  // common order or length.
  std::vector<ManeuverDetectionLogCounts> logs;
  std::vector<SessionDiagnostic> diagnostics;
  std::vector<ManeuverDetectionSummary> summaries;

  static const json::RecordSpec& json_record();
  bool operator==(const BrightwakeManeuverDetectionResult&) const = default;
};

}  // namespace bw::core
