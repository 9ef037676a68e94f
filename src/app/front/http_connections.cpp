// Connections of the front door: their sockets found, their heads awaited and bounded, their
// threads chosen.
#include "app/front/http_connections.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <string>

#include "brightwake/foundation/text.h"

namespace bw::app {

namespace {

// How often a thread waiting for a head looks whether the door is stopping.
constexpr auto kStopCheckInterval = std::chrono::milliseconds(100);

// The answers the queue gives itself, before httplib sees the request.
constexpr std::string_view kHeadTooLarge =
    "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
constexpr std::string_view kMalformedHead =
    "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
constexpr std::string_view kHeadTimedOut =
    "HTTP/1.1 408 Request Timeout\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
constexpr std::string_view kNoSlot =
    "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

thread_local int t_connection_socket = -1;

enum class Head { command, own_thread, refused, closed };

// Sets the bytes that must be buffered before the socket polls readable (1 is the default). A
// mark beyond the receive buffer grows the buffer, so a whole head fits while it is only peeked.
void set_receive_low_mark(int fd, int bytes) { ::setsockopt(fd, SOL_SOCKET, SO_RCVLOWAT, &bytes, sizeof bytes); }

// Answers (when there is an answer) and closes the connection without handing it to httplib,
// which would go on reading whatever the client still sends.
void refuse(int fd, std::string_view answer) {
  if (!answer.empty()) (void)::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
}

// Serves the connection with its socket known to the handlers that run on this thread.
void serve(int fd, const std::function<void()>& connection) {
  t_connection_socket = fd;
  connection();
  t_connection_socket = -1;
}

// A byte no line of a head may hold: a control character other than HTAB (CR and LF end lines).
bool is_forbidden_in_head(unsigned char c) { return (c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c == 0x7f; }

}  // namespace

HeadVerdict RequestHeadScanner::scan(std::string_view seen) {
  for (std::size_t i = scanned_; i < seen.size(); ++i) {
    const auto c = static_cast<unsigned char>(seen[i]);
    // A CR ends a line only together with the LF after it.
    if (i > 0 && seen[i - 1] == '\r' && c != '\n') return HeadVerdict::malformed_line;
    if (is_forbidden_in_head(c)) return HeadVerdict::malformed_line;
    // A header line that starts with white space continues the one before (obs-fold), which
    // HTTP/1.1 no longer allows; before the first header it would hide a header from the door.
    if (i == line_start_ && lines_ > 0 && (c == ' ' || c == '\t')) return HeadVerdict::malformed_line;
    if (c != '\n') continue;
    if (i == 0 || seen[i - 1] != '\r') return HeadVerdict::bare_line_feed;
    if (i - line_start_ == 1) {
      length_ = i + 1;
      return length_ <= kMaxRequestHeadBytes ? HeadVerdict::complete : HeadVerdict::too_large;
    }
    // The request line and then the header lines.
    if (++lines_ > kMaxRequestHeaderLines + 1) return HeadVerdict::too_large;
    line_start_ = i + 1;
  }
  scanned_ = seen.size();
  return seen.size() >= kMaxRequestHeadBytes ? HeadVerdict::too_large : HeadVerdict::incomplete;
}

bool is_event_stream_head(std::string_view head) {
  constexpr std::string_view kEvents = "GET /events";
  if (!head.starts_with(kEvents) || head.size() == kEvents.size()) return false;
  const char next = head[kEvents.size()];
  return next == ' ' || next == '?';
}

bool announces_body(std::string_view head) {
  std::size_t at = head.find("\r\n");
  while (at != std::string_view::npos) {
    const std::size_t begin = at + 2;
    at = head.find("\r\n", begin);
    if (at == std::string_view::npos) break;
    const std::string_view line = head.substr(begin, at - begin);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string name = to_lower(trim(line.substr(0, colon)));
    if (name == "transfer-encoding") return true;
    if (name == "content-length" && trim(line.substr(colon + 1)) != "0") return true;
  }
  return false;
}

int connection_socket_of_this_thread() { return t_connection_socket; }

HttpConnectionQueue::HttpConnectionQueue(int port, std::size_t command_threads, ConnectionLimits limits)
    : port_(port), limits_(limits), commands_(command_threads) {}

HttpConnectionQueue::~HttpConnectionQueue() { shutdown(); }

int HttpConnectionQueue::accepted_socket(ino_t& inode) const {
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  int found = -1;
  while (const dirent* entry = ::readdir(dir)) {
    int fd = -1;
    const std::string_view name(entry->d_name);
    if (std::from_chars(name.data(), name.data() + name.size(), fd).ec != std::errc() || fd == ::dirfd(dir)) continue;
    struct stat info{};
    if (::fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode)) continue;
    {
      std::lock_guard lock(owned_mutex_);
      if (owned_.contains(info.st_ino)) continue;
    }
    sockaddr_in local{}, peer{};
    socklen_t local_length = sizeof local, peer_length = sizeof peer;
    // The listening socket has the port too, but no peer.
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_length) != 0 || local.sin_family != AF_INET ||
        ntohs(local.sin_port) != port_ || ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_length) != 0) {
      continue;
    }
    found = fd;
    inode = info.st_ino;
    break;
  }
  ::closedir(dir);
  return found;
}

