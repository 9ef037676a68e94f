// The core's failure record: an ordered list of diagnostics, and the builders of one-entry failures.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/json/record_fwd.h"

namespace bw::core {

// Severity of every diagnostic the builders make.
inline constexpr std::string_view kDiagnosticLevelError = "error";

struct SessionDiagnostic {
  std::string level;
  std::string code;
  std::string message;
  std::optional<std::string> query_id;  // the request item the diagnostic is about; absent for the whole request

  bool operator==(const SessionDiagnostic&) const = default;
  // Keys level, code, message, queryId (null when absent).
  static const json::RecordSpec& json_record();
};

// A core failure; the first entry is the primary one.
using CoreError = std::vector<SessionDiagnostic>;

// One "error" diagnostic. The message is taken by value: pass an owned, formatted text with
// std::move, or any text to copy.
SessionDiagnostic core_error_with_detail(std::string_view code, std::string message,
                                         std::optional<std::string> query_id = std::nullopt);

// A failure of exactly one "error" diagnostic without a query id, its message copied.
CoreError boxed_core_error(std::string_view code, std::string_view message);
// The same, taking an owned message (typically one formatted with values) without copying it.
CoreError boxed_core_error_owned(std::string_view code, std::string message);

// A "warning" diagnostic: a condition that still lets the operation answer.
SessionDiagnostic core_warning_with_detail(std::string_view code, std::string message,
                                           std::optional<std::string> query_id = std::nullopt);

// Rows one read answers over all its queries: one key of a 60-boat fleet of 3 h at 10 Hz fits.
inline constexpr std::uint64_t kMaxRowsPerRead = 10'000'000;

// The refusal of a read past kMaxRowsPerRead, without a query id: "<what> at most 10000000
// <counted> over all its queries; this one asks for <asked>." (`what` as "A metric read answers").
SessionDiagnostic read_bound_diagnostic(std::string_view code, std::string_view what, std::string_view counted,
                                        std::uint64_t asked);

// Fixed texts of refused previews, failed kernels and rolled-back commits that analyses raise.
inline constexpr std::string_view kLegPreviewInvalidCode = "leg_preview_invalid";
inline constexpr std::string_view kLegPreviewNeedsFreshSelection = "Preview requires a fresh Selection request";
inline constexpr std::string_view kLegPreviewInvalidSelection = "Invalid preview Selection request";
inline constexpr std::string_view kLegPreviewNeedsNumericLeg = "Ordinary preview requires an existing numeric leg";
inline constexpr std::string_view kLegPreviewNoTimestampedContext = "This leg has no timestamped context";
inline constexpr std::string_view kLegPreviewNoEligibleLogs = "No visible eligible logs for this leg";
inline constexpr std::string_view kLegPreviewNoSamples = "This leg has no samples in the current race and filters";
inline constexpr std::string_view kDayLegPreviewInvalidCode = "day_leg_preview_invalid";
inline constexpr std::string_view kDayLegPreviewNoBoats = "No visible eligible day boats in preview context";
inline constexpr std::string_view kUnknownMutationFailure = "unknown mutation failure";
inline constexpr std::string_view kCrossLogDetachedLogStale = "crosslog_detached_log_stale";
inline constexpr std::string_view kKf2V4AttachHandleOverflow = "CoreSession KF2 v4 log handle overflow.";
inline constexpr std::string_view kKf2V4AttachMetadataNotObject = "KF2 v4 metadata must be an object for Core attach.";
inline constexpr std::string_view kKf2V4AttachDescriptorMissing = "CoreSession KF2 v4 attach descriptor is missing.";
inline constexpr std::string_view kCrossLogRolledBack = "Cross-log mutation rolled back";

// "Log <logId>: <error>", the message of a maneuver kernel or rounding failure on one log.
std::string log_failure_message(std::string_view log_id, std::string_view error);

// The mutation that made an atomic batch roll back, from the batch's failure report.
struct RollbackPoint {
  std::string_view command;
  std::string_view code;
};
// "<subject> rolled back at <command> (<code>)", or "<subject> rolled back" without a failing
// mutation; subjects "Auto-derived mutation batch" and "Leg calculation".
std::string rolled_back_message(std::string_view subject, std::optional<RollbackPoint> failing);

}  // namespace bw::core
