// Writing and reading the heartbeat document, stall markers and the pending-stall report.
#include "app/observability/heartbeat.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <mutex>

#include "app/fs/atomic_file.h"
#include "app/kf2/cache/cache_dir.h"
#include "app/kf2/cache/entry_wrapper.h"
#include "app/observability/observability_log.h"
#include "app/observability/reporting_switch.h"
#include "app/shell/app.h"
#include "brightwake/core/text/line_split.h"
#include "brightwake/foundation/text.h"
#include "brightwake/json/record.h"

namespace bw::app {

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kMaxI64 = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMinI64 = std::numeric_limits<std::int64_t>::min();

// When the subtraction overflows, the sign of b tells the direction: subtracting a negative number
// can only exceed the maximum, subtracting a positive one can only pass the minimum. 0 minus
// kMinI64 gives kMaxI64, and -2 minus kMaxI64 gives kMinI64.
std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (__builtin_sub_overflow(a, b, &out)) return b < 0 ? kMaxI64 : kMinI64;
  return out;
}

// The document is one JSON object: the record's array form is no heartbeat document.
Result<HeartbeatState> read_heartbeat_document(std::string_view text) {
  json::TextReader reader(text);
  HeartbeatState state;
  // Checked before read_contract, which would otherwise take the array form, and reported with the
  // reader's own error text.
  if (reader.peek_token() == '[') {
    reader.invalid_type(HeartbeatState::json_record().expected());
    return fail(reader.error_text());
  }
  // Both calls must succeed; on failure the partly filled state is dropped and only the error is
  // returned.
  if (!json::read_contract(state, reader) || !reader.finish()) return fail(reader.error_text());
  return state;
}

}  // namespace

// The same record writes the heartbeat file and reads it back, so renaming a field here also
// affects files already on disk from an earlier run.
const json::RecordSpec& HeartbeatState::json_record() {
  using json::field;
  using H = HeartbeatState;
  static const json::RecordSpec record_spec("HeartbeatState", {
                                                                  field("running", &H::running),
                                                                  field("timestampMs", &H::timestampMs),
                                                                  field("operation", &H::operation),
                                                                  field("release", &H::release),
                                                                  field("route", &H::route),
                                                                  field("reason", &H::reason),
                                                                  field("reportedAtMs", &H::reportedAtMs).defaulted(),
                                                              });
  return record_spec;
}

// Absent members are not filled in here. observability_heartbeat supplies the defaults, so a
// caller may send only what it knows.
const json::RecordSpec& HeartbeatPayload::json_record() {
  using json::field;
  using P = HeartbeatPayload;
  static const json::RecordSpec record_spec("HeartbeatPayload", {
                                                                    field("timestampMs", &P::timestampMs),
                                                                    field("operation", &P::operation),
                                                                    field("release", &P::release),
                                                                    field("route", &P::route),
                                                                });
  return record_spec;
}

// state decides what the marker means: "shutdown" closes the run, and another value, or none,
// leaves it marked as running.
const json::RecordSpec& StallMarkerPayload::json_record() {
  using json::field;
  using P = StallMarkerPayload;
  static const json::RecordSpec record_spec("StallMarkerPayload", {
                                                                      field("timestampMs", &P::timestampMs),
                                                                      field("reason", &P::reason),
                                                                      field("operation", &P::operation),
                                                                      field("state", &P::state),
                                                                  });
  return record_spec;
}

const json::RecordSpec& PendingStall::json_record() {
  using json::field;
  using P = PendingStall;
  static const json::RecordSpec record_spec("PendingStall", {
                                                                field("ageMs", &P::ageMs),
                                                                field("operation", &P::operation),
                                                                field("reason", &P::reason),
                                                                field("release", &P::release),
                                                                field("route", &P::route),
                                                                field("timestampMs", &P::timestampMs),
                                                            });
  return record_spec;
}

const json::RecordSpec& DiagnosticsState::json_record() {
  using json::field;
  using D = DiagnosticsState;
  static const json::RecordSpec record_spec("DiagnosticsState", {
                                                                    field("enabled", &D::enabled),
                                                                    field("sentryConfigured", &D::sentryConfigured),
                                                                    field("sentryActive", &D::sentryActive),
                                                                    field("environment", &D::environment),
                                                                    field("release", &D::release),
                                                                    field("pendingStall", &D::pendingStall),
                                                                });
  return record_spec;
}

