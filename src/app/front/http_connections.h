// How the HTTP front door spends its threads. Each connection is received on a thread of its own
// until its request head is complete, within a bounded time; an event stream then keeps that thread
// for its life, and every other request runs on the command pool. So neither open event streams
// nor clients that send their head slowly take the threads that commands run on.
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
// the life of an event stream.
inline constexpr char kConnectionThreadName[] = "bw-http-conn";

// Longest time a client may take to send its whole request head; the connection is then closed.
inline constexpr std::chrono::seconds kRequestHeadTimeout{10};
// Most connections being received or streaming events at once; a connection beyond them is closed.
inline constexpr std::size_t kMaxOpenConnections = 128;
// Longest request head waited for whole; a longer one is handed on, and the HTTP reader refuses it.
inline constexpr std::size_t kMaxRequestHeadBytes = 16'384;

// Whether a request head (its first bytes suffice) asks for the event stream: "GET /events".
bool is_event_stream_head(std::string_view head);

// The task queue of the front door's httplib server. httplib hands each accepted connection over as
// a closure around its descriptor and nothing else, so the queue finds the descriptor among the
// process's own: the one connected socket of the door's port that no connection in hand owns.
class HttpConnectionQueue final : public httplib::TaskQueue {
 public:
  HttpConnectionQueue(int port, std::size_t command_threads,
                      std::chrono::milliseconds head_timeout = kRequestHeadTimeout);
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
  std::chrono::milliseconds head_timeout_;
  httplib::ThreadPool commands_;
  std::atomic<bool> stopping_{false};
  std::vector<Receiver> receivers_;
  mutable std::mutex owned_mutex_;
  std::set<ino_t> owned_;  // sockets of the connections in hand
};

}  // namespace bw::app
