// The open preflight: before saved logs are opened beside open ones, the plan of which open logs
// stay, which are detached after the opening and, on failure, which new logs are closed again.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/foundation/result.h"
#include "brightwake/host/host_application/application_state_records.h"
#include "brightwake/json/record_fwd.h"
#include "brightwake/json/value.h"

namespace bw::host {

inline constexpr std::string_view kOpenPreflightContractName = "BrightwakeOpenPreflight";
inline constexpr std::uint32_t kOpenPreflightContractVersion = 1;

// `LogCoverage`: milliseconds since the Unix epoch.
struct LogCoverage {
  double start_ts = 0.0;
  double end_ts = 0.0;

  static const json::RecordSpec& json_record();
  bool operator==(const LogCoverage& other) const = default;
};

// `OpenLogEvidence`: one log about to open or open now.
struct OpenLogEvidence {
  std::string log_id;
  std::string title;
  std::optional<LogCoverage> coverage;

  static const json::RecordSpec& json_record();
  bool operator==(const OpenLogEvidence& other) const = default;
};

struct OpenPreflightMismatch {
  OpenLogEvidence incoming;
  OpenLogEvidence existing;

  static const json::RecordSpec& json_record();
  bool operator==(const OpenPreflightMismatch& other) const = default;
};

struct OpenPreflightDetail {
  std::string incoming_log_id;
  std::string incoming_title;
  double incoming_start_ts = 0.0;
  double incoming_end_ts = 0.0;
  std::string existing_log_id;
  std::string existing_title;
  double existing_start_ts = 0.0;
  double existing_end_ts = 0.0;

  static const json::RecordSpec& json_record();
  bool operator==(const OpenPreflightDetail& other) const = default;
};

struct OpenPreflightContinuation {
  std::string command_type;
  std::string operation_id;
  std::uint64_t revision = 0;
  bool requires_fresh_existing_evidence = true;
  bool verify_incoming_before_detach = true;
  bool rollback_incoming_on_failure = true;

  static const json::RecordSpec& json_record();
  bool operator==(const OpenPreflightContinuation& other) const = default;
};

struct OpenPreflightPresentation {
  std::string title_code;
  std::string title;
  std::string message_code;
  std::string message;
  std::uint64_t mismatched_existing_count = 0;
  std::uint64_t existing_count = 0;
  std::vector<OpenPreflightChoice> choices;
  std::string cancel_choice_id;
  std::vector<OpenPreflightDetail> details;
  OpenPreflightContinuation continuation;

  static const json::RecordSpec& json_record();
  bool operator==(const OpenPreflightPresentation& other) const = default;
};

// `OpenPreflightPlan`: what each preflight command answers.
struct OpenPreflightPlan {
  std::string contract_name{kOpenPreflightContractName};
  std::uint32_t contract_version = kOpenPreflightContractVersion;
  std::string operation_id;
  std::uint64_t revision = 0;
  std::string phase;
  std::vector<std::string> incoming_log_ids;
  std::vector<OpenPreflightMismatch> mismatches;
  std::vector<std::string> detach_log_ids;
  std::optional<OpenPreflightPresentation> presentation;

  static const json::RecordSpec& json_record();
  bool operator==(const OpenPreflightPlan& other) const = default;
};

// The opening waiting for confirmation or for its outcome.
struct OpeningContext {
  std::string operation_id;
  std::vector<OpenLogEvidence> incoming;
  std::vector<OpenLogEvidence> existing;
  std::uint64_t revision = 0;
  bool replace = false;
  bool ready = false;

  bool operator==(const OpeningContext& other) const = default;
};

// Runtime only: empty after a load, never persisted.
struct OpenPreflightState {
  std::uint64_t revision = 0;
  std::optional<OpeningContext> pending;
  std::optional<OpenPreflightPlan> settlement;

  bool operator==(const OpenPreflightState& other) const = default;
};

// The built-in document of the preflight's texts and choices, parsed once per process.
const json::Value& load_open_preflight_document();

// The document's "choices", read in order; a list without a choice of id "cancel" is refused, since
// dismissing the question must always be possible.
Result<std::vector<OpenPreflightChoice>> plan_open_preflight(const json::Value& document);

// Ids trimmed, blanks and later repeats dropped, coverage kept only when finite and ordered.
std::vector<OpenLogEvidence> normalize_open_log_evidence(std::span<const OpenLogEvidence> evidence);

OpenPreflightPlan build_open_preflight_plan(const OpeningContext& context, std::string_view phase,
                                            std::vector<std::string> detach_log_ids);

// "Nothing" (no plan) marks a stale command: it changes nothing.
Result<OpenPreflightPlan> begin_open_preflight(OpenPreflightState& state, std::string_view operation_id,
                                               std::span<const OpenLogEvidence> incoming,
                                               std::span<const OpenLogEvidence> existing);
Result<std::optional<OpenPreflightPlan>> resolve_open_preflight(OpenPreflightState& state,
                                                                std::string_view operation_id,
                                                                std::uint64_t revision, std::string_view choice,
                                                                std::span<const OpenLogEvidence> existing);
std::optional<OpenPreflightPlan> finish_open_preflight(OpenPreflightState& state, std::string_view operation_id,
                                                       std::span<const std::string> successful_log_ids,
                                                       std::span<const std::string> current_log_ids, bool failed);
std::optional<OpenPreflightPlan> abort_open_preflight(OpenPreflightState& state, std::string_view operation_id,
                                                      std::span<const std::string> current_log_ids);
Result<std::vector<std::string>> settle_open_preflight(OpenPreflightState& state, std::string_view operation_id,
                                                       std::span<const std::string> detached_log_ids);

}  // namespace bw::host
