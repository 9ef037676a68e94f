// The measurement table of one race window section: which rows it gets, each boat's value in each
// row, its difference to the section's first boat, and the text and colour of every cell.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brightwake/core/diagnostics/diagnostics.h"
#include "brightwake/core/session/resident_session.h"
#include "brightwake/core/windows/race/race_leg_spans.h"
#include "brightwake/core/windows/race/race_window_helpers.h"
#include "brightwake/core/windows/race/race_window_records.h"

namespace bw::core {

// What a section builder is given besides its boats.
struct RaceSectionSettings {
  std::string id;
  std::string kind;
  std::string title;
  std::optional<std::int32_t> leg_value;
  std::string kind_label;
  std::span<const std::string> metric_keys;  // normalised, in order
  double wind_degrees = 0;
  std::optional<PlanePoint> next_mark_target;
  bool first_leg = false;
  std::string_view speed_unit;
  std::string_view bearing_reference;
};

// What the rows of a section read of one boat's track over its span, measured in one go: the
// metric values follow the section's metric keys (none for a key without a row there), each with
// the diagnostics its measure recorded.
struct RaceSpanMeasures {
  std::optional<double> distance_m;
  std::optional<double> wind_axis_m;
  std::optional<double> vmc_knots;
  std::optional<double> maneuvers;
  std::vector<std::optional<double>> metrics;
  std::vector<std::vector<SessionDiagnostic>> metric_diagnostics;
};
RaceSpanMeasures measure_race_span(const ResidentSession& session, const RaceSectionSettings& settings,
                                   const RaceWindowLogEntry& entry, const LegSpan& span);

// The race section: every entry, each over its race span (absent for some). `measured`, when
// given, holds each entry's measures over that span (null without one), taken beforehand.
RaceWindowSection build_race_section(const ResidentSession& session, const RaceSectionSettings& settings,
                                     std::span<const RaceWindowLogEntry* const> entries,
                                     std::vector<SessionDiagnostic>& diagnostics,
                                     std::span<const RaceSpanMeasures* const> measured = {});
// The section of one leg: the given entries (in leg order), each over its span of that leg.
RaceWindowSection build_leg_section(const ResidentSession& session, const RaceSectionSettings& settings,
                                    std::span<const RaceWindowLogEntry* const> entries, std::int32_t leg,
                                    std::vector<SessionDiagnostic>& diagnostics,
                                    std::span<const RaceSpanMeasures* const> measured = {});

// One cell per boat (as far as both lists go), the first boat the baseline: with `compare` each
// other cell's delta to it, the display text and the sign that colours the cell.
std::vector<RaceWindowCell> build_measurement_cells(std::string_view format, bool compare,
                                                    const RaceWindowColumn* presentation,
                                                    std::span<const std::string> log_ids,
                                                    std::span<const std::optional<double>> values);

// The display text of a value ("-" when absent), or of its delta for a compared boat.
std::string format_measurement_value(std::string_view format, std::optional<double> value,
                                     std::optional<double> delta, bool baseline,
                                     const RaceWindowColumn* presentation);

}  // namespace bw::core
