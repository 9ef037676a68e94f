/*
 * Turns a DSN into an endpoint and an authentication header, and posts events there from detached
 * threads. A captured event runs through the before-send step on the caller's thread, is counted
 * in a shared slot counter and then moves into its own sender thread, which serializes and posts
 * it. The first sender to get that far loads libcurl at run time, and later ones share the result.
 * The reporting switch is checked before the thread starts and again just before posting, with a
 * generation number to notice a toggle in between. A flush waits for the slot counter to reach
 * zero.
 */
#include "app/observability/crash_report_client.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <type_traits>

#include "app/observability/reporting_switch.h"
#include "brightwake/foundation/version.h"

namespace bw::app {

namespace {

constexpr std::string_view kDsnError = "crash report endpoint does not parse: ";

// The reasons passed in are fixed phrases that quote nothing from the DSN, which is how the key
// stays out of error texts.
Failure<std::string> dsn_error(std::string_view reason) { return fail(std::string(kDsnError) + std::string(reason)); }

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_loopback_host(std::string_view host) {
  return host == "localhost" || host == "[::1]" || host.starts_with("127.");
}

bool is_host_name(std::string_view host) {
  if (host.empty()) return false;
  // An IPv6 host keeps its brackets, so the endpoint can append ":port" to it directly. Only the
  // characters inside are checked, not the structure of the address.
  if (host.front() == '[') {
    if (host.size() < 3 || host.back() != ']') return false;
    for (char c : host.substr(1, host.size() - 2)) {
      if (!is_hex_digit(c) && c != ':' && c != '.') return false;
    }
    return true;
  }
  for (char c : host) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter && !is_digit(c) && c != '.' && c != '-') return false;
  }
  return true;
}

std::string client_name() { return "brightwake/" + std::string(kVersion); }

// The one copy of the library the senders use, loaded by the first of them.
const Result<std::shared_ptr<const CurlLibrary>>& curl_library() {
  // Initialized once, with other senders waiting meanwhile. A failure is kept as well: if the
  // library does not load for the first sender, later ones drop their envelopes without another
  // try.
  static const auto* library = new Result<std::shared_ptr<const CurlLibrary>>(open_curl_library(kCurlLibraryFile));
  return *library;
}

// Without a write callback libcurl prints the response to standard output. Returning less than
// size * count would make it abort the transfer.
size_t discard_body(char*, size_t size, size_t count, void*) { return size * count; }

// The senders still running, for a flush to wait on; their number has no bound.
struct SenderSlots {
  std::mutex mutex;
  std::condition_variable idle;
  std::size_t running = 0;
};

// Never freed: detached senders may still finish while the process ends.
SenderSlots& sender_slots() {
  static auto* slots = new SenderSlots;
  return *slots;
}

void release_sender_slot() {
  SenderSlots& slots = sender_slots();
  {
    std::lock_guard lock(slots.mutex);
    --slots.running;
  }
  slots.idle.notify_all();
}

std::atomic<const CrashReportClient*>& bound_client() {
  static std::atomic<const CrashReportClient*> client{nullptr};
  return client;
}

}  // namespace

// The calls are reached through these pointers, so the program starts even where libcurl is not
// installed. The header supplies just types and constants. open_curl_library returns a table only
// when all pointers are set.
struct CurlLibrary {
  void* handle = nullptr;
  CURLcode (*global_init)(long) = nullptr;
  CURL* (*easy_init)() = nullptr;
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...) = nullptr;
  CURLcode (*easy_perform)(CURL*) = nullptr;
  void (*easy_cleanup)(CURL*) = nullptr;
  curl_slist* (*slist_append)(curl_slist*, const char*) = nullptr;
  void (*slist_free_all)(curl_slist*) = nullptr;
};

// RTLD_NOW resolves function symbols during the load, so an incompatible library fails here with a
// message and not in the middle of a send.
Result<std::shared_ptr<const CurlLibrary>> open_curl_library(const std::string& file) {
  // Never closed: a library that keeps threads or handlers of its own must not be unmapped under them.
  void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    // dlerror may return null, and adding a null pointer to a std::string is undefined, hence the
    // fallback word.
    const char* why = ::dlerror();
    return fail("crash reports cannot be sent: " + file + " did not load (" + (why != nullptr ? why : "unknown") + ")");
  }
  auto library = std::make_shared<CurlLibrary>();
  library->handle = handle;
  bool complete = true;
  std::string missing;
  // Casts the symbol to the type of the member it fills, so the member declaration alone fixes the
  // signature. Only the first missing name is kept for the message.
  auto look_up = [&](auto& call, const char* name) {
    void* found = ::dlsym(handle, name);
    if (found == nullptr && complete) {
      complete = false;
      missing = name;
    }
    call = reinterpret_cast<std::remove_reference_t<decltype(call)>>(found);
  };
  look_up(library->global_init, "curl_global_init");
  look_up(library->easy_init, "curl_easy_init");
  look_up(library->easy_setopt, "curl_easy_setopt");
  look_up(library->easy_perform, "curl_easy_perform");
  look_up(library->easy_cleanup, "curl_easy_cleanup");
  look_up(library->slist_append, "curl_slist_append");
  look_up(library->slist_free_all, "curl_slist_free_all");
  if (!complete) return fail("crash reports cannot be sent: " + file + " has no " + missing);
  // Must succeed before the first easy_init. The senders get here through curl_library(), which
  // runs it once for all of them.
  if (library->global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    return fail("crash reports cannot be sent: " + file + " did not start");
  }
  return std::shared_ptr<const CurlLibrary>(std::move(library));
}

