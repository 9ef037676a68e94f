// The race window: per section (the race, then each leg) a table of measurements with one cell per
// boat, the boats shown, a count summary, the race progress report and build counters.
#pragma once

#include "brightwake/core/diagnostics/diagnostics.h"
#include "brightwake/core/session/resident_session.h"
#include "brightwake/core/windows/race/race_window_records.h"
#include "brightwake/core/windows/window_requests.h"
#include "brightwake/foundation/executor.h"
#include "brightwake/foundation/result.h"

namespace bw::core {

// Distinct metric keys a race window shows at most, as the table window: a row each in every section,
// a cell each per boat; every key a log holds is far fewer, and only a hostile request asks for more.
inline constexpr std::size_t kRaceWindowMaxMetricKeys = 10'000;
// Metric cells (keys times the boats' race and leg spans) a race window builds at most: every key of
// the logs of a large fleet is far fewer; a hostile request would build gigabytes of them.
inline constexpr std::uint64_t kRaceWindowMaxMetricCells = 2'000'000;

// Every request check runs and all failures come back together. The session changes only by the
// columns the window loads. Each log's spans and measures are a part of the executor.
Result<RaceWindowPayload, CoreError> build_race_window_payload(ResidentSession& session,
                                                               const RaceWindowRequest& request,
                                                               Executor& executor = sequential_executor());

}  // namespace bw::core
