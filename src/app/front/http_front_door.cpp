// HTTP front door over cpp-httplib, plain HTTP bound to 127.0.0.1 only.
#include "app/front/http_front_door.h"

#include <httplib.h>
#include <poll.h>
#include <sodium.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/front/http_connections.h"
#include "app/front/request_body_budget.h"
#include "app/lib/page_guard.h"
#include "app/lib/startup.h"
#include "brightwake/foundation/large_buffers.h"
#include "brightwake/foundation/text.h"
#include "brightwake/json/reader.h"

namespace bw::app {

namespace {

// What the open URL shows while the application has no web page of its own.
std::string no_page_text(const std::string& origin) {
  return "Brightwake: sailing-log analysis (imports, saved logs, wind, maneuvers, legs).\n"
         "This build serves no web page. Commands answer here over HTTP, with the token printed at start-up:\n\n"
         "  curl -X POST -H 'Authorization: Bearer TOKEN' -H 'Content-Type: application/json' -d '{}' \\\n"
         "       " + origin + "/ipc/incoming_log_batches\n\n"
         "POST /ipc/COMMAND takes the named arguments as a JSON object (other content types send a raw body);\n"
         "GET /events?token=TOKEN streams the events. From a terminal: brightwake invoke COMMAND --args JSON,\n"
         "or brightwake batch with one request a line.\n";
}

constexpr std::size_t kTokenBytes = 32;
// httplib's own limits on the bodies it reads for a handler: form fields (a longer form is refused
// with 413) and the parts of a multipart body.
constexpr std::size_t kFormBodyMax = 8192;
constexpr std::size_t kMultipartPartsMax = 1024;
// An idle event stream sends a comment this often, so a vanished page is noticed.
constexpr auto kEventKeepAlive = std::chrono::seconds(15);

std::string_view trim_ascii(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The value of cookie `name` in a Cookie header's value, or nothing.
std::string_view cookie_in(std::string_view header, std::string_view name) {
  std::string_view rest = header;
  while (!rest.empty()) {
    const std::size_t semi = rest.find(';');
    std::string_view pair = trim_ascii(rest.substr(0, semi));
    rest = semi == std::string_view::npos ? std::string_view{} : rest.substr(semi + 1);
    const std::size_t eq = pair.find('=');
    if (eq != std::string_view::npos && pair.substr(0, eq) == name) return pair.substr(eq + 1);
  }
  return {};
}

// Whether a query string ("a=1&token=...") holds `name` with a value the token check accepts.
template <class Accept>
bool query_has(std::string_view query, std::string_view name, const Accept& accept) {
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    if (pair.size() > name.size() && pair.starts_with(name) && pair[name.size()] == '=' &&
        accept(pair.substr(name.size() + 1))) {
      return true;
    }
  }
  return false;
}

// Characters of a header name (an HTTP token).
bool is_token_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// The fault of a head whose headers could be read two ways, or nothing. The Host, Origin and token
// checks are the door's guard, so each must see the one value there is; a body is framed one way only.
std::optional<std::string_view> framing_fault(const httplib::Request& req) {
  for (const auto& [name, value] : req.headers) {
    if (name.empty() || !std::all_of(name.begin(), name.end(), is_token_char)) return "\"Malformed header name\"";
  }
  if (req.get_header_value_count("Host") > 1) return "\"Repeated Host header\"";
  if (req.get_header_value_count("Origin") > 1) return "\"Repeated Origin header\"";
  // Which of two tokens would be checked is a matter of the parser's choice.
  if (req.get_header_value_count("Authorization") > 1) return "\"Repeated Authorization header\"";
  const bool has_length = req.has_header("Content-Length");
  if (has_length) {
    if (req.get_header_value_count("Content-Length") > 1) return "\"Repeated Content-Length header\"";
    const std::string length = req.get_header_value("Content-Length");
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(length.data(), length.data() + length.size(), value);
    if (length.empty() || ec != std::errc() || end != length.data() + length.size()) {
      return "\"Malformed Content-Length\"";
    }
  }
  if (req.has_header("Transfer-Encoding")) {
    if (has_length) return "\"Content-Length together with Transfer-Encoding\"";
    if (req.get_header_value_count("Transfer-Encoding") > 1 ||
        to_lower(req.get_header_value("Transfer-Encoding")) != "chunked") {
      return "\"Unsupported Transfer-Encoding\"";
    }
  }
  return std::nullopt;
}

bool is_json_content(const httplib::Request& req) {
  const std::string type = to_lower(req.get_header_value("Content-Type"));
  return type == "application/json" || type.starts_with("application/json;");
}

// A JSON reply longer than this goes out as it is formed rather than held whole beside its record.
constexpr std::size_t kWholeReplyMax = std::size_t{1} << 20;

// A reply's text kept while it stays within kWholeReplyMax, and its length in any case.
struct MeasuringSink : json::TextSink {
  void write(std::string_view piece) override {
    length += piece.size();
    if (length <= kWholeReplyMax) text.append(piece);
    else if (!text.empty()) text = std::string();
  }
  std::string text;
  std::size_t length = 0;
};

// Hands a reply's text to httplib in writes of about kWholeReplyMax, never past the length its
// head announced: false once a write failed or the text came out another length.
class StreamingSink : public json::TextSink {
 public:
  StreamingSink(httplib::DataSink& sink, std::size_t length) : sink_(sink), left_(length) {}
  void write(std::string_view piece) override {
    if (failed_) return;
    if (piece.size() > left_) {
      failed_ = true;
      return;
    }
    left_ -= piece.size();
    if (block_.size() + piece.size() > kWholeReplyMax && !flush()) return;
    if (piece.size() >= kWholeReplyMax) failed_ = !sink_.write(piece.data(), piece.size());
    else block_.append(piece);
  }
  bool finish() { return flush() && left_ == 0; }