// Cuts the text from the outside in: scheme, then authority and project at the first slash, then
// key and host at the last "@", then the port. For "localhost:9000/42" after the key, the host is
// "localhost", the port 9000 and the project "42".
Result<CrashReportDsn> parse_crash_report_dsn(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return dsn_error("it holds a space or control character");
  }
  const std::size_t scheme_end = text.find("://");
  if (scheme_end == std::string_view::npos) return dsn_error("no scheme");
  CrashReportDsn dsn;
  dsn.scheme = std::string(text.substr(0, scheme_end));
  if (dsn.scheme != "https" && dsn.scheme != "http") return dsn_error("the scheme must be https");
  std::string_view rest = text.substr(scheme_end + 3);
  if (rest.find_first_of("?#") != std::string_view::npos) return dsn_error("query or fragment");
  const std::size_t path_start = rest.find('/');
  if (path_start == std::string_view::npos) return dsn_error("no project id");
  const std::string_view authority = rest.substr(0, path_start);
  const std::string_view project = rest.substr(path_start + 1);
  // Splitting at the last "@" leaves an earlier one inside the key, where the hexadecimal check
  // rejects it.
  const std::size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return dsn_error("no public key");
  const std::string_view key = authority.substr(0, at);
  // The older "key:secret" form fails here too, since a colon is not a hexadecimal digit.
  if (key.size() != 32 || !std::all_of(key.begin(), key.end(), is_hex_digit)) {
    return dsn_error("the public key must be 32 hexadecimal digits");
  }
  dsn.public_key = std::string(key);
  std::string_view host_port = authority.substr(at + 1);
  const std::size_t colon = host_port.rfind(':');
  // A colon starts a port only when no "]" follows it. In "[::1]" the last colon lies inside the
  // brackets, so there is no port; in "[::1]:8080" it lies after them and the port is 8080.
  if (colon != std::string_view::npos && host_port.find(']', colon) == std::string_view::npos) {
    const std::string_view port = host_port.substr(colon + 1);
    // At most five digits means at most 99999, so std::stoul below can neither throw nor overflow
    // before the range check.
    if (port.empty() || port.size() > 5 || !std::all_of(port.begin(), port.end(), is_digit)) {
      return dsn_error("bad port");
    }
    const unsigned long number = std::stoul(std::string(port));
    if (number == 0 || number > 65535) return dsn_error("bad port");
    dsn.port = static_cast<std::uint16_t>(number);
    host_port = host_port.substr(0, colon);
  }
  if (!is_host_name(host_port)) return dsn_error("bad host");
  dsn.host = std::string(host_port);
  // Plain HTTP passed the scheme check above and can be judged only now that the host is known.
  if (dsn.scheme == "http" && !is_loopback_host(dsn.host)) return dsn_error("the scheme must be https");
  // The id stays text and is never converted, so 20 digits cannot overflow. A second slash in the
  // path also fails here, as it is not a digit.
  if (project.empty() || project.size() > 20 || !std::all_of(project.begin(), project.end(), is_digit)) {
    return dsn_error("the project id must be a number");
  }
  dsn.project_id = std::string(project);
  return dsn;
}

Result<CrashReportTransport> configure_crash_report_dsn(const CrashReportOptions& options) {
  auto dsn = parse_crash_report_dsn(options.dsn);
  if (!dsn) return dsn.failure();
  CrashReportTransport transport;
  transport.authentication =
      "Sentry sentry_version=7, sentry_client=" + client_name() + ", sentry_key=" + dsn->public_key;
  const std::uint16_t default_port = dsn->scheme == "https" ? 443 : 80;
  transport.endpoint = dsn->scheme + "://" + dsn->host;
  // The scheme's own port is left out: https with 443 adds nothing, while https with 8443 adds
  // ":8443".
  if (dsn->port && *dsn->port != default_port) transport.endpoint += ":" + std::to_string(*dsn->port);
  transport.endpoint += "/api/" + dsn->project_id + "/envelope/";
  return transport;
}

