// The switch, its generation and the configured and active flags. No crash-report client exists
// yet, so "active" stays false: nothing can be sent whatever the switch says.
#include "app/observability/reporting_switch.h"

#include "app/observability/observability_log.h"
#include "app/shell/app.h"
#include "brightwake/foundation/text.h"
#include "brightwake/json/record.h"

namespace bw::app {

ReportingState& reporting_state() {
  static ReportingState state;
  return state;
}

const json::RecordSpec& ReportingSwitchStatus::json_record() {
  using json::field;
  using S = ReportingSwitchStatus;
  static const json::RecordSpec record_spec("ReportingSwitchStatus", {
                                                                         field("enabled", &S::enabled),
                                                                         field("sentryActive", &S::sentryActive),
                                                                         field("sentryConfigured", &S::sentryConfigured),
                                                                     });
  return record_spec;
}

Result<ReportingSwitchStatus> observability_set_enabled(App& app, bool enabled) {
  ReportingState& state = reporting_state();
  state.generation.fetch_add(1);
  state.enabled.store(enabled);
  if (enabled) state.configured.store(!trim(app.context().settings.crash_report_endpoint).empty());
  state.active.store(false);
  if (auto logged = append_observability_log(
          app, "DEBUG", std::string("enabled=") + (state.enabled.load() ? "true" : "false") + " source=frontend_toggle");
      !logged) {
    return logged.failure();
  }
  return ReportingSwitchStatus{state.enabled.load(), state.active.load(), state.configured.load()};
}

}  // namespace bw::app
