// How the HTTP front door spends its threads. One event loop accepts every connection and reads
// its request head on a non-blocking socket, within a bounded time and size, holding any number of
// waiting connections for a few hundred bytes each, and then the first bytes of a body. Only a
// complete head then takes a thread: one that carries the token runs on the command pool, or on a
// thread of its own for an event stream or a request with a longer body (each kind under a bound
// of its own); one without it is answered by a small pool of its own. So neither idle connections,
// nor clients that send their head or body slowly, nor open event streams take the threads that
// commands run on, and a body slot goes only to a body that has come at the floor's pace.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/front/request_head.h"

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
// Bytes of unfinished heads held at once across all waiting connections (a thousand heads of the
// longest kind); past it the oldest waiting connection is closed.
inline constexpr std::size_t kWaitingHeadBytesBudget = std::size_t{64} << 20;
// Most complete heads without the token in hand at once (each is answered at once, 401 mostly);
// one beyond them is answered 503.
inline constexpr std::size_t kMaxUnauthorisedHeads = 256;

// The pace a request body keeps: after a grace, at least the floor's bytes a second since it
// began, and all of it within the time limit.
struct BodyPace {
  std::chrono::milliseconds timeout{};
  // 0: no floor, only the time limit.
  std::size_t floor_bytes_per_second = 0;
  std::chrono::milliseconds grace{};

  // When a body begun at `start` falls behind unless more than `received` bytes have come.
  std::chrono::steady_clock::time_point due(std::chrono::steady_clock::time_point start, std::size_t received) const;
};

// A body in hand that has come slower than this (bytes a second, a wait for room not counted)
// gives way with 408 to one that comes faster, when that one finds no body slot or no room: bodies
// that keep just above the floor cannot hold the door shut to the clients on the loopback, which
// send hundreds of times as fast.
inline constexpr std::size_t kBodyGiveWayBytesPerSecond = std::size_t{1} << 20;

struct ConnectionLimits {
  std::chrono::milliseconds head_timeout = kRequestHeadTimeout;
  std::size_t max_bodies = kMaxRequestsWithBody;
  std::size_t max_streams = kMaxEventStreams;
  // Most connections waiting for their heads; past it the oldest is closed. 0: sized from the
  // process's descriptor limit (waiting_connection_cap).
  std::size_t max_waiting = 0;
  std::size_t waiting_head_bytes = kWaitingHeadBytesBudget;
  // Bytes of a body carrying the token that the loop reads before the body takes a thread, within
  // `body_pace` (the first bytes all in by the grace and their length at the floor): a body no
  // longer is read whole and served on the command pool, and one that trickles never takes a body
  // slot. Counted with the unfinished heads. 0: a body takes its thread with its head.
  std::size_t body_first_bytes = 0;
  BodyPace body_pace{};
};

// Raises the soft limit of open descriptors to the hard one; gives the soft limit then in force.
std::size_t raise_descriptor_limit();
// The waiting connections the descriptor limit leaves room for, keeping some for files, pipes and
// the connections that are served.
std::size_t waiting_connection_cap();

// The socket of the connection that the calling thread serves, or -1 on any other thread: an event
// stream watches it to notice a page that has gone.
int connection_socket_of_this_thread();

// The latest time the connection the calling thread serves waits for its next bytes: a read still
// unanswered then fails, as one past httplib's read timeout does. A body's pace is kept this way, so
// a client that sends nothing is dropped on time as well as one that trickles. time_point::max()
// leaves only the read timeout; a served connection starts with it.
void bound_connection_reads(std::chrono::steady_clock::time_point latest);

// The body of the connection the calling thread serves is being read from now on (a wait for room
// before is not counted in its pace), or has been read whole or refused (it no longer gives way).
void body_reading_started();
void body_reading_ended();
// Whether the body of the connection the calling thread serves gave way to a faster one: its
// reading fails, and it is answered 408.
bool body_gave_way();

// An httplib server whose connections are taken by the event loop above instead of httplib's own
// thread per connection. Routes and handlers are set on it as on any httplib server.
class HttpConnectionServer final : public httplib::Server {
 public:
  // A question about a complete head (its bytes from the request line to the blank line): whether
  // it carries the token, or whether its body is read.
  using HeadCheck = std::function<bool(std::string_view head)>;

  explicit HttpConnectionServer(ConnectionLimits limits = {}, std::size_t command_threads = CPPHTTPLIB_THREAD_POOL_COUNT);
  ~HttpConnectionServer() override;
  HttpConnectionServer(const HttpConnectionServer&) = delete;
  HttpConnectionServer& operator=(const HttpConnectionServer&) = delete;

  // Without a check every complete head counts as carrying the token. Set before serve().
  void set_token_check(HeadCheck check) { token_check_ = std::move(check); }
  // Whether the handler reads the body a complete head announces: one it refuses from the head
  // alone is handed over at once rather than its first bytes read. Without a check every body is
  // read. Set before serve().
  void set_body_check(HeadCheck check) { body_check_ = std::move(check); }
  // Called after bodies gave way, so that those waiting for room see it. Set before serve().
  void set_give_way_notice(std::function<void()> notice) { give_way_notice_ = std::move(notice); }
  // When the body of the connection the calling thread serves has come at least at the give-way
  // pace and bodies have a floor: every other body in hand slower than it gives way. Whether any did.
  bool make_way_for_this_body();

  // A body on a thread of its own: how fast it has come, and whether it gave way.
  struct BodyInHand;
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
  // How a complete head is served: `body_whole` when the loop read all of its body, `body` the
  // progress of a body whose first bytes the loop read.
  void hand_over(int fd, std::string bytes, std::size_t head_length, bool body_whole,
                 std::shared_ptr<BodyInHand> body);
  void serve_socket(int fd, std::string bytes, std::shared_ptr<BodyInHand> body = nullptr);
  void start_own_thread(int fd, std::string bytes, std::atomic<std::size_t>& in_use, std::size_t limit,
                        std::shared_ptr<BodyInHand> body = nullptr);
  // Every body in hand but `faster` that has come slower than the give-way pace gives way; the count.
  std::size_t give_way(const BodyInHand* faster);
  // `body` when it has come at least at the give-way pace, and there is a floor: give_way.
  bool make_way_for(const BodyInHand& body);
  void forget_body(const BodyInHand& body);
  void finish_requests();

  ConnectionLimits limits_;
  HeadCheck token_check_;
  httplib::ThreadPool commands_;
  httplib::ThreadPool unauthorised_;
  std::atomic<std::size_t> unauthorised_in_hand_{0};
  std::atomic<std::size_t> bodies_in_hand_{0};
  std::atomic<std::size_t> streams_open_{0};
  HeadCheck body_check_;
  std::function<void()> give_way_notice_;
  std::mutex bodies_mutex_;
  std::vector<std::shared_ptr<BodyInHand>> bodies_;  // under bodies_mutex_
  std::atomic<std::size_t> bodies_giving_way_{0};  // threads of bodies that gave way, not yet ended
  std::vector<OwnThread> own_threads_;  // the loop's thread only, then the destructor's
  bool finished_ = false;
  std::unique_ptr<Loop> loop_;
};

}  // namespace bw::app