void HttpConnectionQueue::forget(ino_t inode) {
  std::lock_guard lock(owned_mutex_);
  owned_.erase(inode);
}

void HttpConnectionQueue::enqueue(std::function<void()> connection) {
  std::erase_if(receivers_, [](Receiver& r) {
    if (!r.done->load()) return false;
    r.thread.join();
    return true;
  });
  ino_t inode = 0;
  const int fd = accepted_socket(inode);
  if (fd < 0) {
    // Not found (no /proc): the connection is served as before, on the command pool.
    commands_.enqueue(std::move(connection));
    return;
  }
  if (receivers_.size() >= limits_.max_connections) {
    refuse(fd, kNoSlot);
    return;
  }
  {
    std::lock_guard lock(owned_mutex_);
    owned_.insert(inode);
  }
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::thread thread([this, fd, inode, done, connection = std::move(connection)] {
    receive(fd, inode, connection);
    done->store(true);
  });
  // Named so a count of the process's threads can tell the door's connections from the pools.
  pthread_setname_np(thread.native_handle(), kConnectionThreadName);
  receivers_.push_back(Receiver{std::move(thread), std::move(done)});
}

// Waits, peeking without consuming, until the head is whole, too large or malformed, the head
// deadline passes (answered 408), the client goes or the door stops; then serves the connection on
// the thread its kind calls for, or answers and closes it here.
void HttpConnectionQueue::receive(int fd, ino_t inode, const std::function<void()>& connection) {
  const auto deadline = std::chrono::steady_clock::now() + limits_.head_timeout;
  // One byte past the cap, so a head that passes it is seen passing it.
  std::string peeked(kMaxRequestHeadBytes + 1, '\0');
  RequestHeadScanner scanner;
  Head head = Head::closed;
  std::string_view answer;
  int wanted = 1;
  while (!stopping_.load()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      head = Head::refused;
      answer = kHeadTimedOut;
      break;
    }
    // Readable only once a byte more than the last look has come, so waiting costs no spinning.
    set_receive_low_mark(fd, wanted);
    pollfd ready{fd, POLLIN | POLLRDHUP, 0};
    const int polled = ::poll(&ready, 1, static_cast<int>(std::min(left, kStopCheckInterval).count()));
    set_receive_low_mark(fd, 1);
    if (polled < 0 && errno != EINTR) break;
    if (polled <= 0) continue;
    const ssize_t n = ::recv(fd, peeked.data(), peeked.size(), MSG_PEEK | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) break;
    const std::string_view seen(peeked.data(), static_cast<std::size_t>(n));
    const HeadVerdict verdict = scanner.scan(seen);
    if (verdict == HeadVerdict::too_large || verdict == HeadVerdict::bare_line_feed ||
        verdict == HeadVerdict::malformed_line) {
      head = Head::refused;
      answer = verdict == HeadVerdict::too_large ? kHeadTooLarge : kMalformedHead;
      break;
    }
    if (verdict == HeadVerdict::complete) {
      const std::string_view whole = seen.substr(0, scanner.length());
      head = is_event_stream_head(whole) || announces_body(whole) ? Head::own_thread : Head::command;
      break;
    }
    // A client that stopped sending before its head ended is gone; waiting would only spin.
    if ((ready.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) break;
    wanted = static_cast<int>(n) + 1;
  }
  // The peeked copy is let go before a long-lived stream or body keeps this thread.
  peeked = std::string();
  switch (head) {
    case Head::closed:
    case Head::refused:
      refuse(fd, answer);
      forget(inode);
      return;
    case Head::own_thread:
      serve(fd, connection);
      forget(inode);
      return;
    case Head::command:
      commands_.enqueue([this, fd, inode, connection] {
        serve(fd, connection);
        forget(inode);
      });
      return;
  }
}

void HttpConnectionQueue::shutdown() {
  if (stopping_.exchange(true)) return;
  for (Receiver& r : receivers_) r.thread.join();
  receivers_.clear();
  commands_.shutdown();
}

}  // namespace bw::app
