// The heartbeat document "observability-heartbeat.json": the last thing the page reported, from which
// the next start tells whether the previous run stalled; and the diagnostics state built on it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "brightwake/foundation/result.h"
#include "brightwake/json/record_fwd.h"

namespace bw::app {

class App;
class CommandTable;

inline constexpr std::string_view kHeartbeatFileName = "observability-heartbeat.json";
// The build's stall threshold text, in milliseconds.
inline constexpr std::string_view kStallThresholdText = "60000";
// Floor of a threshold the build sets, and the value when its text does not parse.
inline constexpr std::int64_t kMinStallThresholdMs = 15'000;
inline constexpr std::int64_t kDefaultStallThresholdMs = 60'000;

struct HeartbeatState {
  bool running = false;
  std::int64_t timestampMs = 0;
  std::string operation;
  std::string release;
  std::string route;
  std::string reason;
  std::optional<std::int64_t> reportedAtMs;

  static const json::RecordSpec& json_record();
};

// The page's payloads: every field may be absent or null, but none takes a default, so the array
// form needs all four elements.
struct HeartbeatPayload {
  std::optional<std::int64_t> timestampMs;
  std::optional<std::string> operation;
  std::optional<std::string> release;
  std::optional<std::string> route;

  static const json::RecordSpec& json_record();
};

struct StallMarkerPayload {
  std::optional<std::int64_t> timestampMs;
  std::optional<std::string> reason;
  std::optional<std::string> operation;
  std::optional<std::string> state;

  static const json::RecordSpec& json_record();
};

struct PendingStall {
  std::int64_t ageMs = 0;
  std::string operation;
  std::string reason;
  std::string release;
  std::string route;
  std::int64_t timestampMs = 0;

  static const json::RecordSpec& json_record();
};

struct DiagnosticsState {
  bool enabled = false;
  bool sentryConfigured = false;
  bool sentryActive = false;
  std::string environment;
  std::string release;
  std::optional<PendingStall> pendingStall;

  static const json::RecordSpec& json_record();
};

// Replaces the document whole through a temporary file, so a crash never leaves it truncated.
Status write_heartbeat_state(App& app, const HeartbeatState& state);

Status observability_heartbeat(App& app, const HeartbeatPayload& payload);
Status record_stall_marker(App& app, const StallMarkerPayload& payload);
Result<DiagnosticsState> observability_get_diagnostics_state(App& app);

std::int64_t parse_stall_threshold(std::string_view text);

void register_observability_commands(CommandTable& table);

}  // namespace bw::app
