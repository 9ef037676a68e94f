// Builders of the core's one-diagnostic failures.
#include "brightwake/core/diagnostics/diagnostics.h"

#include "brightwake/json/record.h"

#include <utility>

namespace bw::core {

// Builds the diagnostic values that core failures and warnings are made of, and the text that goes
// in them. Error diagnostics take their level from core_error_with_detail, which also sits under
// boxed_core_error_owned and read_bound_diagnostic. A boxed error is a list holding one such
// diagnostic; the view-taking variant copies its text and hands it to the owning one. The two
// message builders at the end return bare text and leave code and level to their caller.
const json::RecordSpec& SessionDiagnostic::json_record() {
  using D = SessionDiagnostic;
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid.
  static const json::RecordSpec record_spec("SessionDiagnostic", {
                                                              json::field("level", &D::level),
                                                              json::field("code", &D::code),
                                                              json::field("message", &D::message),
                                                              json::field("queryId", &D::query_id),
                                                          });
  return record_spec;
}

SessionDiagnostic core_error_with_detail(std::string_view code, std::string message,
                                         std::optional<std::string> query_id) {
  return SessionDiagnostic{std::string(kDiagnosticLevelError), std::string(code), std::move(message),
                           std::move(query_id)};
}

CoreError boxed_core_error(std::string_view code, std::string_view message) {
  return boxed_core_error_owned(code, std::string(message));
}

CoreError boxed_core_error_owned(std::string_view code, std::string message) {
  CoreError error;
  error.reserve(1);
  error.push_back(core_error_with_detail(code, std::move(message)));
  return error;
}

SessionDiagnostic core_warning_with_detail(std::string_view code, std::string message,
                                           std::optional<std::string> query_id) {
  return SessionDiagnostic{"warning", std::string(code), std::move(message), std::move(query_id)};
}

SessionDiagnostic read_bound_diagnostic(std::string_view code, std::string_view what, std::string_view counted,
                                        std::uint64_t asked) {
  // The fragments must join into one sentence: what "A read takes", counted "rows" and asked 900
  // give "A read takes at most N rows over all its queries; this one asks for 900.", with N the
  // row limit.
  return core_error_with_detail(code, std::string(what) + " at most " + std::to_string(kMaxRowsPerRead) + " " +
                                          std::string(counted) + " over all its queries; this one asks for " +
                                          std::to_string(asked) + ".");
}

std::string log_failure_message(std::string_view log_id, std::string_view error) {
  std::string message;
  // The 6 covers the fixed text, four characters of "Log " and two of ": ".
  message.reserve(log_id.size() + error.size() + 6);
  message.append("Log ").append(log_id).append(": ").append(error);
  return message;
}

std::string rolled_back_message(std::string_view subject, std::optional<RollbackPoint> failing) {
  std::string message(subject);
  message += " rolled back";
  // Subject "Import", command "save" and code "E1" give "Import rolled back at save (E1)"; without
  // a rollback point the text ends after "rolled back".
  if (failing) message.append(" at ").append(failing->command).append(" (").append(failing->code).append(")");
  return message;
}

}  // namespace bw::core
