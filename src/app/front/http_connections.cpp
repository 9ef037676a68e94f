// Connections of the front door: their sockets found, their heads awaited, their threads chosen.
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

namespace bw::app {

namespace {

// How often a thread waiting for a head looks whether the door is stopping.
constexpr auto kStopCheckInterval = std::chrono::milliseconds(100);

enum class Head { command, event_stream, closed };

// Sets the bytes that must be buffered before the socket polls readable (1 is the default).
void set_receive_low_mark(int fd, int bytes) { ::setsockopt(fd, SOL_SOCKET, SO_RCVLOWAT, &bytes, sizeof bytes); }

}  // namespace

bool is_event_stream_head(std::string_view head) {
  constexpr std::string_view kEvents = "GET /events";
  if (!head.starts_with(kEvents) || head.size() == kEvents.size()) return false;
  const char next = head[kEvents.size()];
  return next == ' ' || next == '?';
}

HttpConnectionQueue::HttpConnectionQueue(int port, std::size_t command_threads,
                                         std::chrono::milliseconds head_timeout)
    : port_(port), head_timeout_(head_timeout), commands_(command_threads) {}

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
  if (receivers_.size() >= kMaxOpenConnections) {
    // Closed at once: httplib's reading sees the end and lets the socket go.
    ::shutdown(fd, SHUT_RDWR);
    connection();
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

// Waits, peeking without consuming, until the head is whole, the head deadline passes, the client
// goes or the door stops; then serves the connection on the thread its kind calls for.
void HttpConnectionQueue::receive(int fd, ino_t inode, const std::function<void()>& connection) {
  const auto deadline = std::chrono::steady_clock::now() + head_timeout_;
  std::string peeked(kMaxRequestHeadBytes, '\0');
  Head head = Head::closed;
  int wanted = 1;
  while (!stopping_.load()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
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
    if (seen.find("\r\n\r\n") != std::string_view::npos || seen.size() == peeked.size()) {
      head = is_event_stream_head(seen) ? Head::event_stream : Head::command;
      break;
    }
    // A client that stopped sending before its head ended is gone; waiting would only spin.
    if ((ready.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) break;
    wanted = static_cast<int>(n) + 1;
  }
  switch (head) {
    case Head::closed:
      ::shutdown(fd, SHUT_RDWR);
      connection();
      forget(inode);
      return;
    case Head::event_stream:
      connection();
      forget(inode);
      return;
    case Head::command:
      commands_.enqueue([this, inode, connection] {
        connection();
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
