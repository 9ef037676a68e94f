// Connections of the front door: one event loop that takes them and reads their heads within
// bounds, and the threads that serve the complete ones through httplib.
#include "app/front/http_connections.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <list>
#include <set>
#include <string>
#include <system_error>
#include <limits>
#include <unordered_map>

#include "brightwake/foundation/text.h"

namespace bw::app {

namespace {

// The answers the loop gives itself, before httplib sees the request.
constexpr std::string_view kHeadTooLarge =
    "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
constexpr std::string_view kMalformedHead =
    "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
constexpr std::string_view kTimedOut =
    "HTTP/1.1 408 Request Timeout\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
// To a client that waits for it before sending its body: the loop awaits the body's first bytes.
constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
constexpr std::string_view kNoSlot =
    "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// Descriptors the waiting connections leave to everything else (files, pipes, the connections
// being served), or half of a limit below twice as many.
constexpr std::size_t kDescriptorsKept = 1024;
// A limit the system calls "infinite" stands for this many.
constexpr std::size_t kUnlimitedDescriptors = std::size_t{1} << 20;
// Connections taken from the kernel per wake, so heads already in are read between bursts.
constexpr int kAcceptsPerWake = 64;
constexpr int kEventsPerWait = 256;
// What a served connection reads from its socket at a time when httplib asks for less (it reads
// chunk lines a byte at a time).
constexpr std::size_t kStreamBufferBytes = 4096;

thread_local int t_connection_socket = -1;
thread_local std::chrono::steady_clock::time_point t_reads_until = std::chrono::steady_clock::time_point::max();

// The read timeout, cut short where the thread's bound on reads comes sooner.
std::chrono::microseconds read_wait(std::chrono::microseconds timeout) {
  if (t_reads_until == std::chrono::steady_clock::time_point::max()) return timeout;
  const auto left = std::chrono::duration_cast<std::chrono::microseconds>(t_reads_until - std::chrono::steady_clock::now());
  return std::clamp(left, std::chrono::microseconds(0), timeout);
}

// Answers (when there is an answer) and closes the connection without handing it to httplib,
// which would go on reading whatever the client still sends.
void refuse(int fd, std::string_view answer) {
  if (!answer.empty()) (void)::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
}

bool set_blocking(int fd, bool blocking) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return false;
  return ::fcntl(fd, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK) == 0;
}

std::size_t soft_descriptor_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return kDescriptorsKept;
  return limit.rlim_cur == RLIM_INFINITY ? kUnlimitedDescriptors : static_cast<std::size_t>(limit.rlim_cur);
}

// Waits up to `timeout` for the socket to poll `events`; false on a timeout, an error or a hang-up.
bool wait_for(int fd, short events, std::chrono::microseconds timeout) {
  pollfd ready{fd, events, 0};
  const int ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(timeout).count());
  for (;;) {
    const int polled = ::poll(&ready, 1, ms);
    if (polled < 0 && errno == EINTR) continue;
    return polled > 0 && (ready.revents & events) != 0;
  }
}

void address_of(int fd, bool peer, std::string& ip, int& port) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  const int got = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length)
                       : ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  if (got != 0 || address.sin_family != AF_INET) return;
  char text[INET_ADDRSTRLEN] = {};
  if (::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text) != nullptr) ip = text;
  port = ntohs(address.sin_port);
}

// A served connection as httplib reads and writes it: first the bytes the loop has taken (the
// head, perhaps the start of a body), then the socket, each wait bounded by httplib's timeouts.
class ConnectionStream final : public httplib::Stream {
 public:
  ConnectionStream(int fd, std::string taken, std::chrono::microseconds read_timeout,
                   std::chrono::microseconds write_timeout, std::atomic<std::size_t>* received)
      : fd_(fd),
        buffer_(std::move(taken)),
        read_timeout_(read_timeout),
        write_timeout_(write_timeout),
        received_(received) {}

  bool is_readable() const override {
    return offset_ < buffer_.size() || wait_for(fd_, POLLIN, read_wait(read_timeout_));
  }
  bool is_writable() const override { return wait_for(fd_, POLLOUT, write_timeout_); }

