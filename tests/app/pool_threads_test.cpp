// Concurrent imports through the HTTP front door run on the threads the process already has: the
// application's pools and the door's own. Counted from /proc/self/task while they run.
#include <gtest/gtest.h>
#include <httplib.h>
#include <pthread.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "app/front/http_connections.h"
#include "app/front/http_front_door.h"
#include "app/lib/startup.h"
#include "brightwake/json/writer.h"
#include "test_support.h"

namespace bw::app {
namespace {

// Threads of the process, but the door's own per-connection threads (a connection is held on a thread
// of its own until its head is in) and threads that ended while they were listed.
std::size_t thread_count() {
  std::size_t n = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    if (!std::getline(comm, name)) continue;
    if (name != kConnectionThreadName) ++n;
  }
  return n;
}

TEST(PoolThreads, eight_concurrent_imports_over_http_start_no_threads) {
  // A FIT recording large enough that its reading, finishing and argument text split into parts.
  const std::filesystem::path file =
      std::filesystem::path(BW_TESTDATA_DIR) / "fit" / "coros-pace-2-cycling-misaligned-fields.fit";
  if (!std::filesystem::exists(file)) GTEST_SKIP() << "test data absent: " << file;
  const std::string body = json::to_compact(json::make_object(
      {{"request", json::make_object({{"providerId", "fit"},
                                      {"fileName", "ride.fit"},
                                      {"bytes", testing::packed_byte_argument(testing::read_text(file))}})}}));

  auto runtime = make_runtime();
  ASSERT_TRUE(runtime.ok()) << runtime.error();
  const std::string token(64, 'a');
  HttpFrontDoor door(**runtime, token);
  auto port = door.bind();
  ASSERT_TRUE(port.ok()) << port.error();
  std::thread server([&door] {
    // The door's connection threads start on this thread and carry its name until they are named.
    pthread_setname_np(pthread_self(), kConnectionThreadName);
    door.run();
  });
  const httplib::Headers auth = {{"Authorization", "Bearer " + token}};
  const auto post = [&](const char* command, const std::string& text) {
    httplib::Client client("127.0.0.1", *port);
    client.set_read_timeout(120, 0);
    auto res = client.Post((std::string("/ipc/") + command).c_str(), auth, text, "application/json");
    return res ? res->status : -1;
  };
  const auto import = [&] { return post("parse_import_source_native", body); };
  // Once the door answers, its workers are all started.
  for (int i = 0; i < 500 && post("no_such_command", "{}") < 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  constexpr int kImports = 8;
  std::latch go(kImports + 1);
  std::vector<int> statuses(kImports, 0);
  std::vector<std::thread> clients;
  std::atomic<int> finished{0};
  for (int i = 0; i < kImports; ++i) {
    clients.emplace_back([&, i] {
      go.arrive_and_wait();
      statuses[i] = import();
      finished.fetch_add(1);
    });
  }
  // Every thread of the process from here on: the pools, the door's, this test's clients.
  const std::size_t before = thread_count();
  std::size_t most = before;
  go.arrive_and_wait();
  while (finished.load() < kImports) {
    most = std::max(most, thread_count());
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  for (std::thread& c : clients) c.join();
  door.stop();
  server.join();
  for (int status : statuses) EXPECT_EQ(status, 200);
  EXPECT_EQ(most, before);
}

}  // namespace
}  // namespace bw::app