 private:
  bool flush() {
    if (!failed_ && !block_.empty()) failed_ = !sink_.write(block_.data(), block_.size());
    block_.clear();
    return !failed_;
  }
  httplib::DataSink& sink_;
  std::size_t left_;
  std::string block_;
  bool failed_ = false;
};

// A range is cut from the whole body by httplib, so a ranged request keeps it whole.
bool sent_as_is(const httplib::Request& req) { return !req.has_header("Range"); }

void send_reply(Reply reply, httplib::Response& res, Executor& executor = sequential_executor(),
                const httplib::Request* req = nullptr) {
  switch (reply.form()) {
    case Reply::Form::json: {
      res.status = 200;
      if (req == nullptr || !sent_as_is(*req)) {
        // The body takes the reply's text over rather than a copy of it.
        res.body = reply.take_text(executor);
        res.set_header("Content-Type", "application/json");
        return;
      }
      // A long text is formed twice, measured and then sent as it is formed, so it is never held
      // whole beside its record (as a batch writes it) and its length still heads it. It goes out
      // uncompressed even to a client that accepts a coding (identity is always acceptable): over the
      // loopback door, compressing 100 MB took tens of seconds with the whole text held. A short
      // reply keeps its text, which httplib compresses as before for a client that asks.
      MeasuringSink measured;
      reply.write_json(measured, executor);
      if (measured.length <= kWholeReplyMax) {
        res.body = std::move(measured.text);
        res.set_header("Content-Type", "application/json");
        return;
      }
      auto kept = std::make_shared<const Reply>(std::move(reply));
      res.set_content_provider(
          measured.length, "application/json",
          [kept, &executor, length = measured.length](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            // Written whole in one call: a second call means the text came out shorter.
            if (offset != 0) return false;
            StreamingSink out(sink, length);
            kept->write_json(out, executor);
            return out.finish();
          });
      return;
    }
    case Reply::Form::bytes:
      res.status = 200;
      res.set_content(reinterpret_cast<const char*>(reply.data().data()), reply.data().size(),
                      "application/octet-stream");
      return;
    case Reply::Form::error_contract:
    case Reply::Form::error_text:
      res.status = 400;
      res.set_header("x-brightwake-error", reply.form() == Reply::Form::error_contract ? "contract" : "text");
      res.set_content(reply.error_json(), "application/json");
      return;
  }
}

BodyPace pace_of(const FrontDoorLimits& limits) {
  return {.timeout = limits.body_timeout,
          .floor_bytes_per_second = limits.body_floor_bytes_per_second,
          .grace = limits.body_floor_grace};
}

ConnectionLimits connection_limits_of(const FrontDoorLimits& limits) {
  ConnectionLimits connections = limits.connections;
  connections.body_first_bytes = limits.body_first_bytes;
  connections.body_pace = pace_of(limits);
  return connections;
}

// The times a body keeps to while it is read: its whole-body time limit and, after the grace, the
// floor's pace. The connection waits for more bytes no later than the sooner of them, so a body that
// stops is dropped on time as well as one that trickles.
class BodyClock {
 public:
  explicit BodyClock(const FrontDoorLimits& limits) : start_(std::chrono::steady_clock::now()), pace_(pace_of(limits)) {
    body_reading_started();
    await_after(0);
  }
  ~BodyClock() {
    bound_connection_reads(std::chrono::steady_clock::time_point::max());
    body_reading_ended();
  }
  BodyClock(const BodyClock&) = delete;
  BodyClock& operator=(const BodyClock&) = delete;