  ssize_t read(char* ptr, size_t size) override {
    if (offset_ == buffer_.size()) {
      if (!wait_for(fd_, POLLIN, read_wait(read_timeout_))) return -1;
      if (size >= kStreamBufferBytes) return receive(ptr, size);
      // The taken head's room is let go; a small buffer serves the byte-wise reads from here on.
      if (buffer_.capacity() > kStreamBufferBytes) buffer_ = std::string();
      buffer_.resize(kStreamBufferBytes);
      offset_ = 0;
      const ssize_t n = receive(buffer_.data(), buffer_.size());
      buffer_.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
      if (n <= 0) return n;
    }
    const std::size_t n = std::min(size, buffer_.size() - offset_);
    std::memcpy(ptr, buffer_.data() + offset_, n);
    offset_ += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    for (;;) {
      const ssize_t n = ::send(fd_, ptr, size, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      return n;
    }
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { address_of(fd_, true, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { address_of(fd_, false, ip, port); }
  socket_t socket() const override { return fd_; }

 private:
  ssize_t receive(char* ptr, std::size_t size) const {
    for (;;) {
      const ssize_t n = ::recv(fd_, ptr, size, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n > 0 && received_ != nullptr) received_->fetch_add(static_cast<std::size_t>(n), std::memory_order_relaxed);
      return n;
    }
  }

  int fd_;
  std::string buffer_;
  std::size_t offset_ = 0;
  std::chrono::microseconds read_timeout_;
  std::chrono::microseconds write_timeout_;
  std::atomic<std::size_t>* received_;  // the body's count of bytes read from the socket, if any
};

std::chrono::microseconds timeout_of(time_t seconds, time_t microseconds) {
  return std::chrono::seconds(seconds) + std::chrono::microseconds(microseconds);
}

}  // namespace

std::size_t raise_descriptor_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    (void)::setrlimit(RLIMIT_NOFILE, &raised);
  }
  return soft_descriptor_limit();
}

std::size_t waiting_connection_cap() {
  const std::size_t limit = soft_descriptor_limit();
  return limit - std::min(limit / 2, kDescriptorsKept);
}

std::chrono::steady_clock::time_point BodyPace::due(std::chrono::steady_clock::time_point start,
                                                     std::size_t received) const {
  const auto deadline = start + timeout;
  if (floor_bytes_per_second == 0) return deadline;
  // At most the ceiling of a body times 1e9: well within 64 bits.
  const auto paced = std::chrono::nanoseconds(static_cast<std::int64_t>(received) * 1'000'000'000 /
                                              static_cast<std::int64_t>(floor_bytes_per_second));
  return std::min(deadline, start + grace + std::chrono::duration_cast<std::chrono::steady_clock::duration>(paced));
}

struct HttpConnectionServer::BodyInHand {
  BodyInHand(int socket, std::size_t first, std::chrono::steady_clock::duration took)
      : fd(socket), first_bytes(first), first_took(took) {}

  // Bytes a second since the head, leaving out the time between the first bytes and the start of
  // the reading (a wait for room); as fast as can be before any time has passed.
  double pace(std::chrono::steady_clock::time_point now) const {
    auto took = first_took;
    const std::int64_t since = reading_since.load();
    if (since != 0) took += now.time_since_epoch() - std::chrono::steady_clock::duration(since);
    const double seconds = std::chrono::duration<double>(took).count();
    const double bytes = static_cast<double>(first_bytes + received.load(std::memory_order_relaxed));
    return seconds > 0 ? bytes / seconds : std::numeric_limits<double>::infinity();
  }
  bool slower_than_give_way(std::chrono::steady_clock::time_point now) const {
    return pace(now) < static_cast<double>(kBodyGiveWayBytesPerSecond);
  }

