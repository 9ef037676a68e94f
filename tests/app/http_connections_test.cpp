// The front door's connection queue on a small server of its own: a whole head is served; a head
// that keeps trickling in, grows past its caps, ends its lines with a bare LF or holds a byte no
// head may hold is answered before httplib reads it; a connection beyond the limit is told so.
#include "app/front/http_connections.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <memory>
#include <thread>

#include "test_support.h"

namespace bw::app {
namespace {

using namespace std::chrono_literals;
using testing::RawConnection;

// A deadline far below httplib's own read timeout (5 s), which a trickling client would outlast.
constexpr auto kShortHeadTimeout = 300ms;

// An httplib server on the queue, answering "x" at /x.
class QueueServer {
 public:
  explicit QueueServer(ConnectionLimits limits) {
    server_.Get("/x", [](const httplib::Request&, httplib::Response& res) { res.set_content("x", "text/plain"); });
    port_ = server_.bind_to_any_port("127.0.0.1");
    EXPECT_GT(port_, 0);
    server_.new_task_queue = [this, limits] { return new HttpConnectionQueue(port_, 2, limits); };
    server_.set_keep_alive_max_count(1);
    listening_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~QueueServer() {
    server_.stop();
    listening_.join();
  }
  int port() const { return port_; }

 private:
  httplib::Server server_;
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

TEST(HttpConnections, a_connection_beyond_the_limit_is_answered_503) {
  QueueServer server({.head_timeout = 60s, .max_connections = 1});
  RawConnection holding(server.port());
  ASSERT_TRUE(holding.send("GET /x HTTP/1.1\r\n"));
  std::this_thread::sleep_for(100ms);  // the first connection is in hand before the second comes
  RawConnection beyond(server.port());
  EXPECT_TRUE(beyond.receive_until("\r\n").starts_with("HTTP/1.1 503"));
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