  // Whether a body of `received` bytes so far has fallen behind, or gave way to a faster one.
  bool behind(std::size_t received) const {
    return std::chrono::steady_clock::now() >= pace_.due(start_, received) || body_gave_way();
  }
  // The connection waits for the bytes after `received` no longer than the body may take for them.
  void await_after(std::size_t received) const { bound_connection_reads(pace_.due(start_, received)); }

 private:
  std::chrono::steady_clock::time_point start_;
  BodyPace pace_;
};

// The frames waiting for one event stream. New frames and the door's stop wake its thread through
// an eventfd, so that thread can wait for them and for the page going away in one poll.
struct EventStream {
  EventStream() : wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~EventStream() {
    if (wake >= 0) ::close(wake);
  }
  EventStream(const EventStream&) = delete;
  EventStream& operator=(const EventStream&) = delete;

  // Called with `mutex` held.
  void notify() const {
    const std::uint64_t one = 1;
    (void)!::write(wake, &one, sizeof one);
  }
  void drain() const {
    std::uint64_t count = 0;
    (void)!::read(wake, &count, sizeof count);
  }

  std::mutex mutex;
  std::deque<std::string> frames;
  bool closed = false;
  const int wake;
};

// Waits for frames, the door's stop or the keep-alive time; false once the page has gone (its side
// of the socket closed) or the door stops.
bool wait_for_frames(EventStream& stream, int socket) {
  const auto until = std::chrono::steady_clock::now() + kEventKeepAlive;
  for (;;) {
    {
      std::lock_guard lock(stream.mutex);
      if (stream.closed) return false;
      if (!stream.frames.empty()) return true;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
    pollfd watched[2] = {{stream.wake, POLLIN, 0}, {socket, POLLRDHUP, 0}};
    const int polled = ::poll(watched, socket >= 0 ? 2 : 1, static_cast<int>(std::max<long long>(left, 0)));
    if (polled < 0 && errno != EINTR) return false;
    if ((watched[1].revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0) return false;
    if (polled == 0) {
      std::lock_guard lock(stream.mutex);
      stream.frames.push_back(": keep-alive\n\n");
      return true;
    }
    if ((watched[0].revents & POLLIN) != 0) stream.drain();
  }
}

}  // namespace

Result<std::string> make_launch_token() {
  if (sodium_init() < 0) return fail("libsodium could not be initialised");
  unsigned char bytes[kTokenBytes];
  randombytes_buf(bytes, sizeof(bytes));
  char hex[kTokenBytes * 2 + 1];
  sodium_bin2hex(hex, sizeof(hex), bytes, sizeof(bytes));
  return std::string(hex);
}

bool token_matches(std::string_view presented, std::string_view expected) {
  // Only the length may leak; the launch token's length is public anyway.
  if (presented.size() != expected.size() || expected.empty()) return false;
  return sodium_memcmp(presented.data(), expected.data(), expected.size()) == 0;
}

struct HttpFrontDoor::Impl {
  Runtime& runtime;
  std::string token;
  FrontDoorLimits limits;
  RequestBodyBudget body_budget;
  HttpConnectionServer server;
  int port = 0;
  std::string host;    // "127.0.0.1:<port>"
  std::string origin;  // "http://127.0.0.1:<port>"
  std::string prefix;
  bool stopping = false;  // under streams_mutex
  std::mutex streams_mutex;
  std::vector<std::shared_ptr<EventStream>> streams;

  Impl(Runtime& r, std::string t, FrontDoorLimits l)
      : runtime(r),
        token(std::move(t)),
        limits(l),
        body_budget(l.body_budget_bytes),
        server(connection_limits_of(l)),
        prefix(build_path_prefix(r.app.context().build_id)) {}

  // A command carries the token in the Authorization header only. A GET may bring it in the query
  // (an event source cannot set headers; the open URL is a page load) or in the cookie that a page
  // load set.
  bool authorised(const httplib::Request& req) const {
    const std::string auth = req.get_header_value("Authorization");
    if (auth.starts_with("Bearer ") && token_matches(std::string_view(auth).substr(7), token)) return true;
    if (req.method != "GET") return false;
    if (req.has_param("token") && token_matches(req.get_param_value("token"), token)) return true;
    const std::string cookie = req.get_header_value("Cookie");
    return token_matches(cookie_in(cookie, kTokenCookie), token);
  }

  // Whether a complete head carries the token where authorised() looks for it, read from its bytes
  // before httplib reads them: only such a head takes a thread that commands run on. The door's
  // checks still come after, on httplib's reading of the head.
  bool head_carries_token(std::string_view head) const {
    const auto matches = [this](std::string_view presented) { return token_matches(presented, token); };
    const std::size_t request_end = head.find("\r\n");
    const std::string_view request_line = head.substr(0, request_end);
    const bool get = request_line.starts_with("GET ");
    const bool in_field = find_header_field(head, [&](const std::string& name, std::string_view value) {
      if (name == kTokenHeader && value.starts_with("Bearer ") && matches(value.substr(7))) return true;
      return get && name == "cookie" && matches(cookie_in(value, kTokenCookie));
    });
    if (in_field) return true;
    if (!get) return false;
    const std::string_view target = request_line.substr(4, request_line.find(' ', 4) - 4);
    const std::size_t question = target.find('?');
    return question != std::string_view::npos && query_has(target.substr(question + 1), "token", matches);
  }

  // Whether command_with_body reads the body a complete head announces, read from the head's bytes
  // as head_carries_token reads them: a name that is no command, or a length past the command's
  // ceiling, is answered from the head alone.
  bool reads_body_of(std::string_view head) const {
    constexpr std::string_view kCommandPath = "POST /ipc/";
    if (!head.starts_with(kCommandPath)) return false;
    const std::string_view rest = head.substr(kCommandPath.size());
    const std::string command(rest.substr(0, rest.find_first_of(" ?/\r")));
    if (runtime.table.find(command) == nullptr) return false;
    const std::size_t ceiling = takes_no_arguments(command) ? kNoArgumentsBodyMax : kMaxRequestBodyBytes;
    std::size_t length = 0;
    find_header_field(head, [&length](const std::string& name, std::string_view value) {
      if (name == "content-length") std::from_chars(value.data(), value.data() + value.size(), length);
      return false;
    });
    return length <= ceiling;
  }

  httplib::Server::HandlerResponse admit(const httplib::Request& req, httplib::Response& res) {
    if (auto fault = framing_fault(req)) {
      res.status = 400;
      res.set_content(std::string(*fault), "application/json");
      return httplib::Server::HandlerResponse::Handled;
    }
    // A foreign Host is a rebound DNS name; a foreign Origin is another site's page.
    if (req.get_header_value("Host") != host) {
      res.status = 403;
      res.set_content("\"Host not allowed\"", "application/json");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (req.has_header("Origin") && req.get_header_value("Origin") != origin) {
      res.status = 403;
      res.set_content("\"Origin not allowed\"", "application/json");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (!authorised(req)) {
      res.status = 401;
      res.set_content("\"Token required\"", "application/json");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  }

  CommandCall begin_call(const httplib::Request& req) const {
    CommandCall call;
    call.command = req.matches[1];
    if (req.has_header(std::string(kWindowHeader))) call.window = req.get_header_value(std::string(kWindowHeader));
    for (const auto& [name, value] : req.headers) {
      if (to_lower(name) == kTokenHeader || to_lower(name) == "cookie") continue;  // never hand on the token
      call.headers[to_lower(name)] = value;
    }
    return call;
  }

  // Named arguments from a JSON body; false once the rejection is sent. A command that reads its
  // arguments' text gets the body itself, checked as a parse would check it.
  bool take_json_arguments(CommandCall& call, std::string body, httplib::Response& res) {
    if (body.empty()) return true;
    if (runtime.table.reads_argument_text(call.command)) {
      json::TextReader reader(body);
      if (!reader.drop_value_noting_repeated_keys(call.args_repeat_a_key.emplace()) || !reader.finish()) {
        send_reply(Reply::error("invalid JSON arguments: " + reader.error_text()), res);
        return false;
      }
      call.args_text = std::move(body);
      return true;
    }
    auto args = json::parse_arguments(body, runtime.app.blocking_pool());
    if (!args) {
      send_reply(Reply::error("invalid JSON arguments: " + args.error()), res);
      return false;
    }
    call.args = std::move(*args);
    return true;
  }

  // A request without a body (httplib reads none for it).
  void command(const httplib::Request& req, httplib::Response& res) {
    CommandCall call = begin_call(req);
    if (!is_json_content(req)) call.body = RawBody{std::vector<std::uint8_t>(req.body.begin(), req.body.end())};
    else if (!take_json_arguments(call, req.body, res)) return;
    send_reply(runtime.shell.call(std::move(call)), res, runtime.app.blocking_pool(), &req);
  }

  // Room for `bytes` more of this connection's body: at once, or once slower bodies have given way
  // to it and given their room back; waiting for other bodies' room anyway when `wait`.
  bool take_room(BodyRoom& room, std::size_t bytes, bool wait) {
    if (room.grow(bytes, std::chrono::milliseconds(0))) return true;
    if (!server.make_way_for_this_body() && !wait) return false;
    return room.grow(bytes, limits.body_budget_wait, body_gave_way);
  }

  // The whole body into `out`, its room in the body budget taken first: the announced length, waited
  // for, or piece by piece as a chunked body grows. False when the reading failed or refused it (the
  // response then says so): a body past `ceiling` (413), no room (503), too slow (408).
  template <class Buffer>
  bool receive_body(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& read,
                    Buffer& out, std::size_t ceiling, BodyRoom& room) {
    const bool chunked = req.has_header("Transfer-Encoding");
    if (!chunked && !req.has_header("Content-Length")) return true;  // no body (httplib would read to the end)
    std::size_t announced = 0;
    if (!chunked) {
      // Its form was checked on admission.
      const std::string length = req.get_header_value("Content-Length");
      if (std::from_chars(length.data(), length.data() + length.size(), announced).ec != std::errc() ||
          announced > ceiling) {
        res.status = 413;
        return false;
      }
      // A body no longer than the loop's first bytes was read whole there: it holds no more room.
      if (announced > limits.body_first_bytes && !take_room(room, announced, true)) {
        res.status = body_gave_way() ? 408 : 503;
        return false;
      }
      out.reserve(announced);
      advise_huge_pages(out.data(), out.capacity());
    }
    // Started once the room is taken: a wait for room is not the client's slowness.
    const BodyClock clock(limits);
    int refusal = 0;
    const bool whole = read([&](const char* data, std::size_t length) {
      if (clock.behind(out.size())) {
        refusal = 408;
        return false;
      }
      if (length > ceiling - out.size()) {
        refusal = 413;
        return false;
      }
      if (chunked && out.size() + length > out.capacity()) {
        // Room for the doubled buffer, which is what the memory holds.
        const std::size_t grown = std::min(ceiling, std::max(out.capacity() * 2, out.size() + length));
        if (!take_room(room, grown - out.capacity(), false)) {
          refusal = body_gave_way() ? 408 : 503;
          return false;
        }
        out.reserve(grown);
      }
      const auto* bytes = reinterpret_cast<const typename Buffer::value_type*>(data);
      out.insert(out.end(), bytes, bytes + length);
      clock.await_after(out.size());
      return true;
    });
    if (!whole) {
      // A reading that failed at the clock's bound: the body came too slowly.
      if (refusal == 0 && clock.behind(out.size())) refusal = 408;
      out = Buffer();
      // httplib's own answer to a failed reading is 400.
      if (refusal != 0) res.status = refusal;
      return false;
    }
    if (req.get_header_value("Content-Type").starts_with("application/x-www-form-urlencoded") &&
        out.size() > kFormBodyMax) {
      res.status = 413;
      return false;
    }
    return true;
  }

  // A request with a body, received straight into a buffer of the announced length: no regrowing
  // copies of a body that carries a whole log, and its pages come in 2 MiB at a time. The body is
  // let go once its arguments are read. A name that is no command is answered without reading the
  // body, and a command without arguments takes no more than an empty argument object. Forms and
  // multipart bodies end as httplib's own reading ends them.
  void command_with_body(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& read) {
    CommandCall call = begin_call(req);
    if (runtime.table.find(call.command) == nullptr) {
      send_reply(runtime.shell.call(std::move(call)), res);
      return;
    }
    const std::size_t ceiling = takes_no_arguments(call.command) ? kNoArgumentsBodyMax : kMaxRequestBodyBytes;
    // Declared before the body, so it goes after it.
    BodyRoom room(body_budget);
    if (req.is_multipart_form_data()) {
      // The parts are not a command's body: the command gets an empty one.
      const BodyClock clock(limits);
      std::size_t parts = 0;
      std::size_t received = 0;
      if (!read([&parts](const httplib::MultipartFormData&) { return ++parts <= kMultipartPartsMax; },
                [&](const char*, std::size_t length) {
                  if (clock.behind(received)) return false;
                  clock.await_after(received += length);
                  return true;
                })) {
        if (clock.behind(received)) res.status = 408;
        return;
      }
      call.body = RawBody{};
    } else if (is_json_content(req)) {
      std::string body;
      if (!receive_body(req, res, read, body, ceiling, room)) return;
      if (!take_json_arguments(call, std::move(body), res)) return;
    } else {
      RawBody raw;
      if (!receive_body(req, res, read, raw.bytes, ceiling, room)) return;
      call.body = std::move(raw);
    }
    send_reply(runtime.shell.call(std::move(call)), res, runtime.app.blocking_pool(), &req);
  }

  void events(const httplib::Request& req, httplib::Response& res) {
    // The stream's frames are written on this thread, the connection's own.
    const int socket = connection_socket_of_this_thread();
    auto stream = std::make_shared<EventStream>();
    stream->frames.push_back(": ready\n\n");
    std::string window = req.has_param("window") ? req.get_param_value("window") : std::string(kMainWindowLabel);
    const std::uint64_t listener = runtime.app.listen(window, [stream](const Event& event) {
      std::lock_guard lock(stream->mutex);
      stream->frames.push_back("event: " + event.name + "\ndata: " + event.payload_json + "\n\n");
      stream->notify();
    });
    {
      std::lock_guard lock(streams_mutex);
      // A stream that begins while the door stops ends at once, or the stop would wait for it.
      if (stopping) stream->closed = true;
      streams.push_back(stream);
    }
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        "text/event-stream",
        [stream, socket](std::size_t, httplib::DataSink& sink) {
          if (!wait_for_frames(*stream, socket)) return false;
          std::deque<std::string> frames;
          {
            std::lock_guard lock(stream->mutex);
            frames.swap(stream->frames);
          }
          // A write that fails (the page has gone) ends the stream and frees its slot.
          for (const std::string& frame : frames) {
            if (!sink.write(frame.data(), frame.size())) return false;
          }
          return true;
        },
        [this, stream, listener](bool) {
          runtime.app.unlisten(listener);
          std::lock_guard lock(streams_mutex);
          std::erase(streams, stream);
        });
  }

  void page(const httplib::Request& req, httplib::Response& res) {
    // The request has passed the Host check, so its origin is ours; only the path can be outside.
    if (auto target = guard_build_path(prefix, origin, origin + req.target, PageLoad::started)) {
      res.set_redirect(*target);
    } else {
      const auto& assets = runtime.app.context().assets;
      auto it = assets.find(req.path);
      if (it == assets.end() && req.path == prefix + "index.html") {
        // The build carries no page yet: the open URL says what answers here instead of a 404.
        res.set_content(no_page_text(origin), "text/plain; charset=utf-8");
      } else if (it == assets.end()) {
        res.status = 404;
      } else {
        res.set_content(reinterpret_cast<const char*>(it->second.bytes.data()), it->second.bytes.size(),
                        it->second.content_type);
        res.set_header("Content-Security-Policy", runtime.app.context().content_security_policy);
      }
    }
    // A page load that brought the token in its query keeps it for its later requests.
    if (req.has_param("token")) {
      res.set_header("Set-Cookie", std::string(kTokenCookie) + "=" + token + "; Path=/; HttpOnly; SameSite=Strict");
    }
  }

  void close_streams() {
    std::lock_guard lock(streams_mutex);
    stopping = true;
    for (auto& stream : streams) {
      std::lock_guard stream_lock(stream->mutex);
      stream->closed = true;
      stream->notify();
    }
    body_budget.close();
  }
};

HttpFrontDoor::HttpFrontDoor(Runtime& runtime, std::string token, FrontDoorLimits limits)
    : impl_(std::make_unique<Impl>(runtime, std::move(token), limits)) {
  Impl& impl = *impl_;
  impl.server.set_payload_max_length(kMaxRequestBodyBytes);
  // A connection carries one request, whose head is read within bounds before it takes a thread.
  impl.server.set_token_check([&impl](std::string_view head) { return impl.head_carries_token(head); });
  impl.server.set_body_check([&impl](std::string_view head) { return impl.reads_body_of(head); });
  impl.server.set_give_way_notice([&impl] { impl.body_budget.wake(); });
  impl.server.set_pre_routing_handler([&impl](const httplib::Request& req, httplib::Response& res) {
    return impl.admit(req, res);
  });
  impl.server.Post(R"(/ipc/([^/]+))", [&impl](const httplib::Request& req, httplib::Response& res) {
    impl.command(req, res);
  });
  impl.server.Post(R"(/ipc/([^/]+))", [&impl](const httplib::Request& req, httplib::Response& res,
                                              const httplib::ContentReader& read) {
    impl.command_with_body(req, res, read);
  });
  impl.server.Get("/events", [&impl](const httplib::Request& req, httplib::Response& res) { impl.events(req, res); });
  impl.server.Get(R"(/.*)", [&impl](const httplib::Request& req, httplib::Response& res) { impl.page(req, res); });
}

HttpFrontDoor::~HttpFrontDoor() { stop(); }

Result<int> HttpFrontDoor::bind() {
  const int port = impl_->server.bind_loopback();
  if (port <= 0) return fail("cannot bind a loopback port");
  impl_->port = port;
  impl_->host = "127.0.0.1:" + std::to_string(port);
  impl_->origin = "http://" + impl_->host;
  return port;
}

void HttpFrontDoor::run() { impl_->server.serve(); }

void HttpFrontDoor::stop() {
  impl_->close_streams();
  impl_->server.stop();
}

std::string HttpFrontDoor::origin() const { return impl_->origin; }

}  // namespace bw::app