  const int fd;
  const std::size_t first_bytes;  // of the body, read by the loop
  const std::chrono::steady_clock::duration first_took;
  std::atomic<std::size_t> received{0};  // bytes read from the socket since
  std::atomic<std::int64_t> reading_since{0};  // the steady clock's count when the reading began; 0 before
  std::atomic<bool> ended{false};
  std::atomic<bool> gave_way{false};  // set under bodies_mutex_
};

namespace {
thread_local HttpConnectionServer::BodyInHand* t_body = nullptr;
}  // namespace

int connection_socket_of_this_thread() { return t_connection_socket; }

void bound_connection_reads(std::chrono::steady_clock::time_point latest) { t_reads_until = latest; }

void body_reading_started() {
  if (t_body == nullptr) return;
  std::int64_t none = 0;
  t_body->reading_since.compare_exchange_strong(none, std::chrono::steady_clock::now().time_since_epoch().count());
}

void body_reading_ended() {
  if (t_body != nullptr) t_body->ended.store(true);
}

bool body_gave_way() { return t_body != nullptr && t_body->gave_way.load(); }

// The event loop's side: the port, the connections waiting for their heads and what they hold.
struct HttpConnectionServer::Loop {
  struct Waiting {
    int fd;
    std::chrono::steady_clock::time_point deadline;
    std::string head;  // empty until a head comes in more than one piece; then the body's first bytes after it
    RequestHeadScanner scanner;
    std::size_t held = 0;  // the bytes of `head`, as counted in held_bytes
    // Once the head is whole and its body's first bytes are awaited (in `bodies`):
    std::size_t head_length = 0;
    std::size_t wanted = 0;  // the bytes of head and body to read before it is handed over
    std::size_t announced = 0;  // the body's length, unless chunked
    bool chunked = false;
    std::chrono::steady_clock::time_point head_done{};
  };

  Loop(HttpConnectionServer& s, std::size_t cap)
      : server(s),
        cap(std::max<std::size_t>(cap, 1)),
        epoll(::epoll_create1(EPOLL_CLOEXEC)),
        wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
        spare(::open("/dev/null", O_RDONLY | O_CLOEXEC)),
        scratch(kMaxRequestHeadBytes + 1, '\0') {}

  ~Loop() {
    close_all();
    for (int fd : {epoll, wake, spare}) {
      if (fd >= 0) ::close(fd);
    }
  }

  // How long the loop may sleep: until the oldest waiting head's deadline, which comes first among
  // heads as every head gets the same time, or a body's sooner one.
  int wait_ms() const {
    if (waiting.empty() && body_deadlines.empty()) return -1;
    auto next = std::chrono::steady_clock::time_point::max();
    if (!waiting.empty()) next = waiting.front().deadline;
    if (!body_deadlines.empty()) next = std::min(next, body_deadlines.begin()->first);
    const auto left = next - std::chrono::steady_clock::now();
    return static_cast<int>(std::max<long long>(0, std::chrono::ceil<std::chrono::milliseconds>(left).count()));
  }

  // The oldest connection the loop holds other than `kept`: a waiting head before a body's first
  // bytes. End when there is none.
  std::list<Waiting>::iterator oldest_but(std::list<Waiting>::iterator kept) {
    for (auto* list : {&waiting, &bodies}) {
      auto oldest = list->begin();
      if (oldest == kept) ++oldest;
      if (oldest != list->end()) return oldest;
    }
    return bodies.end();
  }