void spawn_envelope_sender(const CrashReportTransport& transport, CrashEvent event) {
  const ReportingState& state = reporting_state();
  if (!state.enabled.load()) return;
  // Taken on the caller's thread, so a toggle that happens while the sender is still starting is
  // noticed.
  const std::uint64_t generation = state.generation.load();
  SenderSlots& slots = sender_slots();
  {
    std::lock_guard lock(slots.mutex);
    // Counted before the thread exists. If the thread counted itself, a flush called right after
    // this function could see zero and return too early.
    ++slots.running;
  }
  try {
    // The lambda owns copies of everything it uses, because the detached thread can outlive the
    // caller's transport.
    std::thread([event = std::move(event), generation, endpoint = transport.endpoint,
                 authentication = transport.authentication] {
      // An exception leaving a thread function ends the process through std::terminate, so nothing
      // may escape here. The slot is released after the catch, on success and failure alike.
      try {
        send_crash_report_envelope(event, generation, endpoint, authentication);
      } catch (...) {
        // A sender that fails only loses its own envelope.
      }
      release_sender_slot();
    }).detach();
  } catch (const std::system_error&) {
    // The lambda never ran, so the slot it would have released is given back here.
    release_sender_slot();
  }
}

void send_crash_report_envelope(const CrashEvent& event, std::uint64_t generation, const std::string& endpoint,
                                const std::string& authentication) {
  std::string body;
  try {
    body = serialize_crash_envelope(event);
  } catch (const std::bad_alloc&) {
    return;
  }
  const auto& library = curl_library();
  if (!library) return;
  const CurlLibrary& c = **library;
  CURL* curl = c.easy_init();
  if (curl == nullptr) return;
  const ReportingState& state = reporting_state();
  // Loading the library may have taken a while, so the switch is read again as late as possible.
  // An envelope taken at generation 4 is dropped when the counter now reads 5, even if reporting
  // is on again.
  if (!state.enabled.load() || state.generation.load() != generation) {
    c.easy_cleanup(curl);
    return;
  }
  const std::string auth_header = "X-Sentry-Auth: " + authentication;
  curl_slist* headers = c.slist_append(nullptr, auth_header.c_str());
  if (headers != nullptr) {
    // A failed append returns null and leaves the old list intact. Assigning the result straight
    // to headers would lose that list, so it goes through "more" first.
    curl_slist* more = c.slist_append(headers, "Content-Type: application/x-sentry-envelope");
    if (more != nullptr) headers = more;
    // Without this, a larger body waits a second for a "100 Continue" out of the 2-second budget.
    more = c.slist_append(headers, "Expect:");
    if (more != nullptr) headers = more;
  }
  const std::string agent = client_name();
  c.easy_setopt(curl, CURLOPT_URL, endpoint.c_str());
  c.easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are not followed, so the authentication header and the body go only to the
  // configured endpoint. The suffix in 0L matters: easy_setopt is variadic and reads a long.
  c.easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  // Sender threads must not use signals for time-outs.
  c.easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  c.easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(kCrashReportBudget.count()));
  c.easy_setopt(curl, CURLOPT_USERAGENT, agent.c_str());
  c.easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  c.easy_setopt(curl, CURLOPT_POST, 1L);
  // libcurl keeps this pointer without copying the bytes, so body must stay alive and unchanged
  // until easy_perform returns. The explicit size below spares it a strlen and allows zero bytes
  // in the body.
  c.easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
  c.easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  c.easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard_body);
  c.easy_perform(curl);
  // The handle refers to this list during the transfer, so it can be freed only after
  // easy_perform.
  c.slist_free_all(headers);
  c.easy_cleanup(curl);
}

bool flush_crash_report_senders(std::chrono::milliseconds timeout) {
  SenderSlots& slots = sender_slots();
  std::unique_lock lock(slots.mutex);
  // The predicate is tested before the first wait, so an idle process returns true at once, and
  // spurious wake-ups do not end the wait. Senders started meanwhile count too.
  return slots.idle.wait_for(lock, timeout, [&] { return slots.running == 0; });
}

Result<CrashReportClient> CrashReportClient::start(CrashReportOptions options) {
  auto transport = configure_crash_report_dsn(options);
  if (!transport) return transport.failure();
  return CrashReportClient(std::move(options), std::move(*transport));
}

void CrashReportClient::capture_event(CrashEvent event) const {
  // Without a before_send function the event passes unchanged. An empty result from it discards
  // the event before a thread is started.
  std::optional<CrashEvent> kept = options_.before_send ? options_.before_send(std::move(event)) : std::move(event);
  if (kept) spawn_envelope_sender(transport_, std::move(*kept));
}

const CrashReportClient* bound_crash_report_client() { return bound_client().load(); }

// The first client bound wins; the exchange succeeds only while the pointer is null. A later one
// is deleted and changes nothing. The winner is never freed, so pointers from
// bound_crash_report_client() stay valid.
void bind_crash_report_client(CrashReportClient client) {
  auto* owned = new CrashReportClient(std::move(client));
  const CrashReportClient* expected = nullptr;
  if (!bound_client().compare_exchange_strong(expected, owned)) delete owned;
}

}  // namespace bw::app
