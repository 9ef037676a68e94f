// The reporting switch: whether crash reports may leave the machine. Off at every start; the page
// turns it on or off with the user's choice, which it keeps itself.
#pragma once

#include <atomic>
#include <cstdint>

#include "brightwake/foundation/result.h"
#include "brightwake/json/record_fwd.h"

namespace bw::app {

class App;

// Read without locks by other threads (senders, the panic hook, the before-send step).
struct ReportingState {
  std::atomic<bool> enabled{false};
  // Moves at every switch call; an envelope handed over before the move is never sent.
  std::atomic<std::uint64_t> generation{0};
  std::atomic<bool> configured{false};
  std::atomic<bool> active{false};
};

ReportingState& reporting_state();

struct ReportingSwitchStatus {
  bool enabled = false;
  bool sentryActive = false;
  bool sentryConfigured = false;

  static const json::RecordSpec& json_record();
};

// The set-up step's first work: reporting off, configured from the endpoint setting, the native
// panic hook installed. The client itself starts only when the page turns reporting on.
void init_crash_reporting(App& app);

Result<ReportingSwitchStatus> observability_set_enabled_handler(App& app, bool enabled);

}  // namespace bw::app