  void accept_some() {
    for (int i = 0; i < kAcceptsPerWake; ++i) {
      const int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno == EMFILE || errno == ENFILE) {
          if (const auto oldest = oldest_but(bodies.end()); oldest != bodies.end()) {
            drop(oldest, kNoSlot);
            continue;
          }
          refuse_with_spare();
        }
        return;  // nothing more pending, or a fault that the next wake retries
      }
      if (waiting.size() + bodies.size() >= cap) drop(oldest_but(bodies.end()), kNoSlot);
      add(fd);
    }
  }

  // With no descriptor left, the spare one is let go for a moment so the connection can still be
  // answered rather than left in the kernel's queue, where it would wake the loop without end.
  void refuse_with_spare() {
    if (spare < 0) return;
    ::close(spare);
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) refuse(fd, kNoSlot);
    spare = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  }

  void add(int fd) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = fd;
    if (::epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &event) != 0) {
      refuse(fd, kNoSlot);
      return;
    }
    waiting.push_back(Waiting{fd, std::chrono::steady_clock::now() + server.limits_.head_timeout, {}, {}});
    by_fd[fd] = std::prev(waiting.end());
    // A client mostly sends its head with its connection: it is read at once.
    read_head(fd);
  }

  void read_head(int fd) {
    const auto found = by_fd.find(fd);
    if (found == by_fd.end()) return;
    const auto at = found->second;
    Waiting& w = *at;
    if (w.head_length != 0) {
      read_body(at);
      return;
    }
    // One byte past the cap, so a head that passes it is seen passing it.
    const std::size_t room = kMaxRequestHeadBytes + 1 - w.head.size();
    const ssize_t n = ::recv(fd, scratch.data(), room, 0);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    if (n <= 0) {
      // Gone before its head ended.
      drop(at, {});
      return;
    }
    const std::string_view piece(scratch.data(), static_cast<std::size_t>(n));
    if (!w.head.empty()) {
      if (!make_room(at, piece.size())) return;
      w.head.append(piece);
    }
    const std::string_view seen = w.head.empty() ? piece : std::string_view(w.head);
    const HeadVerdict verdict = w.scanner.scan(seen);
    switch (verdict) {
      case HeadVerdict::too_large:
        drop(at, kHeadTooLarge);
        return;
      case HeadVerdict::bare_line_feed:
      case HeadVerdict::malformed_line:
        drop(at, kMalformedHead);
        return;
      case HeadVerdict::complete: {
        const std::size_t length = w.scanner.length();
        if (await_body(at, piece, length)) return;
        std::string bytes = w.head.empty() ? std::string(piece) : std::move(w.head);
        release(at);
        set_blocking(fd, true);
        server.hand_over(fd, std::move(bytes), length, false, nullptr);
        return;
      }
      case HeadVerdict::incomplete:
        if (w.head.empty()) {
          if (!make_room(at, piece.size())) return;
          w.head.assign(piece);
        }
        return;
    }
  }

  // Whether the complete head just read, carrying the token, announces a body whose first bytes
  // the loop reads before handing it over; if so, the connection awaits them among `bodies` (or is
  // handed over at once when they have come with the head, or dropped for want of room).
  bool await_body(std::list<Waiting>::iterator at, std::string_view piece, std::size_t head_length) {
    const std::size_t first = server.limits_.body_first_bytes;
    if (first == 0) return false;
    Waiting& w = *at;
    const std::string_view seen = w.head.empty() ? piece : std::string_view(w.head);
    const std::string_view head = seen.substr(0, head_length);
    if (is_event_stream_head(head) || (server.token_check_ && !server.token_check_(head))) return false;
    if (server.body_check_ && !server.body_check_(head)) return false;
    const auto framing = body_framing(head);
    if (!framing) return false;
    const bool awaits_continue = find_header_field(head, [](const std::string& name, std::string_view value) {
      return name == "expect" && to_lower(value) == "100-continue";
    });
    // Another comes when the body is read; a client takes any number of them.
    if (awaits_continue) (void)::send(at->fd, kContinue.data(), kContinue.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    w.head_length = head_length;
    w.chunked = framing->chunked;
    w.announced = framing->length;
    w.wanted = head_length + (w.chunked ? first : std::min(framing->length, first));
    w.head_done = std::chrono::steady_clock::now();
    w.deadline = server.limits_.body_pace.due(w.head_done, seen.size() - head_length);
    bodies.splice(bodies.end(), waiting, at);
    body_deadlines.emplace(w.deadline, w.fd);
    if (w.head.empty()) {
      if (!make_room(at, piece.size())) return true;
      w.head.assign(piece);
    }
    hand_over_body_if_in(at);
    return true;
  }

  // Reads more of a body's first bytes, no further than they go.
  void read_body(std::list<Waiting>::iterator at) {
    Waiting& w = *at;
    const std::size_t room = std::min(scratch.size(), w.wanted - w.head.size());
    const ssize_t n = ::recv(w.fd, scratch.data(), room, 0);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    if (n <= 0) {
      drop(at, {});
      return;
    }
    if (!make_room(at, static_cast<std::size_t>(n))) return;
    w.head.append(scratch.data(), static_cast<std::size_t>(n));
    // The floor's pace from the head on, as the body's reading keeps it after.
    body_deadlines.erase({w.deadline, w.fd});
    w.deadline = server.limits_.body_pace.due(w.head_done, w.head.size() - w.head_length);
    body_deadlines.emplace(w.deadline, w.fd);
    hand_over_body_if_in(at);
  }

  // Hands the body over once its first bytes are in: a body read whole to the command pool, a
  // longer one to a thread of its own with the pace its first bytes came at.
  void hand_over_body_if_in(std::list<Waiting>::iterator at) {
    Waiting& w = *at;
    const std::size_t body = w.head.size() - w.head_length;
    const bool whole = !w.chunked && body >= w.announced;
    const bool ended = w.chunked && body >= kLastChunk.size() && std::string_view(w.head).ends_with(kLastChunk);
    if (w.head.size() < w.wanted && !ended) return;
    const int fd = w.fd;
    const std::size_t head_length = w.head_length;
    std::string bytes = std::move(w.head);
    auto in_hand = whole ? nullptr
                         : std::make_shared<BodyInHand>(fd, body, std::chrono::steady_clock::now() - w.head_done);
    release(at);
    set_blocking(fd, true);
    server.hand_over(fd, std::move(bytes), head_length, whole, std::move(in_hand));
  }

  // Counts `more` bytes of the connection's head (or its body's first bytes) in the budget of all
  // waiting heads, closing the oldest other waiting connections while it would be passed. False
  // when `at` itself had to go. (A head's buffer grows by doubling, so what the budget holds takes
  // at most twice its bytes.)
  bool make_room(std::list<Waiting>::iterator at, std::size_t more) {
    while (held_bytes + more > server.limits_.waiting_head_bytes) {
      const auto oldest = oldest_but(at);
      if (oldest == bodies.end()) {
        drop(at, kNoSlot);
        return false;
      }
      drop(oldest, kNoSlot);
    }
    held_bytes += more;
    at->held += more;
    return true;
  }

  void expire(std::chrono::steady_clock::time_point now) {
    while (!waiting.empty() && waiting.front().deadline <= now) drop(waiting.begin(), kTimedOut);
    // A body whose first bytes have not all come in time fell behind the floor.
    while (!body_deadlines.empty() && body_deadlines.begin()->first <= now) {
      drop(by_fd.at(body_deadlines.begin()->second), kTimedOut);
    }
  }

  // Takes the connection out of the loop's books.
  void forget(std::list<Waiting>::iterator at) {
    held_bytes -= at->held;
    by_fd.erase(at->fd);
    if (at->head_length != 0) {
      body_deadlines.erase({at->deadline, at->fd});
      bodies.erase(at);
    } else {
      waiting.erase(at);
    }
  }

  // The connection leaves the loop still open, to be served.
  void release(std::list<Waiting>::iterator at) {
    ::epoll_ctl(epoll, EPOLL_CTL_DEL, at->fd, nullptr);
    forget(at);
  }

  void drop(std::list<Waiting>::iterator at, std::string_view answer) {
    const int fd = at->fd;
    forget(at);
    // Closing the descriptor takes it out of the epoll set too.
    refuse(fd, answer);
  }

  void close_all() {
    if (listener >= 0) {
      server.svr_sock_ = INVALID_SOCKET;
      ::close(listener);
      listener = -1;
    }
    while (!waiting.empty()) drop(waiting.begin(), {});
    while (!bodies.empty()) drop(bodies.begin(), {});
  }

  HttpConnectionServer& server;
  const std::size_t cap;
  int epoll;
  int wake;
  int spare;  // a descriptor held back for answering when none is left
  int listener = -1;
  std::atomic<bool> stopping{false};
  std::list<Waiting> waiting;  // oldest first, which is also the order of their deadlines
  std::list<Waiting> bodies;   // whole heads whose bodies' first bytes are awaited, oldest first
  std::set<std::pair<std::chrono::steady_clock::time_point, int>> body_deadlines;
  std::unordered_map<int, std::list<Waiting>::iterator> by_fd;  // into either list
  std::size_t held_bytes = 0;  // bytes of the waiting heads
  std::string scratch;
};

