// The track window's diagnostics and its entry into the prepared-source registration.
#include "brightwake/core/windows/track/request/track_diagnostics.h"

#include <utility>

namespace bw::core {

SessionDiagnostic track_error_diagnostic(std::string_view code, std::string message) {
  return core_error_with_detail(code, std::move(message));
}

SessionDiagnostic track_error_diagnostic_fixed(std::string_view code, std::string_view message) {
  return core_error_with_detail(code, std::string(message));
}

Result<void> prepare_track_source_entry(TrackWindowStore& store, BrightwakeTrackPreparedSourceRequest request) {
  return prepare_track_source(store, std::move(request));
}

}  // namespace bw::core
