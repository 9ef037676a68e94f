// The front door in this process, on a private data folder: heads that could be read two ways,
// where the token may come from, the shared budget, time limit and floor of bodies, slow bodies
// giving way, bodies refused unread, event streams whose page has gone, and bursts of connections
// past the limit.
#include "app/front/http_front_door.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "app/front/request_body_budget.h"
#include "data_dir_runtime.h"
#include "test_support.h"

namespace bw::app {
namespace {

using namespace std::chrono_literals;
using testing::RawConnection;

constexpr std::string_view kToken = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

std::string first_line(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }

class Door {
 public:
  explicit Door(FrontDoorLimits limits = {}) : door_(*runtime_.rt, std::string(kToken), limits) {
    auto port = door_.bind();
    EXPECT_TRUE(port.ok());
    port_ = port.value_or(0);
    serving_ = std::thread([this] { door_.run(); });
    // Answered once the door accepts, so a stop never comes before the run.
    EXPECT_EQ(status_of(head("POST /ipc/incoming_log_batches")), "HTTP/1.1 200 OK");
  }
  ~Door() {
    door_.stop();
    serving_.join();
  }
  Door(const Door&) = delete;
  Door& operator=(const Door&) = delete;

  int port() const { return port_; }
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
  // A request head with the door's own Host, the token in its header when `token`, and `headers`.
  std::string head(std::string_view request_line, std::string_view headers = {}, bool token = true) const {
    std::string out = std::string(request_line) + " HTTP/1.1\r\nHost: " + host() + "\r\n";
    if (token) out += "Authorization: Bearer " + std::string(kToken) + "\r\n";
    return out + std::string(headers) + "\r\n";
  }
  // The status line answering `request`, sent whole on a connection of its own.
  std::string status_of(const std::string& request) const { return first_line(answer_to(request)); }
  // Whether `request` is answered `status` within a while: a slot is free again only once the
  // connection that held it has ended on its thread. The minute is a bound on a fault, which a busy
  // machine never reaches.
  bool answered_within_a_while(const std::string& request, std::string_view status) const {
    const auto give_up = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < give_up) {
      if (status_of(request) == status) return true;
      std::this_thread::sleep_for(30ms);
    }
    return false;
  }
  std::string answer_to(const std::string& request) const {
    RawConnection connection(port_);
    connection.send(request);
    return connection.receive_to_end();
  }

