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
#include <array>
#include <cerrno>
#include <cstring>
#include <list>
#include <string>
#include <system_error>
#include <unordered_map>

#include "brightwake/foundation/text.h"

namespace bw::app {

namespace {

// The answers the loop gives itself, before httplib sees the request.
constexpr std::string_view kHeadTooLarge =
    "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
constexpr std::string_view kMalformedHead =
    "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
constexpr std::string_view kHeadTimedOut =
    "HTTP/1.1 408 Request Timeout\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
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

// The bytes of a head the scanner looks at one by one: the control characters (of which HTAB may
// stand in a value, CR and LF end lines and the others no line may hold) and the colon.
constexpr std::array<bool, 256> kLookedAt = [] {
  std::array<bool, 256> looked{};
  for (int c = 0; c < 0x20; ++c) looked[c] = true;
  looked[0x7f] = true;
  looked[':'] = true;
  return looked;
}();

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
                   std::chrono::microseconds write_timeout)
      : fd_(fd), buffer_(std::move(taken)), read_timeout_(read_timeout), write_timeout_(write_timeout) {}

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
      return n;
    }
  }

  int fd_;
  std::string buffer_;
  std::size_t offset_ = 0;
  std::chrono::microseconds read_timeout_;
  std::chrono::microseconds write_timeout_;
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

HeadVerdict RequestHeadScanner::scan(std::string_view seen) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(seen.data());
  const std::size_t size = seen.size();
  std::size_t i = scanned_;
  while (i < size) {
    const unsigned char c = bytes[i];
    // A CR ends a line only together with the LF after it.
    if (i > 0 && bytes[i - 1] == '\r' && c != '\n') return HeadVerdict::malformed_line;
    // A header line that starts with white space continues the one before (obs-fold), which
    // HTTP/1.1 no longer allows; before the first header it would hide a header from the door.
    if (i == line_start_ && lines_ > 0 && (c == ' ' || c == '\t')) return HeadVerdict::malformed_line;
    if (!kLookedAt[c]) {
      // The bulk of a head: bytes that only pass, skipped a table look each.
      ++i;
      while (i < size && !kLookedAt[bytes[i]]) ++i;
      continue;
    }
    ++i;
    if (c == ':') {
      colon_ = true;
      continue;
    }
    if (c == '\t' || c == '\r') continue;
    if (c != '\n') return HeadVerdict::malformed_line;  // any other control character
    const std::size_t end = i - 1;
    if (end == 0 || bytes[end - 1] != '\r') return HeadVerdict::bare_line_feed;
    if (end - line_start_ == 1) {
      length_ = i;
      return length_ <= kMaxRequestHeadBytes ? HeadVerdict::complete : HeadVerdict::too_large;
    }
    // A header line is a name, a colon and a value; httplib would pass over one without a colon.
    if (lines_ > 0 && !colon_) return HeadVerdict::malformed_line;
    colon_ = false;
    // The request line and then the header lines.
    if (++lines_ > kMaxRequestHeaderLines + 1) return HeadVerdict::too_large;
    line_start_ = i;
  }
  scanned_ = size;
  return size >= kMaxRequestHeadBytes ? HeadVerdict::too_large : HeadVerdict::incomplete;
}

bool is_event_stream_head(std::string_view head) {
  constexpr std::string_view kEvents = "GET /events";
  if (!head.starts_with(kEvents) || head.size() == kEvents.size()) return false;
  const char next = head[kEvents.size()];
  return next == ' ' || next == '?';
}

bool find_header_field(std::string_view head, const std::function<bool(const std::string& name, std::string_view value)>& field) {
  std::size_t at = head.find("\r\n");
  while (at != std::string_view::npos) {
    const std::size_t begin = at + 2;
    at = head.find("\r\n", begin);
    if (at == std::string_view::npos) break;
    const std::string_view line = head.substr(begin, at - begin);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    if (field(to_lower(trim(line.substr(0, colon))), trim(line.substr(colon + 1)))) return true;
  }
  return false;
}

bool announces_body(std::string_view head) {
  return find_header_field(head, [](const std::string& name, std::string_view value) {
    return name == "transfer-encoding" || (name == "content-length" && value != "0");
  });
}

int connection_socket_of_this_thread() { return t_connection_socket; }

void bound_connection_reads(std::chrono::steady_clock::time_point latest) { t_reads_until = latest; }

// The event loop's side: the port, the connections waiting for their heads and what they hold.
struct HttpConnectionServer::Loop {
  struct Waiting {
    int fd;
    std::chrono::steady_clock::time_point deadline;
    std::string head;  // empty until a head comes in more than one piece
    RequestHeadScanner scanner;
    std::size_t held = 0;  // the bytes of `head`, as counted in held_bytes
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

