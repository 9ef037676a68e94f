// The front door's connection queue on a small server of its own: a whole head is served, a head
// that keeps trickling in is cut off at the head deadline.
#include "app/front/http_connections.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <thread>

#include "test_support.h"

namespace bw::app {
namespace {

using namespace std::chrono_literals;

// A deadline far below httplib's own read timeout (5 s), which a trickling client would outlast.
constexpr auto kShortHeadTimeout = 300ms;

TEST(HttpConnections, a_head_that_trickles_in_is_cut_off_at_the_deadline) {
  httplib::Server server;
  server.Get("/x", [](const httplib::Request&, httplib::Response& res) { res.set_content("x", "text/plain"); });
  const int port = server.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  server.new_task_queue = [port] { return new HttpConnectionQueue(port, 2, kShortHeadTimeout); };
  server.set_keep_alive_max_count(1);
  std::thread listening([&] { server.listen_after_bind(); });

  httplib::Client client("127.0.0.1", port);
  auto whole = client.Get("/x");
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->body, "x");

  testing::RawConnection trickling(port);
  ASSERT_TRUE(trickling.send("GET /x HTTP/1.1\r\n"));
  // Ten times the deadline, a byte each 50 ms: the server must close the connection long before.
  bool closed = false;
  for (int i = 0; i < 60 && !closed; ++i) {
    trickling.send("a");
    std::this_thread::sleep_for(50ms);
    closed = trickling.closed();
  }
  EXPECT_TRUE(closed) << "the head was waited for past its deadline";

  server.stop();
  listening.join();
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

}  // namespace
}  // namespace bw::app