 private:
  testing::DataDirRuntime runtime_;
  HttpFrontDoor door_;
  int port_ = 0;
  std::thread serving_;
};

// Without a cache entry header the write refuses after taking its whole body: a body-taking
// command that holds nothing.
std::string raw_write_head(const Door& door, std::size_t length) {
  return door.head("POST /ipc/write_kf2_cache_entry_binary",
                   "Content-Type: application/octet-stream\r\nContent-Length: " + std::to_string(length) + "\r\n");
}
constexpr std::string_view kWriteRefusal = "HTTP/1.1 400 Bad Request";

TEST(HttpFrontDoor, refuses_heads_that_could_be_read_two_ways) {
  Door door;
  const std::string json = "Content-Type: application/json\r\n";
  struct Case {
    std::string name;
    std::string headers;
    std::string status;
  };
  const Case cases[] = {
      {"one of each", json + "Content-Length: 2\r\nOrigin: http://" + door.host() + "\r\n", "HTTP/1.1 200 OK"},
      {"a second Host", json + "Content-Length: 2\r\nHost: evil.example\r\n", "HTTP/1.1 400 Bad Request"},
      {"the own Host twice", json + "Content-Length: 2\r\nHost: " + door.host() + "\r\n", "HTTP/1.1 400 Bad Request"},
      {"a second Origin",
       json + "Content-Length: 2\r\nOrigin: http://" + door.host() + "\r\nOrigin: http://evil.example\r\n",
       "HTTP/1.1 400 Bad Request"},
      {"two lengths", json + "Content-Length: 2\r\nContent-Length: 3\r\n", "HTTP/1.1 400 Bad Request"},
      {"one length twice", json + "Content-Length: 2\r\nContent-Length: 2\r\n", "HTTP/1.1 400 Bad Request"},
      {"a list of lengths", json + "Content-Length: 2, 2\r\n", "HTTP/1.1 400 Bad Request"},
      {"a signed length", json + "Content-Length: +2\r\n", "HTTP/1.1 400 Bad Request"},
      {"a hexadecimal length", json + "Content-Length: 0x2\r\n", "HTTP/1.1 400 Bad Request"},
      {"a length past 64 bits", json + "Content-Length: 99999999999999999999\r\n", "HTTP/1.1 400 Bad Request"},
      {"length and chunked", json + "Content-Length: 2\r\nTransfer-Encoding: chunked\r\n", "HTTP/1.1 400 Bad Request"},
      {"an unknown coding", json + "Transfer-Encoding: gzip\r\n", "HTTP/1.1 400 Bad Request"},
      {"a name with a space", json + "Content-Length: 2\r\nContent-Length : 5\r\n", "HTTP/1.1 400 Bad Request"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(door.status_of(door.head("POST /ipc/incoming_log_batches", c.headers) + "{}"), c.status);
  }
}

// What HTTP/1.1 tells a server not to accept in a head is answered 400 before any handler, a lone
// HTAB inside a value is still a value, and a head unfinished at its deadline hears 408 before
// the close.
TEST(HttpFrontDoor, refuses_heads_http_forbids_and_times_out_an_unfinished_one) {
  FrontDoorLimits limits;
  limits.connections.head_timeout = 300ms;
  Door door(limits);
  const std::string auth = "Authorization: Bearer " + std::string(kToken) + "\r\n";
  const std::string post = "POST /ipc/incoming_log_batches";
  const std::string json = "Content-Type: application/json\r\nContent-Length: 2\r\n";
  struct Case {
    std::string name;
    std::string request;
    std::string status;
  };
  const Case cases[] = {
      {"an HTAB inside a value", door.head(post, json + "X-Note: a\tb\r\n") + "{}", "HTTP/1.1 200 OK"},
      {"the token twice", door.head(post, json + auth) + "{}", "HTTP/1.1 400 Bad Request"},
      {"a second, wrong token", door.head(post, json + "Authorization: Bearer x\r\n") + "{}", "HTTP/1.1 400 Bad Request"},
      {"a folded header line", door.head(post, json + "X-Note: a\r\n b\r\n") + "{}", "HTTP/1.1 400 Bad Request"},
      {"a folded line under the token", door.head(post, json + "X-Note: a\r\n\tBearer x\r\n") + "{}",
       "HTTP/1.1 400 Bad Request"},
      {"a bare CR inside a value", door.head(post, json + "X-Note: a\rb\r\n") + "{}", "HTTP/1.1 400 Bad Request"},
      {"a NUL inside a value", door.head(post, json + std::string("X-Note: a\0b\r\n", 14)) + "{}",
       "HTTP/1.1 400 Bad Request"},
      {"an escape inside a value", door.head(post, json + "X-Note: a\x1b\r\n") + "{}", "HTTP/1.1 400 Bad Request"},
      {"a DEL inside a name", door.head(post, json + "X-No\x7fte: a\r\n") + "{}", "HTTP/1.1 400 Bad Request"},
      {"a header line without a colon", door.head(post, json + "X-Note a\r\n") + "{}", "HTTP/1.1 400 Bad Request"},
      {"a head unfinished at its deadline", "POST /ipc/incoming_log_batches HTTP/1.1\r\nHost: " + door.host() + "\r\n",
       "HTTP/1.1 408 Request Timeout"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(door.status_of(c.request), c.status);
  }
}

// A command that reads its arguments' text gets the body checked as a parse checks it: a fault is
// the door's own refusal, a request is read from the body into its record.
TEST(HttpFrontDoor, hands_a_text_reading_command_its_checked_body) {
  Door door;
  struct Case {
    std::string body;
    std::string status;
    std::string reply_start;
  };
  const Case cases[] = {
      {R"({"request":{"entries":[],"openLogIds":[]}})", "HTTP/1.1 200 OK",
       R"({"transportMode":"packed","parseMode":"crosslog-derived","outputs":[])"},
      {R"({"request":{"entries":[],"openLogIds":[],}})", "HTTP/1.1 400 Bad Request",
       R"("invalid JSON arguments: trailing comma at line 1 column 42")"},
      {R"({"request":{"entries":[],"openLogIds":[]},"x":1e400})", "HTTP/1.1 400 Bad Request",
       R"("invalid JSON arguments: number out of range at line 1 column 51")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const std::string answer = door.answer_to(
        door.head("POST /ipc/compute_crosslog_derived_packed",
                  "Content-Type: application/json\r\nContent-Length: " + std::to_string(c.body.size()) + "\r\n") +
        c.body);
    EXPECT_EQ(first_line(answer), c.status);
    const std::string reply = answer.substr(answer.find("\r\n\r\n") + 4);
    EXPECT_EQ(reply.substr(0, c.reply_start.size()), c.reply_start);
  }
}

TEST(HttpFrontDoor, commands_take_the_token_only_from_their_header) {
  Door door;
  const std::string cookie = "Cookie: bw_token=" + std::string(kToken) + "\r\n";
  const std::string query = "?token=" + std::string(kToken);
  struct Case {
    std::string request_line;
    std::string headers;
    bool token_header;
    std::string status;
  };
  const Case cases[] = {
      {"POST /ipc/incoming_log_batches", "", true, "HTTP/1.1 200 OK"},
      {"POST /ipc/incoming_log_batches" + query, "", false, "HTTP/1.1 401 Unauthorized"},
      {"POST /ipc/incoming_log_batches", cookie, false, "HTTP/1.1 401 Unauthorized"},
      {"GET /events" + query, "", false, "HTTP/1.1 200 OK"},
      {"GET /events", cookie, false, "HTTP/1.1 200 OK"},
      {"GET /events", "", true, "HTTP/1.1 200 OK"},
      {"GET /events", "", false, "HTTP/1.1 401 Unauthorized"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request_line + " " + c.headers);
    RawConnection connection(door.port());
    connection.send(door.head(c.request_line, c.headers, c.token_header));
    EXPECT_EQ(first_line(connection.receive_until("\r\n")), c.status);
  }
}

// While one body holds the whole budget, another waits for room and is then refused; the room
// comes back when the first body is let go.
TEST(HttpFrontDoor, bodies_in_flight_share_one_budget) {
  constexpr std::size_t kBudget = std::size_t{32} << 20;
  Door door({.connections = {}, .body_budget_bytes = kBudget, .body_budget_wait = 300ms});
  RawConnection holding(door.port());
  ASSERT_TRUE(holding.send(raw_write_head(door, kBudget)));
  // More than the socket buffers hold: once sent, the door is reading this body.
  const std::string most(kBudget - (std::size_t{4} << 20), 'x');
  ASSERT_TRUE(holding.send(most));

  const std::string small(std::size_t{1} << 20, 'y');
  EXPECT_EQ(door.status_of(raw_write_head(door, small.size()) + small), "HTTP/1.1 503 Service Unavailable");

  ASSERT_TRUE(holding.send(std::string(kBudget - most.size(), 'x')));
  EXPECT_EQ(first_line(holding.receive_until("\r\n")), kWriteRefusal);
  EXPECT_EQ(door.status_of(raw_write_head(door, small.size()) + small), kWriteRefusal);
}

// None of these bodies is sent: each answer comes from the head alone.
TEST(HttpFrontDoor, a_body_no_command_can_take_is_refused_unread) {
  Door door;
  const std::string big = "Content-Type: application/json\r\nContent-Length: 10485760\r\n";
  EXPECT_EQ(door.status_of(door.head("POST /ipc/incoming_log_batches", big)), "HTTP/1.1 413 Payload Too Large");
  const std::string unknown = door.answer_to(door.head("POST /ipc/no_such_command", big));
  EXPECT_EQ(first_line(unknown), "HTTP/1.1 400 Bad Request");
  EXPECT_NE(unknown.find("\"Command no_such_command not found\""), std::string::npos) << unknown;
  const std::string past_ceiling =
      "Content-Type: application/octet-stream\r\nContent-Length: " + std::to_string(kMaxRequestBodyBytes + 1) + "\r\n";
  EXPECT_EQ(door.status_of(door.head("POST /ipc/write_kf2_cache_entry_binary", past_ceiling)),
            "HTTP/1.1 413 Payload Too Large");
  // A chunked body is held to the same small ceiling as it comes.
  const std::string chunk(2 * kNoArgumentsBodyMax, ' ');
  std::ostringstream chunked;
  chunked << door.head("POST /ipc/incoming_log_batches", "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n")
          << std::hex << chunk.size() << "\r\n" << chunk << "\r\n0\r\n\r\n";
  EXPECT_EQ(door.status_of(chunked.str()), "HTTP/1.1 413 Payload Too Large");
  // An empty argument object still reaches a command without arguments.
  EXPECT_EQ(door.status_of(door.head("POST /ipc/incoming_log_batches", "Content-Type: application/json\r\n"
                                                                     "Content-Length: 2\r\n") + "{}"),
            "HTTP/1.1 200 OK");
}

// A byte every 50 ms never lets the idle timeout pass; the body's own time limit ends it.
TEST(HttpFrontDoor, a_body_that_trickles_in_is_cut_off_at_its_time_limit) {
  Door door({.connections = {}, .body_timeout = 300ms});
  RawConnection trickling(door.port());
  ASSERT_TRUE(trickling.send(raw_write_head(door, 1000)));
  bool answered = false;
  for (int i = 0; i < 60 && !answered; ++i) {
    trickling.send("a");
    std::this_thread::sleep_for(50ms);
    answered = trickling.answered_or_closed();
  }
  ASSERT_TRUE(answered) << "the body was read past its time limit";
  EXPECT_EQ(first_line(trickling.receive_until("\r\n")), "HTTP/1.1 408 Request Timeout");
}

// Past its grace a body keeps to the floor's pace or hears 408, whether it trickles, stops or never
// starts, chunked, multipart or neither; a body ahead of its pace may pause. The 408 comes when the
// body falls behind, long before the read timeout (5 s) would end a wait for bytes that never come.
TEST(HttpFrontDoor, a_body_that_falls_behind_the_floor_is_answered_408) {
  // The loop reads a body's first bytes, and the door reads the rest; with none read by the loop
  // the door's reading keeps the same pace from the head on.
  for (const std::size_t first_bytes : {kBodyFirstBytes, std::size_t{0}}) {
    SCOPED_TRACE(::testing::Message() << first_bytes << " bytes read first");
    FrontDoorLimits limits;
    limits.body_floor_bytes_per_second = 10'000;
    limits.body_floor_grace = 200ms;
    limits.body_first_bytes = first_bytes;
    Door door(limits);
    const std::string chunked = door.head("POST /ipc/write_kf2_cache_entry_binary",
                                          "Content-Type: application/octet-stream\r\nTransfer-Encoding: chunked\r\n");
    const std::string multipart =
        door.head("POST /ipc/write_kf2_cache_entry_binary",
                  "Content-Type: multipart/form-data; boundary=cut\r\nContent-Length: 1000\r\n");
    struct Case {
      std::string name;
      std::string head;
      std::vector<std::string> pieces;  // sent one after another, a pause between them
      std::chrono::milliseconds pause;
      std::string status;
    };
    const Case cases[] = {
        {"no body after the head", raw_write_head(door, 1000), {}, 0ms, "HTTP/1.1 408 Request Timeout"},
        {"a part of the body, then nothing", raw_write_head(door, 1000), {std::string(100, 'x')}, 0ms,
         "HTTP/1.1 408 Request Timeout"},
        {"ten bytes a tenth of a second", raw_write_head(door, 1000), std::vector<std::string>(100, std::string(10, 'x')),
         100ms, "HTTP/1.1 408 Request Timeout"},
        {"a chunk, then nothing", chunked, {"5\r\nhello\r\n"}, 0ms, "HTTP/1.1 408 Request Timeout"},
        {"a part of a multipart body, then nothing", multipart,
         {"--cut\r\nContent-Disposition: form-data; name=\"log\"\r\n\r\nabc"}, 0ms, "HTTP/1.1 408 Request Timeout"},
        // Five seconds ahead of its pace when it pauses.
        {"ahead of its pace, with a pause", raw_write_head(door, 51'000),
         {std::string(50'000, 'x'), std::string(1000, 'x')}, 300ms, std::string(kWriteRefusal)},
        {"chunked, ahead of its pace, with a pause", chunked,
         {"c350\r\n" + std::string(50'000, 'x') + "\r\n", "3e8\r\n" + std::string(1000, 'x') + "\r\n0\r\n\r\n"},
         300ms, std::string(kWriteRefusal)},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      RawConnection connection(door.port());
      ASSERT_TRUE(connection.send(c.head));
      for (std::size_t i = 0; i < c.pieces.size() && !connection.answered_or_closed(); ++i) {
        if (i > 0) std::this_thread::sleep_for(c.pause);
        if (!connection.send(c.pieces[i])) break;
      }
      // Half the read timeout: a bound a loaded machine never comes near when the door keeps the pace.
      EXPECT_TRUE(connection.answered_within(2500ms)) << "answered only at the read timeout, if at all";
      EXPECT_EQ(first_line(connection.receive_until("\r\n")), c.status);
    }
  }
}

// A client that asks to hear 100 Continue before it sends its body (curl does for long bodies)
// hears it while the door awaits the body's first bytes, of a short body or a long one.
TEST(HttpFrontDoor, a_client_awaiting_100_continue_hears_it_before_its_body_is_awaited) {
  Door door;
  for (const std::size_t length : {std::size_t{1000}, 2 * kBodyFirstBytes}) {
    SCOPED_TRACE(length);
    RawConnection connection(door.port());
    ASSERT_TRUE(connection.send(door.head("POST /ipc/write_kf2_cache_entry_binary",
                                          "Content-Type: application/octet-stream\r\nExpect: 100-continue\r\n"
                                          "Content-Length: " + std::to_string(length) + "\r\n")));
    EXPECT_EQ(first_line(connection.receive_until("\r\n\r\n")), "HTTP/1.1 100 Continue");
    ASSERT_TRUE(connection.send(std::string(length, 'x')));
    EXPECT_NE(connection.receive_until(kWriteRefusal).find(kWriteRefusal), std::string::npos) << "the body was not read";
  }
}

// The limits `serve` runs with: a body that never starts hears 408 once the 2 s grace has passed,
// and one that comes at a little over 64 KiB/s is read whole, though it slows to a byte at a time.
TEST(HttpFrontDoor, the_door_serve_runs_keeps_bodies_to_its_own_floor) {
  Door door;
  {
    RawConnection connection(door.port());
    ASSERT_TRUE(connection.send(raw_write_head(door, 1000)));
    // The grace and half the read timeout: a wait for a body that never comes ends before.
    EXPECT_TRUE(connection.answered_within(4500ms)) << "not answered after the grace";
    EXPECT_EQ(first_line(connection.receive_until("\r\n")), "HTTP/1.1 408 Request Timeout");
  }
  // 1 MiB ahead keeps the default floor's pace for 18 s; a byte every quarter second for 6 s, so a
  // floor ten times as high (due after 3.6 s) drops it and the read timeout never comes.
  constexpr std::size_t kAhead = std::size_t{1} << 20;
  constexpr int kTrickled = 24;
  RawConnection connection(door.port());
  ASSERT_TRUE(connection.send(raw_write_head(door, kAhead + kTrickled) + std::string(kAhead, 'x')));
  for (int i = 0; i < kTrickled && !connection.answered_or_closed(); ++i) {
    std::this_thread::sleep_for(250ms);
    connection.send("x");
  }
  EXPECT_EQ(first_line(connection.receive_until("\r\n")), kWriteRefusal);
}

// 128 clients each keep a body coming, opening a new one as soon as one is answered: a trickle that
// never brings the body's first bytes, or a pace just above the floor that brings them and takes
// every body slot. Beside them each command with a small body is answered, and a write that comes
// fast is read whole, the slower bodies giving way to it.
TEST(HttpFrontDoor, renewed_slow_bodies_leave_commands_and_fast_writes_served) {
  raise_descriptor_limit();
  FrontDoorLimits limits;
  limits.body_floor_grace = 300ms;
  limits.body_floor_bytes_per_second = 16 * 1024;
  Door door(limits);
  struct Case {
    std::string name;
    std::size_t announced;
    std::size_t piece;  // sent each tick of 100 ms
  };
  const Case cases[] = {
      {"trickled", 100'000, 2},
      // Five times the floor: the first bytes are in after some 0.8 s, a loaded machine's ticks too.
      {"just above the floor", std::size_t{8} << 20, 8 * 1024},
  };
  const std::string with_body = door.head("POST /ipc/incoming_log_batches", "Content-Type: application/json\r\n"
                                                                           "Content-Length: 2\r\n") + "{}";
  const std::string fast_write(std::size_t{1} << 20, 'w');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string head = raw_write_head(door, c.announced);
    std::vector<std::unique_ptr<RawConnection>> held;
    const auto open_one = [&] {
      held.push_back(std::make_unique<RawConnection>(door.port()));
      held.back()->send(head + std::string(c.piece, 'x'));
    };
    for (std::size_t i = 0; i < kMaxRequestsWithBody; ++i) open_one();
    std::size_t timed_out = 0;
    for (int tick = 0; tick < 30; ++tick) {
      for (auto& client : held) {
        if (!client->answered_or_closed()) {
          client->send(std::string(c.piece, 'x'));
          continue;
        }
        if (first_line(client->receive_until("\r\n")) == "HTTP/1.1 408 Request Timeout") ++timed_out;
        client = std::make_unique<RawConnection>(door.port());
        client->send(head + std::string(c.piece, 'x'));
      }
      EXPECT_EQ(door.status_of(with_body), "HTTP/1.1 200 OK") << "tick " << tick;
      if (tick == 20) {
        EXPECT_EQ(door.status_of(raw_write_head(door, fast_write.size()) + fast_write), kWriteRefusal);
      }
      std::this_thread::sleep_for(100ms);
    }
    EXPECT_GT(timed_out, 0u) << "no slow body was dropped and renewed";
  }
}

TEST(HttpFrontDoor, an_event_stream_whose_page_has_gone_frees_its_slot) {
  Door door({.connections = {.max_streams = 1}});
  const std::string stream_head = door.head("GET /events");
  {
    std::unique_ptr<RawConnection> stream;
    for (int attempt = 0; attempt < 100 && !stream; ++attempt) {
      auto candidate = std::make_unique<RawConnection>(door.port());
      candidate->send(stream_head);
      if (candidate->receive_until(": ready").find(": ready") != std::string::npos) {
        stream = std::move(candidate);
      } else {
        std::this_thread::sleep_for(30ms);
      }
    }
    ASSERT_TRUE(stream) << "the stream never opened";
    EXPECT_EQ(door.status_of(stream_head), "HTTP/1.1 503 Service Unavailable") << "a second stream has no slot";
  }
  // Closed by the page: the slot is free long before the stream's next keep-alive would notice.
  EXPECT_TRUE(door.answered_within_a_while(door.head("POST /ipc/incoming_log_batches"), "HTTP/1.1 200 OK"));
}

// Event streams have no deadline and bodies may trickle: each kind has its own bound, so neither
// held at its bound keeps the other out. With every body slot held, every stream still opens;
// with every stream slot held, a command with a body is answered once the bodies are let go.
TEST(HttpFrontDoor, streams_and_bodies_at_their_bounds_leave_each_other_served) {
  raise_descriptor_limit();
  // No floor: the bodies are held for as long as the test needs them.
  Door door({.connections = {}, .body_floor_bytes_per_second = 0});
  const auto open_all = [&](std::size_t count, const std::string& head, std::string_view started) {
    std::vector<std::unique_ptr<RawConnection>> held;
    for (std::size_t i = 0; i < count; ++i) {
      held.push_back(std::make_unique<RawConnection>(door.port()));
      EXPECT_TRUE(held.back()->send(head));
      if (!started.empty()) {
        EXPECT_NE(held.back()->receive_until(started).find(started), std::string::npos) << i;
      }
    }
    return held;
  };
  const std::string no_slot = "HTTP/1.1 503 Service Unavailable";
  // A body whose first bytes are sent keeps its slot while the door waits for the rest.
  const std::string body_head = raw_write_head(door, 2 * kBodyFirstBytes) + std::string(kBodyFirstBytes, 'x');
  auto bodies = open_all(kMaxRequestsWithBody, body_head, {});
  // Each held body is counted once its head is read; one more is refused from then on.
  ASSERT_TRUE(door.answered_within_a_while(body_head, no_slot)) << "a body past the bound was taken";

  const std::string stream_head = door.head("GET /events");
  const auto streams = open_all(kMaxEventStreams, stream_head, ": ready");
  EXPECT_EQ(door.status_of(stream_head), no_slot) << "a stream past the bound was taken";
  EXPECT_EQ(door.status_of(door.head("POST /ipc/incoming_log_batches")), "HTTP/1.1 200 OK");

  bodies.clear();
  const std::string with_body = door.head("POST /ipc/incoming_log_batches", "Content-Type: application/json\r\n"
                                                                           "Content-Length: 2\r\n") + "{}";
  EXPECT_TRUE(door.answered_within_a_while(with_body, "HTTP/1.1 200 OK"))
      << "a command with a body was refused beside " << streams.size() << " open streams";
}

// Far more clients than httplib's own listen backlog (5) connect at once, each sending a head that
// takes a thread of its own (its body is awaited): each one past the door's limit is told 503 at
// once. Were handshakes or heads dropped by the kernel, they would be sent again only a second and
// then three seconds later, and answered that late: the clients' sockets count what they sent again,
// which a busy machine does not change as it would the answers' times.
TEST(HttpFrontDoor, a_burst_of_connections_past_the_limit_is_each_answered_at_once) {
  constexpr std::size_t kHeld = 4;
  constexpr std::size_t kBurst = 60;
  Door door({.connections = {.max_bodies = kHeld}, .body_floor_bytes_per_second = 0, .body_first_bytes = 1});
  // The body's first byte with the head: only then does it take a thread.
  const std::string head = raw_write_head(door, 1000) + "x";
  std::vector<pollfd> burst;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(door.port()));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  for (std::size_t i = 0; i < kBurst; ++i) {
    // Connecting without waiting, so every handshake is under way at once.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    const int connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    EXPECT_TRUE(connected == 0 || errno == EINPROGRESS);
    burst.push_back({fd, POLLOUT, 0});
  }
  // Each head goes once its handshake is done; the held ones then wait for their bodies and stay
  // silent, the others answer within a moment.
  std::size_t refused = 0;
  std::size_t unanswered = 0;
  std::uint32_t sent_again = 0;
  const auto count_sent_again = [&sent_again](int fd) {
    tcp_info info{};
    socklen_t length = sizeof info;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) == 0) sent_again += info.tcpi_total_retrans;
  };
  // A bound on a fault only: the held ones are never answered, the others are at once.
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (refused + unanswered < kBurst - kHeld && std::chrono::steady_clock::now() < until) {
    if (::poll(burst.data(), burst.size(), 50) <= 0) continue;
    for (pollfd& connection : burst) {
      if (connection.fd < 0 || connection.revents == 0) continue;
      if (connection.events == POLLOUT && (connection.revents & POLLOUT) != 0) {
        EXPECT_EQ(::send(connection.fd, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
        connection.events = POLLIN;
        continue;
      }
      if ((connection.revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      char answer[64] = {};
      const ssize_t n = ::recv(connection.fd, answer, sizeof answer - 1, 0);
      if (n > 0 && first_line(answer) == "HTTP/1.1 503 Service Unavailable") {
        ++refused;
      } else {
        ++unanswered;
      }
      count_sent_again(connection.fd);
      ::close(connection.fd);
      connection.fd = -1;
    }
  }
  for (const pollfd& connection : burst) {
    if (connection.fd < 0) continue;
    count_sent_again(connection.fd);
    ::close(connection.fd);
  }
  EXPECT_EQ(unanswered, 0u) << "closed without a status line";
  EXPECT_EQ(refused, kBurst - kHeld);
  EXPECT_EQ(sent_again, 0u) << "handshakes or heads were dropped and sent again";
}

// Hundreds of tokenless connections that send nothing or part of a head, renewed all the while, hold
// nothing a command needs: each command is answered at once beside them.
TEST(HttpFrontDoor, idle_connections_and_partial_heads_never_lock_a_command_out) {
  raise_descriptor_limit();
  constexpr std::size_t kIdle = 300;
  constexpr std::size_t kPartial = 128;
  Door door;
  const std::string partial = "POST /ipc/incoming_log_batches HTTP/1.1\r\nHost: " + door.host() + "\r\nX-Part: ";
  std::vector<std::unique_ptr<RawConnection>> held;
  const auto hold_all = [&] {
    held.clear();
    for (std::size_t i = 0; i < kIdle + kPartial; ++i) {
      held.push_back(std::make_unique<RawConnection>(door.port()));
      if (i >= kIdle) held.back()->send(partial);
    }
  };
  for (int round = 0; round < 3; ++round) {
    hold_all();
    const std::string answer = door.answer_to(door.head("POST /ipc/incoming_log_batches"));
    EXPECT_EQ(first_line(answer), "HTTP/1.1 200 OK") << "round " << round;
    EXPECT_TRUE(answer.ends_with("\r\n\r\n[]")) << answer;
  }
  // A tokenless head that is whole is still answered, by the door's own refusal.
  EXPECT_EQ(door.status_of(door.head("POST /ipc/incoming_log_batches", {}, false)), "HTTP/1.1 401 Unauthorized");
}

TEST(RequestBodyBudget, lends_room_until_it_is_given_back_or_closed) {
  RequestBodyBudget budget(100);
  {
    BodyRoom first(budget);
    EXPECT_TRUE(first.grow(60, 0ms));
    EXPECT_TRUE(first.grow(40, 0ms));
    BodyRoom second(budget);
    EXPECT_FALSE(second.grow(1, 10ms)) << "the budget is spent";
    EXPECT_EQ(budget.in_use(), 100u);
  }
  EXPECT_EQ(budget.in_use(), 0u) << "rooms give back what they took";
  EXPECT_FALSE(budget.take(101, 0ms)) << "more than the whole budget never comes";

  // A waiter gets the room as soon as it is given back.
  ASSERT_TRUE(budget.take(100, 0ms));
  std::thread giver([&] {
    std::this_thread::sleep_for(20ms);
    budget.give_back(100);
  });
  EXPECT_TRUE(budget.take(50, 10s));
  giver.join();

  budget.close();
  EXPECT_FALSE(budget.take(1, 10s));
}

}  // namespace
}  // namespace bw::app
