// The native panic report: every fault passes this hook on its own thread. It always leaves a
// debug-log line; only with reporting on, the client running and the registry admitting the event
// does it hand one crash event to the client.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "app/observability/crash_event.h"
#include "app/shell/panic_hook.h"

namespace bw::app {

class App;

// Frames of the calling thread, outermost call first.
CrashStacktrace capture_current_stacktrace();

// The fatal "app_crashed" event around an already reduced exception record.
CrashEvent native_panic_event(CrashException reduced);

inline constexpr std::string_view kNativeCrashMarkerFileName = "observability-native-crash.pending";

// Runs the report for one panic (without calling any previous hook). The stack is the calling
// thread's when `with_stack` is set.
void report_native_panic(App& app, const NativePanic& panic, bool with_stack = true);

// A fatal signal while reporting is on leaves a marker file (written by an async-signal-safe
// handler) that the next process reports once its client has started; the signal then takes its
// normal course.
void install_fatal_signal_marker(const std::filesystem::path& marker);
void remove_fatal_signal_marker();
// The signal number a previous run left in the marker, which is removed; nothing without one.
std::optional<int> take_fatal_signal_marker(const std::filesystem::path& marker);
// Reports a marker left by a previous run as a native panic (only with reporting on and active).
void report_previous_fatal_signal(App& app);

// Installs the hook in place of the current one, which it calls after its own work, and routes
// std::terminate and the fatal signals to it. Installed once per process; a later call only points
// it at another application.
void install_native_panic_hook(App& app);
// The application is going away: its panics are no longer logged or reported.
void release_native_panic_hook(App& app);

}  // namespace bw::app
