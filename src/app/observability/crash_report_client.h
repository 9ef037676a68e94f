// The crash-report client: parses the endpoint (a Sentry DSN), passes every event through the
// before-send step and hands what remains to the transport, which posts each envelope from a
// short-lived thread of its own.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/observability/crash_event.h"
#include "brightwake/foundation/result.h"

namespace bw::app {

// Every request of a sender thread ends within this time; a flush waits at most as long.
inline constexpr std::chrono::milliseconds kCrashReportBudget{2000};

struct CrashReportDsn {
  std::string scheme;
  std::string public_key;
  std::string host;
  std::optional<std::uint16_t> port;
  std::string project_id;
};

// Plain HTTP is accepted only for a loopback host. Messages never repeat the key.
Result<CrashReportDsn> parse_crash_report_dsn(std::string_view text);

using BeforeSend = std::function<std::optional<CrashEvent>(CrashEvent)>;

struct CrashReportOptions {
  std::string dsn;
  std::string release;
  std::string environment;
  BeforeSend before_send;
  double sample_rate = 1.0;
};

struct CrashReportTransport {
  // The "X-Sentry-Auth" value.
  std::string authentication;
  // "<scheme>://<host>[:port]/api/<project>/envelope/".
  std::string endpoint;
};

Result<CrashReportTransport> configure_crash_report_dsn(const CrashReportOptions& options);

// Hands the envelope to a new sender thread of its own and returns at once; dropped when reporting
// is off or when no thread can be started.
void spawn_envelope_sender(const CrashReportTransport& transport, CrashEvent event);

// The sender thread's body: posts the envelope unless reporting was switched off or toggled since
// `generation` was taken. Errors, time-outs and error statuses drop it silently.
void send_crash_report_envelope(const CrashEvent& event, std::uint64_t generation, const std::string& endpoint,
                                const std::string& authentication);

// The library envelopes are posted with. It is loaded by the first sender, not at start-up: with the
// libraries it needs in turn it would add milliseconds to every run of the program.
inline constexpr const char* kCurlLibraryFile = "libcurl.so.4";
struct CurlLibrary;
// Loads libcurl from `file` and looks up the calls the senders make; the failure says which file and why.
// A sender drops its envelope when the library is missing.
Result<std::shared_ptr<const CurlLibrary>> open_curl_library(const std::string& file);

// Waits until no sender thread is running or the timeout passes; true when none is left.
bool flush_crash_report_senders(std::chrono::milliseconds timeout);

class CrashReportClient {
 public:
  static Result<CrashReportClient> start(CrashReportOptions options);

  // Before-send step, then the transport; never blocks on the network.
  void capture_event(CrashEvent event) const;
  bool flush(std::chrono::milliseconds timeout) const { return flush_crash_report_senders(timeout); }

 private:
  CrashReportClient(CrashReportOptions options, CrashReportTransport transport)
      : options_(std::move(options)), transport_(std::move(transport)) {}

  CrashReportOptions options_;
  CrashReportTransport transport_;
};

// The process-wide client once one has been bound; bound at most once, kept until the process ends.
const CrashReportClient* bound_crash_report_client();
void bind_crash_report_client(CrashReportClient client);

}  // namespace bw::app
