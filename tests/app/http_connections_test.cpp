// The front door's connection loop on a small server of its own: a whole head is served beside any
// number of waiting connections; a head that keeps trickling in, grows past its caps, ends its lines
// with a bare LF or holds a byte or line no head may hold is answered before httplib reads it; a
// connection beyond a limit is told so.
#include "app/front/http_connections.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "test_support.h"

namespace bw::app {
namespace {

using namespace std::chrono_literals;
using testing::RawConnection;

// A deadline far below httplib's own read timeout (5 s), which a trickling client would outlast.
constexpr auto kShortHeadTimeout = 300ms;

// A connection server answering "x" at /x, and taking any body at /body.
class QueueServer {
 public:
  explicit QueueServer(ConnectionLimits limits) : server_(limits, 2) {
    server_.Get("/x", [](const httplib::Request&, httplib::Response& res) { res.set_content("x", "text/plain"); });
    server_.Post("/body", [](const httplib::Request&, httplib::Response& res) { res.set_content("b", "text/plain"); });
    port_ = server_.bind_loopback();
    EXPECT_GT(port_, 0);
    listening_ = std::thread([this] { server_.serve(); });
  }
  ~QueueServer() {
    server_.stop();
    listening_.join();
  }
  int port() const { return port_; }

 private:
  HttpConnectionServer server_;
  int port_ = 0;
  std::thread listening_;
};

TEST(HttpConnections, a_head_that_trickles_in_is_cut_off_at_the_deadline) {
  QueueServer server({.head_timeout = kShortHeadTimeout});
  httplib::Client client("127.0.0.1", server.port());
  auto whole = client.Get("/x");
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->body, "x");