Status write_heartbeat_state(App& app, const HeartbeatState& state) {
  // Written in place, every few seconds: no temporary file and no flush. One writer at a time, so
  // that a shorter document never lands on the tail of a longer one.
  static std::mutex writer;
  auto dir = resolve_observability_dir(app);
  if (!dir) return dir.failure();
  // Rendered before the lock is taken, so that a waiting writer is held up only by the file
  // operations.
  const std::string text = json::write_contract_pretty(state);
  const fs::path file = *dir / kHeartbeatFileName;
  const std::lock_guard<std::mutex> held(writer);
  // O_TRUNC empties the old document at opening, which is why the lock must already be held. The
  // mode 0644 applies only when the file is created.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return fail("failed to write heartbeat state: " + system_error_text(errno));
  // write_all hands back the error number itself, so the close() that follows cannot overwrite it
  // through errno.
  const int error_number =
      write_all(fd, ByteSpan(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  ::close(fd);
  if (error_number != 0) return fail("failed to write heartbeat state: " + system_error_text(error_number));
  return {};
}

// Replaces the whole document with a fresh one. reportedAtMs stays unset, so a stall reported
// earlier no longer blocks a new report once heartbeats have resumed and stopped again.
Status observability_heartbeat(App& app, const HeartbeatPayload& payload) {
  HeartbeatState state;
  state.running = true;
  // The clock is used only when the payload has no timestamp; a timestamp of 0 is kept as given.
  state.timestampMs = payload.timestampMs.value_or(now_unix_millis_signed());
  state.operation = sanitize_log_text(payload.operation.value_or("idle"));
  state.release = sanitize_log_text(payload.release.value_or(release_identifier()));
  state.route = sanitize_log_text(payload.route.value_or("main"));
  state.reason = "heartbeat";
  return write_heartbeat_state(app, state);
}

// Overwrites the heartbeat file with the marker, so a stall found later carries the marker's
// reason instead of "heartbeat". The file is written before the log line, and a failed write
// returns without logging.
Status record_stall_marker(App& app, const StallMarkerPayload& payload) {
  const std::string marker_state = sanitize_log_text(payload.state.value_or("marker"));
  const std::string reason = sanitize_log_text(payload.reason.value_or("unknown"));
  const std::int64_t timestamp = payload.timestampMs.value_or(now_unix_millis_signed());
  // Compared after sanitizing and with exact case. "Shutdown" with a capital is an ordinary
  // marker: the run stays marked as running and the line is logged as WARN.
  const bool shutdown = marker_state == "shutdown";
  HeartbeatState state;
  state.running = !shutdown;
  state.timestampMs = timestamp;
  state.operation = sanitize_log_text(payload.operation.value_or("unknown"));
  state.release = release_identifier();
  state.route = "main";
  state.reason = reason;
  // A clean end is marked as already reported as well as not running. Either mark alone makes
  // observability_get_diagnostics_state skip the document.
  if (shutdown) state.reportedAtMs = timestamp;
  if (auto written = write_heartbeat_state(app, state); !written) return written;
  // Uses the sanitized values, never the payload's raw text, since this line goes to the log.
  return append_observability_log(
      app, shutdown ? "DEBUG" : "WARN",
      "stall_marker state=" + marker_state + " reason=" + reason + " operation=" + state.operation);
}

// Text that does not parse as a whole number gives the default. A number below the minimum, zero
// and negative ones included, is raised to the minimum, so a setting cannot turn slow heartbeats
// into constant stalls.
std::int64_t parse_stall_threshold(std::string_view text) {
  const std::optional<std::int64_t> value = core::parse_signed_decimal_integer<std::int64_t>(trim(text));
  return value ? std::max(*value, kMinStallThresholdMs) : kDefaultStallThresholdMs;
}

// Not a pure query: when it finds a stall that has not been reported, it stamps the heartbeat file
// and writes a log line. The early returns hand back the reporting settings without a
// pendingStall.
Result<DiagnosticsState> observability_get_diagnostics_state(App& app) {
  DiagnosticsState answer;
  const ReportingState& reporting = reporting_state();
  answer.enabled = reporting.enabled.load();
  // True for a setting that is not blank, whether or not it parses as a DSN. sentryActive below
  // comes from the shared reporting state and can differ from it.
  answer.sentryConfigured = !trim(app.context().settings.crash_report_endpoint).empty();
  answer.sentryActive = reporting.active.load();
  answer.environment = release_channel();
  answer.release = release_identifier();

  auto dir = resolve_observability_dir(app);
  if (!dir) return dir.failure();
  const fs::path file = *dir / kHeartbeatFileName;
  struct stat info{};
  // No heartbeat file yet, as on a first run, is a normal state and not an error.
  if (::stat(file.c_str(), &info) != 0) return answer;

  auto bytes = read_whole_file(file, "");
  if (!bytes) return fail("failed to read heartbeat state: " + system_error_text(errno));
  auto document = read_heartbeat_document(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  if (!document) return fail("failed to parse heartbeat state: " + document.error());

  const std::int64_t now = now_unix_millis_signed();
  // The timestamp comes from a file and can be any 64-bit value, so a plain subtraction could
  // overflow. With now at 50000 and a timestamp of 20000 the age is 30000; a timestamp ahead of
  // the clock gives a negative age.
  const std::int64_t age = saturating_sub(now, document->timestampMs);
  // A run that ended in order, or a stall already handed out, is not pending.
  if (!document->running || document->reportedAtMs) return answer;
  // An age equal to the threshold already counts as a stall.
  if (age < parse_stall_threshold(kStallThresholdText)) return answer;

  // Stamped and saved before the stall goes into the answer, so a later call finds the mark and
  // does not report the same stall again. If the save fails, the caller gets the error and no
  // stall. The other members are written back as read, so the original timestamp survives.
  document->reportedAtMs = now;
  if (auto written = write_heartbeat_state(app, *document); !written) return written.failure();
  // Filled by position, so the order must match the member declarations of PendingStall. Swapping
  // two of its string members there would still compile and put the texts in the wrong fields.
  answer.pendingStall = PendingStall{age,           document->operation, document->reason,
                                     document->release, document->route, document->timestampMs};
  if (auto logged = append_observability_log(
          app, "WARN", "pending_stall ageMs=" + std::to_string(age) + " operation=" + document->operation);
      !logged) {
    return logged.failure();
  }
  return answer;
}

}  // namespace bw::app
