// The HTTP front door on loopback: commands, server-sent events and the embedded front end, each
// request carrying the per-launch token and the application's own Host and Origin.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "app/front/http_connections.h"
#include "brightwake/foundation/result.h"

namespace bw::app {

struct Runtime;

// Ceiling of one request body (256 MiB): imports carry whole logs as JSON byte arrays.
inline constexpr std::size_t kMaxRequestBodyBytes = 268'435'456;
// Bytes of request bodies held at once across all connections: one body of the ceiling, or many
// smaller ones. A body that would pass it waits for room, then is answered 503.
inline constexpr std::size_t kRequestBodyBudgetBytes = kMaxRequestBodyBytes;
inline constexpr std::chrono::seconds kRequestBodyBudgetWait{10};
// Longest time a body may take to arrive whole, however steadily it trickles in; then 408.
inline constexpr std::chrono::seconds kRequestBodyTimeout{60};
// The slowest a body may arrive once its first seconds have passed (bytes a second since then); a
// body that falls behind is answered 408, so clients that trickle bodies in cannot hold the body
// slots and their room in the budget. Any client on the loopback sends far faster.
inline constexpr std::size_t kRequestBodyFloorBytesPerSecond = 65'536;
inline constexpr std::chrono::seconds kRequestBodyFloorGrace{2};
// Bytes of a body that the door's connection loop reads before the body takes a thread of its own
// (a second at the floor): a command's arguments mostly come whole within them and are served at
// once, and a body that trickles is dropped before it takes a body slot.
inline constexpr std::size_t kBodyFirstBytes = 65'536;
// Longest body of a command that takes no arguments (an empty argument object with room to spare);
// a longer one is answered 413 before a byte of it is read.
inline constexpr std::size_t kNoArgumentsBodyMax = 1024;
inline constexpr std::string_view kTokenHeader = "authorization";
inline constexpr std::string_view kTokenCookie = "bw_token";
// The calling window of a command or event stream; "main" when absent.
inline constexpr std::string_view kWindowHeader = "x-brightwake-window";

// 32 random bytes from libsodium as 64 hexadecimal digits.
Result<std::string> make_launch_token();
// Constant-time equality of the presented and the launch token.
bool token_matches(std::string_view presented, std::string_view expected);

struct FrontDoorLimits {
  ConnectionLimits connections;
  std::size_t body_budget_bytes = kRequestBodyBudgetBytes;
  std::chrono::milliseconds body_budget_wait = kRequestBodyBudgetWait;
  std::chrono::milliseconds body_timeout = kRequestBodyTimeout;
  // 0: no floor, only the time limit.
  std::size_t body_floor_bytes_per_second = kRequestBodyFloorBytesPerSecond;
  std::chrono::milliseconds body_floor_grace = kRequestBodyFloorGrace;
  std::size_t body_first_bytes = kBodyFirstBytes;
};

class HttpFrontDoor {
 public:
  HttpFrontDoor(Runtime& runtime, std::string token, FrontDoorLimits limits = {});
  ~HttpFrontDoor();

  // Binds 127.0.0.1 on a free port; returns the port.
  Result<int> bind();
  // Serves until stop(); blocks.
  void run();
  void stop();

  // "http://127.0.0.1:<port>" once bound.
  std::string origin() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace bw::app
