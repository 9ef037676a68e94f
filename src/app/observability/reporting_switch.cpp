// The switch, its generation and the configured and active flags; the first switch-on with an
// endpoint starts the crash-report client, which then stays for the life of the process.
#include "app/observability/reporting_switch.h"

#include "app/observability/crash_event_filter.h"
#include "app/observability/crash_report_client.h"
#include "app/observability/native_panic.h"
#include "app/observability/observability_log.h"
#include "app/shell/app.h"
#include "app/shell/guarded.h"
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

namespace {

bool endpoint_configured(const App& app) { return !trim(app.context().settings.crash_report_endpoint).empty(); }

// Serialises starting the client; holds whether it has been started. May be held while the debug
// log's lock is taken, never the other way round.
Guarded<bool>& client_guard() {
  static auto* guard = new Guarded<bool>(false);
  return *guard;
}

// Starts and binds the client; a malformed endpoint leaves it unstarted, logged without the key.
Status start_crash_report_client(App& app, bool& started) {
  CrashReportOptions options;
  options.dsn = std::string(trim(app.context().settings.crash_report_endpoint));
  options.release = release_identifier();
  options.environment = release_channel();
  options.before_send = filter_crash_report_event;
  auto client = CrashReportClient::start(std::move(options));
  if (!client) {
    reporting_state().active.store(false);
    return append_observability_log(app, "DEBUG", "sentry_init ok=0 " + client.error());
  }
  bind_crash_report_client(std::move(*client));
  started = true;
  reporting_state().active.store(true);
  if (auto logged = append_observability_log(app, "DEBUG", "sentry_init ok=1"); !logged) return logged;
  report_previous_fatal_signal(app);
  return {};
}

}  // namespace

void init_crash_reporting(App& app) {
  ReportingState& state = reporting_state();
  state.enabled.store(false);
  state.configured.store(endpoint_configured(app));
  install_native_panic_hook(app);
}

Result<ReportingSwitchStatus> observability_set_enabled_handler(App& app, bool enabled) {
  ReportingState& state = reporting_state();
  state.generation.fetch_add(1);
  state.enabled.store(enabled);
  if (enabled) {
    state.configured.store(endpoint_configured(app));
    if (state.configured.load() && state.enabled.load()) {
      auto held = client_guard().lock();
      if (!held) return fail("sentry guard lock poisoned");
      if (!**held) {
        if (auto started = start_crash_report_client(app, **held); !started) return started.failure();
      } else {
        state.active.store(true);
      }
    } else {
      state.active.store(false);
    }
  } else {
    state.active.store(false);
  }
  if (auto logged = append_observability_log(
          app, "DEBUG", std::string("enabled=") + (state.enabled.load() ? "true" : "false") + " source=frontend_toggle");
      !logged) {
    return logged.failure();
  }
  return ReportingSwitchStatus{state.enabled.load(), state.active.load(), state.configured.load()};
}

}  // namespace bw::app
