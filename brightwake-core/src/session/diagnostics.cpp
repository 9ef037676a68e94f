// Builders of the core's one-diagnostic failures.
#include "brightwake/core/session/diagnostics.h"

#include <utility>

namespace bw::core {

// Describes a diagnostic's JSON form and builds diagnostics of the error level, as a single record
// or as a list holding exactly one. The list builder goes through the single-record one, so level
// and member order are set in one place.
const json::RecordSpec& SessionDiagnostic::json_record() {
  using D = SessionDiagnostic;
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
  // The code arrives as a view and is copied into an owned string, while message and query id are
  // moved in.
  return SessionDiagnostic{std::string(kDiagnosticLevelError), std::string(code), std::move(message),
                           std::move(query_id)};
}

CoreError boxed_core_error(std::string_view code, std::string message) {
  CoreError error;
  // Room for the single entry, so the push_back does not regrow the list.
  error.reserve(1);
  error.push_back(core_error_with_detail(code, std::move(message)));
  return error;
}

}  // namespace bw::core
