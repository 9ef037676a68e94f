// Race progress: from M1 (the end of the first upwind leg) along the canonical leg transitions to
// the finish, each boat's passage and estimated rank at every checkpoint, the places gained or lost
// on each leg and over the race, and a coverage line. Never fails: a race it cannot follow gives
// the full envelope with the reason as its one diagnostic.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "brightwake/core/session/resident_session.h"
#include "brightwake/core/windows/race/race_leg_spans.h"
#include "brightwake/core/windows/race/race_window_records.h"
#include "brightwake/foundation/executor.h"

namespace bw::core {

// The executor reads the boats' logs in parts; the result is the same either way.
RaceProgressResult build_race_progress(std::span<const RaceWindowLogEntry> entries,
                                       std::optional<double> progress_race_start_ts,
                                       Executor& executor = sequential_executor());

// False for a recording of marks, the pin or the committee boat.
bool is_race_progress_boat(const ResidentLog& log);
// The saved race start, else the earliest start of a leg that is not a prestart leg.
std::optional<double> race_progress_start_ts(const RaceWindowLogEntry& entry);
// "number:{n}|name:{name}", "number:{n}" or "name:{name}" with the team name's ASCII letters and
// digits, lower-cased.
std::string race_progress_boat_key(const LogMetadata& metadata);
// Positive legs appear once each, in rising order; zero and negative legs may appear anywhere.
bool has_canonical_leg_sequence(const RaceWindowLogEntry& entry);
// Six times the median sampling step, at least 2 s (6 s without steps, 2 s without "ts").
double sampling_tolerance_ms(const ResidentLog& log);
// "M1", "Gate k", "Mk", "Offset k", "Checkpoint n" or "Measured finish / cut".
std::string race_progress_checkpoint_label(std::span<const LegSpan> racing_spans, std::size_t index);
// The finish of a saved race cut (the span's end) or the race timer's completion sample.
std::optional<double> race_progress_finish_ts(const ResidentLog& log, const LegSpan& span);
// Places gained from checkpoint `from` to `to` by each boat timed alone at both, in log id order.
std::vector<RaceProgressPlaces> race_progress_places(std::span<const RaceProgressBoat> boats, std::size_t from,
                                                     std::size_t to);

}  // namespace bw::core
