/*
 * Turns a failing thread or a fatal signal into a log line and, when reporting allows it, one
 * crash event. Panics and escaped exceptions are reported at once in the failing process. A signal
 * handler can do far less, so it only writes a small marker, which a later start reads back and
 * passes through the same report without a stack. The paths share the current application pointer,
 * the marker path with its ready flag, and the reporting switch. The hook dereferences that
 * pointer, so an application must be released here before it is destroyed.
 */
#include "app/observability/native_panic.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iterator>
#include <memory>
#include <mutex>

#include "app/observability/crash_event_filter.h"
#include "app/observability/crash_report_client.h"
#include "app/observability/detail_policy.h"
#include "app/observability/observability_log.h"
#include "app/observability/reliability_registry.h"
#include "app/observability/reporting_switch.h"

namespace bw::app {

namespace {

// The innermost calls win when the stack is deeper than this: backtrace fills the array from the
// current call outwards, so the outermost frames are the ones dropped.
constexpr int kMaxCapturedFrames = 128;

std::string hex_address(const void* address) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx",
                static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(address)));
  return text;
}

// __cxa_demangle allocates its result with malloc, hence the free deleter. A name it rejects, such
// as the plain C symbol "main", comes back unchanged; only a null symbol gives nothing.
std::optional<std::string> demangled(const char* symbol) {
  if (symbol == nullptr) return std::nullopt;
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(symbol, nullptr, nullptr, &status), &std::free);
  if (status == 0 && name) return std::string(name.get());
  return std::string(symbol);
}

}  // namespace

CrashStacktrace capture_current_stacktrace() {
  void* addresses[kMaxCapturedFrames];
  const int count = backtrace(addresses, kMaxCapturedFrames);
  CrashStacktrace trace;
  trace.frames.reserve(count > 0 ? static_cast<std::size_t>(count) : 0);
  // backtrace lists the innermost call first; the report wants the outermost first.
  for (int k = count - 1; k >= 0; --k) {
    CrashFrame frame;
    frame.instruction_addr = hex_address(addresses[k]);
    Dl_info info{};
    // dladdr returns 0 when the address lies in no loaded object, and the frame then carries its
    // address alone. When the object is known but no symbol matches, dli_sname and dli_saddr are
    // null, so each field is tested separately.
    if (dladdr(addresses[k], &info) != 0) {
      frame.function = demangled(info.dli_sname);
      if (info.dli_fname != nullptr) frame.module = std::string(info.dli_fname);
      if (info.dli_fbase != nullptr) frame.image_addr = hex_address(info.dli_fbase);
      if (info.dli_saddr != nullptr) frame.symbol_addr = hex_address(info.dli_saddr);
    }
    trace.frames.push_back(std::move(frame));
  }
  return trace;
}

CrashEvent native_panic_event(CrashException reduced) {
  CrashEvent event = new_crash_event();
  event.level = "fatal";
  event.message = "app_crashed";
  event.platform = "native";
  // The fingerprint holds no part of the panic's message, so panics with different texts carry the
  // same one.
  event.fingerprint = {"app_crashed", std::string(kNativePanicErrorCode)};
  event.exception = CrashExceptionList{{std::move(reduced)}};
  event.tags = {
      {"bw_contract", std::string(kReliabilityContractTag)},
      {"bw_redaction_version", "1"},
      {"bw_event", "app_crashed"},
      {"bw_platform", "windows"},
      {"bw_os", "windows"},
      {"bw_arch", "x86_64"},
      {"bw_operation", "startup"},
      {"bw_stage", "runtime"},
      {"bw_outcome", "crashed"},
      {"bw_error_code", std::string(kNativePanicErrorCode)},
      {"bw_crash_kind", std::string(kNativePanicCrashKind)},
      {"bw_duration_bucket", "not_measured"},
      {"bw_count_bucket", "one"},
  };
  return event;
}

