// How the HTTP front door spends its threads. Each connection is received on a thread of its own
// until its request head is complete, within a bounded time and size; an event stream or a request
// with a body then keeps that thread for its life, and every other request runs on the command
// pool. So neither open event streams, nor clients that send their head or body slowly, nor bodies
// waiting for room take the threads that commands run on.
#pragma once

#include <httplib.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string_view>
#include <thread>
#include <vector>

namespace bw::app {

// The name of a thread that holds one connection of the front door until its head is in, or for
// the life of an event stream or a request with a body.
inline constexpr char kConnectionThreadName[] = "bw-http-conn";

// Longest time a client may take to send its whole request head; the connection is then answered
// 408 and closed.
inline constexpr std::chrono::seconds kRequestHeadTimeout{10};
// Most connections being received, streaming events or carrying a body at once; a connection
// beyond them is answered 503 and closed.
inline constexpr std::size_t kMaxOpenConnections = 128;
// Longest request head (request line, header lines and the blank line); a longer one is answered
// 431 as soon as it is passed, before anything else is looked at.
inline constexpr std::size_t kMaxRequestHeadBytes = 65'536;
// Most header lines in one request head; more are answered 431.
inline constexpr std::size_t kMaxRequestHeaderLines = 100;

struct ConnectionLimits {
  std::chrono::milliseconds head_timeout = kRequestHeadTimeout;
  std::size_t max_connections = kMaxOpenConnections;
};

// What the bytes of a request head seen so far (always from its first byte) amount to.
enum class HeadVerdict {
  incomplete,      // wait for more
  complete,        // the blank line has come within the limits
  too_large,       // past kMaxRequestHeadBytes or kMaxRequestHeaderLines: 431
  bare_line_feed,  // a line ended by LF alone: 400
  malformed_line,  // a bare CR, a control character other than HTAB, or a folded header line: 400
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
};

// Whether a request head (its first bytes suffice) asks for the event stream: "GET /events".
bool is_event_stream_head(std::string_view head);
// Whether a complete request head announces a body (a Content-Length other than 0, or a
// Transfer-Encoding); its framing is checked later, by the door.
bool announces_body(std::string_view head);

// The socket of the connection that the calling thread serves, or -1 on any other thread: an event
// stream watches it to notice a page that has gone.
int connection_socket_of_this_thread();

// The task queue of the front door's httplib server. httplib hands each accepted connection over as
// a closure around its descriptor and nothing else, so the queue finds the descriptor among the
// process's own: the one connected socket of the door's port that no connection in hand owns.
class HttpConnectionQueue final : public httplib::TaskQueue {
 public:
  HttpConnectionQueue(int port, std::size_t command_threads, ConnectionLimits limits = {});
  ~HttpConnectionQueue() override;
  HttpConnectionQueue(const HttpConnectionQueue&) = delete;
  HttpConnectionQueue& operator=(const HttpConnectionQueue&) = delete;

  // Both are called by the server's listening thread only.
  void enqueue(std::function<void()> connection) override;
  void shutdown() override;

 private:
  struct Receiver {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };

  int accepted_socket(ino_t& inode) const;
  void receive(int fd, ino_t inode, const std::function<void()>& connection);
  void forget(ino_t inode);

  int port_;
  ConnectionLimits limits_;
  httplib::ThreadPool commands_;
  std::atomic<bool> stopping_{false};
  std::vector<Receiver> receivers_;
  mutable std::mutex owned_mutex_;
  std::set<ino_t> owned_;  // sockets of the connections in hand
};

}  // namespace bw::app
