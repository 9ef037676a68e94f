// How the HTTP front door spends its threads. One event loop accepts every connection and reads
// its request head on a non-blocking socket, within a bounded time and size, holding any number of
// waiting connections for a few hundred bytes each. Only a complete head then takes a thread: one
// that carries the token runs on the command pool, or on a thread of its own for an event stream or
// a request with a body (each kind under a bound of its own); one without it is answered by a small
// pool of its own. So neither idle
// connections, nor clients that send their head or body slowly, nor open event streams take the
// threads that commands run on.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace bw::app {

// The name of a thread that holds one connection of the front door for the life of an event
// stream or a request with a body.
inline constexpr char kConnectionThreadName[] = "bw-http-conn";

// Longest time a client may take to send its whole request head; the connection is then answered
// 408 and closed.
inline constexpr std::chrono::seconds kRequestHeadTimeout{10};
// Most requests with a body carrying the token at once; one beyond them is answered 503 and closed.
inline constexpr std::size_t kMaxRequestsWithBody = 128;
// Most event streams open at once, apart from the bodies: a stream has no deadline, so a page that
// leaks its streams would otherwise shut out every command with a body. One beyond them is answered
// 503 and closed.
inline constexpr std::size_t kMaxEventStreams = 128;
// Longest request head (request line, header lines and the blank line); a longer one is answered
// 431 as soon as it is passed, before anything else is looked at.
inline constexpr std::size_t kMaxRequestHeadBytes = 65'536;
// Most header lines in one request head; more are answered 431.
inline constexpr std::size_t kMaxRequestHeaderLines = 100;
// Bytes of unfinished heads held at once across all waiting connections (a thousand heads of the
// longest kind); past it the oldest waiting connection is closed.
inline constexpr std::size_t kWaitingHeadBytesBudget = std::size_t{64} << 20;
// Most complete heads without the token in hand at once (each is answered at once, 401 mostly);
// one beyond them is answered 503.
inline constexpr std::size_t kMaxUnauthorisedHeads = 256;

struct ConnectionLimits {
  std::chrono::milliseconds head_timeout = kRequestHeadTimeout;
  std::size_t max_bodies = kMaxRequestsWithBody;
  std::size_t max_streams = kMaxEventStreams;
  // Most connections waiting for their heads; past it the oldest is closed. 0: sized from the
  // process's descriptor limit (waiting_connection_cap).
  std::size_t max_waiting = 0;
  std::size_t waiting_head_bytes = kWaitingHeadBytesBudget;
};

// Raises the soft limit of open descriptors to the hard one; gives the soft limit then in force.
std::size_t raise_descriptor_limit();
// The waiting connections the descriptor limit leaves room for, keeping some for files, pipes and
// the connections that are served.
std::size_t waiting_connection_cap();

// What the bytes of a request head seen so far (always from its first byte) amount to.
enum class HeadVerdict {
  incomplete,      // wait for more
  complete,        // the blank line has come within the limits
  too_large,       // past kMaxRequestHeadBytes or kMaxRequestHeaderLines: 431
  bare_line_feed,  // a line ended by LF alone: 400
  malformed_line,  // a bare CR, a control character other than HTAB, a folded header line or a
                   // header line without a colon: 400
};

// Looks at each byte once however often the head is looked at again while it grows.
class RequestHeadScanner {
 public:
  HeadVerdict scan(std::string_view seen);
  // The length of the head once complete.
  std::size_t length() const { return length_; }

 private:
  std::size_t scanned_ = 0;
  std::size_t line_start_ = 0;
  std::size_t lines_ = 0;
  std::size_t length_ = 0;
  bool colon_ = false;  // the current line holds a colon
};

// Whether a request head (its first bytes suffice) asks for the event stream: "GET /events".
bool is_event_stream_head(std::string_view head);
// Calls `field(name, value)` for each header line of a complete request head, the name lower-cased
// and both trimmed, until it returns true; answers whether one did. Lines without a colon are passed.
bool find_header_field(std::string_view head, const std::function<bool(const std::string& name, std::string_view value)>& field);

// Whether a complete request head announces a body (a Content-Length other than 0, or a
// Transfer-Encoding); its framing is checked later, by the door.
bool announces_body(std::string_view head);

// The socket of the connection that the calling thread serves, or -1 on any other thread: an event
// stream watches it to notice a page that has gone.
int connection_socket_of_this_thread();

// The latest time the connection the calling thread serves waits for its next bytes: a read still
// unanswered then fails, as one past httplib's read timeout does. A body's pace is kept this way, so
// a client that sends nothing is dropped on time as well as one that trickles. time_point::max()
// leaves only the read timeout; a served connection starts with it.
void bound_connection_reads(std::chrono::steady_clock::time_point latest);

// An httplib server whose connections are taken by the event loop above instead of httplib's own
// thread per connection. Routes and handlers are set on it as on any httplib server.
class HttpConnectionServer final : public httplib::Server {
 public:
  // Whether a complete head (its bytes from the request line to the blank line) carries the token.
  using TokenCheck = std::function<bool(std::string_view head)>;

  explicit HttpConnectionServer(ConnectionLimits limits = {}, std::size_t command_threads = CPPHTTPLIB_THREAD_POOL_COUNT);
  ~HttpConnectionServer() override;
  HttpConnectionServer(const HttpConnectionServer&) = delete;
  HttpConnectionServer& operator=(const HttpConnectionServer&) = delete;

  // Without a check every complete head counts as carrying the token. Set before serve().
  void set_token_check(TokenCheck check) { token_check_ = std::move(check); }
  // Binds 127.0.0.1 on a free port and listens; the port, or -1.
  int bind_loopback();
  // Takes connections until stop(), then waits for the requests in hand (queued commands run,
  // streams and bodies end); blocks.
  void serve();
  // From any thread, also before serve() or after it returned: closes the port and the waiting
  // connections at once.
  void stop();

 private:
  struct Loop;
  struct OwnThread {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };

  void hand_over(int fd, std::string bytes, std::size_t head_length);
  void serve_socket(int fd, std::string bytes);
  void start_own_thread(int fd, std::string bytes, std::atomic<std::size_t>& in_use, std::size_t limit);
  void finish_requests();

  ConnectionLimits limits_;
  TokenCheck token_check_;
  httplib::ThreadPool commands_;
  httplib::ThreadPool unauthorised_;
  std::atomic<std::size_t> unauthorised_in_hand_{0};
  std::atomic<std::size_t> bodies_in_hand_{0};
  std::atomic<std::size_t> streams_open_{0};
  std::vector<OwnThread> own_threads_;  // the loop's thread only, then the destructor's
  bool finished_ = false;
  std::unique_ptr<Loop> loop_;
};

}  // namespace bw::app