// The log line comes first and does not depend on the reporting switch. The exception record is
// reduced before any event is built from it, so the client receives only the reduced form.
void report_native_panic(App& app, const NativePanic& panic, bool with_stack) {
  // The hook runs while a thread is failing: nothing it does may throw past it.
  try {
    const std::string description = sanitize_log_text(panic.description());
    (void)append_observability_log(app, "ERROR", std::string(kNativePanicCrashKind) + " " + description);
    CrashException record;
    record.type = std::string(kNativePanicExceptionType);
    record.value = panic.message.value_or("panic");
    if (with_stack) {
      if (CrashStacktrace trace = capture_current_stacktrace(); !trace.frames.empty()) record.stacktrace = std::move(trace);
    }
    CrashException reduced = sanitize_diagnostic_detail(std::move(record));
    const ReportingState& state = reporting_state();
    if (state.enabled.load() && state.active.load() && reliability_event_allowed("app_crashed", kNativePanicErrorCode)) {
      if (const CrashReportClient* client = bound_crash_report_client()) {
        client->capture_event(native_panic_event(std::move(reduced)));
      }
    }
    // The flush also runs when this event was not admitted, which gives events captured earlier
    // their chance to leave within the budget.
    if (state.enabled.load()) {
      if (const CrashReportClient* client = bound_crash_report_client()) client->flush(kCrashReportBudget);
    }
  } catch (...) {
  }
}

namespace {

// The application whose data folder receives the hook's log lines; none once it has gone.
std::atomic<App*>& panic_report_app() {
  static std::atomic<App*> app{nullptr};
  return app;
}

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Filled before the handler is installed; the handler only reads it.
char g_marker_path[4096];
// While this is 0 the handler opens no file, though it still restores the previous action and
// raises the signal again.
volatile sig_atomic_t g_marker_ready = 0;
// The reporting switch, read by the handler (a lock-free atomic is async-signal-safe): a crash
// while reporting is off leaves no pending report, so turning reporting on later never sends it.
const std::atomic<bool>* g_reporting_enabled = nullptr;
// Indexed like kFatalSignals: entry k is the action that was in force for signal k before this
// handler.
struct sigaction g_previous_actions[std::size(kFatalSignals)];

// Only async-signal-safe calls: open, write, close, sigaction, raise.
void on_fatal_signal(int signal_number) {
  if (g_marker_ready != 0 && g_reporting_enabled != nullptr && g_reporting_enabled->load()) {
    const int fd = ::open(g_marker_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      // Formats by hand, since snprintf is not async-signal-safe. Signal 11 gives the digits in
      // reverse, which are then copied back to front, and the file holds "signal 11" and a
      // newline. The count == 0 test makes even a zero value yield one digit.
      char text[24] = "signal ";
      std::size_t length = 7;
      char digits[12];
      std::size_t count = 0;
      for (unsigned value = static_cast<unsigned>(signal_number); count == 0 || value != 0; value /= 10) {
        digits[count++] = static_cast<char>('0' + value % 10);
      }
      while (count > 0) text[length++] = digits[--count];
      text[length++] = '\n';
      (void)!::write(fd, text, length);
      ::close(fd);
    }
  }
  // The previous action must be back before the raise, or the signal would enter this handler
  // again. The signal is blocked while its handler runs, so the raised one is delivered on return.
  for (std::size_t k = 0; k < std::size(kFatalSignals); ++k) {
    if (kFatalSignals[k] == signal_number) ::sigaction(signal_number, &g_previous_actions[k], nullptr);
  }
  ::raise(signal_number);
}

std::terminate_handler g_previous_terminate = nullptr;

// An exception that escaped everything else is a panic too; the hook's flush lets its report leave
// before the process ends.
[[noreturn]] void on_terminate() {
  // A second terminate on the same thread, for instance from within the report, skips the
  // reporting and goes straight to the previous handler.
  static thread_local bool terminating = false;
  if (!terminating) {
    terminating = true;
    NativePanic panic{std::nullopt, "terminate"};
    if (std::exception_ptr current = std::current_exception()) {
      try {
        // Rethrowing is the way to reach the exception's text. One not derived from std::exception
        // leaves the message empty, and the crash record then says "panic".
        std::rethrow_exception(current);
      } catch (const std::exception& e) {
        panic.message = e.what();
      } catch (...) {
      }
    }
    raise_native_panic(panic);
    // Reported already: the abort that follows must not leave a second report for the next run.
    if (reporting_state().enabled.load() && reporting_state().active.load()) remove_fatal_signal_marker();
  }
  if (g_previous_terminate != nullptr) g_previous_terminate();
  std::abort();
}

}  // namespace