  // How long the loop may sleep: until the oldest waiting connection's deadline, which comes first
  // as every connection gets the same time.
  int wait_ms() const {
    if (waiting.empty()) return -1;
    const auto left = waiting.front().deadline - std::chrono::steady_clock::now();
    return static_cast<int>(std::max<long long>(0, std::chrono::ceil<std::chrono::milliseconds>(left).count()));
  }

  void accept_some() {
    for (int i = 0; i < kAcceptsPerWake; ++i) {
      const int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno == EMFILE || errno == ENFILE) {
          if (!waiting.empty()) {
            drop(waiting.begin(), kNoSlot);
            continue;
          }
          refuse_with_spare();
        }
        return;  // nothing more pending, or a fault that the next wake retries
      }
      if (waiting.size() >= cap) drop(waiting.begin(), kNoSlot);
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
        std::string bytes = w.head.empty() ? std::string(piece) : std::move(w.head);
        release(at);
        set_blocking(fd, true);
        server.hand_over(fd, std::move(bytes), length);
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

  // Counts `more` bytes of the connection's head in the budget of all waiting heads, closing the
  // oldest other waiting connections while it would be passed. False when `at` itself had to go.
  // (A head's buffer grows by doubling, so what the budget holds takes at most twice its bytes.)
  bool make_room(std::list<Waiting>::iterator at, std::size_t more) {
    while (held_bytes + more > server.limits_.waiting_head_bytes) {
      auto oldest = waiting.begin();
      if (oldest == at) ++oldest;
      if (oldest == waiting.end()) {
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
    while (!waiting.empty() && waiting.front().deadline <= now) drop(waiting.begin(), kHeadTimedOut);
  }

  // The connection leaves the loop still open, to be served.
  void release(std::list<Waiting>::iterator at) {
    ::epoll_ctl(epoll, EPOLL_CTL_DEL, at->fd, nullptr);
    held_bytes -= at->held;
    by_fd.erase(at->fd);
    waiting.erase(at);
  }

  void drop(std::list<Waiting>::iterator at, std::string_view answer) {
    const int fd = at->fd;
    held_bytes -= at->held;
    by_fd.erase(fd);
    waiting.erase(at);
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
  }

  HttpConnectionServer& server;
  const std::size_t cap;
  int epoll;
  int wake;
  int spare;  // a descriptor held back for answering when none is left
  int listener = -1;
  std::atomic<bool> stopping{false};
  std::list<Waiting> waiting;  // oldest first, which is also the order of their deadlines
  std::unordered_map<int, std::list<Waiting>::iterator> by_fd;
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
// or a thread of its own when it may keep it long.
void HttpConnectionServer::hand_over(int fd, std::string bytes, std::size_t head_length) {
  const std::string_view head(bytes.data(), head_length);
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
                                            std::size_t limit) {
  std::erase_if(own_threads_, [](OwnThread& own) {
    if (!own.done->load()) return false;
    own.thread.join();
    return true;
  });
  if (in_use.load() >= limit) {
    refuse(fd, kNoSlot);
    return;
  }
  in_use.fetch_add(1);
  auto done = std::make_shared<std::atomic<bool>>(false);
  try {
    std::thread thread([this, fd, done, &in_use, bytes = std::move(bytes)]() mutable {
      serve_socket(fd, std::move(bytes));
      in_use.fetch_sub(1);
      done->store(true);
    });
    // Named so a count of the process's threads can tell the door's connections from the pools.
    pthread_setname_np(thread.native_handle(), kConnectionThreadName);
    own_threads_.push_back(OwnThread{std::move(thread), std::move(done)});
  } catch (const std::system_error&) {
    in_use.fetch_sub(1);
    refuse(fd, kNoSlot);
  }
}

void HttpConnectionServer::serve_socket(int fd, std::string bytes) {
  {
    // A blocking send of a long reply to a client that reads nothing ends at the write timeout.
    const timeval send_wait{write_timeout_sec_, static_cast<suseconds_t>(write_timeout_usec_)};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &send_wait, sizeof send_wait);
    ConnectionStream stream(fd, std::move(bytes), timeout_of(read_timeout_sec_, read_timeout_usec_),
                            timeout_of(write_timeout_sec_, write_timeout_usec_));
    t_connection_socket = fd;
    t_reads_until = std::chrono::steady_clock::time_point::max();
    bool closed = false;
    process_request(stream, true, closed, nullptr);
    t_connection_socket = -1;
    t_reads_until = std::chrono::steady_clock::time_point::max();
  }
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
}

}  // namespace bw::app