HttpConnectionServer::HttpConnectionServer(ConnectionLimits limits, std::size_t command_threads)
    : limits_(limits),
      commands_(command_threads),
      unauthorised_(2),
      loop_(std::make_unique<Loop>(*this, limits.max_waiting != 0 ? limits.max_waiting : waiting_connection_cap())) {}

HttpConnectionServer::~HttpConnectionServer() {
  stop();
  loop_->close_all();
  finish_requests();
}

void HttpConnectionServer::finish_requests() {
  if (finished_) return;
  finished_ = true;
  commands_.shutdown();
  unauthorised_.shutdown();
  for (OwnThread& own : own_threads_) own.thread.join();
  own_threads_.clear();
}

int HttpConnectionServer::bind_loopback() {
  const int port = bind_to_any_port("127.0.0.1");
  if (port <= 0) return -1;
  const int sock = svr_sock_;
  // httplib listens with room for 5 handshakes; a burst past them would lose its handshakes and
  // retry a second later, so the kernel is let hold as many as it allows.
  if (::listen(sock, SOMAXCONN) != 0 || !set_blocking(sock, false)) return -1;
  loop_->listener = sock;
  return port;
}

void HttpConnectionServer::serve() {
  Loop& loop = *loop_;
  if (loop.listener < 0 || loop.epoll < 0 || loop.wake < 0) return;
  for (int fd : {loop.listener, loop.wake}) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = fd;
    if (::epoll_ctl(loop.epoll, EPOLL_CTL_ADD, fd, &event) != 0) return;
  }
  epoll_event events[kEventsPerWait];
  while (!loop.stopping.load()) {
    const int n = ::epoll_wait(loop.epoll, events, kEventsPerWait, loop.wait_ms());
    if (n < 0 && errno != EINTR) break;
    for (int i = 0; i < n && !loop.stopping.load(); ++i) {
      const int fd = events[i].data.fd;
      if (fd == loop.wake) {
        std::uint64_t count = 0;
        (void)!::read(loop.wake, &count, sizeof count);
      } else if (fd == loop.listener) {
        loop.accept_some();
      } else {
        loop.read_head(fd);
      }
    }
    loop.expire(std::chrono::steady_clock::now());
  }
  loop.close_all();
  finish_requests();
}