// A path that does not fit the buffer with its terminator changes nothing. Otherwise the ready
// flag is lowered before the path is replaced and raised after the copy.
void install_fatal_signal_marker(const std::filesystem::path& marker) {
  const std::string& text = marker.native();
  if (text.size() >= sizeof g_marker_path) return;
  g_marker_ready = 0;
  g_reporting_enabled = &reporting_state().enabled;
  std::memcpy(g_marker_path, text.c_str(), text.size() + 1);
  g_marker_ready = 1;
  static std::once_flag once;
  // A second pass would save on_fatal_signal as its own previous action, and the handler would
  // then raise into itself without end.
  std::call_once(once, [] {
    for (std::size_t k = 0; k < std::size(kFatalSignals); ++k) {
      struct sigaction action{};
      action.sa_handler = on_fatal_signal;
      sigemptyset(&action.sa_mask);
      ::sigaction(kFatalSignals[k], &action, &g_previous_actions[k]);
    }
  });
}

// Disarms the handler's file writing only: the handlers stay installed and a marker already on
// disk is not deleted.
void remove_fatal_signal_marker() { g_marker_ready = 0; }

std::optional<int> take_fatal_signal_marker(const std::filesystem::path& marker) {
  const int fd = ::open(marker.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  char text[32];
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  // Removed before its content is checked, so a malformed marker is dropped as well and not read
  // at every start.
  std::error_code ignored;
  std::filesystem::remove(marker, ignored);
  if (n <= 7 || std::strncmp(text, "signal ", 7) != 0) return std::nullopt;
  int number = 0;
  // The bound stops a long run of digits from overflowing: no more are taken once the number
  // reaches 1000. "signal 11" goes 0, 1, 11 and ends at the newline.
  for (ssize_t k = 7; k < n && text[k] >= '0' && text[k] <= '9' && number < 1000; ++k) number = number * 10 + (text[k] - '0');
  return number;
}

void report_previous_fatal_signal(App& app) {
  auto dir = resolve_observability_dir(app);
  if (!dir) return;
  const std::optional<int> signal_number = take_fatal_signal_marker(*dir / kNativeCrashMarkerFileName);
  if (!signal_number) return;
  const char* name = sigabbrev_np(*signal_number);
  // No stack is taken, because the current thread's calls have nothing to do with the run that
  // died.
  report_native_panic(app,
                      NativePanic{"fatal signal " + std::string(name != nullptr ? name : std::to_string(*signal_number)),
                                  "previous run"},
                      false);
}

void install_native_panic_hook(App& app) {
  panic_report_app().store(&app);
  // Without a folder there is no signal marker, but the panic and terminate hooks are still
  // installed.
  if (auto dir = resolve_observability_dir(app)) install_fatal_signal_marker(*dir / kNativeCrashMarkerFileName);
  static std::once_flag once;
  std::call_once(once, [] {
    set_panic_hook([previous = take_panic_hook()](const NativePanic& panic) {
      if (App* target = panic_report_app().load()) report_native_panic(*target, panic);
      if (previous) previous(panic);
    });
    g_previous_terminate = std::set_terminate(on_terminate);
  });
}

void release_native_panic_hook(App& app) {
  App* expected = &app;
  // Acts only if this application is still the current one. If A was installed and then B,
  // releasing A leaves B's pointer and marker in place.
  if (panic_report_app().compare_exchange_strong(expected, nullptr)) remove_fatal_signal_marker();
}

}  // namespace bw::app
