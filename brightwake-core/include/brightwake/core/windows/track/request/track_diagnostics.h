// The track window's diagnostics and its thin entries into services of other modules: the two
// error constructors, and registration of a newly built prepared source.
#pragma once

#include <string>
#include <string_view>

#include "brightwake/core/diagnostics/diagnostics.h"
#include "brightwake/core/windows/track/geometry/track_store.h"

namespace bw::core {

// An "error" diagnostic without a query id whose message was composed at run time (taken as given).
SessionDiagnostic track_error_diagnostic(std::string_view code, std::string message);
// The same with a fixed message text.
SessionDiagnostic track_error_diagnostic_fixed(std::string_view code, std::string_view message);

// Registers a prepared source exactly as `prepare_track_source` does.
Result<void> prepare_track_source_entry(TrackWindowStore& store, BrightwakeTrackPreparedSourceRequest request);

}  // namespace bw::core