void HttpConnectionServer::stop() {
  loop_->stopping.store(true);
  const std::uint64_t one = 1;
  (void)!::write(loop_->wake, &one, sizeof one);
}

// Called by the loop with a complete head, the socket blocking again. A head without the token is
// answered by its own small pool (it never reaches a handler); one with it takes a command thread,
// or a thread of its own when it may keep it long. A body whose first bytes the loop read carries
// the token: read whole, it is served as a command; else it takes a body thread.
void HttpConnectionServer::hand_over(int fd, std::string bytes, std::size_t head_length, bool body_whole,
                                     std::shared_ptr<BodyInHand> body) {
  if (body != nullptr) {
    start_own_thread(fd, std::move(bytes), bodies_in_hand_, limits_.max_bodies, std::move(body));
    return;
  }
  const std::string_view head(bytes.data(), head_length);
  if (body_whole) {
    commands_.enqueue([this, fd, bytes = std::move(bytes)]() mutable { serve_socket(fd, std::move(bytes)); });
    return;
  }
  if (token_check_ && !token_check_(head)) {
    if (unauthorised_in_hand_.load() >= kMaxUnauthorisedHeads) {
      refuse(fd, kNoSlot);
      return;
    }
    unauthorised_in_hand_.fetch_add(1);
    unauthorised_.enqueue([this, fd, bytes = std::move(bytes)]() mutable {
      serve_socket(fd, std::move(bytes));
      unauthorised_in_hand_.fetch_sub(1);
    });
    return;
  }
  if (is_event_stream_head(head)) {
    start_own_thread(fd, std::move(bytes), streams_open_, limits_.max_streams);
    return;
  }
  if (announces_body(head)) {
    start_own_thread(fd, std::move(bytes), bodies_in_hand_, limits_.max_bodies);
    return;
  }
  commands_.enqueue([this, fd, bytes = std::move(bytes)]() mutable { serve_socket(fd, std::move(bytes)); });
}

