// Unix-socket handoff between launches: length-prefixed JSON, peer user checked with SO_PEERCRED.
#include "app/platform/single_instance.h"

#include "brightwake/json/record.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>


namespace bw::app {

namespace {

// A peer that stalls must not hold the listener forever.
constexpr int kPeerTimeoutSeconds = 5;

// Closes its descriptor on every way out of a scope; -1 means it owns nothing. It must not be
// copied, as both copies would close the same number.
struct InstanceFd {
  int fd = -1;
  ~InstanceFd() {
    if (fd >= 0) ::close(fd);
  }
};

Result<sockaddr_un> socket_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& text = path.native();
  // Using >= keeps one byte for the terminating zero, which the copy below includes. On Linux
  // sun_path has 108 bytes, so 107 characters is the longest path accepted.
  if (text.size() >= sizeof(address.sun_path)) return fail("socket path is too long: " + text);
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

bool write_all(int fd, const void* data, std::size_t size) {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    // A stream socket may take only part of the data, so the loop advances by what was sent.
    // MSG_NOSIGNAL turns a vanished peer into an error return; otherwise SIGPIPE could end the
    // process.
    const ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool read_all(int fd, void* data, std::size_t size) {
  auto* p = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t n = ::recv(fd, p, size, 0);
    if (n < 0 && errno == EINTR) continue;
    // Zero means the peer closed before the full size arrived. An expired timeout comes back as -1
    // with EAGAIN and also ends the read. A requested size of 0 succeeds without touching the
    // socket.
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The limit applies to each single send or receive, not to the whole exchange.
void set_timeouts(int fd) {
  timeval tv{kPeerTimeoutSeconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
}

// The kernel supplies these credentials, so the peer cannot choose them; a failed query counts as
// a foreign user.
bool peer_is_this_user(int fd) {
  ucred cred{};
  socklen_t len = sizeof(cred);
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == getuid();
}

constexpr char kAck = 'k';

}  // namespace

const json::RecordSpec& LaunchHandoff::json_record() {
  using json::field;
  static const json::RecordSpec record_spec("LaunchHandoff", {
      field("arguments", &LaunchHandoff::arguments),
      field("cwd", &LaunchHandoff::cwd),
  });
  return record_spec;
}

std::string write_launch_handoff(const LaunchHandoff& launch) { return json::write_contract_compact(launch); }

Result<LaunchHandoff> read_launch_handoff(std::string_view text) {
  return json::read_contract_from_text<LaunchHandoff>(text);
}

// False is reserved for "nobody listens", which lets the caller become the instance. Other trouble
// is an error, so that a running instance that is merely slow or unreachable is not replaced.
Result<bool> hand_over_launch(const std::filesystem::path& socket_path, const LaunchHandoff& launch) {
  auto address = socket_address(socket_path);
  if (!address) return address.failure();
  InstanceFd sock{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  if (sock.fd < 0) return fail(std::string("cannot create socket: ") + std::strerror(errno));
  if (::connect(sock.fd, reinterpret_cast<const sockaddr*>(&*address), sizeof(sockaddr_un)) != 0) {
    // ENOENT: no socket file exists. ECONNREFUSED: the file is there but no process listens on it.
    if (errno == ENOENT || errno == ECONNREFUSED) return false;
    return fail(std::string("cannot reach the running instance: ") + std::strerror(errno));
  }
  // The listener could be another user's only if the private folder were not ours; check anyway.
  if (!peer_is_this_user(sock.fd)) return fail("the running instance belongs to another user");
  set_timeouts(sock.fd);
  const std::string message = write_launch_handoff(launch);
  if (message.size() > kMaxHandoffBytes) return fail("launch arguments are too long to hand over");
  const std::uint32_t size = static_cast<std::uint32_t>(message.size());
  // Length prefix, lowest byte first: a 300-byte message sends 44, 1, 0, 0, and serve() rebuilds
  // it as 44 + 1 * 256. Both sides must keep this order.
  const unsigned char header[4] = {static_cast<unsigned char>(size), static_cast<unsigned char>(size >> 8),
                                   static_cast<unsigned char>(size >> 16), static_cast<unsigned char>(size >> 24)};
  char ack = 0;
  // The answer comes only after the listener's callback has returned, so a callback running past
  // the receive timeout makes this launch report failure.
  if (!write_all(sock.fd, header, 4) || !write_all(sock.fd, message.data(), message.size()) ||
      !read_all(sock.fd, &ack, 1) || ack != kAck) {
    return fail("the running instance did not take the launch");
  }
  return true;
}

Result<std::unique_ptr<InstanceListener>> InstanceListener::start(const std::filesystem::path& socket_path,
                                                                   Callback callback) {
  auto address = socket_address(socket_path);
  if (!address) return address.failure();
  InstanceFd sock{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  if (sock.fd < 0) return fail(std::string("cannot create socket: ") + std::strerror(errno));
  // Callers hand over first, so a socket file left here has no live listener.
  ::unlink(socket_path.c_str());
  // The mask makes bind() create the socket file without access for group or others. It belongs to
  // the whole process, so it is restored straight after.
  const mode_t old_mask = ::umask(077);
  const int bound = ::bind(sock.fd, reinterpret_cast<const sockaddr*>(&*address), sizeof(sockaddr_un));
  ::umask(old_mask);
  if (bound != 0) return fail("cannot bind " + socket_path.string() + ": " + std::strerror(errno));
  if (::listen(sock.fd, 16) != 0) return fail(std::string("cannot listen: ") + std::strerror(errno));
  std::unique_ptr<InstanceListener> listener(new InstanceListener(sock.fd, socket_path, std::move(callback)));
  // The listener now owns the descriptor; without this reset, leaving the function would close it
  // under the serving thread.
  sock.fd = -1;
  return listener;
}

InstanceListener::InstanceListener(int fd, std::filesystem::path path, Callback callback)
    : fd_(fd), path_(std::move(path)), callback_(std::move(callback)) {
  // Started in the body, after all members are initialised, because serve() uses them at once.
  thread_ = std::thread([this] { serve(); });
}

InstanceListener::~InstanceListener() {
  // Set before the shutdown, so the woken thread finds it when it tests the loop condition. The
  // descriptor is closed only after the join, since serve() may still be using it.
  stopping_.store(true);
  ::shutdown(fd_, SHUT_RDWR);  // wakes accept()
  if (thread_.joinable()) thread_.join();
  ::close(fd_);
  ::unlink(path_.c_str());
}

// Handles one peer at a time. Each early continue closes the connection unanswered, which the
// sender sees as a launch not taken.
void InstanceListener::serve() {
  while (!stopping_.load()) {
    InstanceFd peer{::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC)};
    if (peer.fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    if (!peer_is_this_user(peer.fd)) continue;
    set_timeouts(peer.fd);
    unsigned char header[4];
    if (!read_all(peer.fd, header, 4)) continue;
    const std::uint32_t size = header[0] | (header[1] << 8) | (header[2] << 16) | (std::uint32_t{header[3]} << 24);
    // Checked before allocating, so the peer's header cannot demand more than the limit.
    if (size > kMaxHandoffBytes) continue;
    std::string message(size, '\0');
    if (!read_all(peer.fd, message.data(), size)) continue;
    auto launch = read_launch_handoff(message);
    if (!launch) continue;
    callback_(std::move(*launch));
    write_all(peer.fd, &kAck, 1);
  }
}

Result<InstanceClaim> claim_single_instance(const std::filesystem::path& runtime_dir, const LaunchHandoff& launch,
                                            InstanceListener::Callback callback) {
  const std::filesystem::path lock_path = runtime_dir / "instance.lock";
  InstanceFd lock{::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)};
  if (lock.fd < 0) return fail("cannot open " + lock_path.string() + ": " + std::strerror(errno));
  // Held until this function returns, when closing the descriptor releases it. If two launches
  // start together, the first finds no listener and starts one under the lock; the second then
  // connects and hands over.
  while (::flock(lock.fd, LOCK_EX) != 0) {
    if (errno != EINTR) return fail(std::string("cannot lock the instance: ") + std::strerror(errno));
  }
  const std::filesystem::path socket_path = runtime_dir / "instance.sock";
  InstanceClaim claim;
  auto handed = hand_over_launch(socket_path, launch);
  if (!handed) return handed.failure();
  if (*handed) {
    claim.handed_over = true;
    return claim;
  }
  // Reached only when nobody answered and with the lock still held; start() removes the existing
  // socket file and relies on both.
  auto listener = InstanceListener::start(socket_path, std::move(callback));
  if (!listener) return listener.failure();
  claim.listener = std::move(*listener);
  return claim;
}

}  // namespace bw::app
