// One boat of the start window: where it was at the gun, how far from the line and how fast, when
// it crossed, how much of the line bias it used, and its path around the gun.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "brightwake/core/session/resident_session.h"
#include "brightwake/core/windows/start/start_packing.h"
#include "brightwake/core/windows/start/start_window_payload.h"
#include "brightwake/core/windows/window_context.h"

namespace bw::core {

// What the build settled before the first boat.
struct StartBoatInputs {
  const StartWindowRequest* request = nullptr;
  double gun_ms = 0;
  StartLocalFrame frame;
  StartLineFrame line;
  std::optional<StartLineGeometry> geometry;
  std::optional<StartReachStart> reach_start;
  std::string value_key;
  ValueDefinition value_definition;
  ValueDefinition cog_definition;
  ValueDefinition heading_definition;
  ValueDefinition swd_definition;
  std::string bearing_reference;  // trimmed
  double speed_factor = 1;        // knots to the requested unit
  std::map<std::string, std::string> short_labels;
};

// What the boats add to the build as they pass.
struct StartBoatOutputs {
  std::vector<SessionDiagnostic> diagnostics;
  std::vector<SessionDiagnostic> conversion_warnings;
  std::optional<std::string> wind_label;
};

struct StartBoatEntry {
  StartRankRow row;
  StartSeriesInput series;
};

// Six-character short labels by team name, unique over the session's logs.
std::map<std::string, std::string> start_short_labels(const ResidentSession& session);

// The boat's entry, or none when its log gives no sample at the gun or no distance to the line.
std::optional<StartBoatEntry> build_start_boat_entry(const WindowLog& boat, const StartBoatInputs& in,
                                                     StartBoatOutputs& out);

}  // namespace bw::core