void HttpConnectionServer::start_own_thread(int fd, std::string bytes, std::atomic<std::size_t>& in_use,
                                            std::size_t limit, std::shared_ptr<BodyInHand> body) {
  std::erase_if(own_threads_, [](OwnThread& own) {
    if (!own.done->load()) return false;
    own.thread.join();
    return true;
  });
  // The threads of bodies that gave way are ending: their slots are free.
  const std::size_t leaving = body != nullptr ? bodies_giving_way_.load() : 0;
  const std::size_t held = in_use.load();
  if (held >= limit + leaving && (body == nullptr || !make_way_for(*body))) {
    refuse(fd, kNoSlot);
    return;
  }
  in_use.fetch_add(1);
  if (body != nullptr) {
    std::lock_guard lock(bodies_mutex_);
    bodies_.push_back(body);
  }
  auto done = std::make_shared<std::atomic<bool>>(false);
  try {
    std::thread thread([this, fd, done, &in_use, body, bytes = std::move(bytes)]() mutable {
      serve_socket(fd, std::move(bytes), std::move(body));
      in_use.fetch_sub(1);
      done->store(true);
    });
    // Named so a count of the process's threads can tell the door's connections from the pools.
    pthread_setname_np(thread.native_handle(), kConnectionThreadName);
    own_threads_.push_back(OwnThread{std::move(thread), std::move(done)});
  } catch (const std::system_error&) {
    if (body != nullptr) forget_body(*body);
    in_use.fetch_sub(1);
    refuse(fd, kNoSlot);
  }
}

std::size_t HttpConnectionServer::give_way(const BodyInHand* faster) {
  const auto now = std::chrono::steady_clock::now();
  std::size_t gone = 0;
  {
    std::lock_guard lock(bodies_mutex_);
    for (const auto& body : bodies_) {
      if (body.get() == faster || body->ended.load() || body->gave_way.load() || !body->slower_than_give_way(now)) continue;
      body->gave_way.store(true);
      bodies_giving_way_.fetch_add(1);
      // Its reading wakes and fails; its answer can still be sent. The descriptor stays open while
      // the body is listed, so this never reaches another connection's.
      ::shutdown(body->fd, SHUT_RD);
      ++gone;
    }
  }
  if (gone != 0 && give_way_notice_) give_way_notice_();
  return gone;
}

bool HttpConnectionServer::make_way_for(const BodyInHand& body) {
  // Without a floor no body is too slow.
  if (limits_.body_pace.floor_bytes_per_second == 0 || body.slower_than_give_way(std::chrono::steady_clock::now())) {
    return false;
  }
  return give_way(&body) != 0;
}

bool HttpConnectionServer::make_way_for_this_body() { return t_body != nullptr && make_way_for(*t_body); }

void HttpConnectionServer::forget_body(const BodyInHand& body) {
  std::lock_guard lock(bodies_mutex_);
  std::erase_if(bodies_, [&body](const auto& listed) { return listed.get() == &body; });
  if (body.gave_way.load()) bodies_giving_way_.fetch_sub(1);
}

void HttpConnectionServer::serve_socket(int fd, std::string bytes, std::shared_ptr<BodyInHand> body) {
  {
    // A blocking send of a long reply to a client that reads nothing ends at the write timeout.
    const timeval send_wait{write_timeout_sec_, static_cast<suseconds_t>(write_timeout_usec_)};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &send_wait, sizeof send_wait);
    ConnectionStream stream(fd, std::move(bytes), timeout_of(read_timeout_sec_, read_timeout_usec_),
                            timeout_of(write_timeout_sec_, write_timeout_usec_),
                            body != nullptr ? &body->received : nullptr);
    t_connection_socket = fd;
    t_reads_until = std::chrono::steady_clock::time_point::max();
    t_body = body.get();
    bool closed = false;
    process_request(stream, true, closed, nullptr);
    t_connection_socket = -1;
    t_reads_until = std::chrono::steady_clock::time_point::max();
    t_body = nullptr;
  }
  // Off the list before the descriptor closes, so no give-way reaches a later connection's.
  if (body != nullptr) forget_body(*body);
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
}

}  // namespace bw::app