  RawConnection trickling(server.port());
  ASSERT_TRUE(trickling.send("GET /x HTTP/1.1\r\n"));
  // Ten times the deadline, a byte each 50 ms: the server must answer long before, and close.
  bool answered = false;
  for (int i = 0; i < 60 && !answered; ++i) {
    trickling.send("a");
    std::this_thread::sleep_for(50ms);
    answered = trickling.answered_or_closed();
  }
  EXPECT_TRUE(answered) << "the head was waited for past its deadline";
  EXPECT_TRUE(trickling.receive_to_end().starts_with("HTTP/1.1 408")) << "closed without a status line";
  EXPECT_TRUE(trickling.closed());
}

std::string header_lines(std::size_t count, std::size_t value_bytes) {
  std::string lines;
  for (std::size_t i = 0; i < count; ++i) lines += "X-Filler-" + std::to_string(i) + ": " + std::string(value_bytes, 'v') + "\r\n";
  return lines;
}

// Each head is answered as soon as its fault is seen, long before the head deadline, and a head
// just inside the caps is served: the whole head can be looked at while it is only peeked.
TEST(HttpConnections, heads_past_their_caps_or_with_bare_line_feeds_are_answered_at_once) {
  QueueServer server({.head_timeout = 60s});
  struct Case {
    std::string name;
    std::string head;
    std::string status;
  };
  const std::string get = "GET /x HTTP/1.1\r\nHost: h\r\n";
  const Case cases[] = {
      {"near the byte cap", get + header_lines(8, 8000) + "\r\n", "HTTP/1.1 200"},
      {"at the line cap", get + header_lines(kMaxRequestHeaderLines - 1, 4) + "\r\n", "HTTP/1.1 200"},
      {"past the byte cap, unended", get + header_lines(16, 8000), "HTTP/1.1 431"},
      {"past the line cap", get + header_lines(kMaxRequestHeaderLines, 4) + "\r\n", "HTTP/1.1 431"},
      {"bare LF throughout", "GET /x HTTP/1.1\nHost: h\n\n", "HTTP/1.1 400"},
      {"bare LF after a CRLF request line", "GET /x HTTP/1.1\r\nHost: h\n\n", "HTTP/1.1 400"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawConnection connection(server.port());
    connection.send(c.head);
    EXPECT_TRUE(connection.receive_until("\r\n").starts_with(c.status));
  }
}

// A head that never ends is refused at its cap: the server takes no more of it than its socket
// buffers hold, so a client sending a huge head sees the connection closed long before its end.
TEST(HttpConnections, an_endless_head_is_not_read_past_its_cap) {
  QueueServer server({.head_timeout = 60s});
  RawConnection connection(server.port());
  ASSERT_TRUE(connection.send("GET /x HTTP/1.1\r\nX-Long: "));
  constexpr std::size_t kPiece = 1 << 20;
  const std::string piece(kPiece, 'a');
  std::size_t sent = 0;
  while (sent < (std::size_t{256} << 20) && connection.send(piece)) sent += kPiece;
  EXPECT_LT(sent, std::size_t{64} << 20) << "the head was taken far past its cap";
}

// A request whose body is awaited keeps a thread of its own; one past the limit of them is refused.
TEST(HttpConnections, a_body_beyond_the_limit_of_connection_threads_is_answered_503) {
  QueueServer server({.head_timeout = 60s, .max_bodies = 1});
  const std::string head = "POST /body HTTP/1.1\r\nHost: h\r\nContent-Length: 10\r\n\r\n";
  RawConnection holding(server.port());
  ASSERT_TRUE(holding.send(head));
  std::this_thread::sleep_for(100ms);  // the first body is awaited before the second comes
  RawConnection beyond(server.port());
  ASSERT_TRUE(beyond.send(head));
  EXPECT_TRUE(beyond.receive_until("\r\n").starts_with("HTTP/1.1 503"));
  // A request without a body takes no such thread.
  httplib::Client client("127.0.0.1", server.port());
  auto plain = client.Get("/x");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->body, "x");
  ASSERT_TRUE(holding.send("0123456789"));
  EXPECT_TRUE(holding.receive_until("\r\n").starts_with("HTTP/1.1 200"));
}

// Connections that send nothing or part of a head take no thread: a whole head beside hundreds of
// them is answered at once, and past the cap of waiting connections the oldest one is let go.
TEST(HttpConnections, waiting_connections_never_hold_back_a_whole_head) {
  raise_descriptor_limit();
  constexpr std::size_t kIdle = 300;
  constexpr std::size_t kPartial = 128;
  QueueServer server({.head_timeout = 60s, .max_bodies = 4});
  std::vector<std::unique_ptr<RawConnection>> held;
  for (std::size_t i = 0; i < kIdle + kPartial; ++i) {
    held.push_back(std::make_unique<RawConnection>(server.port()));
    if (i >= kIdle) {
      ASSERT_TRUE(held.back()->send("GET /x HTTP/1.1\r\nHost: h\r\nX-Part: "));
    }
  }
  for (int i = 0; i < 3; ++i) {
    RawConnection whole(server.port());
    ASSERT_TRUE(whole.send("GET /x HTTP/1.1\r\nHost: h\r\n\r\n"));
    EXPECT_TRUE(whole.receive_until("\r\n").starts_with("HTTP/1.1 200")) << "beside " << held.size() << " waiting";
  }
  for (const auto& connection : held) EXPECT_FALSE(connection->answered_or_closed()) << "a waiting connection was let go";
}

TEST(HttpConnections, past_the_cap_of_waiting_connections_the_oldest_is_let_go) {
  constexpr std::size_t kCap = 4;
  QueueServer server({.head_timeout = 60s, .max_waiting = kCap});
  std::vector<std::unique_ptr<RawConnection>> held;
  for (std::size_t i = 0; i < kCap; ++i) held.push_back(std::make_unique<RawConnection>(server.port()));
  std::this_thread::sleep_for(100ms);  // all are waiting before the next one comes
  RawConnection whole(server.port());
  ASSERT_TRUE(whole.send("GET /x HTTP/1.1\r\nHost: h\r\n\r\n"));
  EXPECT_TRUE(whole.receive_until("\r\n").starts_with("HTTP/1.1 200"));
  EXPECT_TRUE(held[0]->receive_to_end().starts_with("HTTP/1.1 503")) << "the oldest was not let go";
  for (std::size_t i = 1; i < kCap; ++i) EXPECT_FALSE(held[i]->answered_or_closed()) << "connection " << i;
}

// The unfinished heads share one budget of bytes: a head that would pass it lets the oldest go.
TEST(HttpConnections, unfinished_heads_past_their_budget_let_the_oldest_go) {
  QueueServer server({.head_timeout = 60s, .waiting_head_bytes = 100'000});
  // httplib takes header lines of up to 8 KiB.
  const std::string part = "GET /x HTTP/1.1\r\n" + header_lines(5, 8000) + "X-Part: p";
  RawConnection oldest(server.port());
  ASSERT_TRUE(oldest.send(part));
  std::this_thread::sleep_for(50ms);
  RawConnection kept(server.port());
  ASSERT_TRUE(kept.send(part));
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(oldest.answered_or_closed()) << "two heads fit";
  RawConnection newest(server.port());
  ASSERT_TRUE(newest.send(part));
  EXPECT_TRUE(oldest.receive_to_end().starts_with("HTTP/1.1 503"));
  EXPECT_FALSE(kept.answered_or_closed());
  // A head that ends is served, and its room given back.
  ASSERT_TRUE(newest.send("\r\n\r\n"));
  EXPECT_TRUE(newest.receive_until("\r\n").starts_with("HTTP/1.1 200"));
  ASSERT_TRUE(kept.send("\r\n\r\n"));
  EXPECT_TRUE(kept.receive_until("\r\n").starts_with("HTTP/1.1 200"));
}

// Every head handed over gives all its bytes back to the budget, whatever the pieces it came in:
// heads of more than half the budget, one after another, are each served, where a head whose
// bytes stayed counted would leave the next no room.
TEST(HttpConnections, a_head_handed_over_gives_its_bytes_back_however_many_pieces_it_came_in) {
  const std::string head = "GET /x HTTP/1.1\r\nHost: h\r\n" + header_lines(6, 100) + "\r\n";
  QueueServer server({.head_timeout = 60s, .waiting_head_bytes = head.size() * 3 / 2});
  for (const std::size_t pieces : {1, 2, 3, 7}) {
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE(::testing::Message() << pieces << " pieces, round " << round);
      RawConnection connection(server.port());
      const std::size_t step = (head.size() + pieces - 1) / pieces;
      for (std::size_t at = 0; at < head.size(); at += step) {
        ASSERT_TRUE(connection.send(std::string_view(head).substr(at, step)));
        // Each piece is read on its own.
        if (at + step < head.size()) std::this_thread::sleep_for(20ms);
      }
      EXPECT_TRUE(connection.receive_until("\r\n").starts_with("HTTP/1.1 200"));
    }
  }
}

TEST(HttpConnections, head_scanner_judges_each_byte_once_whatever_the_pieces) {
  struct Case {
    std::string head;
    HeadVerdict verdict;
    std::size_t length;
  };
  const std::string filler(kMaxRequestHeadBytes, 'a');
  const Case cases[] = {
      {"GET / HTTP/1.1\r\nHost: h\r\n\r\n", HeadVerdict::complete, 27},
      {"GET / HTTP/1.1\r\nHost: h\r\n\r\nbody", HeadVerdict::complete, 27},
      {"GET / HTTP/1.1\r\nHost: h\r\n", HeadVerdict::incomplete, 0},
      {"GET / HTTP/1.1\r\nHost: h\r", HeadVerdict::incomplete, 0},
      {"GET / HTTP/1.1\nHost: h\n\n", HeadVerdict::bare_line_feed, 0},
      {"GET / HTTP/1.1\r\nHost: h\n", HeadVerdict::bare_line_feed, 0},
      {"\n", HeadVerdict::bare_line_feed, 0},
      {"GET / HTTP/1.1\r\nX: a\rb\r\n\r\n", HeadVerdict::malformed_line, 0},
      {"GET / HTTP/1.1\r\r\n\r\n", HeadVerdict::malformed_line, 0},
      {std::string("GET / HTTP/1.1\r\nX: a\0b\r\n\r\n", 26), HeadVerdict::malformed_line, 0},
      {"GET / HTTP/1.1\r\nX: a\x1b\r\n\r\n", HeadVerdict::malformed_line, 0},
      {"GET / HTTP/1.1\r\nX: a\x7f\r\n\r\n", HeadVerdict::malformed_line, 0},
      {"GET / HTTP/1.1\r\nX: a\r\n b\r\n\r\n", HeadVerdict::malformed_line, 0},
      {"GET / HTTP/1.1\r\n\tX: a\r\n\r\n", HeadVerdict::malformed_line, 0},
      {"GET / HTTP/1.1\r\nX: a\tb \r\n\r\n", HeadVerdict::complete, 27},
      {"GET / HTTP/1.1\r\nHost: h\r\nno colon here\r\n\r\n", HeadVerdict::malformed_line, 0},
      {"GET / HTTP/1.1\r\nX\r\n\r\n", HeadVerdict::malformed_line, 0},
      {"GET http://h:80/ HTTP/1.1\r\nX:\r\n\r\n", HeadVerdict::complete, 33},
      {"GET / HTTP/1.1\r\nX: " + filler, HeadVerdict::too_large, 0},
      {"GET / HTTP/1.1\r\nX: " + filler.substr(0, kMaxRequestHeadBytes - 23) + "\r\n\r\n", HeadVerdict::complete,
       kMaxRequestHeadBytes},
      {"GET / HTTP/1.1\r\nX: " + filler.substr(0, kMaxRequestHeadBytes - 22) + "\r\n\r\n", HeadVerdict::too_large, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.head.substr(0, 40));
    RequestHeadScanner whole;
    EXPECT_EQ(whole.scan(c.head), c.verdict);
    if (c.verdict == HeadVerdict::complete) {
      EXPECT_EQ(whole.length(), c.length);
    }
    // Looked at again as it grows a byte at a time, the head gets the same verdict at its end.
    RequestHeadScanner growing;
    HeadVerdict verdict = HeadVerdict::incomplete;
    for (std::size_t n = 1; n <= c.head.size() && verdict == HeadVerdict::incomplete; ++n) {
      verdict = growing.scan(std::string_view(c.head).substr(0, n));
    }
    EXPECT_EQ(verdict, c.verdict);
  }
}

TEST(HttpConnections, only_a_get_of_the_events_path_is_an_event_stream) {
  struct Case {
    std::string_view head;
    bool stream;
  };
  const Case cases[] = {
      {"GET /events HTTP/1.1\r\n", true},
      {"GET /events?token=abc HTTP/1.1\r\n", true},
      {"GET /eventsx HTTP/1.1\r\n", false},
      {"GET /events/x HTTP/1.1\r\n", false},
      {"POST /events HTTP/1.1\r\n", false},
      {"GET /events", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_event_stream_head(c.head), c.stream) << c.head;
}

// A request with a body keeps its connection's thread, so a slow body never holds a command thread.
TEST(HttpConnections, a_head_announces_a_body_by_its_length_or_its_encoding) {
  struct Case {
    std::string_view head;
    bool body;
  };
  const Case cases[] = {
      {"POST /ipc/x HTTP/1.1\r\nHost: h\r\n\r\n", false},
      {"POST /ipc/x HTTP/1.1\r\nContent-Length: 0\r\n\r\n", false},
      {"POST /ipc/x HTTP/1.1\r\nContent-Length:  0 \r\n\r\n", false},
      {"POST /ipc/x HTTP/1.1\r\nContent-Length: 12\r\n\r\n", true},
      {"POST /ipc/x HTTP/1.1\r\ncontent-length: 00\r\n\r\n", true},
      {"POST /ipc/x HTTP/1.1\r\nHost: h\r\nTRANSFER-ENCODING: chunked\r\n\r\n", true},
      {"POST /ipc/x HTTP/1.1\r\nX-Content-Length: 12\r\n\r\n", false},
  };
  for (const Case& c : cases) EXPECT_EQ(announces_body(c.head), c.body) << c.head;
}

}  // namespace
}  // namespace bw::app
