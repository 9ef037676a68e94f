// The core's failure record: an ordered list of diagnostics, and the builders of one-entry failures.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/json/record.h"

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

// A failure of exactly one "error" diagnostic without a query id.
CoreError boxed_core_error(std::string_view code, std::string message);

}  // namespace bw::core
